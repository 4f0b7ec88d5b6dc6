// Connections as a resource: a client that opens connections without end
// holds its address's share only, the total stays below the descriptor
// limit, and a connection that sends nothing is closed after the request
// timeout; the number of event loops follows the processors the service
// may run on. The service runs with a small descriptor limit, so that the
// caps are reached with a few thousand connections.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const net = require("node:net");
const { iniciarServicio } = require("../lib/servicio");

// Opens `n` connections from `origen` that send nothing; answers them once
// each is connected or has failed. Each records whether it was closed and
// what it received.
async function abrirMuchas(srv, n, origen) {
  const port = Number(new URL(srv.url).port);
  const abiertas = [];
  const listas = [];
  for (let i = 0; i < n; i++) {
    const s = net.connect({ port, host: "127.0.0.1", localAddress: origen });
    s.recibido = 0;
    s.cerrada = false;
    s.on("data", (d) => (s.recibido += d.length));
    s.on("error", () => {});
    s.on("close", () => (s.cerrada = true));
    listas.push(new Promise((resolve) => (s.once("connect", resolve), s.once("close", resolve))));
    abiertas.push(s);
  }
  await Promise.all(listas);
  return abiertas;
}

// One request from `origen` on a connection of its own: the status and the
// time from connecting to the answer (or null when none came within `ms`).
function pedirDesde(srv, origen, ms = 15000) {
  return new Promise((resolve) => {
    const inicio = Date.now();
    const s = net.connect({ port: Number(new URL(srv.url).port), host: "127.0.0.1", localAddress: origen });
    let recibido = "";
    const reloj = setTimeout(() => (s.destroy(), resolve({ estado: null, ms: Date.now() - inicio })), ms);
    s.on("error", () => {});
    s.on("data", (d) => {
      recibido += d;
      const m = /^HTTP\/1\.1 (\d{3}) /.exec(recibido);
      if (m) {
        clearTimeout(reloj);
        s.destroy();
        resolve({ estado: Number(m[1]), ms: Date.now() - inicio });
      }
    });
    s.on("close", () => (clearTimeout(reloj), resolve({ estado: null, ms: Date.now() - inicio })));
    s.on("connect", () => s.write("GET /version-windows.json HTTP/1.1\r\nHost: x\r\n\r\n"));
  });
}

async function hasta(condicion, ms, que) {
  const fin = Date.now() + ms;
  while (!condicion()) {
    if (Date.now() > fin) assert.fail(`not within ${ms} ms: ${que}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

test("connections: caps per address and in all, exactly at their limits; idle ones closed; loops per usable processor", async (t) => {
  const srv = await iniciarServicio({ descriptores: 1024, cpus: "0", hilos: 0 });
  t.after(() => srv.detener());
  const cupos = /(\d+) event loops; at most (\d+) connections, (\d+) per client address/.exec(srv.registro());
  assert.ok(cupos, "the service logs its loops and caps:\n" + srv.registro());
  const [, bucles, total, porDireccion] = cupos.map(Number);

  await t.test("pinned to one processor, the service runs the loops of one processor", () => {
    assert.equal(bucles, 1);
  });

  await t.test("caps below the descriptor limit, a share for each address", () => {
    assert.ok(total < 1024 && total >= 512, `total ${total}`);
    assert.ok(porDireccion < total, `per address ${porDireccion} of ${total}`);
  });

  let retenidas = [];
  await t.test("one client with connections past the limit: another is answered at once", async () => {
    const n = 2000;
    const inicio = Date.now();
    const todas = await abrirMuchas(srv, n, "127.0.0.1");
    const r = await pedirDesde(srv, "127.0.0.2");
    t.diagnostic(`with ${n} idle connections from one client, another client was answered in ${r.ms} ms`);
    assert.equal(r.estado, 200);
    assert.ok(r.ms < 2000, `answered after ${r.ms} ms`);
    // The connections past the address's share are closed without an
    // answer; the service keeps no more than its share.
    await hasta(() => todas.filter((s) => !s.cerrada).length <= porDireccion, 5000, "the excess closed");
    retenidas = todas.filter((s) => !s.cerrada);
    assert.ok(Date.now() - inicio < 9000, "before the idle timeout");
    assert.equal(retenidas.length, porDireccion);
    assert.ok(todas.every((s) => s.recibido === 0));
  });

  await t.test("connections that send nothing are closed after the request timeout, without a word", async () => {
    assert.ok(retenidas.length > 0);
    await hasta(() => retenidas.every((s) => s.cerrada), 20000, "the idle connections closed");
    assert.ok(retenidas.every((s) => s.recibido === 0));
  });

  await t.test("many addresses together hold no more than the total", async () => {
    const grupos = await Promise.all([1, 2, 3, 4, 5].map((k) => abrirMuchas(srv, porDireccion, `127.0.1.${k}`)));
    const todas = grupos.flat();
    assert.ok(todas.length > total);
    await hasta(() => todas.filter((s) => !s.cerrada).length <= total, 5000, "the total held");
    // The last one the total allows is taken.
    assert.equal(todas.filter((s) => !s.cerrada).length, total);
    for (const s of todas) s.destroy();
    await hasta(() => todas.every((s) => s.cerrada), 5000, "closed by the client");
    // Once they have gone, a client is answered again.
    let r;
    const fin = Date.now() + 5000;
    do {
      r = await pedirDesde(srv, "127.0.0.3", 2000);
    } while (r.estado !== 200 && Date.now() < fin);
    assert.equal(r.estado, 200);
  });
});

test("a listen setting the service cannot use is refused at start, with what is wrong", () => {
  const { spawnSync } = require("node:child_process");
  const { binario, CLAVE } = require("../lib/servicio");
  const base = { PATH: process.env.PATH, TEMBREL_SECRETO_JWT: "s".repeat(40), TEMBREL_CLAVE_PUBLICABLE: CLAVE };
  for (const escucha of ["127.0.0.1:65536", "127.0.0.1:99999999999", "127.0.0.1:80x", "127.0.0.1:", "127.0.0.1:-1", "127.0.0.1: 80", "sinpuerto"]) {
    const r = spawnSync(binario(), [], { env: { ...base, TEMBREL_ESCUCHA: escucha }, encoding: "utf8", timeout: 10000 });
    assert.equal(r.status, 1, escucha);
    assert.match(r.stderr, /^tembrel-servicio: error: the setting escucha must be HOST:PORT/, escucha);
  }
  const r = spawnSync(binario(), [], { env: { ...base, TEMBREL_REGISTRO: "ruidoso" }, encoding: "utf8", timeout: 10000 });
  assert.equal(r.status, 1);
  assert.match(r.stderr, /registro/);
});
