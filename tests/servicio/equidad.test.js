// No caller's heavy work holds the others: beside one user's statements
// that the database holds for seconds, beside requests whose statement runs
// for seconds, or beside a flood of failed sign-ins (each a slow password
// hash), 200 pollers still get their answers at once. The figures are
// printed.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { Worker } = require("node:worker_threads");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");
const { retenerTabla } = require("./lib/cerrojo");

const POLLERS = 200;
const VENTANA_MS = 5000;
// The bound beside held statements and sign-ins: 1 s, or four times the
// pollers' own p99 when alone on a machine so loaded that polls alone take
// that long. A caller whose work takes more than its share of the
// connections or the workers holds polls for the whole window (5 s), and
// one whose hashing holds a loop for a second and more.
const COTA_P99_MS = 1000;
let cota = COTA_P99_MS;
// Beside statements that each take a processor for seconds the database
// itself is slower for everyone; their bound is looser.
const COTA_PESADAS_MS = 6000;
let cotaPesadas = COTA_PESADAS_MS;
// Beside requests that the bounds refuse at once, the pollers keep their
// pace: 500 ms, or twice their p99 alone on a machine where that is more.
const COTA_ESTRICTA_MS = 500;
let p99Calma = 0;

// An access token for `uid`, as the service signs them.
function token(secreto, uid) {
  const b64 = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
  const ahora = Math.floor(Date.now() / 1000);
  const cuerpo = `${b64({ alg: "HS256", typ: "JWT" })}.${b64({ aud: "authenticated", exp: ahora + 3600, iat: ahora, sub: uid, role: "authenticated" })}`;
  return cuerpo + "." + crypto.createHmac("sha256", secreto).update(cuerpo).digest("base64url");
}

// Until no statement of the service runs any more (the slow ones of a step
// go on after their callers gave up).
async function esperarCalma(srv) {
  const limite = Date.now() + 60000;
  while (Number(await srv.sql("select count(*) from pg_stat_activity where usename = 'authenticator' and state = 'active'")) > 0) {
    assert.ok(Date.now() < limite, "the service's statements never ended");
    await new Promise((r) => setTimeout(r, 100));
  }
}

function percentil(v, p) {
  const o = [...v].sort((a, b) => a - b);
  return o.length ? o[Math.min(o.length - 1, Math.floor((p / 100) * (o.length - 1)))] : 0;
}

// Polls as the floating page does, from POLLERS callers at once, during the
// window; answers every poll's time from its sending to its whole answer.
async function sondear(srv, usuarios) {
  const tiempos = [];
  const fallos = [];
  const fin = Date.now() + VENTANA_MS;
  await Promise.all(
    Array.from({ length: POLLERS }, async (_, i) => {
      const u = usuarios[i % usuarios.length];
      // Spread over the first second, as pages that started apart.
      await new Promise((r) => setTimeout(r, (i * 1000) / POLLERS));
      while (Date.now() < fin) {
        const t0 = Date.now();
        const r = await pedir(srv, "GET", `/rest/v1/mensajes?para=eq.${u.uid}&entregado=eq.false&order=id.asc&limit=50&select=id,de,texto`, { token: u.token });
        tiempos.push(Date.now() - t0);
        if (r.status !== 200) fallos.push(r.status + " " + r.texto.slice(0, 200));
        await new Promise((r) => setTimeout(r, 1000));
      }
    }),
  );
  return { tiempos, fallos };
}

// Runs `una` over and over from `n` callers until `parar` says so; answers
// the statuses they got.
function repetir(n, una) {
  let seguir = true;
  const estados = new Map();
  const hilos = Array.from({ length: n }, async () => {
    while (seguir) {
      const s = await una().catch(() => "error");
      estados.set(s, (estados.get(s) || 0) + 1);
    }
  });
  return {
    estados,
    parar: async () => {
      seguir = false;
      await Promise.all(hilos);
    },
  };
}

