// The decoding of what pages send, without a display: the message's form and
// each operation's rule for its numbers, at their edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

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

TEST(Argumentos, PosicionYTamanoDeVentanaDentroDelProtocoloX) {
    EXPECT_EQ(a::posicion_ventana(de(R"({"x": -32768, "y": 32767})")),
              (shell::PhysicalPosition{-32768, 32767}));
    for (const char* malo :
         {R"({"x": -32769, "y": 0})", R"({"x": 0, "y": 32768})", R"({"x": 1.5, "y": 0})",
          R"({"x": 0})", R"({"x": 4294967336, "y": 0})"}) {
        EXPECT_FALSE(a::posicion_ventana(de(malo))) << malo;
    }
    EXPECT_EQ(a::tamano_ventana(de(R"({"width": 1, "height": 32767})")),
              (shell::PhysicalSize{1, 32767}));
    for (const char* malo :
         {R"({"width": 0, "height": 5})", R"({"width": 5, "height": 32768})",
          R"({"width": 4294967297, "height": 5})", R"({"width": -5, "height": 5})"}) {
        EXPECT_FALSE(a::tamano_ventana(de(malo))) << malo;
    }
    EXPECT_EQ(a::punto(de(R"({"x": -2147483648, "y": 2147483647})")),
              (shell::PhysicalPosition{INT32_MIN, INT32_MAX}));
    EXPECT_FALSE(a::punto(de(R"({"x": 2147483648, "y": 0})")));
}

TEST(Argumentos, ImagenNuevaComparaElTamanoSinDesbordar) {
    struct Caso {
        const char* args;
        bool valida;
    };
    const Caso casos[] = {
        {R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 4]})", true},
        {R"({"width": 2, "height": 1, "rgba": [1, 2, 3, 4, 5, 6, 7, 8]})", true},
        {R"({"width": 1, "height": 2, "rgba": [1, 2, 3, 4, 5, 6, 7, 8]})", true},
        {R"({"width": 2, "height": 1, "rgba": [1, 2, 3, 4]})", false},
        {R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 4, 5]})", false},
        {R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 256]})", false},
        {R"({"width": 1, "height": 1, "rgba": [1, 2, 3, -1]})", false},
        {R"({"width": 1, "height": 1, "rgba": [1, 2, 3, 4.5]})", false},
        // 2^62 × 1 × 4 and 2^31 × 2^31 × 4 wrap to 0 in 64 bits.
        {R"({"width": 4611686018427387904, "height": 1, "rgba": []})", false},
        {R"({"width": 2147483648, "height": 2147483648, "rgba": []})", false},
        {R"({"width": 4294967296, "height": 1, "rgba": []})", false},
        {R"({"width": 0, "height": 1, "rgba": []})", false},
        {R"({"width": 1e300, "height": 1, "rgba": [1, 2, 3, 4]})", false},
    };
    for (const auto& c : casos) {
        const auto imagen = a::imagen_rgba(de(c.args));
        EXPECT_EQ(imagen.has_value(), c.valida) << c.args;
        if (imagen) {
            EXPECT_EQ(std::size_t{imagen->ancho} * imagen->alto * 4, imagen->rgba.size());
        }
    }
}

TEST(Argumentos, NumerosQueLaPaginaRecibeDeVuelta) {
    EXPECT_EQ(a::recurso(de(R"({"rid": 9007199254740991})")), 9007199254740991);
    for (const char* malo : {R"({"rid": 0})", R"({"rid": 1.5})", R"({"rid": 9007199254740992})",
                             R"({"rid": 1e300})"}) {
        EXPECT_FALSE(a::recurso(de(malo))) << malo;
    }
    EXPECT_EQ(a::manejador(de(R"({"handler": 0})")), 0);
    EXPECT_FALSE(a::manejador(de(R"({"handler": 1.5})")));
    EXPECT_FALSE(a::id_de_evento(de(R"({"eventId": -1})")));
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
