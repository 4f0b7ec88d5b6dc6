// Parses a REST request's query string (select, filters, order, limit,
// offset, on_conflict) into a `Consulta`.
#include "consulta.hpp"

#include <array>
#include <base/hex.hpp>
#include <string>

namespace servicio {

namespace {

// Bytes allowed in a name: ASCII letters, digits, underscore and dollar, plus every byte of 0x80
// and above, so each byte of a non-ASCII UTF-8 name passes; digits are accepted anywhere, the
// first place included.
bool es_letra_nombre(char c) {
    auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || u >= 0x80;
}

// True only for a non-empty run of name bytes; a dot, space, quote or other punctuation anywhere
// refuses the whole text.
bool es_nombre(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!es_letra_nombre(c)) {
            return false;
        }
    }
    return true;
}

// The 400 error with code PGRST100, whose message quotes what was parsed and gives a 1-based
// column, so an offset of 0 reads as column 1.
ErrorRest error_sintaxis(std::string_view que, std::string_view texto, std::size_t columna,
                         std::string detalle) {
    ErrorRest e;
    e.estado = 400;
    e.codigo = "PGRST100";
    e.mensaje = "\"failed to parse " + std::string(que) + " (" + std::string(texto) +
                ")\" (line 1, column " + std::to_string(columna + 1) + ")";
    e.detalle = std::move(detalle);
    return e;
}

// Same status and code, for forms that parse but are not served, with a hint listing those that
// are.
ErrorRest no_admitido(std::string mensaje) {
    ErrorRest e;
    e.estado = 400;
    e.codigo = "PGRST100";
    e.mensaje = std::move(mensaje);
    e.pista =
        "This service answers the select, eq, neq, gt, gte, lt, lte, like, ilike, in, is, "
        "order, limit, offset and on_conflict forms of the query language.";
    return e;
}

// Levels of embeds within embeds a select may hold. The pages ask for one;
// each level multiplies what one statement may build by the rows of an
// embed, so a request cannot make the database build millions of rows.
constexpr int kMaxAnidamiento = 3;

// Recursive-descent reader of a select list: `i_` walks the text, `lista` and `campo` call each
// other for embeds, and `profundidad_` counts the lists open. The first error is kept and every
// step returns once one is set; the reader only views the text, which must outlive it.
class LectorSeleccion {
public:
    explicit LectorSeleccion(std::string_view t) : t_(t) {}

    // Reads the whole list and demands nothing is left over: for "a)b" the list ends at ")" and
    // the error points there, column 2.
    Resultado<std::vector<Campo>, ErrorRest> leer() {
        auto campos = lista();
        if (error_) {
            return std::unexpected(*error_);
        }
        if (i_ != t_.size()) {
            fallar("unexpected \"" + std::string(1, t_[i_]) + "\" expecting \",\" or end of input");
            return std::unexpected(*error_);
        }
        return campos;
    }

private:
    // Only the first failure is recorded, at the position where reading stopped.
    void fallar(std::string detalle) {
        if (!error_) {
            error_ = error_sintaxis("select parameter", t_, i_, std::move(detalle));
        }
    }
    void blancos() {
        while (i_ < t_.size() && t_[i_] == ' ') {
            ++i_;
        }
    }
    // The longest run of name bytes from the cursor, possibly empty; each caller decides whether
    // empty is an error.
    std::string nombre() {
        std::size_t inicio = i_;
        while (i_ < t_.size() && es_letra_nombre(t_[i_])) {
            ++i_;
        }
        return std::string(t_.substr(inicio, i_ - inicio));
    }
    // The root list counts as level 1, so at most four lists may be open: "a(b(c(d)))" is accepted
    // while "a(b(c(d(e))))" opens a fifth and fails. Fields are separated by commas with optional
    // spaces; an empty text or a trailing comma fails on the missing field name.
    std::vector<Campo> lista() {
        std::vector<Campo> v;
        // The root's list, then one list for each level of embeds.
        if (++profundidad_ > kMaxAnidamiento + 1) {
            fallar("embeds may be nested at most " + std::to_string(kMaxAnidamiento) + " deep");
            return v;
        }
        for (;;) {
            blancos();
            Campo c = campo();
            if (error_) {
                return v;
            }
            v.push_back(std::move(c));
            blancos();
            if (i_ < t_.size() && t_[i_] == ',') {
                ++i_;
                continue;
            }
            break;
        }
        --profundidad_;
        return v;
    }
    // One field: "*", or an optional "alias:", a name, an optional "!hint" and an optional
    // parenthesised child list; "autor:usuarios!fk_autor(nombre)" gives alias autor, name
    // usuarios, hint fk_autor and one child.
    Campo campo() {
        Campo c;
        if (i_ < t_.size() && t_[i_] == '*') {
            ++i_;
            c.tipo = Campo::Tipo::Todo;
            return c;
        }
        std::string n = nombre();
        if (n.empty()) {
            fallar(i_ < t_.size()
                       ? "unexpected \"" + std::string(1, t_[i_]) + "\" expecting field name"
                       : "unexpected end of input expecting field name");
            return c;
        }
        // A single colon marks an alias; a double colon is a cast, left for the check at the end
        // of the field.
        if (i_ < t_.size() && t_[i_] == ':' && (i_ + 1 >= t_.size() || t_[i_ + 1] != ':')) {
            ++i_;
            c.alias = n;
            n = nombre();
            if (n.empty()) {
                fallar("expecting field name after alias");
                return c;
            }
        }
        c.nombre = n;
        if (i_ < t_.size() && t_[i_] == '!') {
            ++i_;
            c.pista = nombre();
            if (c.pista.empty()) {
                fallar("expecting a foreign key name after \"!\"");
                return c;
            }
        }
        if (i_ < t_.size() && t_[i_] == '(') {
            ++i_;
            c.tipo = Campo::Tipo::Incrustado;
            blancos();
            if (i_ < t_.size() && t_[i_] == ')') {
                ++i_;
                return c;
            }
            c.hijos = lista();
            if (error_) {
                return c;
            }
            if (i_ >= t_.size() || t_[i_] != ')') {
                fallar("expecting \")\"");
                return c;
            }
            ++i_;
            return c;
        }
        // A hint names the key of an embed, so it is only valid when parentheses follow.
        if (!c.pista.empty()) {
            fallar("expecting \"(\" after the embed hint");
            return c;
        }
        // After a plain field a colon can only start a cast ("a::text") and a hyphen a JSON path
        // ("a->b"); both are refused as unsupported rather than as bad syntax.
        if (i_ < t_.size() && (t_[i_] == ':' || t_[i_] == '-')) {
            error_ =
                no_admitido("Casts and JSON paths in select are not supported by this service");
        }
        return c;
    }

