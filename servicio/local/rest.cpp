// The REST interface: a request's method, table or procedure and query
// turned into its statement, run under the caller's identity, and the answer
// in the hosted service's shape.
#include <nlohmann/json.hpp>

#include "consulta.hpp"
#include "errores.hpp"
#include "json_seguro.hpp"
#include "rest.hpp"
#include "sql_rest.hpp"
#include "trabajador.hpp"

namespace servicio {

namespace {

using json = nlohmann::json;

// The write options read from the Prefer headers, and the tokens that were honoured, joined for a
// Preference-Applied header.
struct Preferencias {
    OpcionesEscritura escritura;
    std::string aplicadas;
};

// Only a header stored under the exact name "prefer" is read. Each value is split on commas and
// each piece is trimmed of spaces. Unknown pieces are skipped, and a later piece overrides an
// earlier one of the same kind. Example: "return=minimal, resolution=merge-duplicates" gives
// representacion false, Conflicto::Fusionar, and aplicadas "return=minimal,
// resolution=merge-duplicates".
Preferencias preferencias(const Peticion& p) {
    Preferencias r;
    std::vector<std::string> aplicadas;
    for (const auto& [n, v] : p.cabeceras) {
        if (n != "prefer") {
            continue;
        }
        std::size_t i = 0;
        // The test is `<=`, not `<`, so the piece after the last comma is still read, even when it
        // is empty. The loop ends when `i` passes `coma + 1` with `coma` at the end of the value.
        // Example: "a," yields "a" and then "".
        while (i <= v.size()) {
            std::size_t coma = v.find(',', i);
            if (coma == std::string::npos) {
                coma = v.size();
            }
            std::string t = v.substr(i, coma - i);
            i = coma + 1;
            while (!t.empty() && t.front() == ' ') {
                t.erase(0, 1);
            }
            while (!t.empty() && t.back() == ' ') {
                t.pop_back();
            }
            if (t == "return=representation") {
                r.escritura.representacion = true;
                aplicadas.push_back(t);
            } else if (t == "return=minimal" || t == "return=headers-only") {
                // return=headers-only is treated the same as return=minimal: no rows in the
                // answer.
                r.escritura.representacion = false;
                aplicadas.push_back(t);
            } else if (t == "resolution=merge-duplicates") {
                r.escritura.conflicto = OpcionesEscritura::Conflicto::Fusionar;
                aplicadas.push_back(t);
            } else if (t == "resolution=ignore-duplicates") {
                r.escritura.conflicto = OpcionesEscritura::Conflicto::Ignorar;
                aplicadas.push_back(t);
            }
        }
    }
    // Honoured tokens are joined with ", " in the order they arrived, and repeats are kept.
    for (const auto& a : aplicadas) {
        r.aplicadas += (r.aplicadas.empty() ? "" : ", ") + a;
    }
    return r;
}

ErrorRest json_invalido() {
    ErrorRest e;
    e.estado = 400;
    e.codigo = "PGRST102";
    e.mensaje = "Empty or invalid json";
    return e;
}

Respuesta no_encontrada(const std::string& esquema, const std::string& nombre) {
    ErrorRest e;
    e.estado = 404;
    e.codigo = "PGRST205";
    e.mensaje = "Could not find the table '" + esquema + "." + nombre + "' in the schema cache";
    return respuesta_rest(e);
}

Respuesta metodo_no_admitido(const std::string& metodo) {
    ErrorRest e;
    e.estado = 405;
    e.codigo = "PGRST117";
    e.mensaje = "Unsupported HTTP method: " + metodo;
    return respuesta_rest(e);
}

std::string rango(long long desde, long long n) {
    if (n <= 0) {
        return "*/*";
    }
    return std::to_string(desde) + "-" + std::to_string(desde + n - 1) + "/*";
}

// The request's settings, all in the one statement that opens its
// transaction: read-only when asked (before the statement of the request
// runs), the caller's role and claims, the method, path and headers, and
// the role's statement time-out (the connection's own when it has none),
// which holds from the request's statement on.
Sentencia identidad_sql(const Catalogo& cat, const Peticion& p, const Identidad& id,
                        bool solo_lectura) {
    // Headers go into a JSON object. A name that appears twice keeps its last value, because
    // assignment overwrites.
    json cabeceras = json::object();
    for (const auto& [n, v] : p.cabeceras) {
        cabeceras[n] = v;
    }
    // A null `tiempo` binds $6 as null, so coalesce falls back to the connection's current
    // statement_timeout.
    const std::string* tiempo = cat.tiempo_sentencia(id.rol);
    // The replace handler turns invalid UTF-8 in a header into replacement characters instead of
    // letting dump throw.
    return Sentencia{
        std::string("select ") +
            (solo_lectura ? "set_config('transaction_read_only', 'on', true), " : "") +
            "set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
            "set_config('request.method', $3, true), set_config('request.path', $4, true), "
            "set_config('request.headers', $5, true), "
            "set_config('statement_timeout', coalesce($6, current_setting('statement_timeout')), "
            "true)",
        {id.rol, id.claims, p.metodo, p.ruta,
         cabeceras.dump(-1, ' ', false, json::error_handler_t::replace),
         tiempo ? Valor(*tiempo) : Valor()}};
}

// A body that is empty or only whitespace counts as `{}` when `vacio_es_objeto` is set (a
// procedure called with no arguments). Otherwise it gives nullopt, which callers answer with
// PGRST102.
std::optional<CuerpoJson> leer_cuerpo(const std::string& texto, bool vacio_es_objeto) {
    if (texto.find_first_not_of(" \t\r\n") == std::string::npos) {
        if (vacio_es_objeto) {
            return leer_cuerpo_json("{}");
        }
        return std::nullopt;
    }
    return leer_cuerpo_json(texto);
}

using Clase = PlanRest::Clase;

// A request's own statement, with how it runs and what its answer is.
struct Principal {
    Sentencia sentencia;
    bool solo_lectura = false;
    Clase clase = Clase::Lectura;
    const Funcion* funcion = nullptr;  // the procedure called, if any
};
using PasoPrincipal = std::variant<Respuesta, Principal, FaltaCatalogo>;

// The call of the procedure `nombre`, its arguments from the body of a POST
// or the query of a GET.
PasoPrincipal planear_llamada(const std::shared_ptr<const Catalogo>& cat, bool puede_recargar,
                              const Ajustes& aj, const Peticion& p, const Consulta& c,
                              const std::string& nombre) {
    // Procedures can be called only with POST or GET.
    if (p.metodo != "POST" && p.metodo != "GET") {
        return metodo_no_admitido(p.metodo);
    }
    // The arguments of a GET come from the query, as a JSON object.
    std::string de_consulta;
    std::optional<CuerpoJson> args;
    if (p.metodo == "POST") {
        args = leer_cuerpo(p.cuerpo, true);
    } else {
        // The query parameters in `c.otros` become string members of one object. It is then parsed
        // like a body, so both methods reach sql_llamar with the same kind of CuerpoJson.
        json o = json::object();
        for (const auto& [k, v] : c.otros) {
            o[k] = v;
        }
        de_consulta = o.dump(-1, ' ', false, json::error_handler_t::replace);
        args = leer_cuerpo_json(de_consulta);
    }
    // Arguments must form a JSON object; an array or a scalar is refused.
    if (!args || args->forma != CuerpoJson::Forma::Objeto) {
        return respuesta_rest(json_invalido());
    }
    auto llamada = sql_llamar(*cat, nombre, *args, aj.max_filas);
    // Any lookup error, including an ambiguous overload, becomes FaltaCatalogo while a reload is
    // still allowed, so the request is planned again against a fresh catalogue. Without a reload,
    // the error is answered as it is.
    if (!llamada && puede_recargar) {
        return FaltaCatalogo{};
    }
    if (!llamada) {
        return respuesta_rest(llamada.error());
    }
    auto& l = *llamada;
    // The call is read-only for a GET, or when the chosen function is not volatile; only a POST to
    // a volatile function may write.
    return Principal{std::move(l.sentencia), p.metodo == "GET" || !l.funcion->volatil,
                     Clase::Llamada, l.funcion};
}

// The read, insert or update of the table `nombre`.
PasoPrincipal planear_tabla(const std::shared_ptr<const Catalogo>& cat, bool puede_recargar,
                            const Ajustes& aj, const Peticion& p, const Consulta& c,
                            const std::string& nombre, const OpcionesEscritura& escritura) {
    // A missing table takes the same path as a missing procedure: ask for a reload first, and
    // answer 404 only once no reload is possible.
    const Tabla* tabla = cat->tabla(nombre);
    if (!tabla && puede_recargar) {
        return FaltaCatalogo{};
    }
    if (!tabla) {
        return no_encontrada(cat->esquema(), nombre);
    }
    // Starts as an empty Sentencia; each branch that reaches the check below assigns it.
    Resultado<Sentencia, ErrorRest> s = Sentencia{};
    bool solo_lectura = false;
    Clase clase;
    if (p.metodo == "GET") {
        s = sql_leer(*cat, *tabla, c, aj.max_filas);
        solo_lectura = true;
        clase = Clase::Lectura;
    } else if (p.metodo == "POST" || p.metodo == "PATCH") {
        auto cuerpo = leer_cuerpo(p.cuerpo, false);
        bool post = p.metodo == "POST";
        using Forma = CuerpoJson::Forma;
        // POST takes an object or an array, PATCH only an object.
        if (!cuerpo ||
            !(cuerpo->forma == Forma::Objeto || (post && cuerpo->forma == Forma::Arreglo))) {
            return respuesta_rest(json_invalido());
        }
        if (post) {
            // Every element of a POSTed array must itself be an object.
            if (!cuerpo->elementos_objetos) {
                return respuesta_rest(json_invalido());
            }
            s = sql_insertar(*cat, *tabla, c, *cuerpo, escritura);
            clase = Clase::Insercion;
        } else {
            s = sql_actualizar(*cat, *tabla, c, *cuerpo, escritura);
            clase = Clase::Actualizacion;
        }
    } else {
        return metodo_no_admitido(p.metodo);
    }
    if (!s) {
        return respuesta_rest(s.error());
    }
    return Principal{std::move(*s), solo_lectura, clase, nullptr};
}

}  // namespace

PasoRest planear_rest(const std::shared_ptr<const Catalogo>& cat, bool puede_recargar,
                      const Ajustes& aj, const Peticion& p, const Identidad& id) {
    // The path's first nine characters are dropped. std::min keeps substr from throwing on a
    // shorter path.
    std::string_view resto =
        std::string_view(p.ruta).substr(std::min<std::size_t>(p.ruta.size(), 9));
    bool rpc = resto.substr(0, 4) == "rpc/";
    if (rpc) {
        resto.remove_prefix(4);
    }
    // The name is percent-decoded. An empty name, a failed decode or a slash left inside all get
    // the gateway-style 404.
    auto nombre = decodificar_url(resto);
    if (!nombre || nombre->empty() || nombre->find('/') != std::string::npos) {
        return respuesta_pasarela(404, "no Route matched with those values", "");
    }

    auto cons = analizar_consulta(p.consulta, rpc);
    if (!cons) {
        return respuesta_rest(cons.error());
    }
    const Consulta& c = *cons;
    Preferencias pref = preferencias(p);

    PlanRest plan;
    plan.con_token = id.con_token;
    // Without an offset, the first row is position 0; the value feeds the read's Content-Range.
    plan.desde = c.desplazamiento.value_or(0);
    PasoPrincipal paso =
        rpc ? planear_llamada(cat, puede_recargar, aj, p, c, *nombre)
            : planear_tabla(cat, puede_recargar, aj, p, c, *nombre, pref.escritura);
    if (auto* r = std::get_if<Respuesta>(&paso)) {
        return std::move(*r);
    }
    if (std::holds_alternative<FaltaCatalogo>(paso)) {
        return FaltaCatalogo{};
    }
    auto& [principal, solo_lectura, clase, funcion] = std::get<Principal>(paso);
    Respuesta& r = plan.base;
    // Preference-Applied is set only on writes and procedure calls, never on a plain read.
    if (!pref.aplicadas.empty() && clase != Clase::Lectura) {
        r.poner("Preference-Applied", pref.aplicadas);
    }
    if (principal.sql.empty()) {
        // A PATCH whose body names no column changes nothing.
        r.estado = 204;
        return r;
    }
    // The identity statement must run first, so the role, claims and read-only setting are in
    // force when the request's statement runs. responder_rest relies on this order and reads the
    // request's result at index 1.
    plan.sentencias = {identidad_sql(*cat, p, id, solo_lectura), std::move(principal)};
    if (clase == Clase::Llamada) {
        // A procedure may set the status of its answer, and still commit.
        plan.sentencias.push_back(Sentencia{"select current_setting('response.status', true)", {}});
    }
    plan.solo_lectura = solo_lectura;
    plan.clase = clase;
    plan.representacion = pref.escritura.representacion;
    plan.fusionar = pref.escritura.conflicto == OpcionesEscritura::Conflicto::Fusionar;
    plan.devuelve_nada = funcion && funcion->devuelve_nada;
    return plan;
}

Respuesta responder_rest(const PlanRest& plan, ResultadoBd<std::vector<Filas>> res) {
    using Clase = PlanRest::Clase;
    const Clase clase = plan.clase;
    Respuesta r = plan.base;
    // A database error skips the plan entirely and is mapped with whether a token was given.
    if (!res) {
        return respuesta_error_bd(res.error(), plan.con_token);
    }
    auto& salidas = *res;
    // A wrong number of results, or a main statement that gave no row, is answered 500 with only
    // the base headers.
    if (salidas.size() != plan.sentencias.size() || salidas[1].filas.empty()) {
        r.estado = 500;
        return r;
    }
    std::optional<int> estado_pedido;
    // A status set by the procedure is honoured only if it parses to 100–599. atoi gives 0 for
    // non-numeric text, so "418" is kept and "abc" is ignored.
    if (clase == Clase::Llamada && !salidas[2].filas.empty() && salidas[2].filas[0][0]) {
        int n = std::atoi(salidas[2].filas[0][0]->c_str());
        if (n >= 100 && n <= 599) {
            estado_pedido = n;
        }
    }
    // The main statement gives one row. Its columns are count and JSON for a read, new count,
    // total and JSON for an insert, count and JSON for an update, and the JSON alone for a call.
    auto& fila = salidas[1].filas[0];
    // A body is moved out, not copied: it may be megabytes.
    auto texto = [&](std::size_t i) {
        // Moving leaves the cell empty, so each index is read at most once.
        return i < fila.size() && fila[i] ? std::move(*fila[i]) : std::string();
    };
    auto numero = [&](std::size_t i) {
        return i < fila.size() && fila[i] ? std::atoll(fila[i]->c_str()) : 0LL;
    };
    auto con_json = [&](int estado, std::string cuerpo) {
        r.estado = estado;
        r.poner("Content-Type", "application/json; charset=utf-8");
        r.cuerpo = std::move(cuerpo);
    };
    switch (clase) {
        case Clase::Lectura: {
            long long n = numero(0);
            con_json(200, texto(1));
            r.poner("Content-Range", rango(plan.desde, n));
            break;
        }
        case Clase::Insercion: {
            long long nuevas = numero(0);
            // Only with merge-duplicates, when no row was new but some were written, is the answer
            // 200. Example: three rows that all existed give numero(0) 0 and numero(1) 3, so 200;
            // any new row gives 201.
            bool solo_actualizadas = plan.fusionar && nuevas <= 0 && numero(1) > 0;
            int estado = solo_actualizadas ? 200 : 201;
            if (plan.representacion) {
                con_json(estado, texto(2));
            } else {
                r.estado = estado;
            }
            r.poner("Content-Range", "*/*");
            break;
        }
        case Clase::Actualizacion: {
            if (plan.representacion) {
                con_json(200, texto(1));
            } else {
                r.estado = 204;
            }
            r.poner("Content-Range", rango(0, numero(0)));
            break;
        }
        case Clase::Llamada: {
            // A void procedure, or one that asked for 204, gets no body and its requested status,
            // else 204.
            if (plan.devuelve_nada || estado_pedido == 204) {
                r.estado = estado_pedido.value_or(204);
            } else {
                // A SQL null result becomes the JSON literal null.
                con_json(estado_pedido.value_or(200), fila[0] ? std::move(*fila[0]) : "null");
            }
            break;
        }
    }
    return r;
}

// Planning happens twice at most. The retry uses catalogo_al_dia with reloading off, and with
// reloading off neither planner returns FaltaCatalogo, so the second result is a plan or an
// answer.
Respuesta atender_rest(Trabajador& t, const Peticion& p, const Identidad& id) {
    Compartido& c = t.compartido();
    PasoRest paso = planear_rest(c.catalogo(), c.puede_recargar(), c.ajustes(), p, id);
    if (std::holds_alternative<FaltaCatalogo>(paso)) {
        paso = planear_rest(t.catalogo_al_dia(), false, c.ajustes(), p, id);
    }
    if (auto* r = std::get_if<Respuesta>(&paso)) {
        return std::move(*r);
    }
    const PlanRest& plan = std::get<PlanRest>(paso);
    // The connection is only asked for after planning, so requests answered without the database
    // never open one.
    ConexionBd* bd = t.bd();
    if (!bd) {
        return sin_base_de_datos();
    }
    // All statements run in one transaction, read-only when the plan says so.
    return responder_rest(plan, bd->transaccion(plan.solo_lectura, plan.sentencias));
}

}  // namespace servicio
