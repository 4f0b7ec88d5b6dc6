// Drawing benchmark, run by hand (not by the test command):
//
//   node bench/dibujo/medir-dibujo.js [--escala 1|2] [--cuadros N]
//
// In Debian's headless chromium it times (1) one dibujarQuibCualquiera call
// of a basic quib at R = 62 on the floating window's 300 × 340 canvas, and
// (2) the panel's worst frame: the Mi quib style grid (eighteen tiles whose
// canvases are 84 px high in three columns) plus the 56 × 56 header, drawn
// as the panel's frame loop draws them (clear, scale, draw; nothing cached).
// Frames run on requestAnimationFrame with the frame clock as t. Each figure
// is the median over the frames, once for the script alone and once with
// the canvas work forced to finish (a one-pixel read of every canvas), which
// adds the rasterisation a real frame pays before it is shown.
"use strict";

const { servirPaginas, abrirNavegador } = require("../../tests/browser/lib/navegador");

const argumentos = process.argv.slice(2);
const opcion = (nombre, def) => {
  const i = argumentos.indexOf(nombre);
  return i >= 0 ? Number(argumentos[i + 1]) : def;
};
const ESCALA = opcion("--escala", 1);
const CUADROS = opcion("--cuadros", 240);

const PAGINA = `<!doctype html><html><head><meta charset="utf-8">
<style>
  body { margin: 0; background: #0e1226; width: 460px; }
  .rejilla { display: grid; grid-template-columns: repeat(3, 1fr); gap: 8px; padding: 16px; }
  .est { border: 1px solid #2a3260; padding: 4px; }
  .est canvas { width: 100%; height: 84px; display: block; }
  #cvYo { width: 56px; height: 56px; display: block; margin: 14px 16px; }
  #cvQuib { width: 300px; height: 340px; display: block; }
</style></head><body>
<canvas id="cvYo"></canvas>
<div class="rejilla" id="rejilla"></div>
<canvas id="cvQuib"></canvas>
<script src="dibujo.js"></script>
<script src="nube.js"></script>
<script>
  const rejilla = document.getElementById("rejilla");
  for (const [k, nombre] of ESTILOS) {
    const est = document.createElement("div");
    est.className = "est";
    const cv = document.createElement("canvas");
    cv.dataset.k = k;
    cv.dataset.e = nombre;
    est.appendChild(cv);
    rejilla.appendChild(est);
  }
  const d = Math.min(2, window.devicePixelRatio || 1);

  function pintar(cv, estilo, t, forzar) {
    const W = cv.clientWidth, H = cv.clientHeight;
    if (cv.width !== Math.round(W * d)) {
      cv.width = Math.round(W * d);
      cv.height = Math.round(H * d);
    }
    const ctx = cv.getContext("2d");
    ctx.setTransform(d, 0, 0, d, 0, 0);
    ctx.clearRect(0, 0, W, H);
    dibujarQuibCualquiera(ctx, W / 2, H / 2, 0.3 * Math.min(W, H), { estilo, animo: "feliz", t });
    if (forzar) ctx.getImageData(0, 0, 1, 1);
  }

  const mediana = (xs) => {
    const o = xs.slice().sort((a, b) => a - b);
    return o[Math.floor(o.length / 2)];
  };

  // Runs n frames; cada(t, forzar) draws one frame.
  function cuadros(n, forzar, cada) {
    return new Promise((listo) => {
      const tiempos = [];
      function paso(ms) {
        const t0 = performance.now();
        cada(ms / 1000, forzar);
        tiempos.push(performance.now() - t0);
        if (tiempos.length < n) requestAnimationFrame(paso);
        else listo(mediana(tiempos.slice(10)));
      }
      requestAnimationFrame(paso);
    });
  }

  const lienzos = [...rejilla.querySelectorAll("canvas")];
  const yo = document.getElementById("cvYo");
  const basicos = new Set(["pixel", "perla", "mochi", "bit", "lila", "sol"]);
  const rejillaEntera = (t, f) => {
    pintar(yo, "Pixel", t, f);
    for (const cv of lienzos) pintar(cv, cv.dataset.e, t, f);
  };
  // The grid as it was before the premium and VIP figures existed: only the
  // six basic tiles draw anything.
  const rejillaBasica = (t, f) => {
    pintar(yo, "Pixel", t, f);
    for (const cv of lienzos) if (basicos.has(cv.dataset.k)) pintar(cv, cv.dataset.e, t, f);
  };

  // One basic quib, R = 62, at the floating window's place.
  const q = document.getElementById("cvQuib");
  q.width = 300 * d;
  q.height = 340 * d;
  const qctx = q.getContext("2d");
  const unQuib = (t, f) => {
    qctx.setTransform(d, 0, 0, d, 0, 0);
    qctx.clearRect(0, 0, 300, 340);
    dibujarQuibCualquiera(qctx, 222, 248, 62, { estilo: "Mochi", animo: "feliz", disfraz: "santa", t, activo: true });
    if (f) qctx.getImageData(0, 0, 1, 1);
  };

  window.medir = async (n) => ({
    unQuib: { guion: await cuadros(n, false, unQuib), conRaster: await cuadros(n, true, unQuib) },
    rejillaBasica: { guion: await cuadros(n, false, rejillaBasica), conRaster: await cuadros(n, true, rejillaBasica) },
    rejillaEntera: { guion: await cuadros(n, false, rejillaEntera), conRaster: await cuadros(n, true, rejillaEntera) },
  });
</script></body></html>`;

(async () => {
  const paginas = await servirPaginas({}, { "/banco.html": PAGINA, "/favicon.ico": "" });
  const navegador = await abrirNavegador();
  try {
    const pagina = await navegador.newPage({ viewport: { width: 480, height: 1200 }, deviceScaleFactor: ESCALA });
    const errores = [];
    pagina.on("pageerror", (e) => errores.push(String(e)));
    await pagina.goto(paginas.url + "/banco.html");
    const r = await pagina.evaluate((n) => window.medir(n), CUADROS);
    if (errores.length) throw new Error(errores.join("\n"));
    const ms = (x) => x.toFixed(3) + " ms";
    console.log(`chromium headless, device pixel ratio ${ESCALA}, median of ${CUADROS - 10} frames (16.7 ms budget)`);
    for (const [nombre, v] of Object.entries(r)) {
      console.log(`  ${nombre.padEnd(14)} script ${ms(v.guion).padStart(10)}   with raster ${ms(v.conRaster).padStart(10)}`);
    }
  } finally {
    await navegador.close();
    await paginas.cerrar();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
