// PostgreSQL restarted or stopped under a running service: every request
// (polls, marks, sends, sign-ins) gets its answer or a 503, never the
// database's own error, and no notice is stored twice.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { execFile } = require("node:child_process");
const path = require("node:path");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");

const PG = path.resolve(__dirname, "../../tools/pg_temporal.sh");

function pg(accion, dir) {
  return new Promise((resolve, reject) => {
    execFile("bash", [PG, accion, dir, "5432"], (e, _out, err) => (e ? reject(new Error(err || e.message)) : resolve()));
  });
}

test("a database restart under a running service", async (t) => {
  const srv = await iniciarServicio({ hilos: 4 });
  t.after(() => srv.detener());
  // Each event loop holds its connection once the service says it listens:
  // no first request waits on a connection of its own.
  const abiertas = Number(await srv.sql("select count(*) from pg_stat_activity where usename = 'authenticator'"));
  assert.ok(abiertas >= 4, `${abiertas} database connections when the service listens`);
  const clave = "clave-segura";
  const [ana, beto] = await Promise.all(["ana", "beto"].map((n) => registrar(srv, unico(n) + "@prueba.mx", clave, n)));
  const codigo = ("RX" + unico("")).toUpperCase().slice(0, 14);
  await pedir(srv, "POST", "/rest/v1/rpc/crear_sedeta", { cuerpo: { p_codigo: codigo, p_nombre: "X" }, token: ana.token });
  await pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: { p_codigo: codigo, p_area: "" }, token: beto.token });
  const [{ id: sedeta }] = await srv.sqlJson(`select id from sedetas where codigo = '${codigo}'`);
  await pedir(srv, "POST", "/rest/v1/rpc/aprobar_miembro", { cuerpo: { p_sedeta: sedeta, p_usuario: beto.uid }, token: ana.token });

  // What each send answered, by its text.
  const envios = new Map();

  // Many requests at once, so that every event loop uses its connection.
  async function ronda(etiqueta, n = 12) {
    const pedidos = [];
    for (let k = 0; k < n; k++) {
      const texto = `${etiqueta}-${k}`;
      pedidos.push(
        ["poll", pedir(srv, "GET", `/rest/v1/mensajes?para=eq.${beto.uid}&entregado=eq.false&order=id.asc&limit=50&select=id,texto`, { token: beto.token })],
        ["mark", pedir(srv, "PATCH", `/rest/v1/mensajes?para=eq.${beto.uid}&entregado=eq.false`, { cuerpo: { entregado: true }, token: beto.token, prefer: "return=minimal" })],
        [
          "send " + texto,
          pedir(srv, "POST", "/rest/v1/mensajes", { cuerpo: { de: ana.uid, para: beto.uid, tipo: "mensaje", texto }, token: ana.token, prefer: "return=minimal" }).then((r) => {
            envios.set(texto, r.status);
            return r;
          }),
        ],
      );
      if (k % 4 === 0) {
        pedidos.push(["sign-in", pedir(srv, "POST", "/auth/v1/token?grant_type=password", { cuerpo: { email: ana.correo, password: clave } })]);
      }
    }
    const respuestas = await Promise.all(pedidos.map(([, p]) => p));
    return respuestas.map((r, i) => ({ que: pedidos[i][0], status: r.status, texto: r.texto }));
  }

  const exitos = (rs) => rs.filter((r) => r.status < 200 || r.status > 299);

  assert.deepEqual(exitos(await ronda("antes")), [], "all answered before the restart");

  await t.test("right after the restart: answers or 503, never the database's error", async () => {
    await pg("restart", srv.pg.host);
    const rs = await ronda("reinicio");
    for (const r of rs) {
      assert.ok((r.status >= 200 && r.status <= 299) || r.status === 503, `${r.que}: ${r.status} ${r.texto}`);
      if (r.status === 503) assert.doesNotMatch(r.texto, /terminating connection|administrator command/);
    }
    // No connection is left dead behind.
    assert.deepEqual(exitos(await ronda("luego")), []);
  });

  await t.test("while the database is down: 503 for everything; then answers again", async () => {
    await pg("stop", srv.pg.host);
    const rs = await ronda("caida", 4);
    for (const r of rs) {
      assert.equal(r.status, 503, `${r.que}: ${r.status} ${r.texto}`);
      if (r.que.startsWith("sign-in")) {
        const { msg, error_id } = JSON.parse(r.texto);
        assert.equal(msg, "Database unavailable");
        // The id the client sees leads to the cause in the service's log.
        assert.match(srv.registro(), new RegExp(`error_id ${error_id}: \\S+ `));
      } else {
        assert.deepEqual(JSON.parse(r.texto), { code: "PGRST001", details: null, hint: null, message: "Database client error. Retrying the connection." });
      }
    }
    // Each 5xx in the log says what the client was told, not just its status.
    assert.match(srv.registro(), /GET \/rest\/v1\/mensajes -> 503 \{"code":"PGRST001",/);
    await pg("start", srv.pg.host);
    const limite = Date.now() + 30000;
    for (;;) {
      const r = await pedir(srv, "GET", `/rest/v1/mensajes?select=id&limit=1`, { token: beto.token });
      if (r.status === 200) break;
      assert.equal(r.status, 503);
      assert.ok(Date.now() < limite, "the service did not reconnect");
      await new Promise((res) => setTimeout(res, 50));
    }
    assert.deepEqual(exitos(await ronda("vuelta")), []);
  });

  await t.test("no send was stored twice; each 201 once, each 503 of the outage never", async () => {
    const filas = await srv.sqlJson(`select texto, count(*)::int as n from mensajes where de = '${ana.uid}' group by texto`);
    const guardados = new Map(filas.map((f) => [f.texto, f.n]));
    for (const [texto, status] of envios) {
      const n = guardados.get(texto) ?? 0;
      assert.ok(n <= 1, `${texto} stored ${n} times`);
      if (status === 201) assert.equal(n, 1, `${texto} answered 201 but stored ${n} times`);
      if (texto.startsWith("caida")) assert.equal(n, 0, `${texto} stored during the outage`);
    }
  });
});
