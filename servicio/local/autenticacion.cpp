// The authentication interface: sign-up, password sign-in and token refresh,
// with the hosted service's answers, texts and refresh-token rules.
#include <chrono>
#include <nlohmann/json.hpp>

#include "autenticacion.hpp"
#include "consulta.hpp"
#include "cripto.hpp"
#include "errores.hpp"
#include "json_seguro.hpp"
#include "jwt.hpp"
#include "trabajador.hpp"

namespace servicio {

namespace {

using json = nlohmann::json;

// Both password limits feed atender_registro, but differently: the maximum is compared with the
// byte length, and the minimum with the count from `caracteres`.
constexpr std::size_t kMinimoClave = 6;
constexpr std::size_t kMaximoClave = 72;

// Builds an SQL expression, not a value. It renders a timestamp column in UTC as ISO-8601 with
// microseconds and a trailing Z. The column text is pasted in verbatim, and the callers here pass
// only fixed column names or `now()`.
std::string fecha(const std::string& columna) {
    return "to_char(" + columna + " at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')";
}

// The columns of a user row, in the order `usuario_json` reads them.
const std::string& campos_usuario() {
    // Built once, on first use. There are thirteen columns: 0 id, 1 aud, 2 role, 3 email, 4
    // email_confirmed_at, 5 confirmation_sent_at, 6 last_sign_in_at, 7 and 8 the app and user
    // metadata, 9 created_at, 10 updated_at, 11 is_anonymous, 12 the password hash. `usuario_json`
    // reads 0 to 11; index 12 is read only by `entrar`.
    static const std::string k =
        "u.id::text, u.aud, u.role, u.email, " + fecha("u.email_confirmed_at") + ", " +
        fecha("u.confirmation_sent_at") + ", " + fecha("u.last_sign_in_at") +
        ", u.raw_app_meta_data::text, u.raw_user_meta_data::text, " + fecha("u.created_at") + ", " +
        fecha("u.updated_at") + ", u.is_anonymous::text, u.encrypted_password";
    return k;
}

// An index past the row and an SQL null both come back as the empty string, so callers cannot tell
// them apart.
std::string valor(const std::vector<Valor>& f, std::size_t i) {
    return i < f.size() && f[i] ? *f[i] : std::string();
}

// Parses without throwing. Malformed text, an empty string or a non-object such as `[1]` all
// become `{}`.
JsonOrdenado objeto_de(const std::string& texto) {
    auto j = JsonOrdenado::parse(texto, nullptr, false);
    return j.is_object() ? j : JsonOrdenado::object();
}

// A user is confirmed exactly when column 4 is not null. That one column fills both
// email_confirmed_at and confirmed_at. Optional timestamps are left out rather than set to null,
// and the single email identity repeats the user id as identity_id, id, user_id and sub.
JsonOrdenado usuario_json(const std::vector<Valor>& f) {
    JsonOrdenado u;
    std::string id = valor(f, 0);
    std::string email = valor(f, 3);
    bool confirmado = f.size() > 4 && f[4].has_value();
    u["id"] = id;
    u["aud"] = valor(f, 1);
    u["role"] = valor(f, 2);
    u["email"] = email;
    if (confirmado) {
        u["email_confirmed_at"] = valor(f, 4);
    }
    u["phone"] = "";
    if (f.size() > 5 && f[5]) {
        u["confirmation_sent_at"] = valor(f, 5);
    }
    if (confirmado) {
        u["confirmed_at"] = valor(f, 4);
    }
    if (f.size() > 6 && f[6]) {
        u["last_sign_in_at"] = valor(f, 6);
    }
    u["app_metadata"] = objeto_de(valor(f, 7));
    u["user_metadata"] = objeto_de(valor(f, 8));
    JsonOrdenado identidad;
    identidad["identity_id"] = id;
    identidad["id"] = id;
    identidad["user_id"] = id;
    JsonOrdenado datos;
    datos["email"] = email;
    datos["email_verified"] = confirmado;
    datos["phone_verified"] = false;
    datos["sub"] = id;
    identidad["identity_data"] = datos;
    identidad["provider"] = "email";
    if (f.size() > 6 && f[6]) {
        identidad["last_sign_in_at"] = valor(f, 6);
    }
    identidad["created_at"] = valor(f, 9);
    identidad["updated_at"] = valor(f, 10);
    identidad["email"] = email;
    u["identities"] = JsonOrdenado::array({identidad});
    u["created_at"] = valor(f, 9);
    u["updated_at"] = valor(f, 10);
    // The column is cast with ::text, which gives "true" or "false". Anything else, including a
    // missing column, reads as false.
    u["is_anonymous"] = valor(f, 11) == "true";
    return u;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "ñññ" is 6
// bytes (C3 B1 three times) and counts 3.
std::size_t caracteres(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

bool correo_valido(const std::string& e) {
    if (e.size() > 255) {
        return false;
    }
    auto arroba = e.rfind('@');
    if (arroba == std::string::npos || arroba == 0 || arroba + 1 >= e.size()) {
        return false;
    }
    for (unsigned char c : e) {
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == ',' ||
            c == ';' || c == '(' || c == ')' || c == '[' || c == ']') {
            return false;
        }
    }
    std::string dominio = e.substr(arroba + 1);
    if (dominio.find('@') != std::string::npos || dominio.find('.') == std::string::npos ||
        dominio.front() == '.' || dominio.back() == '.' ||
        dominio.find("..") != std::string::npos) {
        return false;
    }
    return true;
}

// Lowercases byte by byte. Sign-up and sign-in both store and look up this form, and the SQL also
// compares `lower(u.email)`.
std::string minusculas(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Wall-clock seconds since the Unix epoch, used for the JWT's iat and exp.
int64_t ahora_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A 5xx of the authentication interface; its `error_id` goes to the log with
// the database's own text, which stays out of the answer.
Respuesta fallo_interno(int estado, const std::string& mensaje, const ErrorBd& e) {
    // The random id appears in both the log line and the answer, so a client's report can be
    // matched to the logged SQLSTATE and text.
    std::string id = cripto::uuid_v4();
    anotar("error_id " + id + ": " + e.sqlstate + " " + e.mensaje);
    JsonOrdenado j;
    j["code"] = estado;
    j["error_code"] = "unexpected_failure";
    j["msg"] = mensaje;
    j["error_id"] = id;
    return respuesta_json(estado, j);
}

// A synthetic error in connection class 08, so `fallo_bd`'s rules would also treat it as a lost
// connection; it is answered 503.
Respuesta sin_base() {
    return fallo_interno(503, "Database unavailable",
                         ErrorBd{"08006", "no database connection", std::nullopt, std::nullopt});
}

// A lost connection (class 08 or 57P01 to 57P03, per `conexion_perdida`) becomes 503; every other
// database error becomes 500.
Respuesta fallo_bd(const ErrorBd& e) {
    if (conexion_perdida(e)) {
        return fallo_interno(503, "Database unavailable", e);
    }
    return fallo_interno(500, "Database error", e);
}

Respuesta limite_alcanzado() {
    return respuesta_auth(429, "over_request_rate_limit", "Request rate limit reached");
}

// The request body as a JSON object, or the answer for one that is not.
Resultado<json, Respuesta> cuerpo_objeto(const Peticion& p) {
    // A body that parses to an array, number or string gets the same 400 as one that does not
    // parse at all.
    auto j = leer_json(p.cuerpo);
    if (!j || !j->is_object()) {
        return std::unexpected(
            respuesta_auth(400, "bad_json", "Could not parse request body as JSON"));
    }
    return std::move(*j);
}

// A missing key and a non-string value both give "". For example, {"password":123} reads as no
// password.
std::string texto_de(const json& j, const char* clave) {
    auto it = j.find(clave);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What a handler's database part answers: the answer, or the database error
// that stopped it (answered by fallo_bd).
using RespuestaBd = ResultadoBd<Respuesta>;

// Folds a handler's database result into an answer: the handler's own answer, or the 500/503 from
// `fallo_bd`.
Respuesta o_fallo(RespuestaBd r) {
    return r ? std::move(*r) : fallo_bd(r.error());
}

// Steps of the authentication transactions, each as the service's own role.
class Pasos {
public:
    // Holds references only. It must not outlive the worker or the transaction it was built over.
    Pasos(Trabajador& t, Transaccion& tx) : t_(t), tx_(tx) {}

    // Begins as the authentication service's role.
    ResultadoBd<Hecho> como_servicio() {
        PROPAGAR_ERROR(tx_.inicio());
        // The third argument `true` makes the role setting local to this transaction, so it
        // reverts at commit or rollback.
        PROPAGAR_ERROR(tx_.ejecutar("select set_config('role', 'supabase_auth_admin', true)"));
        return Hecho{};
    }

    // A new session with its first refresh token; answers the session id
    // and the token in the clear (stored only as its hash).
    ResultadoBd<std::pair<std::string, std::string>> abrir_sesion(const std::string& uid) {
        // If the insert returns no row, the session id becomes "" and a token is still issued
        // against it.
        PROPAGAR(s,
                 tx_.una_fila("insert into auth.sessions (user_id) values ($1) returning id::text",
                              {uid}));
        std::string sesion = valor(s.value_or(Fila{}), 0);
        PROPAGAR(token, emitir(uid, sesion, std::nullopt));
        return std::make_pair(sesion, token);
    }

    // A refresh token is derived from its row and the secret, so that the
    // service can hand out again the active token of a session (as the
    // hosted service does for a client that lost an answer) while the
    // database keeps only hashes.
    std::string derivar(const std::string& id, const std::string& sesion) const {
        // A deterministic HMAC-SHA256 over "session:id" under the refresh key, encoded as
        // base64url. For session S and row 42 it always gives the same text for hmac(key, "S:42"),
        // which lets `rotar` rebuild a token from its row alone.
        return cripto::base64url(
            cripto::hmac_sha256(t_.compartido().clave_refresco(), sesion + ":" + id));
    }

    ResultadoBd<std::string> emitir(const std::string& uid, const std::string& sesion,
                                    const std::optional<std::string>& padre) {
        // The id is taken from the sequence before the insert, because the token depends on it.
        // Only the SHA-256 hex of the token is stored. `padre` is the previous token's hash on
        // rotation, or null for a new session.
        PROPAGAR(n,
                 tx_.una_fila(
                     "select nextval(pg_get_serial_sequence('auth.refresh_tokens', 'id'))::text"));
        std::string id = valor(n.value_or(Fila{}), 0);
        std::string token = derivar(id, sesion);
        PROPAGAR_ERROR(
            tx_.ejecutar("insert into auth.refresh_tokens (id, token, user_id, session_id, parent) "
                         "values ($1, $2, $3, $4, $5)",
                         {id, cripto::sha256_hex(token), uid, sesion, padre}));
        return token;
    }

    // The user's row as `usuario_json` reads it; nullopt when gone.
    ResultadoBd<std::optional<Fila>> usuario(const std::string& uid, bool registrar_entrada) {
        // With `registrar_entrada`, the update stamps the sign-in and returns the refreshed row in
        // the same column layout. It yields nullopt if the user no longer exists.
        if (registrar_entrada) {
            return tx_.una_fila(
                "update auth.users u set last_sign_in_at = now(), updated_at = now() "
                "where u.id = $1 returning " +
                    campos_usuario(),
                {uid});
        }
        return tx_.una_fila("select " + campos_usuario() + " from auth.users u where u.id = $1",
                            {uid});
    }

private:
    Trabajador& t_;
    Transaccion& tx_;
};

// Builds the access token from the user JSON. For example, iat 1000 with duracion_token 3600 gives
// exp 4600, expires_in 3600 and expires_at 4600. The amr entry is always "password" and
// is_anonymous is always false, whatever the row says.
Respuesta sesion_json(Trabajador& t, const std::vector<Valor>& usuario, const std::string& sesion,
                      const std::string& refresco) {
    const Ajustes& a = t.compartido().ajustes();
    int64_t iat = ahora_s();
    int64_t exp = iat + a.duracion_token;
    JsonOrdenado u = usuario_json(usuario);
    JsonOrdenado claims;
    claims["aud"] = u["aud"];
    claims["exp"] = exp;
    claims["iat"] = iat;
    claims["iss"] = a.emisor;
    claims["sub"] = u["id"];
    claims["email"] = u["email"];
    claims["phone"] = "";
    claims["app_metadata"] = u["app_metadata"];
    claims["user_metadata"] = u["user_metadata"];
    claims["role"] = u["role"];
    claims["aal"] = "aal1";
    JsonOrdenado amr;
    amr["method"] = "password";
    amr["timestamp"] = iat;
    claims["amr"] = JsonOrdenado::array({amr});
    claims["session_id"] = sesion;
    claims["is_anonymous"] = false;
    JsonOrdenado r;
    r["access_token"] = jwt::firmar(claims.dump(), a.secreto_jwt);
    r["token_type"] = "bearer";
    r["expires_in"] = a.duracion_token;
    r["expires_at"] = exp;
    r["refresh_token"] = refresco;
    r["user"] = u;
    return respuesta_json(200, r);
}

// Kept to compare against when the address is unknown, so that a wrong
// address takes as long as a wrong password.
const std::string& hash_de_relleno() {
    // Hashed once, on the first call, and kept for every later unknown address.
    static const std::string h = cripto::hash_clave("tembrel: no such user").value_or("");
    return h;
}

// Sign-up's database part: a new account, an unconfirmed one signed up
// again, or (confirmation on) the look of a new one for a taken address.
RespuestaBd registrar(Trabajador& t, ConexionBd& bd, const std::string& correo,
                      const std::string& hash, const json& datos) {
    // `for update` locks an existing row, so two sign-ups for one address wait for each other. The
    // second column is a bare boolean, whose text form is "t" or "f", not the "true" of a ::text
    // cast.
    bool confirmar = t.compartido().ajustes().confirmar_correo;
    Transaccion tx(bd);
    Pasos pasos(t, tx);
    PROPAGAR_ERROR(pasos.como_servicio());
    PROPAGAR(existente, tx.una_fila("select u.id::text, u.email_confirmed_at is not null "
                                    "from auth.users u where lower(u.email) = $1 for update",
                                    {correo}));
    if (existente && valor(*existente, 1) == "t") {
        if (!confirmar) {
            return respuesta_auth(422, "user_already_exists", "User already registered");
        }
        // With confirmation on, a taken address gets an answer that looks
        // like a new account, so that addresses cannot be probed.
        auto ahora = tx.una_fila("select " + fecha("now()"));
        // The fake row's timestamps come from the database clock in the same format as real ones.
        // If that query fails they stay "".
        std::string cuando = ahora && *ahora ? valor(**ahora, 0) : std::string();
        // Follows `campos_usuario`'s order: a fresh random id, an empty role, no confirmation,
        // sent and created times of now, and the caller's own data. Nothing is written, and the
        // transaction is rolled back when `tx` goes out of scope.
        Fila falso = {cripto::uuid_v4(),
                      std::string("authenticated"),
                      std::string(""),
                      correo,
                      std::nullopt,
                      cuando,
                      std::nullopt,
                      std::string(R"({"provider":"email","providers":["email"]})"),
                      datos.dump(),
                      cuando,
                      cuando,
                      std::string("false")};
        JsonOrdenado u = usuario_json(falso);
        u["identities"] = JsonOrdenado::array();
        return respuesta_json(200, u);
    }
    // Passed as text and cast with `$4::boolean` in SQL. With confirmation on, email_confirmed_at
    // is null and confirmation_sent_at is now; with it off, the account is confirmed at once.
    std::string confirmar_txt = confirmar ? "true" : "false";
    // An address never confirmed may sign up again: new password and data.
    auto escrito =
        existente
            ? tx.una_fila(
                  "update auth.users u set encrypted_password = $2, raw_user_meta_data = "
                  "$3::jsonb, "
                  "confirmation_sent_at = case when $4::boolean then now() else "
                  "u.confirmation_sent_at end, "
                  "email_confirmed_at = case when $4::boolean then null else now() end, "
                  "updated_at = now() where u.id = $1 returning " +
                      campos_usuario(),
                  {valor(*existente, 0), hash, datos.dump(), confirmar_txt})
            : tx.una_fila(
                  "insert into auth.users as u (email, encrypted_password, raw_user_meta_data, "
                  "email_confirmed_at, confirmation_sent_at) values ($1, $2, $3::jsonb, "
                  "case when $4::boolean then null else now() end, "
                  "case when $4::boolean then now() end) returning " +
                      campos_usuario(),
                  {correo, hash, datos.dump(), confirmar_txt});
    // SQLSTATE 23505 is a unique violation: a concurrent sign-up inserted the same address first.
    // It is answered like an existing account instead of as a database error.
    if (!escrito && escrito.error().sqlstate == "23505") {
        return respuesta_auth(422, "user_already_exists", "User already registered");
    }
    PROPAGAR(fila, std::move(escrito));
    Fila usuario = fila.value_or(Fila{});
    std::string uid = valor(usuario, 0);
    // With confirmation on, no session is opened and the answer carries the user only. With it
    // off, the new account is signed in immediately, in the same transaction.
    if (confirmar) {
        PROPAGAR_ERROR(tx.confirmar());
        return respuesta_json(200, usuario_json(usuario));
    }
    PROPAGAR(sesion, pasos.abrir_sesion(uid));
    PROPAGAR(actual, pasos.usuario(uid, true));
    PROPAGAR_ERROR(tx.confirmar());
    return sesion_json(t, actual.value_or(Fila{}), sesion.first, sesion.second);
}

}  // namespace

// Checks run in this order: rate limit by address, JSON body, empty password, more than 72 bytes,
// fewer than 6 characters, missing email, email format, then hashing. The database connection is
// needed only after all of them pass.
Respuesta atender_registro(Trabajador& t, const Peticion& p) {
    Compartido& c = t.compartido();
    if (!c.limite_acceso().permitir(p.direccion)) {
        return limite_alcanzado();
    }
    auto leido = cuerpo_objeto(p);
    if (!leido) {
        return std::move(leido.error());
    }
    const json& cuerpo = *leido;
    std::string clave = texto_de(cuerpo, "password");
    std::string correo = minusculas(texto_de(cuerpo, "email"));
    json datos =
        cuerpo.contains("data") && cuerpo["data"].is_object() ? cuerpo["data"] : json::object();
    if (clave.empty()) {
        return respuesta_auth(400, "validation_failed", "Signup requires a valid password");
    }
    if (clave.size() > kMaximoClave) {
        return respuesta_auth(400, "validation_failed",
                              "Password cannot be longer than 72 characters");
    }
    if (caracteres(clave) < kMinimoClave) {
        Respuesta r = respuesta_auth(
            422, "weak_password",
            "Password should be at least " + std::to_string(kMinimoClave) + " characters.");
        // Re-parses the standard error body to add the `weak_password` reasons. For example, "abc"
        // gives 422 with {"reasons":["length"]}.
        auto j = JsonOrdenado::parse(r.cuerpo);
        j["weak_password"] = {{"reasons", {"length"}}};
        r.cuerpo = j.dump();
        return r;
    }
    if (correo.empty()) {
        return respuesta_auth(400, "validation_failed", "An email address is required");
    }
    if (!correo_valido(correo)) {
        return respuesta_auth(400, "validation_failed",
                              "Unable to validate email address: invalid format");
    }
    auto hash = cripto::hash_clave(clave);
    if (!hash) {
        // A hashing failure is reported through `fallo_bd` with XX000, which is not a connection
        // class, so the client sees 500 "Database error".
        return fallo_bd(ErrorBd{"XX000", "password hashing failed", std::nullopt, std::nullopt});
    }
    ConexionBd* bd = t.bd();
    if (!bd) {
        return sin_base();
    }
    return o_fallo(registrar(t, *bd, correo, *hash, datos));
}

namespace {

// Sign-in's database part: the user read in one transaction, the password
// checked outside any, the session opened in a second one.
RespuestaBd entrar(Trabajador& t, ConexionBd& bd, const std::string& correo,
                   const std::string& clave) {
    // The read happens in its own scope, so that transaction is rolled back by its destructor
    // before the slow password check runs.
    std::optional<Fila> usuario;
    {
        Transaccion tx(bd);
        Pasos pasos(t, tx);
        PROPAGAR_ERROR(pasos.como_servicio());
        PROPAGAR(fila, tx.una_fila("select " + campos_usuario() +
                                       " from auth.users u where lower(u.email) = $1",
                                   {correo}));
        usuario = std::move(fila);
    }
    bool correcta;
    // An unknown address, or an account without a password hash (column 12), still pays for one
    // verification against the dummy hash. An empty password is rejected without verifying.
    if (!usuario || !(*usuario)[12]) {
        cripto::verificar_clave(hash_de_relleno(), clave);
        correcta = false;
    } else {
        correcta = !clave.empty() && cripto::verificar_clave(*(*usuario)[12], clave);
    }
    if (!correcta) {
        return respuesta_auth(400, "invalid_credentials", "Invalid login credentials");
    }
    // Confirmation is checked only after the password matched, so a wrong password never reveals
    // whether an account is unconfirmed.
    if (!(*usuario)[4]) {
        return respuesta_auth(400, "email_not_confirmed", "Email not confirmed");
    }
    std::string uid = valor(*usuario, 0);
    Transaccion tx(bd);
    Pasos pasos(t, tx);
    PROPAGAR_ERROR(pasos.como_servicio());
    auto sesion = pasos.abrir_sesion(uid);
    // SQLSTATE 23503 is a foreign-key violation: the user row was deleted between the two
    // transactions.
    if (!sesion && sesion.error().sqlstate == "23503") {
        // The account went away meanwhile.
        return respuesta_auth(400, "invalid_credentials", "Invalid login credentials");
    }
    PROPAGAR(abierta, std::move(sesion));
    PROPAGAR(actual, pasos.usuario(uid, true));
    if (!actual) {
        return respuesta_auth(400, "invalid_credentials", "Invalid login credentials");
    }
    PROPAGAR_ERROR(tx.confirmar());
    return sesion_json(t, *actual, abierta.first, abierta.second);
}

// Refresh's database part: the token's row, its session locked, and the
// rotation, the second delivery of a lost answer or a late reuse.
RespuestaBd rotar(Trabajador& t, ConexionBd& bd, const std::string& token) {
    // Tokens are stored only as hashes, so lookup is by the SHA-256 hex of the token presented. An
    // unknown token gets 400 before anything is locked.
    std::string hash = cripto::sha256_hex(token);
    Transaccion tx(bd);
    Pasos pasos(t, tx);
    PROPAGAR_ERROR(pasos.como_servicio());
    PROPAGAR(fila, tx.una_fila("select rt.id::text, rt.session_id::text, rt.user_id::text "
                               "from auth.refresh_tokens rt where rt.token = $1",
                               {hash}));
    if (!fila) {
        return respuesta_auth(400, "refresh_token_not_found",
                              "Invalid Refresh Token: Refresh Token Not Found");
    }
    std::string id = valor(*fila, 0);
    std::string sesion = valor(*fila, 1);
    std::string uid = valor(*fila, 2);
    // Refreshes of one session wait for each other here.
    PROPAGAR(bloqueo,
             tx.una_fila("select 1 from auth.sessions s where s.id = $1 for update", {sesion}));
    if (!bloqueo) {
        return respuesta_auth(400, "session_not_found",
                              "Invalid Refresh Token: No Valid Session Found");
    }
    // Read again after the lock, because a concurrent refresh may have revoked this token while
    // this one waited. `edad` is the number of seconds since the row's last update, which is its
    // revocation time; a null reads as 0.
    PROPAGAR(estado, tx.una_fila("select rt.revoked::text, "
                                 "extract(epoch from now() - rt.updated_at)::float8::text "
                                 "from auth.refresh_tokens rt where rt.id = $1",
                                 {id}));
    if (!estado) {
        return respuesta_auth(400, "refresh_token_not_found",
                              "Invalid Refresh Token: Refresh Token Not Found");
    }
    bool revocado = valor(*estado, 0) == "true";
    double edad = std::atof(valor(*estado, 1).c_str());
    std::optional<std::string> entregar;
    if (revocado) {
        // The active token is the newest unrevoked row of the session, and its `parent` is the
        // hash of the token it replaced. Trace: A was rotated to B. Presenting A again matches B's
        // parent, so B is re-derived and no row is added. If B was later rotated to C, presenting
        // A matches nothing. With intervalo_reuso 10, an age of 20 deletes the session, while an
        // age of 5 falls through and issues a fresh token whose parent is A's hash.
        PROPAGAR(activo, tx.una_fila("select rt.id::text, rt.parent from auth.refresh_tokens rt "
                                     "where rt.session_id = $1 and not rt.revoked "
                                     "order by rt.id desc limit 1",
                                     {sesion}));
        if (activo && valor(*activo, 1) == hash) {
            // The client lost the answer that rotated this token: hand it the
            // active one again.
            entregar = pasos.derivar(valor(*activo, 0), sesion);
        } else if (edad > t.compartido().ajustes().intervalo_reuso) {
            // A late reuse means the token may have leaked: the whole session
            // and its tokens go.
            PROPAGAR_ERROR(tx.ejecutar("delete from auth.sessions s where s.id = $1", {sesion}));
            // Committed before answering, because the transaction's destructor would otherwise
            // roll the deletion back.
            PROPAGAR_ERROR(tx.confirmar());
            return respuesta_auth(400, "refresh_token_already_used",
                                  "Invalid Refresh Token: Already Used");
        }
    }
    if (!entregar) {
        // `and not revoked` makes this a no-op for a token revoked within the reuse interval; a
        // new token is still issued after it.
        PROPAGAR_ERROR(
            tx.ejecutar("update auth.refresh_tokens set revoked = true, updated_at = now() "
                        "where id = $1 and not revoked",
                        {id}));
        PROPAGAR(nuevo, pasos.emitir(uid, sesion, hash));
        entregar = nuevo;
    }
    PROPAGAR_ERROR(
        tx.ejecutar("update auth.sessions set updated_at = now() where id = $1", {sesion}));
    // Read without stamping a sign-in, so a refresh leaves last_sign_in_at unchanged.
    PROPAGAR(usuario, pasos.usuario(uid, false));
    if (!usuario) {
        return respuesta_auth(400, "session_not_found",
                              "Invalid Refresh Token: No Valid Session Found");
    }
    PROPAGAR_ERROR(tx.confirmar());
    return sesion_json(t, *usuario, sesion, *entregar);
}

// Shares `limite_acceso` with sign-up. A phone number only satisfies the presence check: with no
// email, the lookup runs with an empty address.
Respuesta entrar_con_clave(Trabajador& t, const Peticion& p) {
    Compartido& c = t.compartido();
    if (!c.limite_acceso().permitir(p.direccion)) {
        return limite_alcanzado();
    }
    auto leido = cuerpo_objeto(p);
    if (!leido) {
        return std::move(leido.error());
    }
    const json& cuerpo = *leido;
    std::string correo = minusculas(texto_de(cuerpo, "email"));
    std::string clave = texto_de(cuerpo, "password");
    if (correo.empty() && texto_de(cuerpo, "phone").empty()) {
        return respuesta_auth(400, "validation_failed", "missing email or phone");
    }
    ConexionBd* bd = t.bd();
    if (!bd) {
        return sin_base();
    }
    return o_fallo(entrar(t, *bd, correo, clave));
}

// Uses its own limiter, separate from sign-in and sign-up. A missing token is answered in the
// OAuth error shape, not the auth one.
Respuesta renovar(Trabajador& t, const Peticion& p) {
    Compartido& c = t.compartido();
    if (!c.limite_renovacion().permitir(p.direccion)) {
        return limite_alcanzado();
    }
    auto leido = cuerpo_objeto(p);
    if (!leido) {
        return std::move(leido.error());
    }
    const json& cuerpo = *leido;
    std::string token = texto_de(cuerpo, "refresh_token");
    if (token.empty()) {
        return respuesta_oauth("invalid_request", "refresh_token required");
    }
    ConexionBd* bd = t.bd();
    if (!bd) {
        return sin_base();
    }
    return o_fallo(rotar(t, *bd, token));
}

}  // namespace

Respuesta atender_token(Trabajador& t, const Peticion& p) {
    // The grant type comes from the query string, not the body. Any value other than the two
    // handled, including none, gets 400.
    const std::string tipo = parametro_de_consulta(p.consulta, "grant_type").value_or("");
    if (tipo == "password") {
        return entrar_con_clave(t, p);
    }
    if (tipo == "refresh_token") {
        return renovar(t, p);
    }
    return respuesta_auth(400, "invalid_credentials", "unsupported_grant_type");
}

}  // namespace servicio
