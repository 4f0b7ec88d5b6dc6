// The decoding of what pages send, without a display: the message's form and
// each operation's rule for its numbers, at their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "argumentos.hpp"

namespace {

namespace a = shell::gtk::argumentos;
using nlohmann::json;

json de(const char* texto) {
    return json::parse(texto);
}

TEST(Argumentos, UnEnteroEsEnteroFinitoYDentroDelRango) {
    struct Caso {
        const char* args;
        std::int64_t minimo, maximo;
        std::optional<std::int64_t> esperado;
    };
    constexpr std::int64_t kMin = INT64_MIN, kMax = INT64_MAX;
    const Caso casos[] = {
        {R"({"n": 5})", 0, 10, 5},
        {R"({"n": 0})", 0, 10, 0},
        {R"({"n": 10})", 0, 10, 10},
        {R"({"n": 11})", 0, 10, std::nullopt},
        {R"({"n": -1})", 0, 10, std::nullopt},
        {R"({"n": 5.0})", 0, 10, 5},
        {R"({"n": -0.0})", 0, 10, 0},
        {R"({"n": 1e2})", 0, 1000, 100},
        {R"({"n": 5.5})", 0, 10, std::nullopt},
        {R"({"n": 1e-300})", kMin, kMax, std::nullopt},
        {R"({"n": 1e300})", kMin, kMax, std::nullopt},
        {R"({"n": -1e300})", kMin, kMax, std::nullopt},
        {R"({"n": 9223372036854775807})", kMin, kMax, kMax},
        {R"({"n": -9223372036854775808})", kMin, kMax, kMin},
        {R"({"n": 9223372036854775808})", kMin, kMax, std::nullopt},
        {R"({"n": 18446744073709551615})", kMin, kMax, std::nullopt},
        {R"({"n": 9.2233720368547758e18})", kMin, kMax, std::nullopt},
        {R"({"n": -9.2233720368547758e18})", kMin, kMax, kMin},
        {R"({"n": 4294967336})", -2147483648, 2147483647, std::nullopt},
        {R"({"n": "5"})", 0, 10, std::nullopt},
        {R"({"n": true})", 0, 10, std::nullopt},
        {R"({"n": null})", 0, 10, std::nullopt},
        {R"({"n": [5]})", 0, 10, std::nullopt},
        {R"({"m": 5})", 0, 10, std::nullopt},
        {R"([5])", 0, 10, std::nullopt},
        {R"(null)", 0, 10, std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(a::entero(de(c.args), "n", c.minimo, c.maximo), c.esperado) << c.args;
    }
}

// Every bound of every decoded argument, at its edge: the last value taken
// and the first refused, each field alone with the others valid.
TEST(Argumentos, CadaLimiteEnSuBorde) {
    constexpr std::int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX;
    constexpr std::int64_t kSeguro = a::kEnteroSeguro;
    struct Limite {
        const char* que;
        std::function<bool(const json&)> toma;
        json resto;  // the other arguments, valid
        const char* campo;
        std::int64_t minimo, maximo;
    };
    const auto como = [](auto decodificar) {
        return [decodificar](const json& args) { return decodificar(args).has_value(); };
    };
    const Limite limites[] = {
        {"set_position", como(a::posicion_ventana), {{"y", 0}}, "x", -32768, 32767},
        {"set_position", como(a::posicion_ventana), {{"x", 0}}, "y", -32768, 32767},
        {"set_size", como(a::tamano_ventana), {{"height", 5}}, "width", 1, 32767},
        {"set_size", como(a::tamano_ventana), {{"width", 5}}, "height", 1, 32767},
        {"monitor_from_point", como(a::punto), {{"y", 0}}, "x", kI32Min, kI32Max},
        {"monitor_from_point", como(a::punto), {{"x", 0}}, "y", kI32Min, kI32Max},
        {"rid", como(a::recurso), json::object(), "rid", 1, kSeguro},
        {"listen", como(a::manejador), json::object(), "handler", 0, kSeguro},
        {"unlisten", como(a::id_de_evento), json::object(), "eventId", 0, kSeguro},
    };
    for (const auto& l : limites) {
        const auto con = [&](std::int64_t valor) {
            json args = l.resto;
            args[l.campo] = valor;
            return l.toma(args);
        };
        const std::string donde = std::string(l.que) + " " + l.campo;
        EXPECT_TRUE(con(l.minimo)) << donde << " = " << l.minimo;
        EXPECT_FALSE(con(l.minimo - 1)) << donde << " = " << l.minimo - 1;
        EXPECT_TRUE(con(l.maximo)) << donde << " = " << l.maximo;
        EXPECT_FALSE(con(l.maximo + 1)) << donde << " = " << l.maximo + 1;
    }

    // image|new: each side from 1, with the bytes it needs. Its upper bound
    // (2^32 - 1) is below what the bytes already bound: no page can send the
    // 16 GiB that would reach it.
    const auto imagen = [](std::int64_t ancho, std::int64_t alto) {
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(ancho * alto, 0)) * 4;
        return a::imagen_rgba(
                   json{{"width", ancho}, {"height", alto}, {"rgba", std::vector<int>(n, 7)}})
            .has_value();
    };
    EXPECT_TRUE(imagen(1, 3));
    EXPECT_FALSE(imagen(0, 3));
    EXPECT_TRUE(imagen(3, 1));
    EXPECT_FALSE(imagen(3, 0));
    // Each byte from 0 to 255.
    for (int byte : {0, 255}) {
        EXPECT_TRUE(a::bytes(json{{"b", {byte}}}, "b")) << byte;
    }
    for (int byte : {-1, 256}) {
        EXPECT_FALSE(a::bytes(json{{"b", {byte}}}, "b")) << byte;
    }
}

TEST(Argumentos, PosicionYTamanoDeVentanaDentroDelProtocoloX) {
    EXPECT_EQ(a::posicion_ventana(de(R"({"x": -32768, "y": 32767})")),
              (shell::PhysicalPosition{-32768, 32767}));
    for (const char* malo :
         {R"({"x": 1.5, "y": 0})", R"({"x": 0})", R"({"x": 4294967336, "y": 0})"}) {
        EXPECT_FALSE(a::posicion_ventana(de(malo))) << malo;
    }
    EXPECT_EQ(a::tamano_ventana(de(R"({"width": 1, "height": 32767})")),
              (shell::PhysicalSize{1, 32767}));
    for (const char* malo :
         {R"({"width": 4294967297, "height": 5})", R"({"width": -5, "height": 5})"}) {
        EXPECT_FALSE(a::tamano_ventana(de(malo))) << malo;
    }
    EXPECT_EQ(a::punto(de(R"({"x": -2147483648, "y": 2147483647})")),
              (shell::PhysicalPosition{INT32_MIN, INT32_MAX}));
}

// The image's sides against its bytes, in every way they can disagree: too
// few or too many by a byte, a pixel, a row or a column; a count of bytes
// that is no whole number of pixels; pixels that no row of that width
// divides; and sides whose product wraps in 64 bits.
TEST(Argumentos, ImagenNuevaComparaElTamanoSinDesbordar) {
    struct Caso {
        std::int64_t ancho, alto;
        std::size_t bytes;
        bool valida;
    };
    const Caso casos[] = {
        {1, 1, 4, true},   {2, 1, 8, true},  {1, 2, 8, true},
        {3, 2, 24, true},  {2, 3, 24, true},  // the same product either way round
        {3, 2, 0, false},                     // no bytes
        {3, 2, 23, false},                    // a byte short
        {3, 2, 25, false},                    // a byte over
        {3, 2, 20, false},                    // a pixel short
        {3, 2, 28, false},                    // a pixel over
        {3, 2, 12, false},                    // a row short
        {3, 2, 36, false},                    // a row over
        {3, 2, 16, false},                    // a column short
        {3, 2, 32, false},                    // a column over
        {2, 1, 12, false},                    // three pixels: a row and a half of width 2
        {1, 1, 5, false},                     // no whole number of pixels
        {1, 2, 7, false},  {2, 1, 4, false},
    };
    for (const auto& c : casos) {
        const json args{
            {"width", c.ancho}, {"height", c.alto}, {"rgba", std::vector<int>(c.bytes, 9)}};
        const auto imagen = a::imagen_rgba(args);
        EXPECT_EQ(imagen.has_value(), c.valida)
            << c.ancho << " × " << c.alto << " with " << c.bytes << " bytes";
        if (imagen) {
            EXPECT_EQ(std::size_t{imagen->ancho} * imagen->alto * 4, imagen->rgba.size());
        }
    }
    const char* otros[] = {
        R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 256]})",
        R"({"width": 1, "height": 1, "rgba": [1, 2, 3, -1]})",
        R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 4.5]})",
        R"({"width": 1, "height": 1, "rgba": "1234"})",
        R"({"width": 1, "height": 1})",
        // 2^62 × 1 × 4 and 2^31 × 2^31 × 4 wrap to 0 in 64 bits, 2^32 × 2^30
        // × 4 to 0 as well, and 2^32 wraps to 0 in 32 bits.
        R"({"width": 4611686018427387904, "height": 1, "rgba": []})",
        R"({"width": 2147483648, "height": 2147483648, "rgba": []})",
        R"({"width": 4294967296, "height": 1073741824, "rgba": []})",
        R"({"width": 4294967296, "height": 1, "rgba": []})",
        R"({"width": 1, "height": 4294967296, "rgba": [1, 2, 3, 4]})",
        R"({"width": 1e300, "height": 1, "rgba": [1, 2, 3, 4]})",
    };
    for (const char* malo : otros) {
        EXPECT_FALSE(a::imagen_rgba(de(malo))) << malo;
    }
}