    std::string_view t_;
    std::size_t i_ = 0;
    int profundidad_ = 0;
    std::optional<ErrorRest> error_;
};

// Splits the items of in.(...): commas separate, double quotes protect
// reserved characters, a backslash escapes inside quotes.
std::optional<std::vector<std::string>> lista_en(std::string_view s) {
    std::vector<std::string> v;
    // "in.()" gives an empty list, not one empty item.
    if (s.empty()) {
        return v;
    }
    // Each item is either quoted, where a backslash takes the next byte literally and the closing
    // quote must be followed by a comma or the end, or bare, where a quote or parenthesis is
    // refused. For a,"b,c",d the items are a, b,c and d; a trailing comma adds an empty item, and
    // nullopt reports any malformed list.
    std::size_t i = 0;
    for (;;) {
        std::string item;
        if (i < s.size() && s[i] == '"') {
            ++i;
            bool cerrado = false;
            while (i < s.size()) {
                char c = s[i++];
                if (c == '\\' && i < s.size()) {
                    item += s[i++];
                } else if (c == '"') {
                    cerrado = true;
                    break;
                } else {
                    item += c;
                }
            }
            if (!cerrado) {
                return std::nullopt;
            }
        } else {
            while (i < s.size() && s[i] != ',') {
                if (s[i] == '"' || s[i] == '(' || s[i] == ')') {
                    return std::nullopt;
                }
                item += s[i++];
            }
        }
        v.push_back(std::move(item));
        if (i == s.size()) {
            return v;
        }
        if (s[i] != ',') {
            return std::nullopt;
        }
        ++i;
    }
}

// The operators a filter may use, matched against the text before the first dot.
constexpr std::array<std::string_view, 10> kOperadores = {"eq",  "neq",  "gt",    "gte", "lt",
                                                          "lte", "like", "ilike", "in",  "is"};

