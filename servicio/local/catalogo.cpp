// Loads the catalogue of the exposed schema (tables, columns, keys, foreign
// keys, functions) and the request roles' statement time-outs from
// PostgreSQL in one query.
#include "catalogo.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace servicio {

namespace {

// One query answers the whole catalogue as JSON.
constexpr const char* kConsulta = R"SQL(
with esquema as (select oid from pg_namespace where nspname = $1)
select json_build_object(
  'tablas', coalesce((
    select json_agg(json_build_object(
      'nombre', c.relname,
      'columnas', (
        select coalesce(json_agg(json_build_object(
                 'nombre', a.attname, 'tipo', format_type(a.atttypid, a.atttypmod))
                 order by a.attnum), '[]')
        from pg_attribute a
        where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped)))
    from pg_class c
    where c.relnamespace = (select oid from esquema) and c.relkind in ('r', 'v', 'm', 'p', 'f')), '[]'),
  'claves', coalesce((
    select json_agg(json_build_object(
      'tabla', c.relname,
      'columnas', (select json_agg(a.attname order by k.o)
                   from unnest(con.conkey) with ordinality k(n, o)
                   join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n)))
    from pg_constraint con join pg_class c on c.oid = con.conrelid
    where c.relnamespace = (select oid from esquema) and con.contype in ('p', 'u')), '[]'),
  'foraneas', coalesce((
    select json_agg(json_build_object(
      'nombre', con.conname,
      'tabla', c.relname,
      'columnas', (select json_agg(a.attname order by k.o)
                   from unnest(con.conkey) with ordinality k(n, o)
                   join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n),
      'tabla_ref', r.relname,
      'columnas_ref', (select json_agg(a.attname order by k.o)
                       from unnest(con.confkey) with ordinality k(n, o)
                       join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.n)))
    from pg_constraint con
    join pg_class c on c.oid = con.conrelid
    join pg_class r on r.oid = con.confrelid
    where con.contype = 'f' and c.relnamespace = (select oid from esquema)
      and r.relnamespace = (select oid from esquema)), '[]'),
  'funciones', coalesce((
    select json_agg(json_build_object(
      'nombre', p.proname,
      'argumentos', coalesce(to_json(p.proargnames[1:p.pronargs]), '[]'),
      'tipos', (select coalesce(json_agg(format_type(t, null) order by o), '[]')
                from unnest(p.proargtypes) with ordinality x(t, o)),
      'con_defecto', p.pronargdefaults,
      'tipo_retorno', format_type(p.prorettype, null),
      'conjunto', p.proretset,
      'nada', p.prorettype = 'void'::regtype,
      'fila', t.typtype = 'c',
      'volatil', p.provolatile = 'v'))
    from pg_proc p join pg_type t on t.oid = p.prorettype
    where p.pronamespace = (select oid from esquema) and p.prokind = 'f'
      and p.proargmodes is null), '[]'),
  'tiempos', coalesce((
    select json_object_agg(r.rolname, t.valor)
    from pg_roles r
    cross join lateral (
      select substr(x, length('statement_timeout=') + 1) as valor
      from pg_db_role_setting s, unnest(s.setconfig) x
      where s.setrole = r.oid and x like 'statement_timeout=%'
        and s.setdatabase in (0, (select oid from pg_database where datname = current_database()))
      order by s.setdatabase desc
      limit 1) t
    where r.rolname in ('anon', 'authenticated', 'service_role')), '{}')
)::text
)SQL";

}  // namespace

// Scans the columns in the order the catalogue query gave them (attribute number) and returns the
// first with that exact, case-sensitive name, or null when none matches; the pointer lives as long
// as the table, and so the catalogue.
const Columna* Tabla::columna(const std::string& n) const {
    for (const auto& c : columnas) {
        if (c.nombre == n) {
            return &c;
        }
    }
    return nullptr;
}

