// The authentication interface: sign-up with e-mail confirmation off and on,
// the refusals and their exact bodies, refresh-token rotation with the reuse
// interval and the revocation of a session on a late reuse, the rate limits
// per client address, and bearer tokens the REST interface refuses.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");

const entrar = (srv, email, password) =>
  pedir(srv, "POST", "/auth/v1/token?grant_type=password", { cuerpo: { email, password } });
const renovar = (srv, refresh_token) =>
  pedir(srv, "POST", "/auth/v1/token?grant_type=refresh_token", { cuerpo: { refresh_token } });

function firmar(claims, secreto) {
  const b = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
  const datos = b({ alg: "HS256", typ: "JWT" }) + "." + b(claims);
  return datos + "." + crypto.createHmac("sha256", secreto).update(datos).digest("base64url");
}

test("sign-up, sign-in and their refusals (confirmation off)", async (t) => {
  const srv = await iniciarServicio();
  t.after(() => srv.detener());
  const correo = unico("ana") + "@prueba.mx";
  await registrar(srv, correo, "clave-segura", "Ana");

  const casos = [
    ["a taken address", "/auth/v1/signup", { email: correo, password: "otra-clave" }, 422,
      { code: 422, error_code: "user_already_exists", msg: "User already registered" }],
    ["a short password", "/auth/v1/signup", { email: unico("b") + "@prueba.mx", password: "12345" }, 422,
      { code: 422, error_code: "weak_password", msg: "Password should be at least 6 characters.", weak_password: { reasons: ["length"] } }],
    ["six characters that take more bytes count as six", "/auth/v1/signup", { email: unico("c") + "@prueba.mx", password: "ñáéíóú" }, 200, null],
    ["an empty password", "/auth/v1/signup", { email: unico("d") + "@prueba.mx", password: "" }, 400,
      { code: 400, error_code: "validation_failed", msg: "Signup requires a valid password" }],
    ["a password past 72 characters", "/auth/v1/signup", { email: unico("e") + "@prueba.mx", password: "x".repeat(73) }, 400,
      { code: 400, error_code: "validation_failed", msg: "Password cannot be longer than 72 characters" }],
    ["a malformed address", "/auth/v1/signup", { email: "no-es-correo", password: "clave-segura" }, 400,
      { code: 400, error_code: "validation_failed", msg: "Unable to validate email address: invalid format" }],
    ["a wrong password", "/auth/v1/token?grant_type=password", { email: correo, password: "equivocada" }, 400,
      { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" }],
    ["an unknown address (the same answer)", "/auth/v1/token?grant_type=password", { email: unico("nadie") + "@prueba.mx", password: "clave-segura" }, 400,
      { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" }],
    ["no address at all", "/auth/v1/token?grant_type=password", { password: "clave-segura" }, 400,
      { code: 400, error_code: "validation_failed", msg: "missing email or phone" }],
    ["an unknown grant", "/auth/v1/token?grant_type=magia", { email: correo, password: "clave-segura" }, 400,
      { code: 400, error_code: "invalid_credentials", msg: "unsupported_grant_type" }],
    ["a refresh without token", "/auth/v1/token?grant_type=refresh_token", {}, 400,
      { error: "invalid_request", error_description: "refresh_token required" }],
    ["an unknown refresh token", "/auth/v1/token?grant_type=refresh_token", { refresh_token: "no-existe" }, 400,
      { code: 400, error_code: "refresh_token_not_found", msg: "Invalid Refresh Token: Refresh Token Not Found" }],
  ];
  for (const [nombre, ruta, cuerpo, estado, esperado] of casos) {
    await t.test(nombre, async () => {
      const r = await pedir(srv, "POST", ruta, { cuerpo });
      assert.equal(r.status, estado, r.texto);
      if (esperado) assert.deepEqual(r.json, esperado);
      if (esperado && esperado.error_code) assert.equal(r.headers.get("x-sb-error-code"), esperado.error_code);
    });
  }

  await t.test("a body that is not JSON is refused", async () => {
    for (const ruta of ["/auth/v1/signup", "/auth/v1/token?grant_type=password"]) {
      const r = await pedir(srv, "POST", ruta, { cuerpo: '{"email": "a@b.mx",' });
      assert.equal(r.status, 400);
      assert.equal(r.json.error_code, "bad_json");
    }
  });
});

test("sign-up with e-mail confirmation on", async (t) => {
  const srv = await iniciarServicio({ confirmarCorreo: true });
  t.after(() => srv.detener());
  const correo = unico("confirma") + "@prueba.mx";

  const r = await pedir(srv, "POST", "/auth/v1/signup", { cuerpo: { email: correo, password: "clave-segura", data: { nombre: "Eva" } } });
  assert.equal(r.status, 200);
  assert.equal(r.json.access_token, undefined, "the bare user, no session");
  assert.equal(r.json.email, correo);
  assert.ok(r.json.confirmation_sent_at);
  assert.equal(r.json.email_confirmed_at, undefined);
  assert.deepEqual(r.json.user_metadata, { nombre: "Eva" });
  const id = r.json.id;

  // The password is checked first: a wrong one says nothing of the state.
  assert.equal((await entrar(srv, correo, "equivocada")).json.msg, "Invalid login credentials");
  const sinConfirmar = await entrar(srv, correo, "clave-segura");
  assert.equal(sinConfirmar.status, 400);
  assert.deepEqual(sinConfirmar.json, { code: 400, error_code: "email_not_confirmed", msg: "Email not confirmed" });

  // Not yet confirmed: signing up again replaces the password, same account.
  const otra = await pedir(srv, "POST", "/auth/v1/signup", { cuerpo: { email: correo, password: "clave-nueva" } });
  assert.equal(otra.status, 200);
  assert.equal(otra.json.id, id);

  await srv.sql(`update auth.users set email_confirmed_at = now() where id = '${id}'`);
  const dentro = await entrar(srv, correo, "clave-nueva");
  assert.equal(dentro.status, 200);
  assert.equal(dentro.json.user.id, id);

  // Confirmed: a new sign-up gets a look-alike answer, so addresses can't be probed.
  const falso = await pedir(srv, "POST", "/auth/v1/signup", { cuerpo: { email: correo, password: "clave-segura" } });
  assert.equal(falso.status, 200);
  assert.notEqual(falso.json.id, id);
  assert.deepEqual(falso.json.identities, []);
  assert.equal(falso.json.access_token, undefined);
  assert.equal((await entrar(srv, correo, "clave-segura")).status, 400, "the password did not change");
  assert.deepEqual(await srv.sqlJson(`select count(*)::int as n from auth.users where lower(email) = '${correo}'`), [{ n: 1 }]);
});

test("refresh tokens: rotation, the reuse interval and a late reuse", async (t) => {
  // The reuse interval, in seconds; not the default (10), so that an answer
  // the default would give shows the setting was not honoured. The ages
  // below keep well clear of it: the requests themselves take time too.
  const INTERVALO = 30;
  const srv = await iniciarServicio({ intervaloReuso: INTERVALO });
  t.after(() => srv.detener());
  const correo = unico("rota") + "@prueba.mx";
  await registrar(srv, correo, "clave-segura");
  const sesionDe = (access) => JSON.parse(Buffer.from(access.split(".")[1], "base64url")).session_id;
  // Moves the session's tokens `segundos` into the past, as if their
  // rotation had happened that long ago.
  const envejecer = (sesion, segundos) =>
    srv.sql(`update auth.refresh_tokens set updated_at = updated_at - interval '${segundos} seconds' where session_id = '${sesion}'`);

  await t.test("the parent of the active token gets the active token again, at any time", async () => {
    const s0 = (await entrar(srv, correo, "clave-segura")).json;
    const s1 = (await renovar(srv, s0.refresh_token)).json.refresh_token;
    const otra = await renovar(srv, s0.refresh_token);
    assert.equal(otra.status, 200);
    assert.equal(otra.json.refresh_token, s1);
    await envejecer(sesionDe(s0.access_token), 3600);
    const tarde = await renovar(srv, s0.refresh_token);
    assert.equal(tarde.status, 200);
    assert.equal(tarde.json.refresh_token, s1);
    assert.equal((await renovar(srv, s1)).status, 200);
  });

  // An older revoked token (its child rotated too), reused this many seconds
  // after its rotation.
  for (const [edad, dentro] of [
    [0, true],
    [INTERVALO - 10, true],
    [INTERVALO + 10, false],
    [3600, false],
  ]) {
    await t.test(`an older revoked token reused ${edad} s after its rotation ${dentro ? "succeeds" : "revokes the whole session"}`, async () => {
      const s0 = (await entrar(srv, correo, "clave-segura")).json;
      const sesion = sesionDe(s0.access_token);
      const s1 = (await renovar(srv, s0.refresh_token)).json.refresh_token;
      const s2 = (await renovar(srv, s1)).json.refresh_token;
      if (edad) await envejecer(sesion, edad);
      const r = await renovar(srv, s0.refresh_token);
      if (dentro) {
        assert.equal(r.status, 200);
        assert.ok(r.json.refresh_token && r.json.refresh_token !== s1 && r.json.refresh_token !== s2);
        assert.equal(sesionDe(r.json.access_token), sesion);
        return;
      }
      assert.equal(r.status, 400);
      assert.deepEqual(r.json, { code: 400, error_code: "refresh_token_already_used", msg: "Invalid Refresh Token: Already Used" });
      assert.equal((await renovar(srv, s2)).status, 400, "the active token went with its session");
      assert.deepEqual(await srv.sqlJson(`select id from auth.sessions where id = '${sesion}'`), []);
      assert.equal((await entrar(srv, correo, "clave-segura")).status, 200, "other sessions are untouched");
    });
  }
});

test("rate limits per client address", async (t) => {
  const srv = await iniciarServicio({ limiteAcceso: 3, limiteRenovacion: 2 });
  t.after(() => srv.detener());
  const yo = await registrar(srv, unico("limite") + "@prueba.mx");
  assert.equal((await entrar(srv, yo.correo, "mal")).status, 400);
  assert.equal((await entrar(srv, yo.correo, "clave-segura")).status, 200);
  const r = await entrar(srv, yo.correo, "clave-segura");
  assert.equal(r.status, 429);
  assert.deepEqual(r.json, { code: 429, error_code: "over_request_rate_limit", msg: "Request rate limit reached" });
  const s = await pedir(srv, "POST", "/auth/v1/signup", { cuerpo: { email: unico("x") + "@prueba.mx", password: "clave-segura" } });
  assert.equal(s.status, 429);
  // Refreshes have their own limit.
  let token = yo.refresh;
  for (let i = 0; i < 2; i++) {
    const n = await renovar(srv, token);
    assert.equal(n.status, 200);
    token = n.json.refresh_token;
  }
  assert.equal((await renovar(srv, token)).status, 429);
  // REST calls are not limited.
  assert.equal((await pedir(srv, "GET", "/rest/v1/perfiles?select=id", { token: yo.token })).status, 200);
});

test("bearer tokens the REST interface refuses", async (t) => {
  const srv = await iniciarServicio();
  t.after(() => srv.detener());
  const yo = await registrar(srv, unico("jwt") + "@prueba.mx");
  const claims = JSON.parse(Buffer.from(yo.token.split(".")[1], "base64url"));
  const ahora = Math.floor(Date.now() / 1000);
  const casos = [
    ["expired", firmar({ ...claims, iat: ahora - 7200, exp: ahora - 3600 }, srv.secreto), "PGRST303", "JWT expired"],
    ["signed with another secret", firmar(claims, "otro-secreto-que-no-es-el-del-servicio"), "PGRST301", "JWT cryptographic operation failed"],
    ["not a JWT", "no.es.jwt", "PGRST301", "JWT cryptographic operation failed"],
    ["one part", "abc", "PGRST301", "Expected 3 parts in JWT; got 1"],
    ["another algorithm", [Buffer.from('{"alg":"none"}').toString("base64url"), yo.token.split(".")[1], ""].join("."), "PGRST301", "Wrong or unsupported encoding algorithm"],
  ];
  for (const [nombre, token, codigo, mensaje] of casos) {
    await t.test(nombre, async () => {
      const r = await pedir(srv, "GET", "/rest/v1/perfiles?select=id", { token });
      assert.equal(r.status, 401);
      assert.deepEqual(r.json, { code: codigo, details: null, hint: null, message: mensaje });
      assert.match(r.headers.get("www-authenticate"), /^Bearer error="invalid_token"/);
    });
  }
  await t.test("a token with a role of its own choosing is refused", async () => {
    const r = await pedir(srv, "GET", "/rest/v1/perfiles?select=id", { token: firmar({ ...claims, role: "postgres" }, srv.secreto) });
    assert.equal(r.status, 401);
  });
  await t.test("a token within the allowed clock skew still works", async () => {
    const r = await pedir(srv, "GET", "/rest/v1/perfiles?select=id", { token: firmar({ ...claims, exp: ahora - 10 }, srv.secreto) });
    assert.equal(r.status, 200);
  });
  await t.test("a token used again is held to its times every time", async () => {
    const segundos = () => Date.now() / 1000;
    const hasta = (condicion) => async () => {
      const limite = Date.now() + 30000;
      while (!condicion()) {
        assert.ok(Date.now() < limite);
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    // Several at once, so that every event loop has seen the token.
    const estados = async (token) =>
      new Set(
        (await Promise.all(Array.from({ length: 16 }, () => pedir(srv, "GET", "/rest/v1/perfiles?select=id", { token })))).map(
          (r) => `${r.status} ${r.json.message ?? ""}`,
        ),
      );
    // Taken now only within the clock skew, which runs out in a few seconds.
    const exp = Math.floor(segundos()) - 27;
    const vence = firmar({ ...claims, exp }, srv.secreto);
    assert.deepEqual([...(await estados(vence))], ["200 "]);
    // Not yet valid for a few seconds.
    const nbf = Math.floor(segundos()) + 33;
    const aunNo = firmar({ ...claims, nbf }, srv.secreto);
    assert.deepEqual([...(await estados(aunNo))], ["401 JWT not yet valid"]);
    await hasta(() => segundos() - 30 >= exp + 1)();
    assert.deepEqual([...(await estados(vence))], ["401 JWT expired"]);
    await hasta(() => segundos() + 30 >= nbf + 1)();
    assert.deepEqual([...(await estados(aunNo))], ["200 "]);
  });
});