// Sends `ruta` over and over from 8 callers of one user (the one `token`
// names) while POLLERS poll; answers the polls' times and failures, and the
// statuses the 8 got. With `esperarBd`, the polls start once the database
// runs one of the 8; each of the 8 sends again `pausa` ms after its answer.
async function sondearJuntoA(srv, usuarios, ruta, token, { esperarBd = true, pausa = 0 } = {}) {
  // On a thread of their own, so that reading their big answers does not
  // slow the pollers' own measurement.
  const lentas = new Worker(
    `const { parentPort, workerData: d } = require("node:worker_threads");
     let seguir = true;
     const estados = {};
     parentPort.on("message", () => (seguir = false));
     Promise.all(Array.from({ length: 8 }, async () => {
       while (seguir) {
         const c = new AbortController();
         const reloj = setTimeout(() => c.abort(), d.ms);
         let s;
         try {
           const r = await fetch(d.url, { headers: d.cabeceras, signal: c.signal });
           await r.arrayBuffer();
           s = r.status;
         } catch { s = "abandoned"; }
         clearTimeout(reloj);
         estados[s] = (estados[s] || 0) + 1;
         await new Promise((r) => setTimeout(r, d.pausa));
       }
     })).then(() => parentPort.postMessage(estados));`,
    { eval: true, workerData: { url: srv.url + ruta, cabeceras: { apikey: srv.clave, Authorization: "Bearer " + token }, ms: VENTANA_MS + 10000, pausa } },
  );
  const estadosLentas = new Promise((r) => lentas.once("message", r));
  try {
    const limite = Date.now() + 60000;
    while (esperarBd && Number(await srv.sql("select count(*) from pg_stat_activity where usename = 'authenticator' and state = 'active'")) === 0) {
      assert.ok(Date.now() < limite, "the slow requests never reached the database");
      await new Promise((r) => setTimeout(r, 20));
    }
    const { tiempos, fallos } = await sondear(srv, usuarios);
    lentas.postMessage("parar");
    return { tiempos, fallos, estados: await estadosLentas };
  } finally {
    await lentas.terminate();
    await esperarCalma(srv);
  }
}

