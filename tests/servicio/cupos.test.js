// Each caller's shares, exactly at their limits: while the database holds a
// caller's work (a table it needs is locked), the caller runs exactly its
// share at once and holds exactly its share running and waiting; the next
// request is refused at once, and the work of clients that left before
// their turn is never run. For the REST statements (per signed-in user) and
// for sign-up work (per address). One event loop, so that a request on a
// new connection passes behind everything sent before it.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");
const { retenerTabla } = require("./lib/cerrojo");

async function hasta(condicion, que, ms = 30000) {
  const fin = Date.now() + ms;
  while (!(await condicion())) {
    if (Date.now() > fin) assert.fail(`not within ${ms} ms: ${que}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// One request on a connection of its own; `respuesta` resolves with the
// status and body once the whole answer is there.
function enviar(srv, metodo, ruta, cabeceras, cuerpo) {
  const s = net.connect(Number(new URL(srv.url).port), "127.0.0.1");
  const texto = JSON.stringify(cuerpo);
  s.on("error", () => {});
  s.respuesta = new Promise((resolve) => {
    let recibido = "";
    s.on("data", (d) => {
      recibido += d;
      const fin = recibido.indexOf("\r\n\r\n");
      const largo = /\r\ncontent-length: (\d+)/i.exec(recibido);
      if (fin >= 0 && largo && recibido.length >= fin + 4 + Number(largo[1])) {
        const cuerpo = recibido.slice(fin + 4);
        resolve({ status: Number(recibido.slice(9, 12)), json: cuerpo ? JSON.parse(cuerpo) : null });
      }
    });
  });
  const lineas = Object.entries({ Host: "x", apikey: srv.clave, "Content-Type": "application/json", ...cabeceras, "Content-Length": Buffer.byteLength(texto) });
  s.write(`${metodo} ${ruta} HTTP/1.1\r\n${lineas.map(([k, v]) => `${k}: ${v}\r\n`).join("")}\r\n${texto}`);
  return s;
}

test("each caller's shares, exactly at their limits; abandoned work not run", async (t) => {
  const srv = await iniciarServicio({ hilos: 1 });
  t.after(() => srv.detener());
  // The held statements wait for the lock as long as the test needs, past
  // the signed-in role's 8 s statement time-out on a loaded machine.
  await srv.sql("alter role authenticated set statement_timeout = '120s'");
  await srv.parar();
  await srv.arrancar();
  const pid = Number(fs.readFileSync(path.join(srv.pg.host, "servicio.pid"), "utf8"));
  const descriptores = () => fs.readdirSync(`/proc/${pid}/fd`).length;
  const [ana, beto] = await Promise.all(["ana", "beto"].map((n) => registrar(srv, unico(n) + "@prueba.mx")));
  const codigo = ("CP" + unico("")).toUpperCase().slice(0, 14);
  await pedir(srv, "POST", "/rest/v1/rpc/crear_sedeta", { cuerpo: { p_codigo: codigo, p_nombre: "C" }, token: ana.token });
  await pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: { p_codigo: codigo, p_area: "" }, token: beto.token });
  const [{ id: sedeta }] = await srv.sqlJson(`select id from sedetas where codigo = '${codigo}'`);
  await pedir(srv, "POST", "/rest/v1/rpc/aprobar_miembro", { cuerpo: { p_sedeta: sedeta, p_usuario: beto.uid }, token: ana.token });
  const marca = unico("r");
  const esperandoCerrojo = async () =>
    Number(await srv.sql("select count(*) from pg_stat_activity where usename = 'authenticator' and wait_event_type = 'Lock'"));

  const casos = [
    {
      nombre: "a user's REST statements: 2 running, 64 held",
      tabla: "mensajes",
      corriendo: 2,
      retenidas: 64,
      enviar: (k) =>
        enviar(srv, "POST", "/rest/v1/mensajes", { Authorization: `Bearer ${ana.token}`, Prefer: "return=minimal" }, { de: ana.uid, para: beto.uid, tipo: "mensaje", texto: `${marca}-${k}` }),
      rechazo: { status: 429, json: { message: "API rate limit exceeded" } },
      hechas: () => srv.sql(`select count(*) from mensajes where texto like '${marca}-%'`),
    },
    {
      nombre: "an address's sign-ups: 2 running, 32 held",
      tabla: "auth.users",
      corriendo: 2,
      retenidas: 32,
      enviar: (k) => enviar(srv, "POST", "/auth/v1/signup", {}, { email: `${marca}-${k}@prueba.mx`, password: "clave-segura" }),
      rechazo: { status: 429, json: { code: 429, error_code: "over_request_rate_limit", msg: "Request rate limit reached" } },
      hechas: () => srv.sql(`select count(*) from auth.users where email like '${marca}-%'`),
    },
  ];
  for (const caso of casos) {
    await t.test(caso.nombre, async () => {
      const cerrojo = await retenerTabla(srv, caso.tabla);
      try {
        const antes = descriptores();
        // Two more than the share: exactly those two are refused, at once.
        const conexiones = Array.from({ length: caso.retenidas + 2 }, (_, k) => caso.enviar(k));
        const llegadas = [];
        for (const s of conexiones) s.respuesta.then((r) => llegadas.push(r));
        await hasta(() => llegadas.length >= 2, "the two past the share answered");
        await hasta(async () => (await esperandoCerrojo()) >= caso.corriendo, "the share running");
        // A request behind all of them on the one loop: by its answer, every
        // one of them was taken or refused.
        assert.equal((await pedir(srv, "GET", "/version-windows.json")).status, 200);
        assert.deepEqual(llegadas, [caso.rechazo, caso.rechazo]);
        assert.equal(await esperandoCerrojo(), caso.corriendo, "running at once");
        // Every client leaves before its work's turn (a reset: a client that
        // only ends its side still gets its answer).
        for (const s of conexiones) s.resetAndDestroy();
        await hasta(() => descriptores() <= antes, "the service closed the connections the clients left");
        assert.equal(await esperandoCerrojo(), caso.corriendo, "running at once");
      } finally {
        await cerrojo.soltar();
      }
      // The work that was running ends, and none of the abandoned work runs:
      // one more request of the same caller waits behind all of it (refused
      // while the abandoned work still holds the caller's share).
      await hasta(async () => Number(await caso.hechas()) >= caso.corriendo, "the running work done");
      let r;
      await hasta(async () => {
        const ultima = caso.enviar(caso.retenidas + 2);
        r = await ultima.respuesta;
        ultima.destroy();
        return r.status !== 429;
      }, "one more request taken");
      assert.ok(r.status < 300, JSON.stringify(r));
      await hasta(
        async () => Number(await srv.sql("select count(*) from pg_stat_activity where usename = 'authenticator' and state <> 'idle'")) === 0,
        "the work ended",
      );
      assert.equal(Number(await caso.hechas()), caso.corriendo + 1, "only the running work was done");
    });
  }
});