TEST(Argumentos, NumerosQueLaPaginaRecibeDeVuelta) {
    for (const char* malo : {R"({"rid": 1.5})", R"({"rid": 1e300})", R"({"rid": "1"})"}) {
        EXPECT_FALSE(a::recurso(de(malo))) << malo;
    }
    EXPECT_FALSE(a::manejador(de(R"({"handler": 1.5})")));
}

TEST(Argumentos, TextosYRutas) {
    EXPECT_EQ(a::textos(de(R"({"paths": ["a", "b"]})"), "paths"),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(a::textos(de(R"({"paths": ["a", 3]})"), "paths"));
    EXPECT_EQ(a::ruta_de_imagen(de(R"({"path": "/a.png"})")), "/a.png");
    EXPECT_FALSE(a::ruta_de_imagen(de(R"({"path": "/a.png\u0000.txt"})")));
    EXPECT_FALSE(a::ruta_de_imagen(de(R"({"path": ""})")));
    EXPECT_EQ(a::evento(de(R"({"event": "tembrel:sesion/1-a_b"})")), "tembrel:sesion/1-a_b");
    for (const char* malo :
         {R"({"event": ""})", R"({"event": "a b"})", R"({"event": "ñ"})", R"({"event": 3})"}) {
        EXPECT_FALSE(a::evento(de(malo))) << malo;
    }
    EXPECT_FALSE(a::etiqueta(de(R"({"label": 3})")).valida);
    EXPECT_EQ(a::etiqueta(de(R"({"label": "quib"})")).label, "quib");
    EXPECT_FALSE(a::etiqueta(de(R"({})")).label);
}

TEST(Argumentos, ElMensajeDeLaPagina) {
    const auto m = a::mensaje(R"({"name": "plugin:window|show", "key": "k", "args": {"x": 1}})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->nombre, "plugin:window|show");
    EXPECT_EQ(m->clave, "k");
    EXPECT_EQ(m->args, json({{"x", 1}}));
    EXPECT_TRUE(a::mensaje(R"({"name": "eco", "key": "k"})")->args.is_null());
    for (const char* malo :
         {R"({"name": "eco"})", R"({"name": "eco", "key": 1})", R"({"name": 1, "key": "k"})",
          R"(["eco", "k"])", "{", "", "{\"name\": \"\xff\", \"key\": \"k\"}"}) {
        EXPECT_FALSE(a::mensaje(malo)) << malo;
    }
}

}  // namespace