// Runs one query with the schema name bound as its only parameter and reads the single JSON text
// it returns. Tables are built first so that keys can be attached to them, then foreign keys,
// functions and the roles' time-outs. A failed query, or a missing or null result, comes back as
// an error message rather than a catalogue.
Resultado<std::shared_ptr<const Catalogo>, std::string> Catalogo::cargar(
    ConexionBd& bd, const std::string& esquema) {
    auto r = bd.ejecutar(kConsulta, {esquema});
    if (!r) {
        return std::unexpected("cannot read the database catalogue: " + r.error().mensaje);
    }
    auto& filas = r->filas;
    // The query builds one row with one text column; no row, or a null in that column, leaves
    // nothing to read.
    if (filas.empty() || !filas[0][0]) {
        return std::unexpected(std::string("cannot read the database catalogue"));
    }
    auto j = nlohmann::json::parse(*filas[0][0]);
    auto cat = std::make_shared<Catalogo>();
    cat->esquema_ = esquema;
    // Tables, views, materialized views, partitioned and foreign tables of the schema, keyed by
    // name; emplace keeps the first entry should a name repeat.
    for (const auto& t : j["tablas"]) {
        Tabla tabla;
        tabla.nombre = t["nombre"].get<std::string>();
        for (const auto& c : t["columnas"]) {
            tabla.columnas.push_back(
                {c["nombre"].get<std::string>(), c["tipo"].get<std::string>()});
        }
        cat->tablas_.emplace(tabla.nombre, std::move(tabla));
    }
    // Primary keys and unique constraints join their table's list of unique column sets; a
    // constraint whose table was not loaded, or whose column list came back null, is skipped.
    for (const auto& k : j["claves"]) {
        auto it = cat->tablas_.find(k["tabla"].get<std::string>());
        if (it != cat->tablas_.end() && k["columnas"].is_array()) {
            it->second.claves_unicas.push_back(k["columnas"].get<std::vector<std::string>>());
        }
    }
    // Only keys whose own table and referenced table both lie in the schema reach this list, with
    // columns and referenced columns paired by position.
    for (const auto& f : j["foraneas"]) {
        ClaveForanea c;
        c.nombre = f["nombre"].get<std::string>();
        c.tabla = f["tabla"].get<std::string>();
        c.columnas = f["columnas"].get<std::vector<std::string>>();
        c.tabla_ref = f["tabla_ref"].get<std::string>();
        c.columnas_ref = f["columnas_ref"].get<std::vector<std::string>>();
        cat->foraneas_.push_back(std::move(c));
    }
    for (const auto& f : j["funciones"]) {
        Funcion fn;
        fn.nombre = f["nombre"].get<std::string>();
        // Names of the input arguments; an entry that is not a string is kept as an empty name, so
        // positions still line up with the types.
        for (const auto& a : f["argumentos"]) {
            fn.argumentos.push_back(a.is_string() ? a.get<std::string>() : std::string());
        }
        fn.tipos = f["tipos"].get<std::vector<std::string>>();
        // One name per argument type: a function with no names at all gets '[]' from the query, so
        // a two-argument function without names ends with two empty names.
        fn.argumentos.resize(fn.tipos.size());
        fn.con_defecto = f["con_defecto"].get<int>();
        fn.tipo_retorno = f["tipo_retorno"].get<std::string>();
        fn.devuelve_conjunto = f["conjunto"].get<bool>();
        fn.devuelve_nada = f["nada"].get<bool>();
        fn.devuelve_fila = f["fila"].get<bool>();
        fn.volatil = f["volatil"].get<bool>();
        // The multimap keeps several entries per name, so every overload of a function survives.
        cat->funciones_.emplace(fn.nombre, std::move(fn));
    }
    // Each of the three request roles that has its own statement_timeout maps to the text after
    // the equals sign, so 'statement_timeout=8s' gives '8s'; the query prefers a setting for this
    // database over one for all databases.
    for (const auto& [rol, tiempo] : j["tiempos"].items()) {
        cat->tiempos_.emplace(rol, tiempo.get<std::string>());
    }
    return std::shared_ptr<const Catalogo>(std::move(cat));
}

const Tabla* Catalogo::tabla(const std::string& nombre) const {
    auto it = tablas_.find(nombre);
    return it == tablas_.end() ? nullptr : &it->second;
}

// Compares sorted copies, so column order does not matter: {b, a} matches a key on (a, b), while
// {a} alone does not, since only an exact key set counts; an unknown table is never unique.
bool Catalogo::es_unica(const std::string& tabla, const std::vector<std::string>& cols) const {
    const Tabla* t = this->tabla(tabla);
    if (!t) {
        return false;
    }
    auto a = cols;
    std::sort(a.begin(), a.end());
    for (auto clave : t->claves_unicas) {
        std::sort(clave.begin(), clave.end());
        if (clave == a) {
            return true;
        }
    }
    return false;
}

// Collects every foreign key linking the two tables, in either direction, in the catalogue's key
// order. When `origen` holds the key the relation is direct and to-one; when `destino` holds it,
// the relation is reverse and to-one only if the key's columns form a unique set there. For a
// table that references itself the first branch always wins, so each such key gives one direct
// relation.
std::vector<Relacion> Catalogo::relaciones(const std::string& origen,
                                           const std::string& destino) const {
    std::vector<Relacion> v;
    for (const auto& f : foraneas_) {
        if (f.tabla == origen && f.tabla_ref == destino) {
            v.push_back({&f, true, true});
        } else if (f.tabla == destino && f.tabla_ref == origen) {
            // The other table points here: many rows, unless its key columns
            // are unique there (one-to-one).
            v.push_back({&f, false, es_unica(destino, f.columnas)});
        }
    }
    return v;
}

// Only single-column keys held by `origen` on exactly that column qualify; a composite key that
// includes the column gives nothing.
std::vector<Relacion> Catalogo::relaciones_por_columna(const std::string& origen,
                                                       const std::string& columna) const {
    std::vector<Relacion> v;
    for (const auto& f : foraneas_) {
        if (f.tabla == origen && f.columnas.size() == 1 && f.columnas[0] == columna) {
            v.push_back({&f, true, true});
        }
    }
    return v;
}

// Null when the role has no setting of its own, or is not one of the roles the query reads.
const std::string* Catalogo::tiempo_sentencia(const std::string& rol) const {
    auto it = tiempos_.find(rol);
    return it == tiempos_.end() ? nullptr : &it->second;
}

// Every overload of the name, in the order they were loaded; an empty vector when the schema has
// no such function.
std::vector<const Funcion*> Catalogo::funciones(const std::string& nombre) const {
    std::vector<const Funcion*> v;
    auto [a, b] = funciones_.equal_range(nombre);
    for (auto it = a; it != b; ++it) {
        v.push_back(&it->second);
    }
    return v;
}

}  // namespace servicio
