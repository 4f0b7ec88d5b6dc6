// Builds the SQL of a REST request from the catalogue: identifiers quoted,
// every value from the request a bound parameter.
#include "sql_rest.hpp"

#include <algorithm>
#include <set>

namespace servicio {

// Each double quote inside is doubled. Example: a"b becomes "a""b".
std::string comillas(const std::string& id) {
    std::string s = "\"";
    for (char c : id) {
        if (c == '"') {
            s += '"';
        }
        s += c;
    }
    s += '"';
    return s;
}

namespace {

using json = nlohmann::json;

// SQLSTATE-style code naming table.column, used for filters, order, selections and on_conflict.
ErrorRest columna_inexistente(const Tabla& t, const std::string& nombre) {
    ErrorRest e;
    e.estado = 400;
    e.codigo = "42703";
    e.mensaje = "column " + t.nombre + "." + nombre + " does not exist";
    return e;
}

// Raised when an insert or update body names a column the table lacks.
ErrorRest columna_desconocida_cuerpo(const Tabla& t, const std::string& nombre) {
    ErrorRest e;
    e.estado = 400;
    e.codigo = "PGRST204";
    e.mensaje =
        "Could not find the '" + nombre + "' column of '" + t.nombre + "' in the schema cache";
    return e;
}

// Output names chosen by the request (aliases) are restricted to plain
// identifier characters before they are quoted.
bool alias_valido(const std::string& a) {
    // At most 63 ASCII letters, digits or underscores. Example: "total_2" passes, while "a-b" and
    // "" fail.
    if (a.empty() || a.size() > 63) {
        return false;
    }
    return std::all_of(a.begin(), a.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Builds one statement. It hands out bound parameters ($1, $2, …) in the order they are added, and
// fresh table aliases t0, t1, …. One instance per statement keeps the placeholder numbers matched
// to tomar_parametros.
class Constructor {
public:
    // `max_filas`: the rows one embed of many rows answers at most, for each
    // row it belongs to (0: no bound).
    explicit Constructor(const Catalogo& cat, int max_filas = 0)
        : cat_(cat), max_filas_(max_filas) {}

    // The placeholder is the parameter's position after the push: the first call returns "$1".
    std::string parametro(std::string v) {
        params_.emplace_back(std::move(v));
        return "$" + std::to_string(params_.size());
    }
    // Appended, not inserted before the number: GCC 12 at -O3 warns wrongly
    // (-Wrestrict) of a literal put before a temporary string.
    std::string alias_nuevo() { return std::string("t").append(std::to_string(siguiente_++)); }
    std::string tabla_sql(const Tabla& t) const {
        return comillas(cat_.esquema()) + "." + comillas(t.nombre);
    }
    // Moves the parameters out, so it should be the last call on the builder.
    std::vector<Valor> tomar_parametros() { return std::move(params_); }

    // The select list of `t` (known in SQL as `a`), embeds as subqueries.
    Resultado<Hecho, ErrorRest> lista(const Tabla& t, const std::string& a,
                                      const std::vector<Campo>& campos, std::string& out) {
        // Fields are separated by ", " via `primero`, so a `*` that expands to nothing adds no
        // stray comma.
        bool primero = true;
        auto coma = [&] {
            if (!primero) {
                out += ", ";
            }
            primero = false;
        };
        for (const auto& c : campos) {
            // An alias is checked before the field's kind, so a bad alias is refused even on an
            // embed.
            if (!c.alias.empty() && !alias_valido(c.alias)) {
                ErrorRest e;
                e.codigo = "PGRST100";
                e.mensaje = "Aliases may hold only letters, digits and underscores";
                return std::unexpected(e);
            }
            // `*` expands to every catalogue column of the table, in catalogue order.
            if (c.tipo == Campo::Tipo::Todo) {
                for (const auto& col : t.columnas) {
                    coma();
                    out += a + "." + comillas(col.nombre);
                }
                continue;
            }
            if (c.tipo == Campo::Tipo::Columna) {
                // The SQL uses the catalogue's spelling of the name, not the request's text.
                const Columna* col = t.columna(c.nombre);
                if (!col) {
                    return std::unexpected(columna_inexistente(t, c.nombre));
                }
                coma();
                out += a + "." + comillas(col->nombre);
                if (!c.alias.empty()) {
                    out += " as " + comillas(c.alias);
                }
                continue;
            }
            // Any other kind of field is an embed, written as a correlated subquery.
            std::string sub;
            PROPAGAR_ERROR(incrustado(t, a, c, sub));
            coma();
            out += sub;
        }
        return Hecho{};
    }

    // Filters are joined with AND. `out` must start empty, or the first filter gets " and " with
    // no " where ".
    Resultado<Hecho, ErrorRest> filtros(const Tabla& t, const std::string& a,
                                        const std::vector<Filtro>& fs, std::string& out) {
        for (const auto& f : fs) {
            const Columna* col = t.columna(f.columna);
            if (!col) {
                return std::unexpected(columna_inexistente(t, f.columna));
            }
            std::string lado = a + "." + comillas(col->nombre);
            std::string expr;
            const std::string& op = f.operador;
            if (op == "in") {
                // The list becomes one array literal in a single parameter, with quotes and
                // backslashes escaped. Example: a and b"c give {"a","b\"c"}, compared with =
                // any($n).
                std::string arr = "{";
                for (std::size_t i = 0; i < f.lista.size(); ++i) {
                    if (i) {
                        arr += ',';
                    }
                    arr += '"';
                    for (char ch : f.lista[i]) {
                        if (ch == '"' || ch == '\\') {
                            arr += '\\';
                        }
                        arr += ch;
                    }
                    arr += '"';
                }
                arr += "}";
                expr = lado + " = any(" + parametro(arr) + ")";
            } else if (op == "is") {
                // Only these values map to an IS test; the value is never bound as a parameter.
                static const std::pair<const char*, const char*> kIs[] = {
                    {"null", "is null"},
                    {"not_null", "is not null"},
                    {"true", "is true"},
                    {"false", "is false"},
                    {"unknown", "is unknown"}};
                for (auto [k, s] : kIs) {
                    if (f.valor == k) {
                        expr = lado + " " + s;
                    }
                }
            } else {
                // Comparison operators take the value as a bound parameter.
                static const std::pair<const char*, const char*> kOps[] = {
                    {"eq", "="}, {"neq", "<>"}, {"gt", ">"},      {"gte", ">="},
                    {"lt", "<"}, {"lte", "<="}, {"like", "like"}, {"ilike", "ilike"}};
                std::string valor = f.valor;
                if (op == "like" || op == "ilike") {
                    // * is the wildcard in the query string, turned into SQL's %. Example: "ab*"
                    // becomes "ab%".
                    std::replace(valor.begin(), valor.end(), '*', '%');
                }
                for (auto [k, s] : kOps) {
                    if (op == k) {
                        expr = lado + " " + s + " " + parametro(valor);
                    }
                }
            }
            out += out.empty() ? " where " : " and ";
            // A negated filter wraps the whole expression in not ( … ).
            out += f.negado ? "not (" + expr + ")" : expr;
        }
        return Hecho{};
    }

    Resultado<Hecho, ErrorRest> orden(const Tabla& t, const std::string& a,
                                      const std::vector<Orden>& os, std::string& out) {
        // Ascending is written out when not descending; a nulls clause is added only when the
        // request gave one.
        for (std::size_t i = 0; i < os.size(); ++i) {
            const Columna* col = t.columna(os[i].columna);
            if (!col) {
                return std::unexpected(columna_inexistente(t, os[i].columna));
            }
            out += i == 0 ? " order by " : ", ";
            out += a + "." + comillas(col->nombre) + (os[i].descendente ? " desc" : " asc");
            if (os[i].nulos_primero) {
                out += *os[i].nulos_primero ? " nulls first" : " nulls last";
            }
        }
        return Hecho{};
    }

private:
    // The one foreign key the embed `c` of `t` follows (by the table it
    // names, or the column, and the hint), or the hosted service's refusal
    // when there is none or more than one.
    Resultado<Relacion, ErrorRest> relacion(const Tabla& t, const Campo& c) const {
        std::vector<Relacion> rels;
        // If the embed names a known table, relations between the two tables are searched;
        // otherwise the name is taken as a column of `t`.
        if (cat_.tabla(c.nombre)) {
            rels = cat_.relaciones(t.nombre, c.nombre);
        } else {
            rels = cat_.relaciones_por_columna(t.nombre, c.nombre);
        }
        // A hint keeps only relations whose foreign key has that name, or whose key is the single
        // column of that name.
        if (!c.pista.empty()) {
            std::vector<Relacion> elegidas;
            for (const auto& r : rels) {
                bool por_columna = r.clave->columnas.size() == 1 && r.clave->columnas[0] == c.pista;
                if (r.clave->nombre == c.pista || por_columna) {
                    elegidas.push_back(r);
                }
            }
            rels = std::move(elegidas);
        }
        if (rels.empty()) {
            ErrorRest e;
            e.estado = 400;
            e.codigo = "PGRST200";
            e.mensaje = "Could not find a relationship between '" + t.nombre + "' and '" +
                        c.nombre + "' in the schema cache";
            e.detalle = "Searched for a foreign key relationship between '" + t.nombre + "' and '" +
                        c.nombre + (c.pista.empty() ? "" : "' using the hint '" + c.pista) +
                        "' in the schema '" + cat_.esquema() + "', but no matches were found.";
            return std::unexpected(e);
        }
        // Several matches are refused with PGRST201 rather than one being picked.
        if (rels.size() > 1) {
            return std::unexpected(varias_relaciones(t, c, rels));
        }
        return rels[0];
    }

    // PGRST201: the embed could follow any of `rels`.
    ErrorRest varias_relaciones(const Tabla& t, const Campo& c,
                                const std::vector<Relacion>& rels) const {
        ErrorRest e;
        // 300 Multiple Choices, as the hosted service answers an ambiguous embed.
        e.estado = 300;
        e.codigo = "PGRST201";
        e.mensaje = "Could not embed because more than one relationship was found for '" +
                    t.nombre + "' and '" + c.nombre + "'";
        JsonOrdenado detalle = JsonOrdenado::array();
        std::string opciones;
        for (const auto& r : rels) {
            JsonOrdenado d;
            // A key on `t` itself (directa) is many-to-one; otherwise it is one-to-one or
            // one-to-many, depending on a_uno.
            d["cardinality"] = r.directa ? "many-to-one" : (r.a_uno ? "one-to-one" : "one-to-many");
            d["embedding"] = t.nombre + " with " + c.nombre;
            std::string cols;
            for (const auto& col : r.clave->columnas) {
                cols += (cols.empty() ? "" : ", ") + col;
            }
            std::string refs;
            for (const auto& col : r.clave->columnas_ref) {
                refs += (refs.empty() ? "" : ", ") + col;
            }
            d["relationship"] = r.clave->nombre + " using " + r.clave->tabla + "(" + cols +
                                ") and " + r.clave->tabla_ref + "(" + refs + ")";
            detalle.push_back(d);
            // Each option is written as name!key. Example: 'author!posts_author_fkey'.
            opciones += (opciones.empty() ? "'" : ", '") + c.nombre + "!" + r.clave->nombre + "'";
        }
        e.detalle = detalle;
        e.pista = "Try changing '" + c.nombre + "' to one of the following: " + opciones +
                  ". Find the desired relationship in the 'details' key.";
        return e;
    }

    Resultado<Hecho, ErrorRest> incrustado(const Tabla& t, const std::string& a, const Campo& c,
                                           std::string& out) {
        PROPAGAR(r, relacion(t, c));
        // With a direct key, the target is the referenced table; otherwise it is the table that
        // holds the key.
        const Tabla* destino = cat_.tabla(r.directa ? r.clave->tabla_ref : r.clave->tabla);
        if (!destino) {
            ErrorRest e;
            e.codigo = "PGRST200";
            e.mensaje = "Could not find a relationship between '" + t.nombre + "' and '" +
                        c.nombre + "' in the schema cache";
            return std::unexpected(e);
        }
        // A fresh alias per embed, so nested embeds inside `lista` never reuse an outer name.
        std::string b = alias_nuevo();
        std::string interior;
        PROPAGAR_ERROR(lista(*destino, b, c.hijos, interior));
        std::string cond;
        // Key columns are paired by position. Direct: b.ref_i = a.col_i. Reverse: b.col_i =
        // a.ref_i.
        for (std::size_t i = 0; i < r.clave->columnas.size(); ++i) {
            cond += i == 0 ? " where " : " and ";
            if (r.directa) {
                cond += b + "." + comillas(r.clave->columnas_ref[i]) + " = " + a + "." +
                        comillas(r.clave->columnas[i]);
            } else {
                cond += b + "." + comillas(r.clave->columnas[i]) + " = " + a + "." +
                        comillas(r.clave->columnas_ref[i]);
            }
        }
        // Example: a target aliased t1 has its row alias et1.
        std::string fila = "e" + b;
        std::string consulta =
            "select " + interior + " from " + tabla_sql(*destino) + " as " + b + cond;
        // A to-one embed gives an object, or null when nothing matches. A to-many embed gives an
        // array capped at max_filas_ per parent row, with coalesce making an empty match []
        // instead of null.
        if (r.a_uno) {
            out = "(select row_to_json(" + fila + ") from (" + consulta + " limit 1) " + fila + ")";
        } else {
            std::string limite = max_filas_ > 0 ? " limit " + std::to_string(max_filas_) : "";
            out = "coalesce((select json_agg(" + fila + ") from (" + consulta + limite + ") " +
                  fila + "), '[]'::json)";
        }
        // The output name is the alias if given, else the embed name; only that name, when no
        // alias is given, must pass alias_valido.
        out += " as " + comillas(c.alias.empty() ? c.nombre : c.alias);
        if (!c.alias.empty()) {
            return Hecho{};
        }
        if (!alias_valido(c.nombre)) {
            ErrorRest e;
            e.codigo = "PGRST100";
            e.mensaje = "Embedded names may hold only letters, digits and underscores";
            return std::unexpected(e);
        }
        return Hecho{};
    }

    const Catalogo& cat_;
    int max_filas_;
    std::vector<Valor> params_;
    int siguiente_ = 0;
};

// The selection used when the request names none: every column.
std::vector<Campo> todo() {
    Campo c;
    c.tipo = Campo::Tipo::Todo;
    return {c};
}

// The columns an insert or update body names, checked against the table.
Resultado<std::vector<const Columna*>, ErrorRest> columnas_cuerpo(const Tabla& t,
                                                                  const CuerpoJson& cuerpo) {
    // Each body key is mapped to its catalogue column in the body's key order, and an unknown key
    // fails at once.
    std::vector<const Columna*> cols;
    for (const auto& k : cuerpo.claves) {
        const Columna* col = t.columna(k);
        if (!col) {
            return std::unexpected(columna_desconocida_cuerpo(t, k));
        }
        cols.push_back(col);
    }
    // An array body must have only objects, all with the same keys.
    if (cuerpo.forma == CuerpoJson::Forma::Arreglo &&
        (!cuerpo.elementos_objetos || !cuerpo.mismas_claves)) {
        ErrorRest e;
        e.codigo = "PGRST102";
        e.mensaje = "All object keys must match";
        return std::unexpected(e);
    }
    return cols;
}

}  // namespace

// Gives one row with the number of rows returned (counted after limit and offset) and those rows
// as a JSON array text.
Resultado<Sentencia, ErrorRest> sql_leer(const Catalogo& cat, const Tabla& tabla, const Consulta& c,
                                         int max_filas) {
    Constructor k(cat, max_filas);
    std::string a = k.alias_nuevo();
    std::string lista;
    PROPAGAR_ERROR(k.lista(tabla, a, c.seleccion ? *c.seleccion : todo(), lista));
    std::string donde;
    PROPAGAR_ERROR(k.filtros(tabla, a, c.filtros, donde));
    std::string orden;
    PROPAGAR_ERROR(k.orden(tabla, a, c.orden, orden));
    // The limit is the smaller of the requested limit and max_filas, and max_filas when none is
    // asked. Example: 500 and 100 give 100.
    long long limite = std::min<long long>(c.limite.value_or(max_filas), max_filas);
    std::string sql =
        "select count(*)::text, coalesce(json_agg(s), '[]'::json)::text from (select " + lista +
        " from " + k.tabla_sql(tabla) + " as " + a + donde + orden + " limit " +
        k.parametro(std::to_string(limite));
    if (c.desplazamiento) {
        sql += " offset " + k.parametro(std::to_string(*c.desplazamiento));
    }
    sql += ") s";
    return Sentencia{std::move(sql), k.tomar_parametros()};
}

Resultado<Sentencia, ErrorRest> sql_insertar(const Catalogo& cat, const Tabla& tabla,
                                             const Consulta& c, const CuerpoJson& cuerpo,
                                             const OpcionesEscritura& o) {
    // No max_filas here: an insert builds no embeds.
    Constructor k(cat);
    bool arreglo = cuerpo.forma == CuerpoJson::Forma::Arreglo;
    std::string devolver =
        o.representacion ? "coalesce(json_agg(to_json(r.*)), '[]'::json)::text" : "null::text";
    // An empty array touches no table. A constant row still has the three columns responder_rest
    // reads.
    if (arreglo && cuerpo.elementos == 0) {
        return Sentencia{"select '0', '0', " + std::string(o.representacion ? "'[]'" : "null"), {}};
    }
    auto cols = columnas_cuerpo(tabla, cuerpo);
    if (!cols) {
        return std::unexpected(cols.error());
    }
    const auto& columnas = *cols;
    std::string lista;
    for (const Columna* col : columnas) {
        lista += (lista.empty() ? "" : ", ") + comillas(col->nombre);
    }
    std::string sql = "with r as (insert into " + k.tabla_sql(tabla);
    // A body with no keys, such as {}, inserts one row of defaults.
    if (columnas.empty()) {
        sql += " default values";
    } else {
        // A single object is wrapped in [ ] so json_populate_recordset serves both shapes. Only
        // the named columns are inserted, so the others keep their defaults.
        sql += " (" + lista + ") select " + lista +
               " from json_populate_recordset(null::" + k.tabla_sql(tabla) + ", " +
               k.parametro(arreglo ? std::string(cuerpo.texto)
                                   : "[" + std::string(cuerpo.texto) + "]") +
               "::json)";
    }
    std::vector<std::string> objetivo;
    // on_conflict columns are checked against the table and written with their catalogue names.
    if (c.en_conflicto) {
        for (const auto& n : *c.en_conflicto) {
            const Columna* col = tabla.columna(n);
            if (!col) {
                return std::unexpected(columna_inexistente(tabla, n));
            }
            objetivo.push_back(col->nombre);
        }
    }
    if (o.conflicto != OpcionesEscritura::Conflicto::Ninguno) {
        // Without on_conflict, the table's first unique key is the conflict target.
        if (!c.en_conflicto && !tabla.claves_unicas.empty()) {
            objetivo = tabla.claves_unicas.front();
        }
        std::string obj;
        for (const auto& n : objetivo) {
            obj += (obj.empty() ? "" : ", ") + comillas(n);
        }
        if (!obj.empty()) {
            sql += " on conflict (" + obj + ")";
        } else {
            sql += " on conflict";
        }
        // Ignoring duplicates, or having no column to set, gives do nothing.
        if (o.conflicto == OpcionesEscritura::Conflicto::Ignorar || columnas.empty()) {
            sql += " do nothing";
        } else {
            if (obj.empty()) {
                ErrorRest e;
                e.codigo = "PGRST100";
                e.mensaje = "An upsert needs on_conflict or a primary key";
                return std::unexpected(e);
            }
            sql += " do update set ";
            for (std::size_t i = 0; i < columnas.size(); ++i) {
                sql += (i ? ", " : "") + comillas(columnas[i]->nombre) + " = excluded." +
                       comillas(columnas[i]->nombre);
            }
        }
        // Whether a row was new tells 201 from 200.
        sql += o.representacion ? " returning *, (xmax::text = '0') as pgrst_nueva"
                                : " returning (xmax::text = '0') as pgrst_nueva";
        // The marker column is removed from each returned row with jsonb minus, so the answer
        // shows only table columns.
        std::string rep =
            o.representacion ? "coalesce(json_agg(to_jsonb(r.*) - 'pgrst_nueva'), '[]'::json)::text"
                             : "null::text";
        // Columns: rows newly inserted, rows written, then the representation.
        sql += ") select (count(*) filter (where pgrst_nueva))::text, count(*)::text, " + rep +
               " from r";
        return Sentencia{std::move(sql), k.tomar_parametros()};
    }
    // Without conflict handling, every written row is new, so both counts are the same count(*).
    sql += o.representacion ? " returning *" : " returning 1";
    sql += ") select count(*)::text, count(*)::text, " + devolver + " from r";
    return Sentencia{std::move(sql), k.tomar_parametros()};
}

Resultado<Sentencia, ErrorRest> sql_actualizar(const Catalogo& cat, const Tabla& tabla,
                                               const Consulta& c, const CuerpoJson& cuerpo,
                                               const OpcionesEscritura& o) {
    Constructor k(cat);
    auto cols = columnas_cuerpo(tabla, cuerpo);
    if (!cols) {
        return std::unexpected(cols.error());
    }
    const auto& columnas = *cols;
    std::string a = k.alias_nuevo();
    std::string cuerpo_param;
    std::string asignaciones;
    // The body is bound once; each set column takes its value from the single record b.
    if (!columnas.empty()) {
        cuerpo_param = k.parametro(std::string(cuerpo.texto));
        for (const Columna* col : columnas) {
            asignaciones += (asignaciones.empty() ? "" : ", ") + comillas(col->nombre) + " = b." +
                            comillas(col->nombre);
        }
    }
    std::string donde;
    // Filters are checked even when the body sets nothing, so a bad filter still fails. Order,
    // limit and offset are refused next.
    PROPAGAR_ERROR(k.filtros(tabla, a, c.filtros, donde));
    if (!c.orden.empty() || c.limite || c.desplazamiento) {
        ErrorRest e;
        e.codigo = "PGRST100";
        e.mensaje = "order, limit and offset are not supported on PATCH by this service";
        return std::unexpected(e);
    }
    // No columns to set gives an empty statement, which planear_rest answers with 204.
    if (columnas.empty()) {
        return Sentencia{};
    }
    // Only rows matching the filters are updated; with no filter, the statement has no where
    // clause and updates every row.
    std::string sql =
        "with r as (update " + k.tabla_sql(tabla) + " as " + a + " set " + asignaciones +
        " from (select * from json_populate_record(null::" + k.tabla_sql(tabla) + ", " +
        cuerpo_param + "::json)) b" + donde +
        (o.representacion ? " returning " + a + ".*" : " returning 1") +
        ") select count(*)::text, " +
        (o.representacion ? "coalesce(json_agg(to_json(r.*)), '[]'::json)::text" : "null::text") +
        " from r";
    return Sentencia{std::move(sql), k.tomar_parametros()};
}

Resultado<Llamada, ErrorRest> sql_llamar(const Catalogo& cat, const std::string& nombre,
                                         const CuerpoJson& argumentos, int max_filas) {
    // The set drops repeated keys and sorts them, which also orders the names in the error
    // messages. Example: b and a give "a, b".
    std::set<std::string> claves(argumentos.claves.begin(), argumentos.claves.end());
    const Funcion* elegida = nullptr;
    int candidatas = 0;
    for (const Funcion* f : cat.funciones(nombre)) {
        // The trailing con_defecto arguments have defaults; the ones before them must be given.
        std::size_t obligatorios = f->argumentos.size() - static_cast<std::size_t>(f->con_defecto);
        bool sirve = true;
        // Every given key must be an argument of the candidate.
        for (const auto& k : claves) {
            sirve = sirve &&
                    std::find(f->argumentos.begin(), f->argumentos.end(), k) != f->argumentos.end();
        }
        // Every required argument must have a name and be given. Example: f(a, b with default)
        // fits the keys {a} and {a, b}, but not {b}.
        for (std::size_t i = 0; i < obligatorios && sirve; ++i) {
            sirve = !f->argumentos[i].empty() && claves.count(f->argumentos[i]) > 0;
        }
        // The last fitting candidate is kept, and the count decides between a unique match and
        // PGRST203.
        if (sirve) {
            elegida = f;
            ++candidatas;
        }
    }
    std::string lista;
    for (const auto& k : claves) {
        lista += (lista.empty() ? "" : ", ") + k;
    }
    if (!elegida) {
        ErrorRest e;
        e.estado = 404;
        e.codigo = "PGRST202";
        if (claves.empty()) {
            e.mensaje = "Could not find the function " + cat.esquema() + "." + nombre +
                        " without parameters in the schema cache";
            e.detalle = "Searched for the function " + cat.esquema() + "." + nombre +
                        " without parameters, but no matches were found in the schema cache.";
        } else {
            e.mensaje = "Could not find the function " + cat.esquema() + "." + nombre + "(" +
                        lista + ") in the schema cache";
            e.detalle = "Searched for the function " + cat.esquema() + "." + nombre +
                        " with parameter" + (claves.size() > 1 ? "s " : " ") + lista +
                        ", but no matches were found in the schema cache.";
        }
        return std::unexpected(e);
    }
    if (candidatas > 1) {
        ErrorRest e;
        e.estado = 300;
        e.codigo = "PGRST203";
        e.mensaje =
            "Could not choose the best candidate function between: " + cat.esquema() + "." + nombre;
        e.pista =
            "Try renaming the parameters or the function itself in the database so function "
            "overloading can be resolved";
        return std::unexpected(e);
    }
    const Funcion& f = *elegida;
    std::string fn = comillas(cat.esquema()) + "." + comillas(f.nombre);
    std::string args;
    std::string definicion;
    // Only the given arguments are passed, by name, in the function's order. json_to_record types
    // each one with the function's own argument type. Example: key x on f(x int) gives a("x" int)
    // and "x" := a."x".
    for (std::size_t i = 0; i < f.argumentos.size(); ++i) {
        if (!claves.count(f.argumentos[i])) {
            continue;
        }
        std::string n = comillas(f.argumentos[i]);
        args += (args.empty() ? "" : ", ") + n + " := a." + n;
        definicion += (definicion.empty() ? "" : ", ") + n + " " + f.tipos[i];
    }
    std::vector<Valor> params;
    std::string desde;
    // With no arguments, nothing is bound and there is no from clause.
    if (!definicion.empty()) {
        desde = " from json_to_record($1::json) as a(" + definicion + ")";
        params.emplace_back(std::string(argumentos.texto));
    }
    std::string llamada = fn + "(" + args + ")";
    std::string sql;
    if (f.devuelve_nada) {
        // Its value (an empty text) is discarded; the call runs in the select list.
        sql = "select " + llamada + "::text" + desde;
    } else if (f.devuelve_conjunto) {
        // Set-returning: the rows, capped at max_filas, are aggregated into a JSON array, and []
        // when there are none.
        sql = "select coalesce(json_agg(f), '[]'::json)::text from (select * from " +
              (desde.empty() ? llamada + " f"
                             : "json_to_record($1::json) as a(" + definicion +
                                   ") cross join lateral " + llamada + " f") +
              " limit " + std::to_string(max_filas) + ") f";
    } else if (f.devuelve_fila) {
        // Row-returning: the one row becomes a JSON object.
        sql = "select to_json(f)::text from " +
              (desde.empty() ? llamada + " f"
                             : "json_to_record($1::json) as a(" + definicion +
                                   ") cross join lateral " + llamada + " f");
    } else {
        // Scalar: the value becomes its JSON form.
        sql = "select to_json(" + llamada + ")::text" + desde;
    }
    return Llamada{Sentencia{std::move(sql), std::move(params)}, elegida};
}

}  // namespace servicio
