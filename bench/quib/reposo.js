// The idle floating page without a browser: dibujo.js, nube.js and quib.js
// under node (tests/js/lib/quib-en-node.js), animation frames at 60 Hz on a
// fake clock, the canvas a recording context. For every style and every
// costume of the basic styles, at device pixel ratios 1 and 2, it lets the
// idle quib run for 20 s of page time and prints:
//
//   drawn/s   frames drawn per second at rest (the display gives 60);
//   off       the largest gap, at any frame not drawn once the 20-a-second
//             limit no longer holds it back (50 ms after the last frame
//             drawn), between the picture last drawn (still on screen) and
//             the one that frame would have drawn, by the drawing's own
//             measure (`cambioQuib`) and (geom) by the geometry of the
//             recordings alone, in device pixels;
//   jump      the largest move between two frames drawn one after the other,
//             by the same two measures, leaving out those between which
//             the picture moved a device pixel or more within one display
//             frame;
//   fast      those frames (a blink, the VIP shine), whose jump no rate of
//             20 a second could keep under a pixel;
//   same      whether every drawn frame is call for call the picture that
//             drawing at that frame's time gives.
//
//   node bench/quib/reposo.js [segundos]
"use strict";

const { crearQuibEnNode } = require("../../tests/js/lib/quib-en-node");
const { contextoGrabador } = require("../../tests/js/lib/contexto-grabador");
const { huella, desplazamiento } = require("../../tests/js/lib/huella");

const SEGUNDOS = Number(process.argv[2] || 20);
const DISFRACES = ["ninguno", "santa", "reno", "fiesta", "flores"];

async function medir(estilo, disfraz, escala) {
  const W = 300;
  const H = 340;
  const q = crearQuibEnNode({ perfil: { estilo, disfraz }, escala });
  const dibujar = q.global("dibujarQuibCualquiera");
  const cambioQuib = q.global("cambioQuib");
  const plan = q.global("reposo");
  const sitio = q.global("SITIO");
  const d = Math.min(2, escala);

  // The frame as the page draws it at ms, drawn straight into a recorder.
  const ideal = (ms) => {
    const g = contextoGrabador({ ancho: W, alto: H });
    g.setTransform(d, 0, 0, d, 0, 0);
    g.clearRect(0, 0, W, H);
    dibujar(g, W - sitio.derecha, H - sitio.abajo, sitio.radio, { estilo, animo: "neutral", disfraz, t: ms / 1000, activo: false });
    g.globalAlpha = 1;
    return g.registro;
  };

  await q.avanzar(2000);
  const r = { dibujados: 0, fuera: 0, fueraGeom: 0, salto: 0, saltoGeom: 0, rapidos: 0, iguales: true };
  let mostrada = null;
  let previa = null;
  // The largest move within one display frame since the last frame drawn.
  let rapido = 0;
  q.alCuadro = (ms, dibujado) => {
    const registro = ideal(ms);
    const esta = { ms, huella: huella(registro) };
    if (previa !== null) rapido = Math.max(rapido, cambioQuib(plan, previa.ms / 1000, ms / 1000));
    if (dibujado) {
      r.dibujados += 1;
      if (JSON.stringify(q.grabador.registro) !== JSON.stringify(registro)) r.iguales = false;
      if (mostrada !== null) {
        if (rapido >= 1) r.rapidos += 1;
        else {
          r.salto = Math.max(r.salto, cambioQuib(plan, mostrada.ms / 1000, ms / 1000));
          r.saltoGeom = Math.max(r.saltoGeom, desplazamiento(mostrada.huella, esta.huella));
        }
      }
      mostrada = esta;
      rapido = 0;
    } else if (mostrada !== null && ms - mostrada.ms >= 49) {
      r.fuera = Math.max(r.fuera, cambioQuib(plan, mostrada.ms / 1000, ms / 1000));
      r.fueraGeom = Math.max(r.fueraGeom, desplazamiento(mostrada.huella, esta.huella));
    }
    previa = esta;
  };
  await q.avanzar(SEGUNDOS * 1000);
  return r;
}

async function main() {
  const ESTILOS = crearQuibEnNode().global("ESTILOS");
  const casos = [];
  for (const [clave, nombre] of ESTILOS) {
    const basico = ["pixel", "perla", "mochi", "bit", "lila", "sol"].includes(clave);
    for (const disfraz of basico ? DISFRACES : ["ninguno"]) casos.push([nombre, disfraz]);
  }
  const soloEstilo = process.argv[3];
  console.log(`idle floating page, ${SEGUNDOS} s of page time per case, display at 60 Hz; figures in device pixels`);
  console.log("style          costume  | dpr 1: drawn/s  off (geom)     jump (geom)    fast same | dpr 2: drawn/s  off (geom)     jump (geom)    fast same");
  const peor = { rate: 0, fuera: 0, salto: 0 };
  const f = (x) => (x === Infinity ? "  inf" : x.toFixed(2));
  for (const [nombre, disfraz] of casos) {
    if (soloEstilo && nombre !== soloEstilo) continue;
    const celdas = [];
    for (const escala of [1, 2]) {
      const r = await medir(nombre, disfraz, escala);
      peor.rate = Math.max(peor.rate, r.dibujados / SEGUNDOS);
      peor.fuera = Math.max(peor.fuera, r.fuera, r.fueraGeom);
      peor.salto = Math.max(peor.salto, r.salto, r.saltoGeom);
      celdas.push(
        `${(r.dibujados / SEGUNDOS).toFixed(1).padStart(6)}  ${f(r.fuera)} (${f(r.fueraGeom)})   ${f(r.salto)} (${f(r.saltoGeom)})` +
          `  ${String(r.rapidos).padStart(4)} ${r.iguales ? "yes" : "NO "}`,
      );
    }
    console.log(`${nombre.padEnd(14)} ${disfraz.padEnd(8)} | ${celdas[0]}  | ${celdas[1]}`);
  }
  console.log(`most frames drawn a second: ${peor.rate.toFixed(1)}; largest gap on screen: ${peor.fuera.toFixed(3)} px; largest jump between drawn frames: ${peor.salto.toFixed(3)} px`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
