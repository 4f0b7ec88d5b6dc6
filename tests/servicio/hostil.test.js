// Hostile input: SQL in filter values, select lists, order, on_conflict and
// names of tables and procedures; unknown columns and operators; broken JSON;
// bodies past the limit; malformed and stalled HTTP. Each gets a 4xx, and
// the database is left as it was.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, crudo, unico } = require("./lib/cliente");

test("hostile requests", async (t) => {
  const srv = await iniciarServicio({ maxCuerpo: 64 * 1024, espera: 1 });
  t.after(() => srv.detener());
  const [ana, beto] = await Promise.all(["ana", "beto"].map((n) => registrar(srv, unico(n) + "@prueba.mx", "clave-segura", n)));
  const codigo = ("HX" + unico("")).toUpperCase().slice(0, 14);
  await pedir(srv, "POST", "/rest/v1/rpc/crear_sedeta", { cuerpo: { p_codigo: codigo, p_nombre: "X" }, token: ana.token });
  await pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: { p_codigo: codigo, p_area: "" }, token: beto.token });
  const [{ id: sedeta }] = await srv.sqlJson(`select id from sedetas where codigo = '${codigo}'`);
  await pedir(srv, "POST", "/rest/v1/rpc/aprobar_miembro", { cuerpo: { p_sedeta: sedeta, p_usuario: beto.uid }, token: ana.token });
  await pedir(srv, "POST", "/rest/v1/mensajes", {
    cuerpo: { de: ana.uid, para: beto.uid, tipo: "mensaje", texto: "original" },
    token: ana.token,
    prefer: "return=minimal",
  });

  const estado = () =>
    srv.sqlJson(
      "select (select count(*) from mensajes)::int as mensajes, (select count(*) from perfiles)::int as perfiles, " +
        "(select count(*) from auth.users)::int as usuarios, (select string_agg(texto, ',') from mensajes) as textos, " +
        "(select count(*) from pg_tables where schemaname = 'public')::int as tablas",
    );
  const antes = await estado();
  const drop = encodeURIComponent("';drop table mensajes;--");

  const casos = [
    // [what, method, path, body, status, code (or null)]
    ["SQL in an eq value", "GET", `/rest/v1/mensajes?para=eq.${drop}&select=id`, undefined, 400, "22P02"],
    ["SQL in an in list", "GET", `/rest/v1/mensajes?id=in.(1,${drop})&select=id`, undefined, 400, "22P02"],
    ["an unbalanced in list", "GET", `/rest/v1/mensajes?id=in.(1,2&select=id`, undefined, 400, "PGRST100"],
    ["SQL in the select list", "GET", `/rest/v1/mensajes?select=id,texto);drop%20table%20mensajes;--`, undefined, 400, "PGRST100"],
    ["a subquery in the select list", "GET", `/rest/v1/mensajes?select=id,(select%201)`, undefined, 400, "PGRST100"],
    ["a quoted name in the select list", "GET", `/rest/v1/mensajes?select=%22id%22`, undefined, 400, "PGRST100"],
    ["a cast in the select list", "GET", `/rest/v1/mensajes?select=id::text`, undefined, 400, "PGRST100"],
    ["a quote in an alias", "GET", `/rest/v1/mensajes?select=a%22b:id`, undefined, 400, "PGRST100"],
    ["an unknown column in the select list", "GET", `/rest/v1/mensajes?select=id,clave`, undefined, 400, "42703"],
    ["an embed of an unrelated table", "GET", `/rest/v1/sedetas?select=id,mensajes!nope(id)`, undefined, 400, "PGRST200"],
    ["an embed of a table outside the schema", "GET", `/rest/v1/perfiles?select=id,users(email)`, undefined, 400, "PGRST200"],
    ["an ambiguous embed", "GET", `/rest/v1/mensajes?select=id,perfiles(nombre)`, undefined, 300, "PGRST201"],
    ["SQL in order", "GET", `/rest/v1/mensajes?select=id&order=id;drop%20table%20mensajes`, undefined, 400, "PGRST100"],
    ["a subquery in order", "GET", `/rest/v1/mensajes?select=id&order=id.asc,(select%201)`, undefined, 400, "PGRST100"],
    ["an unknown order column", "GET", `/rest/v1/mensajes?select=id&order=nada.desc`, undefined, 400, "42703"],
    ["an unknown direction", "GET", `/rest/v1/mensajes?select=id&order=id.sideways`, undefined, 400, "PGRST100"],
    ["a limit that is not a number", "GET", `/rest/v1/mensajes?select=id&limit=1;select`, undefined, 400, "PGRST100"],
    ["an unknown filter column", "GET", `/rest/v1/mensajes?nada=eq.1`, undefined, 400, "42703"],
    ["an unknown operator", "GET", `/rest/v1/mensajes?id=xx.1`, undefined, 400, "PGRST100"],
    ["a filter without operator", "GET", `/rest/v1/mensajes?id=1`, undefined, 400, "PGRST100"],
    ["a filter on an embed", "GET", `/rest/v1/mensajes?select=id&sedetas.codigo=eq.X`, undefined, 400, "PGRST100"],
    ["logical operators", "GET", `/rest/v1/mensajes?or=(id.eq.1,id.eq.2)`, undefined, 400, "PGRST100"],
    ["a filter name with SQL", "GET", `/rest/v1/mensajes?id%3D1%20or%201=eq.1`, undefined, 400, "PGRST100"],
    ["a table outside the schema", "GET", `/rest/v1/pg_authid?select=*`, undefined, 404, "PGRST205"],
    ["a qualified table name", "GET", `/rest/v1/auth.users?select=*`, undefined, 404, "PGRST205"],
    ["SQL in the table name", "GET", `/rest/v1/mensajes;drop%20table%20mensajes`, undefined, 404, "PGRST205"],
    ["a path beyond the table", "GET", `/rest/v1/mensajes/1`, undefined, 404, null],
    ["SQL in on_conflict", "POST", `/rest/v1/perfiles?on_conflict=id);drop%20table%20perfiles;--`, {}, 400, "PGRST100"],
    ["an on_conflict column without a unique key", "POST", `/rest/v1/perfiles?on_conflict=nombre`, { id: "$uid", nombre: "x" }, 400, "42P10"],
    ["an unknown on_conflict column", "POST", `/rest/v1/perfiles?on_conflict=nada`, { id: "$uid" }, 400, "42703"],
    ["an unknown body column", "POST", `/rest/v1/mensajes`, { de: "$uid", clave: "x" }, 400, "PGRST204"],
    ["a body column with SQL", "POST", `/rest/v1/mensajes`, { 'texto") values (1); --': "x" }, 400, "PGRST204"],
    ["rows with different keys", "POST", `/rest/v1/mensajes`, [{ texto: "a" }, { tipo: "b" }], 400, "PGRST102"],
    ["a value of the wrong type", "POST", `/rest/v1/mensajes`, { de: "$uid", para: "$uid", texto: { a: 1 }, sedeta_id: "uno" }, 400, "22P02"],
    ["broken JSON on insert", "POST", `/rest/v1/mensajes`, '{"de": "x",', 400, "PGRST102"],
    ["an empty insert body", "POST", `/rest/v1/mensajes`, "", 400, "PGRST102"],
    ["a scalar as body", "POST", `/rest/v1/mensajes`, "42", 400, "PGRST102"],
    ["broken JSON on update", "PATCH", `/rest/v1/mensajes?id=eq.1`, "{entregado: true}", 400, "PGRST102"],
    ["an array on update", "PATCH", `/rest/v1/mensajes?id=eq.1`, [{ entregado: true }], 400, "PGRST102"],
    ["a limit on update", "PATCH", `/rest/v1/mensajes?limit=1`, { entregado: true }, 400, "PGRST100"],
    ["broken JSON on a procedure", "POST", `/rest/v1/rpc/unirse_sedeta`, "nope", 400, "PGRST102"],
    ["SQL in a procedure name", "POST", `/rest/v1/rpc/eliminar_mi_cuenta();drop%20table%20mensajes;--`, {}, 404, "PGRST202"],
    ["a procedure outside the schema", "POST", `/rest/v1/rpc/pg_sleep`, { seconds: 5 }, 404, "PGRST202"],
    ["a private helper", "POST", `/rest/v1/rpc/borrar_mensajes_viejos`, {}, 404, "PGRST202"],
    ["unknown procedure arguments", "POST", `/rest/v1/rpc/unirse_sedeta`, { p_codigo: "X", "p_area := 1); --": "" }, 404, "PGRST202"],
    ["missing procedure arguments", "POST", `/rest/v1/rpc/crear_sedeta`, { p_codigo: "X" }, 404, "PGRST202"],
    ["SQL in a procedure argument", "POST", `/rest/v1/rpc/unirse_sedeta`, { p_codigo: "x'); delete from mensajes; --", p_area: "" }, 400, "P0001"],
    ["an unsupported method", "DELETE", `/rest/v1/mensajes?id=eq.1`, undefined, 405, "PGRST117"],
  ];
  for (const [nombre, metodo, ruta, cuerpo, status, codigoEsperado] of casos) {
    await t.test(nombre, async () => {
      const c = typeof cuerpo === "string" || cuerpo === undefined ? cuerpo : JSON.parse(JSON.stringify(cuerpo).replaceAll("$uid", ana.uid));
      const prefer = ruta.includes("on_conflict") ? "resolution=merge-duplicates,return=minimal" : undefined;
      const r = await pedir(srv, metodo, ruta, { cuerpo: c, token: ana.token, prefer });
      assert.equal(r.status, status, r.texto);
      if (codigoEsperado) {
        assert.deepEqual(Object.keys(r.json), ["code", "details", "hint", "message"]);
        assert.equal(r.json.code, codigoEsperado, r.texto);
      }
    });
  }

  await t.test("a value with quotes and SQL is only ever a value", async () => {
    const texto = "x' or '1'='1";
    const r = await pedir(srv, "GET", `/rest/v1/mensajes?texto=eq.${encodeURIComponent(texto)}&select=id`, { token: beto.token });
    assert.equal(r.status, 200);
    assert.deepEqual(r.json, []);
    const raro = `o'"); drop table mensajes; -- "\\ ñ`;
    const envio = await pedir(srv, "POST", "/rest/v1/mensajes", {
      cuerpo: { de: ana.uid, para: beto.uid, tipo: "mensaje", texto: raro },
      token: ana.token,
      prefer: "return=minimal",
    });
    assert.equal(envio.status, 201);
    const leido = await pedir(srv, "GET", `/rest/v1/mensajes?texto=eq.${encodeURIComponent(raro)}&select=texto`, { token: beto.token });
    assert.deepEqual(leido.json, [{ texto: raro }]);
    const lista = await pedir(srv, "GET", `/rest/v1/mensajes?texto=in.(${encodeURIComponent(`"${raro.replaceAll("\\", "\\\\").replaceAll('"', '\\"')}",otro`)})&select=texto`, {
      token: beto.token,
    });
    assert.deepEqual(lista.json, [{ texto: raro }]);
    await srv.sql(`delete from mensajes where texto = '${raro.replaceAll("'", "''")}'`);
  });

  await t.test("a body past the limit: 413, nothing stored", async () => {
    const grande = { de: ana.uid, para: beto.uid, tipo: "mensaje", texto: "x".repeat(200 * 1024) };
    const r = await pedir(srv, "POST", "/rest/v1/mensajes", { cuerpo: grande, token: ana.token, prefer: "return=minimal" });
    assert.equal(r.status, 413);
    // Announced too large: refused before the body is read.
    const anunciado = await crudo(
      srv,
      `POST /rest/v1/mensajes HTTP/1.1\r\nHost: x\r\napikey: ${srv.clave}\r\nContent-Type: application/json\r\nContent-Length: 99999999\r\n\r\n{`,
      { terminar: false },
    );
    assert.match(anunciado.recibido, /^HTTP\/1\.1 413 /);
    // Chunked bodies are counted as they arrive.
    const trozo = "y".repeat(40 * 1024);
    const porTrozos = await crudo(
      srv,
      `POST /rest/v1/mensajes HTTP/1.1\r\nHost: x\r\napikey: ${srv.clave}\r\nTransfer-Encoding: chunked\r\n\r\n` +
        `${trozo.length.toString(16)}\r\n${trozo}\r\n${trozo.length.toString(16)}\r\n${trozo}\r\n0\r\n\r\n`,
    );
    assert.match(porTrozos.recibido, /^HTTP\/1\.1 413 /);
  });

  await t.test("deeply nested JSON is refused, not followed down", async () => {
    const hondo = (n) => "[".repeat(n) + "]".repeat(n);
    const r = await pedir(srv, "POST", "/rest/v1/mensajes", { cuerpo: `{"texto":${hondo(30000)}}`, token: ana.token });
    assert.equal(r.status, 400);
    assert.equal(r.json.code, "PGRST102");
    const s = await pedir(srv, "POST", "/auth/v1/signup", {
      cuerpo: `{"email":"${unico("h")}@prueba.mx","password":"clave-segura","data":{"x":${hondo(30000)}}}`,
    });
    assert.equal(s.status, 400);
    assert.equal(s.json.error_code, "bad_json");
    const rpc = await pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: `{"p_codigo":${hondo(30000)},"p_area":""}`, token: ana.token });
    assert.equal(rpc.status, 400);
  });

  await t.test("malformed HTTP: 400, 431 or 505, and the connection closes", async () => {
    const casosCrudos = [
      ["GARBAGE\r\n\r\n", 400],
      ["GET /rest/v1/mensajes HTTP/9.9\r\n\r\n", 505],
      ["GET /rest/v1/mensajes HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400],
      ["GET /rest/v1/mensajes HTTP/1.1\r\nBad Header\r\n\r\n", 400],
      [`GET /rest/v1/mensajes HTTP/1.1\r\nX-Relleno: ${"a".repeat(20000)}\r\n\r\n`, 431],
      ["POST /rest/v1/mensajes HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400],
    ];
    for (const [bytes, status] of casosCrudos) {
      const r = await crudo(srv, bytes, { terminar: false });
      assert.match(r.recibido, new RegExp(`^HTTP/1\\.1 ${status} `), JSON.stringify(bytes.slice(0, 60)));
      assert.equal(r.cerrado, true);
    }
  });

  await t.test("a client that stalls mid-request is dropped after the timeout", async () => {
    const r = await crudo(srv, `GET /rest/v1/mensajes HTTP/1.1\r\nHost: x\r\napikey: ${srv.clave}\r\n`, { terminar: false, ms: 6000 });
    assert.equal(r.cerrado, true);
    assert.ok(r.ms < 4000, `closed after ${r.ms} ms`);
    assert.match(r.recibido, /^HTTP\/1\.1 408 /);
    const cuerpoLento = await crudo(
      srv,
      `POST /rest/v1/mensajes HTTP/1.1\r\nHost: x\r\napikey: ${srv.clave}\r\nContent-Length: 100\r\n\r\n{"de":`,
      { terminar: false, ms: 6000 },
    );
    assert.equal(cuerpoLento.cerrado, true);
    assert.ok(cuerpoLento.ms < 4000);
  });

  await t.test("the database is as it was, and the service still answers", async () => {
    assert.deepEqual(await estado(), antes);
    const r = await pedir(srv, "GET", `/rest/v1/mensajes?para=eq.${beto.uid}&select=texto`, { token: beto.token });
    assert.equal(r.status, 200);
    assert.deepEqual(r.json, [{ texto: "original" }]);
    const open = await srv.sqlJson("select count(*)::int as n from pg_stat_activity where state like 'idle in transaction%'");
    assert.deepEqual(open, [{ n: 0 }], "no transaction left open");
  });
});

