// The memory a request may take: bodies of 1 MB of small JSON values, many
// at once on many loops, leave the service's resident memory within a bound
// once they are answered.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");

test("1 MB JSON bodies leave the service's memory bounded", async (t) => {
  const srv = await iniciarServicio({ hilos: 16 });
  t.after(() => srv.detener());
  const pid = Number(fs.readFileSync(path.join(srv.pg.host, "servicio.pid"), "utf8"));
  const rss = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]) * 1024;
  const ana = await registrar(srv, unico("ana") + "@prueba.mx", "clave-segura", "ana");

  // Small values up to the 1 MB limit, each refused once read, before any
  // statement: rows whose keys differ at the end, and one object of many
  // columns the table does not have.
  const filas = (fila, ultima) => {
    const partes = [];
    let largo = 2;
    while (largo + fila.length + ultima.length + 2 < 1024 * 1024) {
      partes.push(fila);
      largo += fila.length + 1;
    }
    partes.push(ultima);
    return "[" + partes.join(",") + "]";
  };
  const columnas = () => {
    const partes = [];
    let largo = 2;
    for (let i = 0; largo < 1024 * 1024 - 32; i++) {
      const p = `"c${i}":${i}`;
      partes.push(p);
      largo += p.length + 1;
    }
    return "{" + partes.join(",") + "}";
  };
  const cuerpos = [
    [filas('{"texto":1}', '{"tipo":1}'), 400],
    [columnas(), 400],
  ];
  for (const [c] of cuerpos) assert.ok(Buffer.byteLength(c) <= 1024 * 1024);

  // A few requests first, so that what every service holds anyway is there.
  for (const [c, estado] of cuerpos) {
    const r = await pedir(srv, "POST", "/rest/v1/mensajes", { cuerpo: c, token: ana.token });
    assert.equal(r.status, estado, r.texto.slice(0, 200));
  }
  const antes = rss();
  let maximo = antes;
  const vigia = setInterval(() => (maximo = Math.max(maximo, rss())), 20);
  const total = 240;
  let siguiente = 0;
  const estados = {};
  // 32 at once: fetch opens a connection for each, spread over the loops.
  const trabajador = async () => {
    while (siguiente < total) {
      const [c] = cuerpos[siguiente++ % cuerpos.length];
      const r = await pedir(srv, "POST", "/rest/v1/mensajes", { cuerpo: c, token: ana.token });
      estados[r.status] = (estados[r.status] || 0) + 1;
    }
  };
  await Promise.all(Array.from({ length: 32 }, trabajador));
  clearInterval(vigia);
  const despues = rss();
  const mb = (b) => (b / 1048576).toFixed(1);
  t.diagnostic(`RSS ${mb(antes)} MB before ${total} requests of 1 MB, ${mb(maximo)} MB at most, ${mb(despues)} MB after`);
  assert.deepEqual(estados, { 400: total });
  assert.ok(despues - antes < 128 * 1048576, `RSS grew by ${mb(despues - antes)} MB`);
});