// Splits "[not.]op.argument" at the first dot after the operator, so "not.eq.1.5" gives a negated
// eq with value "1.5". Ordinary operators keep their argument as sent; in takes a parenthesised
// list and is takes one of five fixed words.
Resultado<Filtro, ErrorRest> filtro(const std::string& columna, const std::string& valor) {
    Filtro f;
    f.columna = columna;
    std::string_view v = valor;
    std::string_view resto = v;
    if (resto.rfind("not.", 0) == 0) {
        f.negado = true;
        resto.remove_prefix(4);
    }
    std::size_t punto = resto.find('.');
    std::string_view op = resto.substr(0, punto);
    bool conocido = false;
    for (auto k : kOperadores) {
        conocido = conocido || k == op;
    }
    // A missing dot or unknown operator is reported at the operator's offset (4 after "not."),
    // echoing at most 20 of its characters.
    if (punto == std::string_view::npos || !conocido) {
        return std::unexpected(
            error_sintaxis("filter", valor, static_cast<std::size_t>(resto.data() - v.data()),
                           "unexpected \"" + std::string(op.substr(0, 20)) +
                               "\" expecting \"not\" or operator (eq, neq, gt, gte, lt, lte, "
                               "like, ilike, in, is)"));
    }
    f.operador = std::string(op);
    std::string_view arg = resto.substr(punto + 1);
    if (f.operador == "in") {
        if (arg.size() < 2 || arg.front() != '(' || arg.back() != ')') {
            return std::unexpected(error_sintaxis("filter", valor,
                                                  static_cast<std::size_t>(arg.data() - v.data()),
                                                  "expecting a list in parentheses: in.(a,b,c)"));
        }
        auto l = lista_en(arg.substr(1, arg.size() - 2));
        if (!l) {
            return std::unexpected(
                error_sintaxis("filter", valor, static_cast<std::size_t>(arg.data() - v.data()),
                               "malformed list: quote items that hold , . : ( or )"));
        }
        f.lista = std::move(*l);
    } else if (f.operador == "is") {
        if (arg != "null" && arg != "not_null" && arg != "true" && arg != "false" &&
            arg != "unknown") {
            return std::unexpected(
                error_sintaxis("filter", valor, static_cast<std::size_t>(arg.data() - v.data()),
                               "expecting null, not_null, true, false or unknown"));
        }
        f.valor = std::string(arg);
    } else {
        f.valor = std::string(arg);
    }
    return f;
}

// Comma-separated items, each a column name followed by dot-separated modifiers, as in
// "nombre.desc.nullslast,id"; a direction is accepted only before any nulls modifier. The loop
// runs once more after the last comma, so an empty text or a trailing comma yields an empty item
// that fails as a missing column name. Errors point at the start of the failing item.
Resultado<std::vector<Orden>, ErrorRest> orden(const std::string& texto) {
    std::vector<Orden> v;
    std::size_t i = 0;
    while (i <= texto.size()) {
        std::size_t coma = texto.find(',', i);
        if (coma == std::string::npos) {
            coma = texto.size();
        }
        std::string item = texto.substr(i, coma - i);
        Orden o;
        std::size_t p = item.find('.');
        o.columna = item.substr(0, p);
        if (!es_nombre(o.columna)) {
            return std::unexpected(error_sintaxis("order", texto, i, "expecting a column name"));
        }
        std::string_view mods =
            p == std::string::npos ? std::string_view() : std::string_view(item).substr(p + 1);
        int vistos = 0;
        while (!mods.empty()) {
            std::size_t q = mods.find('.');
            std::string_view m = mods.substr(0, q);
            if ((m == "asc" || m == "desc") && vistos == 0) {
                o.descendente = m == "desc";
                vistos = 1;
            } else if (m == "nullsfirst" || m == "nullslast") {
                if (o.nulos_primero) {
                    return std::unexpected(
                        error_sintaxis("order", texto, i, "repeated nulls modifier"));
                }
                o.nulos_primero = m == "nullsfirst";
                vistos = 2;
            } else {
                return std::unexpected(
                    error_sintaxis("order", texto, i,
                                   "expecting \"asc\", \"desc\", \"nullsfirst\" or \"nullslast\""));
            }
            mods = q == std::string_view::npos ? std::string_view() : mods.substr(q + 1);
        }
        v.push_back(std::move(o));
        i = coma + 1;
    }
    return v;
}

