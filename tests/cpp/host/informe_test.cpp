// The number forms of the report and the placement arithmetic on its own.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tembrel/colocacion.hpp"
#include "tembrel/informe.hpp"

namespace tembrel {
namespace {

// The cases fix the shortest text that reads back as the same double, written without an exponent:
// whole values drop any ".0", 1e21 and 1e-7 are spelled out with all their zeros, -0 keeps its
// sign, and NaN and the infinities get their own words.
TEST(TextoDecimal, FormaMasCortaSinExponenteNiPuntoCero) {
    const std::pair<double, const char*> casos[] = {
        {1.0, "1"},
        {1.25, "1.25"},
        {1.5, "1.5"},
        {1.1, "1.1"},
        {1.15, "1.15"},
        {53.0 / 48.0, "1.1041666666666667"},
        {2.0, "2"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0, "0"},
        {-0.0, "-0"},
        {-1.75, "-1.75"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {123456789012345680.0, "123456789012345680"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [valor, texto] : casos) {
        EXPECT_EQ(texto_decimal(valor), texto);
    }
    // The smallest subnormal needs 323 zeros after the point before its single digit, so the text
    // has no length cap and never falls back to an exponent.
    EXPECT_EQ(texto_decimal(5e-324), "0." + std::string(323, '0') + "5");
    // The largest finite double is written as a 309-digit whole number, with no point, 'e' or 'E'.
    const std::string mayor = texto_decimal(std::numeric_limits<double>::max());
    EXPECT_EQ(mayor.size(), 309u);
    EXPECT_EQ(mayor.find_first_of(".eE"), std::string::npos);
}

// A fixed seed makes the 20000 values in [0.25, 4) the same on every run; each text must parse
// back to the identical double, carry no exponent and, if it has a point, end in a nonzero digit.
TEST(TextoDecimal, SeLeeDeVueltaIgual) {
    std::mt19937_64 azar(12345);
    std::uniform_real_distribution<double> escalas(0.25, 4.0);
    for (int i = 0; i < 20000; ++i) {
        const double valor = escalas(azar);
        const std::string texto = texto_decimal(valor);
        ASSERT_EQ(texto.find_first_of("eE"), std::string::npos) << texto;
        double leido = 0;
        // The parse result is not checked; if parsing fails, leido keeps its 0, and the range of
        // valor excludes 0, so the next assertion catches it.
        std::from_chars(texto.data(), texto.data() + texto.size(), leido);
        ASSERT_EQ(leido, valor) << texto;
        if (texto.find('.') != std::string::npos) {
            ASSERT_NE(texto.back(), '0') << texto;
        }
    }
}

// Conversion truncates toward zero and clamps to the int32 range, with NaN giving 0. For example,
// 390.99999999999994 gives 390 and is not rounded up, -0.9 gives 0, -39.5 gives -39, and any value
// at or beyond either limit, infinities included, gives that limit.
TEST(EnteroSaturado, TruncaSaturaYNaNEsCero) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const std::pair<double, std::int32_t> casos[] = {
        {390.99999999999994, 390},
        {374.00000000000006, 374},
        {-0.9, 0},
        {-39.5, -39},
        {2147483646.9, 2147483646},
        {2147483647.0, kMax},
        {2147483648.0, kMax},
        {1e300, kMax},
        {std::numeric_limits<double>::infinity(), kMax},
        {-2147483648.0, kMin},
        {-2147483648.9, kMin},
        {-2147483649.0, kMin},
        {-std::numeric_limits<double>::infinity(), kMin},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [valor, entero] : casos) {
        EXPECT_EQ(a_entero_saturado(valor), entero) << valor;
    }
    // These products land just off whole numbers: 340 × 1.15 falls just short of 391 and gives
    // 390, while 340 × 1.1 lands just above 374 and gives 374.
    EXPECT_EQ(a_entero_saturado(340.0 * 1.15), 390);
    EXPECT_EQ(a_entero_saturado(300.0 * 1.15), 345);
    EXPECT_EQ(a_entero_saturado(340.0 * 1.1), 374);
}

// The same arithmetic done another way, in 64 bits and reduced modulo 2^32
// at the end, over many monitor layouts and scales.
std::int32_t envuelto(std::int64_t v) {
    // The uint64 then uint32 casts keep the low 32 bits, and the int32 cast reads them in two's
    // complement, so 2^31 becomes -2^31.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Expected placement: width trunc(300·scale), height trunc(340·scale), x at the monitor's right
// edge minus the width, and y at the top plus half the leftover height, all wrapped to 32 bits.
// For a 1920x1080 monitor at (0,0) with scale 1, that gives w=300, h=340, x=1620 and
// y=0+740/2=370.
TEST(Colocacion, CoincideConLaCuentaEn64BitsEnMuchasDisposiciones) {
    std::mt19937_64 azar(7);
    std::uniform_int_distribution<std::uint32_t> lados(0, 9000);
    std::uniform_int_distribution<std::int32_t> esquinas(-20000, 20000);
    // The list mixes exact binary fractions with 1.1, 1.15 and 53/48, whose products fall just off
    // whole numbers, and with 1.0000001 and 7/3.
    const double escalas[] = {1,    1.25, 1.5, 1.75, 2,    2.25,        3,         1.1,
                              1.15, 1.2,  1.3, 1.33, 0.75, 53.0 / 48.0, 1.0000001, 7.0 / 3.0};
    for (int i = 0; i < 50000; ++i) {
        const shell::Monitor mon{"m",
                                 {lados(azar), lados(azar)},
                                 {esquinas(azar), esquinas(azar)},
                                 escalas[i % std::size(escalas)],
                                 {}};
        const Colocacion c = colocacion_en(mon);
        // The expected size uses std::trunc and a plain cast, independent of a_entero_saturado;
        // with scales of at most 3, these values stay far from the int32 limits.
        const auto w = static_cast<std::int64_t>(std::trunc(300.0 * mon.scale_factor));
        const auto h = static_cast<std::int64_t>(std::trunc(340.0 * mon.scale_factor));
        ASSERT_EQ(c.ancho, w);
        ASSERT_EQ(c.alto, h);
        ASSERT_EQ(c.posicion.x, envuelto(std::int64_t{mon.position.x} + mon.size.width - w));
        // The difference is wrapped before halving, and a height below h makes it negative, so /2
        // truncates toward zero. For example, height 100 with h 340 gives -240, which places y at
        // position.y - 120.
        const std::int64_t resto = envuelto(std::int64_t{mon.size.height} - h);
        ASSERT_EQ(c.posicion.y, envuelto(mon.position.y + resto / 2));
    }
}

// A success Status reads "ok" and any error reads "ERROR"; a Result reads "Some(value)" with pairs
// as "(a, b)", or "None" on error. The size case shows 4294967295 printed unsigned.
TEST(Informe, PalabrasYLecturas) {
    EXPECT_EQ(palabra(shell::Status{}), "ok");
    EXPECT_EQ(palabra(shell::Status{std::unexpected(shell::Error{"x"})}), "ERROR");
    EXPECT_EQ(leido(shell::Result<bool>(false)), "Some(false)");
    EXPECT_EQ(leido(shell::Result<bool>(std::unexpected(shell::Error{}))), "None");
    EXPECT_EQ(leido(shell::Result<shell::PhysicalPosition>(shell::PhysicalPosition{-300, 370})),
              "Some((-300, 370))");
    EXPECT_EQ(leido(shell::Result<shell::PhysicalSize>(shell::PhysicalSize{4294967295u, 0})),
              "Some((4294967295, 0))");
    EXPECT_EQ(leido(shell::Result<shell::PhysicalSize>(std::unexpected(shell::Error{}))), "None");
}

}  // namespace
}  // namespace tembrel