// Hostile framing over raw TCP: requests a proxy in front could read
// differently, chunked bodies whose framing never ends, and clients that
// send many requests at once. The service runs one event loop, so every
// connection shares it.
test("hostile HTTP framing", async (t) => {
  const fs = require("node:fs");
  const path = require("node:path");
  const net = require("node:net");
  const srv = await iniciarServicio({ maxCuerpo: 256 * 1024, hilos: 1 });
  t.after(() => srv.detener());
  const pid = Number(fs.readFileSync(path.join(srv.pg.host, "servicio.pid"), "utf8"));
  const rss = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]) * 1024;
  const respuestas = (texto) => (texto.match(/HTTP\/1\.1 \d{3} /g) || []).length;
  const version = "GET /version-windows.json HTTP/1.1\r\nHost: x\r\n";
  const trozado = `${version}Transfer-Encoding: chunked\r\n\r\n`;

  await t.test("framing a proxy could read otherwise is refused: 400 or 431, one answer, closed", async () => {
    const escondida = "GET /version-windows.json HTTP/1.1\r\nHost: x\r\n\r\n";
    const casos = [
      ["two Content-Length values", `${version}Content-Length: 0\r\nContent-Length: ${escondida.length}\r\n\r\n${escondida}`, 400],
      ["Content-Length and chunked", `${version}Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`, 400],
      ["chunked twice", `${version}Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`, 400],
      ["a NUL in a header value", `${version}X-Algo: a\0b\r\n\r\n`, 400],
      ["a control character in a header value", `${version}X-Algo: a\x01b\r\n\r\n`, 400],
      ["DEL in a header value", `${version}X-Algo: a\x7fb\r\n\r\n`, 400],
      ["one chunk extension past the header limit", `${trozado}1;${"e".repeat(20000)}\r\nx\r\n0\r\n\r\n`, 400],
      ["chunk extensions that add up past the header limit", `${trozado}${`1;e=${"f".repeat(500)}\r\nx\r\n`.repeat(40)}0\r\n\r\n`, 400],
      ["a chunk line without end", `${trozado}1${" ".repeat(20000)}`, 400],
      ["one trailer past the header limit", `${trozado}1\r\nx\r\n0\r\nX-Cola: ${"c".repeat(20000)}\r\n\r\n`, 431],
      ["trailers that add up past the header limit", `${trozado}1\r\nx\r\n0\r\n${"X-Cola: 1234567890\r\n".repeat(1500)}\r\n`, 431],
    ];
    const fallos = [];
    for (const [nombre, bytes, status] of casos) {
      const r = await crudo(srv, bytes, { terminar: false });
      const visto = `${r.recibido.slice(0, 12)} answers=${respuestas(r.recibido)} closed=${r.cerrado}`;
      if (visto !== `HTTP/1.1 ${status} answers=1 closed=true`) fallos.push(`${nombre}: ${visto}`);
    }
    assert.deepEqual(fallos, []);
  });

  await t.test("the header limit is 16 KB exactly, counted whole however many fields and reads it takes", async () => {
    // A header of exactly `n` bytes, its blank line included.
    const deLargo = (n) => `${version}X-R: ${"a".repeat(n - `${version}X-R: \r\n\r\n`.length)}\r\n\r\n`;
    const diminutos = `${version}${Array.from({ length: 3000 }, (_, i) => `X${i}: v\r\n`).join("")}\r\n`;
    const cabeceras = [
      // [what, bytes, status]
      ["16,384 bytes", deLargo(16384), 200],
      ["16,385 bytes", deLargo(16385), 431],
      [`3,000 small fields (${(diminutos.length / 1024).toFixed(1)} KB)`, diminutos, 431],
    ];
    // Each sent whole, in small pieces as a slow client would, and in two
    // large pieces some milliseconds apart (two reads of the service).
    const envios = [
      ["whole", (b) => [b], 0],
      ["in 1,000-byte pieces", (b) => b.match(/[^]{1,1000}/g), 1],
      ["in two large pieces 30 ms apart", (b) => [b.slice(0, 9000), b.slice(9000)], 30],
    ];
    const fallos = [];
    for (const [nombre, bytes, status] of cabeceras) {
      for (const [como, trozar, pausa] of envios) {
        const s = net.connect(Number(new URL(srv.url).port), "127.0.0.1");
        const recibido = await new Promise((resolve) => {
          let texto = "";
          s.on("data", (d) => {
            texto += d;
            if (/\r\n\r\n/.test(texto)) resolve(texto);
          });
          s.on("error", () => resolve(texto));
          s.on("close", () => resolve(texto));
          s.on("connect", async () => {
            for (const trozo of trozar(bytes)) {
              if (s.destroyed) break;
              s.write(trozo);
              await new Promise((r) => setTimeout(r, pausa));
            }
          });
        });
        s.destroy();
        if (!recibido.startsWith(`HTTP/1.1 ${status} `)) fallos.push(`${nombre} ${como}: ${recibido.slice(0, 12) || "nothing"}`);
      }
    }
    assert.deepEqual(fallos, []);
  });

  await t.test("chunked bodies within the limits are read whole; trailers never become headers", async () => {
    const r = await crudo(srv, `${trozado}1;a=b\r\nx\r\n0\r\nX-Cola: 1\r\n\r\n${version}Connection: close\r\n\r\n`);
    assert.equal(respuestas(r.recibido), 2, r.recibido);
    assert.match(r.recibido, /^HTTP\/1\.1 200 /);
    // A body in one-byte chunks arrives intact.
    const [ana] = await Promise.all([registrar(srv, unico("ana") + "@prueba.mx", "clave-segura", "Ana")]);
    const nombre = "ñ".repeat(20) + "z".repeat(280);
    const cuerpo = Buffer.from(JSON.stringify({ nombre }));
    let trozos = "";
    for (const b of cuerpo) trozos += "1\r\n" + String.fromCharCode(b) + "\r\n";
    const envio = await crudo(
      srv,
      Buffer.concat([
        Buffer.from(
          `PATCH /rest/v1/perfiles?id=eq.${ana.uid} HTTP/1.1\r\nHost: x\r\napikey: ${srv.clave}\r\nAuthorization: Bearer ${ana.token}\r\n` +
            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
        ),
        Buffer.from(trozos, "latin1"),
        Buffer.from("0\r\n\r\n"),
      ]),
    );
    assert.match(envio.recibido, /^HTTP\/1\.1 20[04] /, envio.recibido);
    assert.deepEqual(await srv.sqlJson(`select nombre from perfiles where id = '${ana.uid}'`), [{ nombre }]);
  });

  await t.test("a chunked flood on many connections: each is closed, memory stays bounded", async (t) => {
    const conexiones = 8;
    const porConexion = 16 * 1024 * 1024;
    const antes = rss();
    let maximo = antes;
    const vigia = setInterval(() => (maximo = Math.max(maximo, rss())), 20);
    const inundar = (inicio, relleno) =>
      new Promise((resolve) => {
        const s = net.connect(Number(new URL(srv.url).port), "127.0.0.1");
        let enviados = 0;
        let recibido = "";
        s.setTimeout(20000, () => s.destroy());
        const bloque = Buffer.from(relleno.repeat(Math.ceil(65536 / relleno.length)));
        const seguir = () => {
          while (enviados < porConexion && !s.destroyed) {
            enviados += bloque.length;
            if (!s.write(bloque)) return s.once("drain", seguir);
          }
        };
        s.on("data", (d) => (recibido += d));
        s.on("error", () => {});
        s.on("close", () => resolve({ recibido }));
        s.on("connect", () => {
          s.write(inicio);
          seguir();
        });
      });
    const floods = [];
    for (let i = 0; i < conexiones; i++) {
      floods.push(i % 2 ? inundar(`${trozado}1\r\nx\r\n0\r\n`, "X-Cola: 1234567890\r\n") : inundar(trozado, "1;e=abcdefgh\r\nx\r\n"));
    }
    const resultados = await Promise.all(floods);
    clearInterval(vigia);
    for (const r of resultados) {
      assert.match(r.recibido, /^HTTP\/1\.1 (400|431) /);
    }
    const crecimiento = maximo - antes;
    t.diagnostic(`RSS grew by ${(crecimiento / 1048576).toFixed(1)} MB with ${conexiones} connections flooding`);
    assert.ok(crecimiento < conexiones * 2 * 1024 * 1024, `RSS grew by ${(crecimiento / 1048576).toFixed(1)} MB`);
  });

  await t.test("a client sending many requests at once is answered between the others", async () => {
    const [ana, beto] = await Promise.all(["ana", "beto"].map((n) => registrar(srv, unico(n) + "@prueba.mx", "clave-segura", n)));
    const codigo = ("HF" + unico("")).toUpperCase().slice(0, 14);
    await pedir(srv, "POST", "/rest/v1/rpc/crear_sedeta", { cuerpo: { p_codigo: codigo, p_nombre: "F" }, token: ana.token });
    await pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: { p_codigo: codigo, p_area: "" }, token: beto.token });
    const [{ id: sedeta }] = await srv.sqlJson(`select id from sedetas where codigo = '${codigo}'`);
    await pedir(srv, "POST", "/rest/v1/rpc/aprobar_miembro", { cuerpo: { p_sedeta: sedeta, p_usuario: beto.uid }, token: ana.token });
    const insercion = (de, para, token, texto) => {
      const cuerpo = JSON.stringify({ de, para, tipo: "mensaje", texto });
      return (
        `POST /rest/v1/mensajes HTTP/1.1\r\nHost: x\r\napikey: ${srv.clave}\r\nAuthorization: Bearer ${token}\r\n` +
        `Content-Type: application/json\r\nPrefer: return=minimal\r\nContent-Length: ${Buffer.byteLength(cuerpo)}\r\n\r\n${cuerpo}`
      );
    };
    const abrir = () =>
      new Promise((resolve) => {
        const s = net.connect(Number(new URL(srv.url).port), "127.0.0.1", () => resolve(s));
        s.recibido = "";
        s.on("data", (d) => {
          s.recibido += d;
          s.emit("respuestas", respuestas(s.recibido));
        });
      });
    const [rafaga, normal] = await Promise.all([abrir(), abrir()]);
    const hasta = (s, n) =>
      new Promise((resolve) => {
        if (respuestas(s.recibido) >= n) return resolve();
        const f = (k) => k >= n && (s.off("respuestas", f), resolve());
        s.on("respuestas", f);
      });
    const total = 60;
    let lote = "";
    for (let i = 0; i < total; i++) lote += insercion(ana.uid, beto.uid, ana.token, `rafaga ${i}`);
    rafaga.write(lote);
    await hasta(rafaga, 1);
    normal.write(insercion(beto.uid, ana.uid, beto.token, "normal"));
    await Promise.all([hasta(rafaga, total), hasta(normal, 1)]);
    rafaga.destroy();
    normal.destroy();
    assert.equal((rafaga.recibido.match(/HTTP\/1\.1 201 /g) || []).length, total);
    assert.match(normal.recibido, /^HTTP\/1\.1 201 /);
    const [{ normal: idNormal, ultima }] = await srv.sqlJson(
      "select (select id from mensajes where texto = 'normal') as normal, (select max(id) from mensajes where texto like 'rafaga %') as ultima",
    );
    assert.ok(idNormal < ultima, `the other client's notice was stored after all ${total} of the burst`);
  });
});
