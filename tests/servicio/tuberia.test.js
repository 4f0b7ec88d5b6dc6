// While every connection to the database is busy, quick requests go behind
// one another on the same connection: each still gets its own answer, and
// one that fails there leaves the others' answers whole.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico, hastaQueLoVea } = require("./lib/cliente");

const USUARIOS = 12;
const POR_USUARIO = 12;
const RONDAS = 8;

const sondeo = (uid) => `/rest/v1/mensajes?para=eq.${uid}&entregado=eq.false&order=id.asc&limit=50&select=id,de,texto`;

test("polls on a busy service each answer their own caller's rows", async (t) => {
  // On one processor: one event loop and the fewest shared connections, so
  // that a burst of requests finds them all busy.
  const srv = await iniciarServicio({ cpus: "0", hilos: 0 });
  t.after(() => srv.detener());
  const usuarios = [];
  for (let i = 0; i < USUARIOS; i++) {
    usuarios.push(await registrar(srv, unico(`tuberia${i}`) + "@prueba.mx"));
  }
  // Each user's own notices say whose they are, one more for each user,
  // so that an answer given to the wrong request shows.
  for (const [i, u] of usuarios.entries()) {
    await srv.sql(
      `insert into mensajes (de, para, tipo, texto) select '${u.uid}', '${u.uid}', 'mensaje', 'de ${u.uid} ' || k from generate_series(0, ${i}) k`,
    );
  }
  // The same statement with a value its column refuses: it fails as it
  // runs, in the same pipeline as the others.
  const mala = `/rest/v1/mensajes?para=eq.no-es-un-uuid&entregado=eq.false&order=id.asc&limit=50&select=id,de,texto`;
  const malas = new Set();
  for (let ronda = 0; ronda < RONDAS; ronda++) {
    const pedidas = [];
    for (let k = 0; k < POR_USUARIO; k++) {
      for (const [i, u] of usuarios.entries()) {
        const ruta = (k + i) % 5 === 0 ? mala : sondeo(u.uid);
        pedidas.push(pedir(srv, "GET", ruta, { token: u.token }).then((r) => ({ r, u, i, ruta })));
      }
    }
    for (const { r, u, i, ruta } of await Promise.all(pedidas)) {
      if (ruta === mala) {
        malas.add(`${r.status} ${r.texto}`);
        continue;
      }
      assert.equal(r.status, 200, r.texto);
      assert.equal(r.json.length, i + 1, `${u.uid}: ${r.texto}`);
      for (const fila of r.json) {
        assert.ok(fila.de === u.uid && fila.texto.startsWith(`de ${u.uid} `), `${u.uid} got ${r.texto}`);
      }
    }
  }
  assert.equal(malas.size, 1, [...malas].join("\n"));
  assert.match([...malas][0], /^400 .*22P02/);

  await t.test("connections ended with requests in flight: every request answered, its own rows or 503", async () => {
    // The backends busy with the service's requests are ended, again and
    // again, while bursts keep every connection's pipeline full.
    let fin = false;
    let terminadas = 0;
    const verdugo = (async () => {
      while (!fin) {
        terminadas += Number(
          await srv.sql("select count(pg_terminate_backend(pid)) from pg_stat_activity where usename = 'authenticator' and pid <> pg_backend_pid()"),
        );
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
    const estados = new Map();
    try {
      for (let ronda = 0; ronda < RONDAS * 2; ronda++) {
        let reloj;
        const rs = await Promise.race([
          Promise.all(
            usuarios.flatMap((u, i) => Array.from({ length: POR_USUARIO }, () => pedir(srv, "GET", sondeo(u.uid), { token: u.token }).then((r) => ({ r, u, i })))),
          ),
          new Promise((_, rechazar) => (reloj = setTimeout(() => rechazar(new Error("a request was never answered")), 60000))),
        ]);
        clearTimeout(reloj);
        for (const { r, u, i } of rs) {
          estados.set(r.status, (estados.get(r.status) ?? 0) + 1);
          assert.ok(r.status === 200 || r.status === 503, `${r.status} ${r.texto}`);
          if (r.status === 200) {
            assert.equal(r.json.length, i + 1, `${u.uid}: ${r.texto}`);
            assert.ok(r.json.every((f) => f.de === u.uid), `${u.uid} got ${r.texto}`);
          }
        }
      }
    } finally {
      fin = true;
      await verdugo;
    }
    console.log(`# ${terminadas} connections ended; answers: ${JSON.stringify(Object.fromEntries(estados))}`);
    // All well after it.
    const limite = Date.now() + 30000;
    while ((await pedir(srv, "GET", sondeo(usuarios[0].uid), { token: usuarios[0].token })).status !== 200) {
      assert.ok(Date.now() < limite, "the service did not reconnect");
      await new Promise((r) => setTimeout(r, 50));
    }
  });

  await t.test("a statement refused behind one still being prepared: the same refusal for all", async () => {
    const u = usuarios[0];
    const ruta = "/rest/v1/perfiles?select=id,prueba_tuberia";
    await srv.sql("alter table perfiles add column prueba_tuberia text");
    await hastaQueLoVea(srv, ruta, u.token);
    // One at a time: known to be quick, and prepared on a connection or two
    // only; the others prepare it, and are refused, once it is dropped.
    for (let i = 0; i < 12; i++) {
      assert.equal((await pedir(srv, "GET", ruta, { token: u.token })).status, 200);
    }
    await srv.sql("alter table perfiles drop column prueba_tuberia");
    for (let ronda = 0; ronda < RONDAS; ronda++) {
      const rs = await Promise.all(
        usuarios.flatMap((v) => Array.from({ length: POR_USUARIO }, () => pedir(srv, "GET", ruta, { token: v.token }))),
      );
      const distintas = [...new Set(rs.map((r) => `${r.status} ${r.texto}`))];
      assert.equal(distintas.length, 1, distintas.join("\n"));
      assert.match(distintas[0], /^400 .*prueba_tuberia/);
    }
  });
});
