// Every call the pages make, exactly as they send it (path, query string,
// headers, body), with the status, headers and body the hosted service
// answers; plus the gateway's part: CORS, the preflight, the API key and the
// version document.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");

const SELECT_MIEMBROS =
  "select=sedeta_id,usuario_id,area,rol,estado,perfiles(nombre,estilo,disfraz,radar),sedetas(codigo,nombre,hora_inicio,hora_fin)";
const SELECT_PENDIENTES =
  "select=id,de,sedeta_id,tipo,texto,efecto,cita,perfiles!mensajes_de_fkey(nombre,estilo,disfraz,radar),sedetas(codigo)";
const pendientes = (uid) => `/rest/v1/mensajes?para=eq.${uid}&entregado=eq.false&order=id.asc&limit=50&${SELECT_PENDIENTES}`;

test("the pages' calls against the local service", async (t) => {
  const srv = await iniciarServicio();
  t.after(() => srv.detener());

  await t.test("every answer allows any origin; the preflight allows the pages' headers", async () => {
    const r = await fetch(srv.url + "/rest/v1/mensajes", {
      method: "OPTIONS",
      headers: {
        Origin: "tembrel://localhost",
        "Access-Control-Request-Method": "PATCH",
        "Access-Control-Request-Headers": "apikey,authorization,content-type,prefer",
      },
    });
    assert.equal(r.status, 200);
    assert.equal(r.headers.get("access-control-allow-origin"), "*");
    const permitidas = r.headers.get("access-control-allow-headers").split(/,\s*/);
    for (const h of ["apikey", "authorization", "content-type", "prefer"]) assert.ok(permitidas.includes(h), h);
    assert.match(r.headers.get("access-control-allow-methods"), /PATCH/);
    const sinClave = await fetch(srv.url + "/rest/v1/mensajes");
    assert.equal(sinClave.headers.get("access-control-allow-origin"), "*");
  });

  await t.test("a missing or wrong apikey gets the gateway's 401 texts", async () => {
    let r = await fetch(srv.url + "/auth/v1/token?grant_type=password", { method: "POST", body: "{}" });
    assert.equal(r.status, 401);
    assert.deepEqual(await r.json(), {
      message: "No API key found in request",
      hint: "No `apikey` request header or url param was found.",
    });
    r = await fetch(srv.url + "/rest/v1/mensajes", { headers: { apikey: srv.clave.slice(0, -1) + "1" } });
    assert.equal(r.status, 401);
    assert.deepEqual(await r.json(), { message: "Invalid API key", hint: "Double check your API key." });
  });

  await t.test("the version document is served without a key", async () => {
    const r = await fetch(srv.url + "/version-windows.json");
    assert.equal(r.status, 200);
    assert.equal(r.headers.get("access-control-allow-origin"), "*");
    const esperado = JSON.parse(fs.readFileSync(path.join(__dirname, "../../servicio/local/version-windows.json"), "utf8"));
    const doc = await r.json();
    assert.deepEqual(doc, esperado);
    assert.equal(doc.version, "0.1.2");
    assert.equal(typeof doc.descarga, "string");
  });

  const clave = "clave-segura-1";
  const correoAna = unico("ana") + "@Prueba.mx";
  let ana, beto;

  await t.test("sign-up: 200 with a session; the address is kept in lower case", async () => {
    const r = await pedir(srv, "POST", "/auth/v1/signup", {
      cuerpo: { email: correoAna, password: clave, data: { nombre: "Ana" } },
    });
    assert.equal(r.status, 200);
    const s = r.json;
    assert.deepEqual(Object.keys(s), ["access_token", "token_type", "expires_in", "expires_at", "refresh_token", "user"]);
    assert.equal(s.token_type, "bearer");
    assert.equal(s.expires_in, 3600);
    assert.ok(Math.abs(s.expires_at - (Date.now() / 1000 + 3600)) < 30);
    assert.equal(s.user.email, correoAna.toLowerCase());
    assert.deepEqual(s.user.user_metadata, { nombre: "Ana" });
    assert.equal(s.user.aud, "authenticated");
    assert.equal(s.user.role, "authenticated");
    assert.ok(s.user.email_confirmed_at);
    const claims = JSON.parse(Buffer.from(s.access_token.split(".")[1], "base64url"));
    assert.equal(claims.sub, s.user.id);
    assert.equal(claims.role, "authenticated");
    assert.equal(claims.aud, "authenticated");
    assert.equal(claims.email, correoAna.toLowerCase());
    assert.equal(claims.exp - claims.iat, 3600);
    assert.match(claims.session_id, /^[0-9a-f-]{36}$/);
    ana = { token: s.access_token, refresh: s.refresh_token, uid: s.user.id };
    // The password is stored only as a slow salted hash.
    const [fila] = await srv.sqlJson(`select encrypted_password from auth.users where id = '${ana.uid}'`);
    assert.match(fila.encrypted_password, /^\$argon2id\$/);
    assert.equal(fila.encrypted_password.includes(clave), false);
    const tokens = await srv.sqlJson(`select token from auth.refresh_tokens where user_id = '${ana.uid}'`);
    assert.equal(tokens.length, 1);
    assert.notEqual(tokens[0].token, ana.refresh, "refresh tokens are stored hashed");
  });

  await t.test("password sign-in: 200 with the same session shape, any case of the address", async () => {
    const r = await pedir(srv, "POST", "/auth/v1/token?grant_type=password", {
      cuerpo: { email: correoAna.toUpperCase(), password: clave },
    });
    assert.equal(r.status, 200);
    assert.equal(r.json.user.id, ana.uid);
    assert.equal(typeof r.json.refresh_token, "string");
    assert.ok(r.json.user.last_sign_in_at);
  });

  await t.test("profile upsert: 200 when the row exists, 201 when it is new, no body", async () => {
    const cuerpo = { id: ana.uid, nombre: "Ana", estilo: "Pixel", disfraz: "ninguno", radar: "todos" };
    const prefer = "resolution=merge-duplicates,return=minimal";
    // The sign-up already gave Ana her profile row.
    let r = await pedir(srv, "POST", "/rest/v1/perfiles?on_conflict=id", { cuerpo, token: ana.token, prefer });
    assert.equal(r.status, 200);
    assert.equal(r.texto, "");
    await srv.sql(`delete from perfiles where id = '${ana.uid}'`);
    r = await pedir(srv, "POST", "/rest/v1/perfiles?on_conflict=id", { cuerpo, token: ana.token, prefer });
    assert.equal(r.status, 201);
    assert.equal(r.texto, "");
    r = await pedir(srv, "POST", "/rest/v1/perfiles?on_conflict=id", {
      cuerpo: { ...cuerpo, estilo: "Nova Oro", disfraz: "santa" },
      token: ana.token,
      prefer,
    });
    assert.equal(r.status, 200);
    assert.deepEqual(await srv.sqlJson(`select nombre, estilo, disfraz, radar from perfiles where id = '${ana.uid}'`), [
      { nombre: "Ana", estilo: "Nova Oro", disfraz: "santa", radar: "todos" },
    ]);
  });

  const codigo = ("OF" + unico("")).toUpperCase().slice(0, 16);
  let sedeta;

  await t.test("create, join and approve through the procedures: 204 without body", async () => {
    beto = await registrar(srv, unico("beto") + "@prueba.mx", clave, "Beto");
    let r = await pedir(srv, "POST", "/rest/v1/rpc/crear_sedeta", {
      cuerpo: { p_codigo: codigo, p_nombre: "Oficina" },
      token: ana.token,
    });
    assert.equal(r.status, 204);
    assert.equal(r.texto, "");
    assert.equal(r.headers.get("content-type"), null);
    r = await pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: { p_codigo: codigo, p_area: "Ventas" }, token: beto.token });
    assert.equal(r.status, 204);

    r = await pedir(srv, "GET", "/rest/v1/miembros?" + SELECT_MIEMBROS, { token: ana.token });
    assert.equal(r.status, 200);
    assert.match(r.headers.get("content-type"), /^application\/json/);
    const solicitud = r.json.find((f) => f.usuario_id === beto.uid);
    assert.deepEqual(Object.keys(solicitud), ["sedeta_id", "usuario_id", "area", "rol", "estado", "perfiles", "sedetas"]);
    assert.equal(solicitud.estado, "pendiente");
    assert.equal(solicitud.area, "Ventas");
    assert.deepEqual(solicitud.perfiles, { nombre: "Beto", estilo: "Pixel", disfraz: "ninguno", radar: "sedeta" });
    assert.deepEqual(solicitud.sedetas, { codigo, nombre: "Oficina", hora_inicio: "09:00", hora_fin: "18:00" });
    sedeta = solicitud.sedeta_id;

    // The panel passes both ids as text.
    r = await pedir(srv, "POST", "/rest/v1/rpc/aprobar_miembro", {
      cuerpo: { p_sedeta: String(sedeta), p_usuario: String(beto.uid) },
      token: ana.token,
    });
    assert.equal(r.status, 204);
    r = await pedir(srv, "GET", "/rest/v1/miembros?" + SELECT_MIEMBROS, { token: beto.token });
    assert.equal(r.json.find((f) => f.usuario_id === beto.uid).estado, "aprobado");
    assert.equal(r.headers.get("content-range"), `0-${r.json.length - 1}/*`);
  });

  await t.test("a procedure's refusal: 400 with its sentence as message", async () => {
    const r = await pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: { p_codigo: codigo, p_area: "" }, token: beto.token });
    assert.equal(r.status, 400);
    assert.deepEqual(Object.keys(r.json), ["code", "details", "hint", "message"]);
    assert.equal(r.json.code, "P0001");
    assert.equal(r.json.details, null);
    assert.equal(r.json.hint, null);
    assert.match(r.json.message, /\S/);
  });

  await t.test("send: 201 with an empty body; the row is undelivered, members in the pages' order", async () => {
    const envios = [
      { de: ana.uid, para: beto.uid, tipo: "regalo", texto: "Globos", efecto: "globos", sedeta_id: sedeta },
      { de: ana.uid, para: beto.uid, tipo: "mensaje", texto: "hola Beto" },
    ];
    for (const cuerpo of envios) {
      const r = await pedir(srv, "POST", "/rest/v1/mensajes", { cuerpo, token: ana.token, prefer: "return=minimal" });
      assert.equal(r.status, 201, r.texto);
      assert.equal(r.texto, "");
    }
    const filas = await srv.sqlJson(`select tipo, entregado, sedeta_id from mensajes where para = '${beto.uid}' order by id`);
    assert.deepEqual(filas, [
      { tipo: "regalo", entregado: false, sedeta_id: sedeta },
      { tipo: "mensaje", entregado: false, sedeta_id: null },
    ]);
  });

  let ids;
  await t.test("poll: the undelivered notices oldest first, with the sender's profile and the sedeta", async () => {
    let r = await pedir(srv, "GET", pendientes(ana.uid), { token: ana.token });
    assert.equal(r.status, 200);
    assert.equal(r.texto, "[]");
    assert.equal(r.headers.get("content-range"), "*/*");

    r = await pedir(srv, "GET", pendientes(beto.uid), { token: beto.token });
    assert.equal(r.status, 200);
    assert.equal(r.json.length, 2);
    const [globos, hola] = r.json;
    assert.deepEqual(Object.keys(globos), ["id", "de", "sedeta_id", "tipo", "texto", "efecto", "cita", "perfiles", "sedetas"]);
    assert.equal(typeof globos.id, "number");
    assert.ok(globos.id < hola.id);
    assert.deepEqual(
      { ...globos, id: 0 },
      {
        id: 0,
        de: ana.uid,
        sedeta_id: sedeta,
        tipo: "regalo",
        texto: "Globos",
        efecto: "globos",
        cita: null,
        perfiles: { nombre: "Ana", estilo: "Nova Oro", disfraz: "santa", radar: "todos" },
        sedetas: { codigo },
      },
    );
    assert.equal(hola.efecto, null);
    assert.equal(hola.sedetas, null, "a to-one embed without its key is null");
    assert.equal(r.headers.get("content-range"), "0-1/*");
    ids = r.json.map((f) => f.id);
  });

  await t.test("mark delivered: one PATCH, 204 without body; only the user's own are touched", async () => {
    const r = await pedir(srv, "PATCH", `/rest/v1/mensajes?id=in.(${ids.join(",")})&para=eq.${beto.uid}`, {
      cuerpo: { entregado: true },
      token: beto.token,
      prefer: "return=minimal",
    });
    assert.equal(r.status, 204);
    assert.equal(r.texto, "");
    assert.deepEqual((await pedir(srv, "GET", pendientes(beto.uid), { token: beto.token })).json, []);
    assert.deepEqual(await srv.sqlJson(`select bool_and(entregado) as todos from mensajes where id in (${ids.join(",")})`), [{ todos: true }]);
  });

  await t.test("with more than 50 waiting, a poll answers the 50 oldest", async () => {
    const lote = Array.from({ length: 53 }, (_, i) => `('${ana.uid}', '${beto.uid}', 'aviso ${i}')`).join(",");
    await srv.sql(`insert into mensajes (de, para, texto) values ${lote}`);
    const r = await pedir(srv, "GET", pendientes(beto.uid), { token: beto.token });
    assert.equal(r.json.length, 50);
    assert.deepEqual(r.json.map((f) => f.texto), Array.from({ length: 50 }, (_, i) => "aviso " + i));
    assert.equal(r.headers.get("content-range"), "0-49/*");
  });

  await t.test("refresh: 200 with a new pair for the same session", async () => {
    const r = await pedir(srv, "POST", "/auth/v1/token?grant_type=refresh_token", { cuerpo: { refresh_token: ana.refresh } });
    assert.equal(r.status, 200);
    assert.notEqual(r.json.refresh_token, ana.refresh);
    assert.notEqual(r.json.access_token, ana.token);
    const viejo = JSON.parse(Buffer.from(ana.token.split(".")[1], "base64url"));
    const nuevo = JSON.parse(Buffer.from(r.json.access_token.split(".")[1], "base64url"));
    assert.equal(nuevo.session_id, viejo.session_id);
    assert.equal(r.json.user.id, ana.uid);
  });

  await t.test("delete the account: 204; its rows go and the address no longer signs in", async () => {
    let r = await pedir(srv, "POST", "/rest/v1/rpc/eliminar_mi_cuenta", { cuerpo: {}, token: beto.token });
    assert.equal(r.status, 204);
    assert.deepEqual(await srv.sqlJson(`select id from perfiles where id = '${beto.uid}'`), []);
    r = await pedir(srv, "POST", "/auth/v1/token?grant_type=password", { cuerpo: { email: beto.correo, password: clave } });
    assert.equal(r.status, 400);
    assert.deepEqual(r.json, { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" });
    r = await pedir(srv, "POST", "/auth/v1/token?grant_type=refresh_token", { cuerpo: { refresh_token: beto.refresh } });
    assert.equal(r.status, 400);
    assert.match(r.json.msg, /^Invalid Refresh Token: /);
  });

  await t.test("an anonymous call of a procedure is refused with 401", async () => {
    const r = await pedir(srv, "POST", "/rest/v1/rpc/eliminar_mi_cuenta", { cuerpo: {} });
    assert.equal(r.status, 401);
    assert.equal(r.json.code, "42501");
  });
});