// Whole numbers of 1 to 12 decimal digits, so the largest, 999999999999, fits a long long without
// overflow; a sign, a blank or an empty text gives nullopt.
std::optional<long long> natural(const std::string& s) {
    if (s.empty() || s.size() > 12) {
        return std::nullopt;
    }
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

// Form-style decoding: "+" becomes a space, so "a+b" gives "a b"; a "%" takes the byte byte_hex
// reads after it and skips two characters, and a negative result fails the whole text; any other
// byte is copied as is.
std::optional<std::string> decodificar_url(std::string_view s) {
    using base::byte_hex;
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            r += ' ';
        } else if (s[i] == '%') {
            int b = byte_hex(s.substr(i + 1));
            if (b < 0) {
                return std::nullopt;
            }
            r += static_cast<char>(b);
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

// The decoded value of the first pair whose raw, undecoded name equals `nombre`; a pair without
// "=" never matches, and nullopt stands both for an absent name and for a value that fails to
// decode.
std::optional<std::string> parametro_de_consulta(std::string_view cruda, std::string_view nombre) {
    std::size_t i = 0;
    while (i < cruda.size()) {
        std::size_t amp = cruda.find('&', i);
        if (amp == std::string_view::npos) {
            amp = cruda.size();
        }
        const std::string_view par = cruda.substr(i, amp - i);
        i = amp + 1;
        const std::size_t igual = par.find('=');
        if (igual != std::string_view::npos && par.substr(0, igual) == nombre) {
            return decodificar_url(par.substr(igual + 1));
        }
    }
    return std::nullopt;
}

Resultado<std::vector<Campo>, ErrorRest> analizar_seleccion(std::string_view texto) {
    return LectorSeleccion(texto).leer();
}

// Walks the "&"-separated pairs in order, decoding each name and value before looking at them.
// select, order, limit, offset and on_conflict replace any earlier value of the same name, while
// filters accumulate; empty pairs are skipped and a name without "=" gets an empty value. With
// `para_procedimiento`, any other name, dotted or not, is kept as a name-value pair instead of
// being read as a filter.
Resultado<Consulta, ErrorRest> analizar_consulta(std::string_view cruda, bool para_procedimiento) {
    Consulta c;
    std::size_t i = 0;
    while (i < cruda.size()) {
        std::size_t amp = cruda.find('&', i);
        if (amp == std::string_view::npos) {
            amp = cruda.size();
        }
        std::string_view par = cruda.substr(i, amp - i);
        i = amp + 1;
        if (par.empty()) {
            continue;
        }
        std::size_t igual = par.find('=');
        auto clave = decodificar_url(par.substr(0, igual));
        auto valor = decodificar_url(igual == std::string_view::npos ? std::string_view()
                                                                     : par.substr(igual + 1));
        if (!clave || !valor) {
            return std::unexpected(
                error_sintaxis("query string", par, 0, "malformed percent-encoding"));
        }
        // The database takes its parameters as C strings: a NUL would cut
        // the value short.
        if (clave->find('\0') != std::string::npos || valor->find('\0') != std::string::npos) {
            return std::unexpected(
                error_sintaxis("query string", par, 0, "a NUL character is not allowed"));
        }
        const std::string& k = *clave;
        const std::string& v = *valor;
        if (k == "select") {
            PROPAGAR(campos, analizar_seleccion(v));
            c.seleccion = std::move(campos);
        } else if (k == "order") {
            PROPAGAR(o, orden(v));
            c.orden = std::move(o);
        } else if (k == "limit" || k == "offset") {
            // limit=10 gives 10; limit=-1 or an empty limit fails, since natural() accepts digits
            // only.
            auto n = natural(v);
            if (!n) {
                return std::unexpected(
                    error_sintaxis(k == "limit" ? "limit parameter" : "offset parameter", v, 0,
                                   "expecting a whole number"));
            }
            (k == "limit" ? c.limite : c.desplazamiento) = *n;
        } else if (k == "on_conflict") {
            std::vector<std::string> cols;
            std::size_t j = 0;
            // The same comma walk as the order list: "id,email" gives two columns, while an empty
            // value or a trailing comma fails on the empty name.
            while (j <= v.size()) {
                std::size_t coma = v.find(',', j);
                if (coma == std::string::npos) {
                    coma = v.size();
                }
                std::string col = v.substr(j, coma - j);
                if (!es_nombre(col)) {
                    return std::unexpected(
                        error_sintaxis("on_conflict parameter", v, j, "expecting column names"));
                }
                cols.push_back(col);
                j = coma + 1;
            }
            c.en_conflicto = std::move(cols);
        } else if (k == "apikey") {
            // The gateway takes the key from the address too; it is no filter.
        } else if (k == "columns" || k == "or" || k == "and" || k == "not.or" || k == "not.and") {
            return std::unexpected(
                no_admitido("The \"" + k + "\" parameter is not supported by this service"));
        } else if (para_procedimiento) {
            c.otros.emplace_back(k, v);
        } else if (es_nombre(k)) {
            PROPAGAR(f, filtro(k, v));
            c.filtros.push_back(std::move(f));
        } else if (k.find('.') != std::string::npos) {
            return std::unexpected(no_admitido("Filters on embedded resources (\"" +
                                               k.substr(0, 60) +
                                               "\") are not supported by this service"));
        } else {
            return std::unexpected(error_sintaxis("filter", k, 0, "expecting a column name"));
        }
    }
    return c;
}

}  // namespace servicio
