// Idle connections as a flood: one client opens BANCO_INUNDACION (19,000)
// connections that send nothing and holds them; meanwhile another client,
// from another address, asks for the version document every 250 ms, each
// time on a new connection, from the flood's start until BANCO_MUESTRAS (20)
// requests after it is complete. Prints how many of the flood the service
// kept and how long the other client waited (30 s counts as unanswered).
//
//   node bench/servicio/conexiones.js          (the newest build*/ of the tree,
//                                               or TEMBREL_BUILD_DIR)
"use strict";

const net = require("node:net");
const { iniciarServicio } = require("../../tests/lib/servicio");

const inundacion = Number(process.env.BANCO_INUNDACION || 19000);
const muestras = Number(process.env.BANCO_MUESTRAS || 20);

function abrir(port, origen) {
  return new Promise((resolve) => {
    const s = net.connect({ port, host: "127.0.0.1", localAddress: origen });
    s.cerrada = false;
    s.on("error", () => {});
    s.on("close", () => ((s.cerrada = true), resolve(s)));
    s.on("connect", () => resolve(s));
  });
}

function pedir(port, origen) {
  return new Promise((resolve) => {
    const inicio = process.hrtime.bigint();
    const s = net.connect({ port, host: "127.0.0.1", localAddress: origen });
    let texto = "";
    const fin = (estado) => {
      s.destroy();
      resolve({ estado, ms: Number(process.hrtime.bigint() - inicio) / 1e6 });
    };
    const reloj = setTimeout(() => fin(null), 30000);
    s.on("error", () => {});
    s.on("data", (d) => {
      texto += d;
      const m = /^HTTP\/1\.1 (\d{3}) /.exec(texto);
      if (m) clearTimeout(reloj), fin(Number(m[1]));
    });
    s.on("close", () => (clearTimeout(reloj), fin(null)));
    s.on("connect", () => s.write("GET /version-windows.json HTTP/1.1\r\nHost: x\r\n\r\n"));
  });
}

(async () => {
  const srv = await iniciarServicio({ hilos: Number(process.env.BANCO_HILOS || 0) });
  try {
    const linea = /.*event loops.*/.exec(srv.registro());
    console.log(linea ? linea[0] : "(the service logs no caps)");
    const port = Number(new URL(srv.url).port);
    const inicio = Date.now();
    const tiempos = [];
    let fallidas = 0;
    let completa = false;
    let despues = 0;
    const enviadas = [];
    const sonda = (async () => {
      while (!completa || despues < muestras) {
        const r = pedir(port, "127.0.0.2").then((x) => (x.estado === 200 ? tiempos.push(x.ms) : fallidas++));
        enviadas.push(r);
        if (completa) despues++;
        await Promise.race([r, new Promise((res) => setTimeout(res, 250))]);
        await new Promise((res) => setTimeout(res, 250));
      }
    })();
    const flood = [];
    for (let i = 0; i < inundacion; i += 500) {
      const lote = [];
      for (let k = i; k < Math.min(inundacion, i + 500); k++) lote.push(abrir(port, "127.0.0.1"));
      flood.push(...(await Promise.all(lote)));
    }
    console.log(`${inundacion} idle connections opened from 127.0.0.1 in ${Date.now() - inicio} ms`);
    completa = true;
    await sonda;
    await Promise.all(enviadas);
    const abiertas = flood.filter((s) => !s.cerrada).length;
    tiempos.sort((a, b) => a - b);
    const p = (q) => (tiempos.length ? tiempos[Math.min(tiempos.length - 1, Math.floor(q * tiempos.length))].toFixed(1) : "-");
    console.log(`the service kept ${abiertas} of them, ${Date.now() - inicio} ms after the first`);
    console.log(
      `another client, a request every 250 ms on a new connection: ${tiempos.length} answered, ${fallidas} not; ` +
        `median ${p(0.5)} ms, max ${tiempos.length ? tiempos[tiempos.length - 1].toFixed(1) : "-"} ms`,
    );
    for (const s of flood) s.destroy();
  } finally {
    await srv.detener();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