test("one caller's slow work holds nobody else", async (t) => {
  // Few event loops, so that a loop held by one request shows at once.
  const srv = await iniciarServicio({ hilos: 2 });
  t.after(() => srv.detener());
  const clave = "clave-segura";
  const [ana, beto, caro] = await Promise.all(["ana", "beto", "caro"].map((n) => registrar(srv, unico(n) + "@prueba.mx", clave, n)));
  const codigo = ("EQ" + unico("")).toUpperCase().slice(0, 14);
  await pedir(srv, "POST", "/rest/v1/rpc/crear_sedeta", { cuerpo: { p_codigo: codigo, p_nombre: "X" }, token: ana.token });
  for (const u of [beto, caro]) {
    await pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: { p_codigo: codigo, p_area: "" }, token: u.token });
  }
  const [{ id: sedeta }] = await srv.sqlJson(`select id from sedetas where codigo = '${codigo}'`);
  for (const u of [beto, caro]) {
    await pedir(srv, "POST", "/rest/v1/rpc/aprobar_miembro", { cuerpo: { p_sedeta: sedeta, p_usuario: u.uid }, token: ana.token });
  }
  // One colleague sent 100 notices.
  await srv.sql(
    `insert into mensajes (de, para, tipo, texto, sedeta_id) select '${ana.uid}', '${beto.uid}', 'mensaje', 'aviso ' || g, ${sedeta} from generate_series(1, 100) g`,
  );
  // The pollers: one user each, in the sedeta.
  const ids = (
    await srv.sql(
      `insert into auth.users (email, email_confirmed_at) select 'sondeo' || g || '-${codigo.toLowerCase()}@prueba.mx', now() from generate_series(1, ${POLLERS}) g returning id`,
    )
  )
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => /^[0-9a-f-]{36}$/.test(l));
  await srv.sql(`insert into miembros (sedeta_id, usuario_id, rol, estado) select ${sedeta}, u.id, 'miembro', 'aprobado' from auth.users u where u.email like 'sondeo%'`);
  assert.equal(ids.length, POLLERS);
  const pollers = ids.map((uid) => ({ uid, token: token(srv.secreto, uid) }));

  await esperarCalma(srv);
  const calma = await sondear(srv, pollers);
  console.log(`# ${POLLERS} pollers alone: ${calma.tiempos.length} polls, p50 ${percentil(calma.tiempos, 50)} ms, p99 ${percentil(calma.tiempos, 99)} ms`);
  assert.deepEqual(calma.fallos, []);
  p99Calma = percentil(calma.tiempos, 99);
  cota = Math.max(COTA_P99_MS, 4 * percentil(calma.tiempos, 99));
  cotaPesadas = Math.max(COTA_PESADAS_MS, 3 * percentil(calma.tiempos, 99));

  await t.test("beside one user's 64 statements the database holds", async () => {
    // Each waits for a table that a session holds for the whole window: a
    // caller past its share of the connections would hold them all.
    const cerrojo = await retenerTabla(srv, "sedetas");
    const retenidas = [];
    let medidas;
    try {
      for (let k = 0; k < 64; k++) retenidas.push(pedir(srv, "GET", "/rest/v1/sedetas?select=id", { token: beto.token }));
      const limite = Date.now() + 30000;
      while (Number(await srv.sql("select count(*) from pg_stat_activity where usename = 'authenticator' and wait_event_type = 'Lock'")) === 0) {
        assert.ok(Date.now() < limite, "the held statements never reached the database");
        await new Promise((r) => setTimeout(r, 20));
      }
      medidas = await sondear(srv, pollers);
    } finally {
      await cerrojo.soltar();
    }
    const estados = new Map();
    for (const r of await Promise.all(retenidas)) estados.set(r.status, (estados.get(r.status) || 0) + 1);
    await esperarCalma(srv);
    const { tiempos, fallos } = medidas;
    const p99 = percentil(tiempos, 99);
    console.log(`# beside 64 held statements: ${tiempos.length} polls, p50 ${percentil(tiempos, 50)} ms, p99 ${p99} ms, max ${percentil(tiempos, 100)} ms; held ones: ${JSON.stringify([...estados])}`);
    assert.deepEqual(fallos, []);
    assert.ok(p99 < cota, `poll p99 ${p99} ms beside held statements (bound ${cota} ms)`);
  });

  await t.test("beside 8 of the project's five-level embeds", async () => {
    // Each built 27 MB in about 6 s of the database's time, and its answer
    // held the pollers of its loop; embeds that deep are refused at once
    // now. Each of the 8 sends again a tenth of a second after its answer.
    const pesada =
      "/rest/v1/perfiles?select=id,mensajes!mensajes_de_fkey(id,perfiles!mensajes_de_fkey(id,mensajes!mensajes_de_fkey(id,perfiles!mensajes_de_fkey(id,mensajes!mensajes_de_fkey(id)))))";
    const { tiempos, fallos, estados } = await sondearJuntoA(srv, pollers, pesada, beto.token, { esperarBd: false, pausa: 100 });
    const p99 = percentil(tiempos, 99);
    const cotaEstricta = Math.max(COTA_ESTRICTA_MS, 2 * p99Calma);
    console.log(`# beside 8 five-level embeds: ${tiempos.length} polls, p50 ${percentil(tiempos, 50)} ms, p99 ${p99} ms, max ${percentil(tiempos, 100)} ms; embeds: ${JSON.stringify(estados)}`);
    assert.deepEqual(fallos, []);
    assert.ok(p99 < cotaEstricta, `poll p99 ${p99} ms beside five-level embeds (bound ${cotaEstricta} ms)`);
    assert.deepEqual(Object.keys(estados), ["400"]);
  });

  await t.test("beside 8 requests whose statement runs for seconds", async () => {
    // The heaviest the bounds let through: embeds three deep, again and
    // again under aliases, 360,000 rows to build, until the statement
    // time-out. Two run at once (the caller's share), each holding a
    // processor of the database for its 8 s.
    const m = Array.from({ length: 6 }, (_, i) => `m${i}:mensajes!mensajes_de_fkey(id,texto,perfiles!mensajes_de_fkey(nombre))`).join(",");
    const p = Array.from({ length: 6 }, (_, i) => `p${i}:perfiles!mensajes_de_fkey(${m})`).join(",");
    const { tiempos, fallos, estados } = await sondearJuntoA(srv, pollers, `/rest/v1/mensajes?select=id,${p}`, beto.token);
    const p99 = percentil(tiempos, 99);
    console.log(`# beside 8 slow requests: ${tiempos.length} polls, p50 ${percentil(tiempos, 50)} ms, p99 ${p99} ms, max ${percentil(tiempos, 100)} ms; slow ones: ${JSON.stringify(estados)}`);
    assert.deepEqual(fallos, []);
    assert.ok(p99 < cotaPesadas, `poll p99 ${p99} ms beside slow requests (bound ${cotaPesadas} ms)`);
  });

  await t.test("beside 8 callers of failed sign-ins", async () => {
    await esperarCalma(srv);
    const fallidas = repetir(8, async () => {
      const r = await pedir(srv, "POST", "/auth/v1/token?grant_type=password", { cuerpo: { email: ana.correo, password: "no-es-la-clave" } });
      return r.status;
    });
    const { tiempos, fallos } = await sondear(srv, pollers);
    await fallidas.parar();
    const p99 = percentil(tiempos, 99);
    console.log(`# beside 8 callers of failed sign-ins: ${tiempos.length} polls, p50 ${percentil(tiempos, 50)} ms, p99 ${p99} ms, max ${percentil(tiempos, 100)} ms; sign-ins: ${JSON.stringify([...fallidas.estados])}`);
    assert.deepEqual(fallos, []);
    assert.ok(p99 < cota, `poll p99 ${p99} ms beside failed sign-ins (bound ${cota} ms)`);
    // Each failed sign-in got the refusal, or the answer to a caller holding too many at once.
    for (const [s] of fallidas.estados) assert.ok(s === 400 || s === 429, `sign-in answered ${s}`);
  });
});
