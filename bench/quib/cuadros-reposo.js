// The idle quib frame by frame: the floating page in headless chromium
// (300 × 340, ratio 1, no session) and the canvas as it stands after each of
// N consecutive animation frames, saved as PNG files, so that the idle
// motion can be looked at in sequence. Prints the frame times and which
// frames drew.
//
//   node bench/quib/cuadros-reposo.js CARPETA [N]
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { servirPaginas, abrirNavegador } = require("../../tests/browser/lib/navegador");
const { marcoFalso } = require("../../tests/browser/lib/marco-falso");

async function main() {
  const carpeta = path.resolve(process.argv[2] || "cuadros-reposo");
  const n = Number(process.argv[3] || 16);
  fs.mkdirSync(carpeta, { recursive: true });
  const paginas = await servirPaginas();
  const navegador = await abrirNavegador();
  try {
    const contexto = await navegador.newContext({ viewport: { width: 300, height: 340 } });
    await contexto.addInitScript(marcoFalso, {});
    const pagina = await contexto.newPage();
    await pagina.goto(paginas.url + "/quib.html");
    await pagina.waitForTimeout(1500);
    // Registered after the page's own loop, so each capture follows that
    // frame's drawing.
    const cuadros = await pagina.evaluate(
      (n) =>
        new Promise((listo) => {
          const cv = document.querySelector("canvas");
          const salida = [];
          const tomar = (ms) => {
            salida.push({ ms, png: cv.toDataURL("image/png") });
            if (salida.length < n) requestAnimationFrame(tomar);
            else listo(salida);
          };
          requestAnimationFrame(tomar);
        }),
      n,
    );
    let anterior = null;
    cuadros.forEach((c, i) => {
      const archivo = path.join(carpeta, `reposo-${String(i).padStart(2, "0")}.png`);
      fs.writeFileSync(archivo, Buffer.from(c.png.split(",")[1], "base64"));
      console.log(`${path.basename(archivo)}  t = ${c.ms.toFixed(1)} ms  ${c.png === anterior ? "(not redrawn)" : "drawn"}`);
      anterior = c.png;
    });
  } finally {
    await navegador.close();
    await paginas.cerrar();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
