// The idle floating page without a browser: dibujo.js, nube.js and quib.js
// under node (tests/js/lib/quib-en-node.js), animation frames at 60 Hz on a
// fake clock, the canvas a recording context. For every style and every
// costume of the basic styles, at device pixel ratios 1 and 2, it lets the
// idle quib run for 20 s of page time and prints:
//
//   drawn/s   frames drawn per second at rest (the display gives 60);
//   off       the largest gap, at any frame not drawn, between the picture
//             last drawn (still on screen) and the one that frame would have
//             drawn, by the page's own measure and (geom) by the geometry of
//             the recordings alone, in canvas pixels;
//   fast      frames drawn that moved half a pixel or more from the frame
//             drawn before: the picture moved that much within one frame
//             (a blink, the VIP shine), which no rate could spread;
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
  const medirReposo = q.global("medirReposo");
  const nuevaMedida = q.global("nuevaMedida");
  const diferencia = q.global("diferencia");
  const d = Math.min(2, escala);

  // The frame as the page draws it at ms, drawn straight into a recorder.
  const ideal = (ms) => {
    const g = contextoGrabador({ ancho: W, alto: H });
    g.setTransform(d, 0, 0, d, 0, 0);
    g.clearRect(0, 0, W, H);
    dibujar(g, W - 78, H - 92, 62, { estilo, animo: "neutral", disfraz, t: ms / 1000, activo: false });
    g.globalAlpha = 1;
    return g.registro;
  };

  await q.avanzar(2000);
  const r = { dibujados: 0, cuadros: 0, fuera: 0, fueraGeom: 0, rapidos: 0, iguales: true };
  let mostrada = null;
  q.alCuadro = (ms, dibujado) => {
    r.cuadros += 1;
    const registro = ideal(ms);
    const esta = { huella: huella(registro), medida: medirReposo(ms, nuevaMedida()) };
    if (dibujado) {
      r.dibujados += 1;
      if (JSON.stringify(q.grabador.registro) !== JSON.stringify(registro)) r.iguales = false;
      if (mostrada !== null && diferencia(mostrada.medida, esta.medida) >= 0.5) r.rapidos += 1;
      mostrada = esta;
    } else if (mostrada !== null) {
      r.fuera = Math.max(r.fuera, diferencia(mostrada.medida, esta.medida));
      r.fueraGeom = Math.max(r.fueraGeom, desplazamiento(mostrada.huella, esta.huella));
    }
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
  console.log(`idle floating page, ${SEGUNDOS} s of page time per case, display at 60 Hz`);
  console.log("style          costume  | dpr 1: drawn/s  off (geom) px    fast  same | dpr 2: drawn/s  off (geom) px    fast  same");
  let peor = 0;
  for (const [nombre, disfraz] of casos) {
    const celdas = [];
    for (const escala of [1, 2]) {
      const r = await medir(nombre, disfraz, escala);
      peor = Math.max(peor, r.fuera);
      celdas.push(
        `${((r.dibujados / SEGUNDOS)).toFixed(1).padStart(6)}  ${r.fuera.toFixed(3)} (${r.fueraGeom.toFixed(3)})` +
          `  ${String(r.rapidos).padStart(4)}  ${r.iguales ? "yes" : "NO "}`,
      );
    }
    console.log(`${nombre.padEnd(14)} ${disfraz.padEnd(8)} | ${celdas[0]}         | ${celdas[1]}`);
  }
  console.log(`largest gap between the picture on screen and the picture due, over all cases: ${peor.toFixed(3)} px`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
