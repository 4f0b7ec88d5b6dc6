// Who may read and change which row, through HTTP: the row-level security
// of the migrations decides because every request runs as the caller.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");

test("access rules through the REST interface", async (t) => {
  const srv = await iniciarServicio();
  t.after(() => srv.detener());

  // Ana administers S1, Beto is approved there, Dani waits to join it;
  // Caro belongs only to S2.
  const [ana, beto, caro, dani] = await Promise.all(
    ["ana", "beto", "caro", "dani"].map((n) => registrar(srv, unico(n) + "@prueba.mx", "clave-segura", n)),
  );
  const s1 = ("SA" + unico("")).toUpperCase().slice(0, 14);
  const s2 = ("SB" + unico("")).toUpperCase().slice(0, 14);
  const rpc = (u, nombre, cuerpo) => pedir(srv, "POST", "/rest/v1/rpc/" + nombre, { cuerpo, token: u.token });
  assert.equal((await rpc(ana, "crear_sedeta", { p_codigo: s1, p_nombre: "Uno" })).status, 204);
  assert.equal((await rpc(caro, "crear_sedeta", { p_codigo: s2, p_nombre: "Dos" })).status, 204);
  assert.equal((await rpc(beto, "unirse_sedeta", { p_codigo: s1, p_area: "" })).status, 204);
  assert.equal((await rpc(dani, "unirse_sedeta", { p_codigo: s1, p_area: "" })).status, 204);
  const [{ id: sedeta }] = await srv.sqlJson(`select id from sedetas where codigo = '${s1}'`);
  assert.equal((await rpc(ana, "aprobar_miembro", { p_sedeta: String(sedeta), p_usuario: beto.uid })).status, 204);

  const enviar = (u, cuerpo) => pedir(srv, "POST", "/rest/v1/mensajes", { cuerpo, token: u.token, prefer: "return=minimal" });
  assert.equal((await enviar(ana, { de: ana.uid, para: beto.uid, tipo: "mensaje", texto: "para Beto" })).status, 201);
  const [{ id: mensaje }] = await srv.sqlJson(`select id from mensajes where para = '${beto.uid}'`);
  const rlsMensajes = {
    code: "42501",
    details: null,
    hint: null,
    message: 'new row violates row-level security policy for table "mensajes"',
  };

  await t.test("nobody reads another user's messages", async () => {
    for (const u of [caro, ana, dani]) {
      let r = await pedir(srv, "GET", `/rest/v1/mensajes?para=eq.${beto.uid}&select=id,texto`, { token: u.token });
      assert.equal(r.status, 200);
      assert.deepEqual(r.json, []);
      r = await pedir(srv, "GET", "/rest/v1/mensajes?select=id", { token: u.token });
      assert.deepEqual(r.json, []);
    }
    const r = await pedir(srv, "GET", `/rest/v1/mensajes?para=eq.${beto.uid}&select=id,texto`, { token: beto.token });
    assert.deepEqual(r.json, [{ id: mensaje, texto: "para Beto" }]);
  });

  await t.test("nobody sends as someone else, to a stranger, or before being approved", async () => {
    const casos = [
      [beto, { de: ana.uid, para: beto.uid, tipo: "mensaje", texto: "soy Ana" }],
      [caro, { de: caro.uid, para: beto.uid, tipo: "mensaje", texto: "hola extraño" }],
      [dani, { de: dani.uid, para: ana.uid, tipo: "mensaje", texto: "aún no" }],
      [beto, { de: beto.uid, para: ana.uid, tipo: "mensaje", texto: "otra sedeta", sedeta_id: sedeta + 1000 }],
    ];
    for (const [u, cuerpo] of casos) {
      const r = await enviar(u, cuerpo);
      assert.equal(r.status, 403, JSON.stringify(cuerpo));
      assert.deepEqual(r.json, rlsMensajes);
    }
    assert.deepEqual(await srv.sqlJson("select count(*)::int as n from mensajes"), [{ n: 1 }]);
    assert.equal((await enviar(beto, { de: beto.uid, para: ana.uid, tipo: "mensaje", texto: "hola Ana" })).status, 201);
  });

  await t.test("nobody marks another user's messages delivered", async () => {
    for (const ruta of [`/rest/v1/mensajes?id=in.(${mensaje})&para=eq.${beto.uid}`, `/rest/v1/mensajes?id=in.(${mensaje})`]) {
      const r = await pedir(srv, "PATCH", ruta, { cuerpo: { entregado: true }, token: caro.token, prefer: "return=minimal" });
      assert.equal(r.status, 204, "rows the rules hide are skipped silently");
    }
    assert.deepEqual(await srv.sqlJson(`select entregado from mensajes where id = ${mensaje}`), [{ entregado: false }]);
  });

  await t.test("the recipient may change only the delivered flag", async () => {
    const r = await pedir(srv, "PATCH", `/rest/v1/mensajes?id=eq.${mensaje}`, {
      cuerpo: { texto: "cambiado" },
      token: beto.token,
      prefer: "return=minimal",
    });
    assert.equal(r.status, 403);
    assert.equal(r.json.code, "42501");
    assert.deepEqual(await srv.sqlJson(`select texto from mensajes where id = ${mensaje}`), [{ texto: "para Beto" }]);
  });

  await t.test("nobody writes another user's profile", async () => {
    const r = await pedir(srv, "POST", "/rest/v1/perfiles?on_conflict=id", {
      cuerpo: { id: ana.uid, nombre: "Robada", estilo: "Pixel", disfraz: "ninguno", radar: "todos" },
      token: beto.token,
      prefer: "resolution=merge-duplicates,return=minimal",
    });
    assert.equal(r.status, 403);
    assert.equal(r.json.code, "42501");
    assert.deepEqual(await srv.sqlJson(`select nombre from perfiles where id = '${ana.uid}'`), [{ nombre: "ana" }]);
  });

  await t.test("memberships of other sedetas stay hidden; only an admin approves", async () => {
    const r = await pedir(srv, "GET", "/rest/v1/miembros?select=sedeta_id,usuario_id,estado", { token: caro.token });
    assert.deepEqual(r.json.map((f) => f.usuario_id), [caro.uid]);
    const vistas = await pedir(srv, "GET", "/rest/v1/miembros?select=usuario_id,estado", { token: beto.token });
    assert.equal(vistas.json.some((f) => f.usuario_id === dani.uid), false, "a plain member does not see requests");
    const aprobar = await rpc(beto, "aprobar_miembro", { p_sedeta: String(sedeta), p_usuario: dani.uid });
    assert.equal(aprobar.status, 400);
    assert.equal(aprobar.json.code, "P0001");
  });

  await t.test("anonymous callers read and write nothing", async () => {
    let r = await pedir(srv, "GET", `/rest/v1/mensajes?para=eq.${beto.uid}&select=id`);
    assert.equal(r.status, 401);
    assert.deepEqual(r.json, { code: "42501", details: null, hint: null, message: "permission denied for table mensajes" });
    r = await pedir(srv, "POST", "/rest/v1/mensajes", { cuerpo: { de: ana.uid, para: beto.uid, tipo: "mensaje", texto: "x" }, prefer: "return=minimal" });
    assert.equal(r.status, 401);
    r = await pedir(srv, "POST", "/rest/v1/rpc/crear_sedeta", { cuerpo: { p_codigo: "ANON1", p_nombre: "x" } });
    assert.equal(r.status, 401);
    assert.deepEqual(await srv.sqlJson("select count(*)::int as n from sedetas"), [{ n: 2 }]);
  });
});
