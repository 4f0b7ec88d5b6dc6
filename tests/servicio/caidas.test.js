// Database backends that die under load: every request still gets its
// answer (its own caller's rows, or 503) within the statement time-out and
// a margin, and the service is well again after it. One event loop on one
// processor, so that bursts of polls keep every shared connection busy.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");

const USUARIOS = 12;
const POR_USUARIO = 12;
// The service's statement time-out, and the margin an answer may take past
// it (the service's own last resort answers at 25 s).
const PLAZO_MS = 15000 + 15000;

const sondeo = (uid) => `/rest/v1/mensajes?para=eq.${uid}&entregado=eq.false&order=id.asc&limit=50&select=id,de,texto`;

// The pids of the service's backends in its own cluster: the postmaster's
// children that serve the service's role. Read from /proc, since while the
// cluster recovers from a killed backend no query answers.
function backendsDelServicio(srv) {
  const postmaster = Number(fs.readFileSync(path.join(srv.pg.host, "data/postmaster.pid"), "utf8").split("\n")[0]);
  const pids = [];
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, "utf8");
      const padre = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (padre === postmaster && fs.readFileSync(`/proc/${d}/cmdline`, "utf8").startsWith("postgres: authenticator ")) pids.push(Number(d));
    } catch {}
  }
  return pids;
}

// One request, failed when no answer has come within PLAZO_MS.
function pedirConPlazo(srv, ruta, token) {
  const c = new AbortController();
  const reloj = setTimeout(() => c.abort(), PLAZO_MS);
  return pedir(srv, "GET", ruta, { token, senal: c.signal })
    .catch((e) => {
      throw new Error(c.signal.aborted ? `no answer within ${PLAZO_MS} ms to ${ruta}` : e.message);
    })
    .finally(() => clearTimeout(reloj));
}

// One burst: each user's poll POR_USUARIO times at once; each answer checked.
async function rafaga(srv, usuarios, estados, admitidos) {
  const rs = await Promise.all(
    usuarios.flatMap((u, i) => Array.from({ length: POR_USUARIO }, () => pedirConPlazo(srv, sondeo(u.uid), u.token).then((r) => ({ r, u, i })))),
  );
  for (const { r, u, i } of rs) {
    estados.set(r.status, (estados.get(r.status) ?? 0) + 1);
    assert.ok(admitidos.includes(r.status), `${r.status} ${r.texto}`);
    if (r.status === 200) {
      assert.equal(r.json.length, i + 1, `${u.uid}: ${r.texto}`);
      assert.ok(r.json.every((f) => f.de === u.uid && f.texto.startsWith(`de ${u.uid} `)), `${u.uid} got ${r.texto}`);
    }
  }
}

test("backends killed under load: every request answered", async (t) => {
  const srv = await iniciarServicio({ cpus: "0", hilos: 0 });
  t.after(() => srv.detener());
  const usuarios = [];
  for (let i = 0; i < USUARIOS; i++) {
    usuarios.push(await registrar(srv, unico(`caida${i}`) + "@prueba.mx"));
  }
  // Each user's own notices say whose they are, one more for each user, so
  // that an answer given to the wrong request shows.
  for (const [i, u] of usuarios.entries()) {
    await srv.sql(
      `insert into mensajes (de, para, tipo, texto) select '${u.uid}', '${u.uid}', 'mensaje', 'de ${u.uid} ' || k from generate_series(0, ${i}) k`,
    );
  }

  await t.test("bursts on a busy service each answer their own caller's rows", async () => {
    const estados = new Map();
    for (let ronda = 0; ronda < 4; ronda++) await rafaga(srv, usuarios, estados, [200]);
  });

  await t.test("backends killed with SIGKILL every 50-300 ms: each request its rows or 503, in time", async () => {
    // A backend that crashes or is killed by the kernel sends no last word;
    // the postmaster then ends every other backend and recovers.
    let fin = false;
    let muertos = 0;
    const verdugo = (async () => {
      while (!fin) {
        const lista = backendsDelServicio(srv);
        if (lista.length) {
          try {
            process.kill(lista[Math.floor(Math.random() * lista.length)], "SIGKILL");
            muertos++;
          } catch {}
        }
        await new Promise((r) => setTimeout(r, 50 + Math.random() * 250));
      }
    })();
    const estados = new Map();
    const hasta = Date.now() + 40000;
    try {
      while (Date.now() < hasta) await rafaga(srv, usuarios, estados, [200, 503]);
    } finally {
      fin = true;
      await verdugo;
    }
    t.diagnostic(`${muertos} backends killed; answers: ${JSON.stringify(Object.fromEntries(estados))}`);
    assert.ok(muertos > 0);
    // All well after it.
    const limite = Date.now() + 30000;
    while ((await pedir(srv, "GET", sondeo(usuarios[0].uid), { token: usuarios[0].token })).status !== 200) {
      assert.ok(Date.now() < limite, "the service did not reconnect");
      await new Promise((r) => setTimeout(r, 50));
    }
    await rafaga(srv, usuarios, new Map(), [200]);
  });
});
