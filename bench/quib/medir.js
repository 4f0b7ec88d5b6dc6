// Cost of the floating page in headless chromium: script time per frame at
// rest and during a visit, the page's CPU share over 10 s idle, and its heap
// after 10,000 simulated notices (it must stay bounded: the history keeps 300
// entries and each visit replaces the last).
//
//   node bench/quib/medir.js
"use strict";

const { servirPaginas, abrirNavegador } = require("../../tests/browser/lib/navegador");
const { marcoFalso } = require("../../tests/browser/lib/marco-falso");
const { backendFalso } = require("../../tests/browser/lib/backend-falso");

// Times every animation-frame callback of the page, and counts the frames
// it draws (the canvas's clears); installed before its scripts.
function cronometrarCuadros() {
  window.__cuadros__ = [];
  window.__dibujados__ = 0;
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...a) {
    window.__dibujados__++;
    return clear.apply(this, a);
  };
  const original = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (f) =>
    original((ms) => {
      const a = performance.now();
      try {
        f(ms);
      } finally {
        window.__cuadros__.push(performance.now() - a);
      }
    });
}

const mediana = (xs) => {
  const o = [...xs].sort((a, b) => a - b);
  return o.length ? o[Math.floor(o.length / 2)] : NaN;
};

async function main() {
  const backend = await backendFalso();
  const paginas = await servirPaginas({ urlBase: backend.url });
  const navegador = await abrirNavegador();
  const contexto = await navegador.newContext({ viewport: { width: 300, height: 340 } });
  await contexto.addInitScript(marcoFalso, {});
  await contexto.addInitScript(cronometrarCuadros);
  await contexto.addInitScript((s) => localStorage.setItem("tembrel.sesion", JSON.stringify(s)), {
    access: "a",
    refresh: "r",
    uid: "u-yo",
    email: "yo@example.com",
    expira: Date.now() + 3600e3,
  });
  const pagina = await contexto.newPage();
  const cdp = await contexto.newCDPSession(pagina);
  await cdp.send("Performance.enable");
  await pagina.goto(paginas.url + "/quib.html");
  await pagina.waitForTimeout(1000);

  // At rest: 10 s of the idle quib.
  await pagina.evaluate(() => {
    window.__cuadros__.length = 0;
    window.__dibujados__ = 0;
  });
  const m0 = await cdp.send("Performance.getMetrics");
  const w0 = Date.now();
  await pagina.waitForTimeout(10000);
  const m1 = await cdp.send("Performance.getMetrics");
  const pared = (Date.now() - w0) / 1000;
  const metrica = (m, n) => m.metrics.find((x) => x.name === n).value;
  const cpu = (metrica(m1, "TaskDuration") - metrica(m0, "TaskDuration")) / pared;
  const reposo = await pagina.evaluate(() => window.__cuadros__.slice());
  const dibujados = await pagina.evaluate(() => window.__dibujados__);
  console.log(`frame callbacks at rest: ${reposo.length} in ${pared.toFixed(1)} s, ${dibujados} frames drawn; median script ${mediana(reposo).toFixed(3)} ms per callback`);
  console.log(`page CPU share over ${pared.toFixed(1)} s idle: ${(cpu * 100).toFixed(1)} % of a core`);

  // During a visit with an effect.
  await pagina.evaluate(() => {
    window.__cuadros__.length = 0;
    recibir({ id: 1, texto: "¡Feliz cumpleaños! 🎉 que te vaya genial", efecto: "pastel", perfiles: { nombre: "Ana", estilo: "Nube", disfraz: "fiesta" }, sedetas: { codigo: "X" } });
  });
  await pagina.waitForTimeout(4000);
  const visita = await pagina.evaluate(() => window.__cuadros__.slice());
  console.log(`frames in a visit: ${visita.length}, median script ${mediana(visita).toFixed(3)} ms per frame`);

  // 10,000 notices, then the heap after a collection.
  await cdp.send("HeapProfiler.enable");
  await cdp.send("HeapProfiler.collectGarbage");
  const antes = (await cdp.send("Runtime.getHeapUsage")).usedSize;
  await pagina.evaluate(() => {
    for (let i = 0; i < 10000; i++) {
      recibir({ id: i, texto: "aviso número " + i + " con algo de texto", efecto: i % 3 ? null : "globos", perfiles: { nombre: "P" + (i % 17), estilo: "Pixel" }, sedetas: null });
    }
  });
  await pagina.waitForTimeout(500);
  await cdp.send("HeapProfiler.collectGarbage");
  const despues = (await cdp.send("Runtime.getHeapUsage")).usedSize;
  const entradas = await pagina.evaluate(() => historial().length);

  console.log(`JS heap before ${(antes / 1e6).toFixed(2)} MB, after 10,000 notices ${(despues / 1e6).toFixed(2)} MB; history ${entradas} entries`);

  await navegador.close();
  await paginas.cerrar();
  await backend.cerrar();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
