// What one request may make the database do, as the hosted service bounds
// it: at most max_filas (1000) rows in an answer and in each embed of many
// rows, embeds nested at most three deep, and each statement cancelled at
// its role's time-out; the excess is cut, or answered with the hosted
// service's error shapes.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");

test("one request's rows, embeds and time are bounded", async (t) => {
  const srv = await iniciarServicio({ hilos: 2 });
  t.after(() => srv.detener());
  const [ana, beto] = await Promise.all(["ana", "beto"].map((n) => registrar(srv, unico(n) + "@prueba.mx", "clave-segura", n)));
  const codigo = ("CT" + unico("")).toUpperCase().slice(0, 14);
  await pedir(srv, "POST", "/rest/v1/rpc/crear_sedeta", { cuerpo: { p_codigo: codigo, p_nombre: "X" }, token: ana.token });
  await pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: { p_codigo: codigo, p_area: "" }, token: beto.token });
  const [{ id: sedeta }] = await srv.sqlJson(`select id from sedetas where codigo = '${codigo}'`);
  await pedir(srv, "POST", "/rest/v1/rpc/aprobar_miembro", { cuerpo: { p_sedeta: sedeta, p_usuario: beto.uid }, token: ana.token });
  // More notices than one answer holds.
  await srv.sql(`insert into mensajes (de, para, tipo, texto, sedeta_id) select '${ana.uid}', '${beto.uid}', 'mensaje', 'aviso ' || g, ${sedeta} from generate_series(1, 1005) g`);

  await t.test("an answer and each embed of many rows hold at most 1000 rows", async () => {
    const casos = [
      ["/rest/v1/mensajes?select=id&order=id.asc", 1000, "0-999/*"],
      ["/rest/v1/mensajes?select=id&order=id.asc&limit=5000", 1000, "0-999/*"],
      ["/rest/v1/mensajes?select=id&order=id.asc&limit=1000", 1000, "0-999/*"],
      ["/rest/v1/mensajes?select=id&order=id.asc&limit=999", 999, "0-998/*"],
      ["/rest/v1/mensajes?select=id&order=id.asc&offset=1000", 5, "1000-1004/*"],
    ];
    for (const [ruta, filas, rango] of casos) {
      const r = await pedir(srv, "GET", ruta, { token: beto.token });
      assert.equal(r.status, 200, ruta + " " + r.texto.slice(0, 200));
      assert.equal(r.json.length, filas, ruta);
      assert.equal(r.headers.get("content-range"), rango, ruta);
    }
    // The embed is bounded for each row it belongs to, not across them.
    const r = await pedir(srv, "GET", `/rest/v1/perfiles?id=in.(${ana.uid},${beto.uid})&select=id,enviados:mensajes!mensajes_de_fkey(id),recibidos:mensajes!mensajes_para_fkey(id)`, { token: beto.token });
    assert.equal(r.status, 200, r.texto.slice(0, 200));
    const de = Object.fromEntries(r.json.map((p) => [p.id, p]));
    assert.equal(de[ana.uid].enviados.length, 1000);
    assert.equal(de[ana.uid].recibidos.length, 0);
    assert.equal(de[beto.uid].recibidos.length, 1000);
    // To-one embeds stay objects.
    const uno = await pedir(srv, "GET", "/rest/v1/mensajes?select=id,perfiles!mensajes_de_fkey(nombre)&limit=1", { token: beto.token });
    assert.equal(uno.json[0].perfiles.nombre, "ana");
  });

  await t.test("embeds nest at most three deep", async () => {
    const tres = `/rest/v1/perfiles?id=eq.${beto.uid}&select=id,miembros(sedetas(miembros(usuario_id)))`;
    const r = await pedir(srv, "GET", tres, { token: beto.token });
    assert.equal(r.status, 200, r.texto);
    assert.equal(r.json[0].miembros[0].sedetas.miembros.length, 2);
    const seleccion = "id,miembros(sedetas(miembros(perfiles(nombre))))";
    const cuatro = await pedir(srv, "GET", `/rest/v1/perfiles?id=eq.${beto.uid}&select=${seleccion}`, { token: beto.token });
    assert.equal(cuatro.status, 400);
    assert.deepEqual(cuatro.json, {
      code: "PGRST100",
      details: "embeds may be nested at most 3 deep",
      hint: null,
      message: `"failed to parse select parameter (${seleccion})" (line 1, column ${seleccion.indexOf("nombre") + 1})`,
    });
    // The project's own five levels, that built 27 MB for each request.
    const cinco =
      "/rest/v1/perfiles?select=id,mensajes!mensajes_de_fkey(id,perfiles!mensajes_de_fkey(id,mensajes!mensajes_de_fkey(id,perfiles!mensajes_de_fkey(id,mensajes!mensajes_de_fkey(id)))))";
    const c = await pedir(srv, "GET", cinco, { token: beto.token });
    assert.equal(c.status, 400);
    assert.equal(c.json.code, "PGRST100");
  });

  await t.test("a statement is cancelled at its role's time-out", async () => {
    // The time-out the role's settings give, lowered so that the test need
    // not wait the hosted service's 8 s; read when the service starts.
    await srv.sql("alter role authenticated set statement_timeout = '1s'");
    await srv.parar();
    await srv.arrancar();
    // A million rows of a thousand notices with each of a thousand: more
    // than a second's work.
    const alias = Array.from({ length: 4 }, (_, i) => `m${i}:mensajes!mensajes_de_fkey(id,texto)`).join(",");
    const pesada = `/rest/v1/mensajes?select=id,perfiles!mensajes_de_fkey(${alias})`;
    const inicio = Date.now();
    const r = await pedir(srv, "GET", pesada, { token: beto.token });
    const ms = Date.now() - inicio;
    console.log(`# cancelled after ${ms} ms`);
    assert.equal(r.status, 500, r.texto.slice(0, 200));
    assert.deepEqual(r.json, { code: "57014", details: null, hint: null, message: "canceling statement due to statement timeout" });
    // At the role's second, not at the connection's own 15 s.
    assert.ok(ms < 8000, `answered after ${ms} ms`);
    // Other requests of the same caller go on as before.
    const poll = await pedir(srv, "GET", `/rest/v1/mensajes?para=eq.${beto.uid}&entregado=eq.false&order=id.asc&limit=50&select=id`, { token: beto.token });
    assert.equal(poll.status, 200);
    assert.equal(poll.json.length, 50);
  });
});
