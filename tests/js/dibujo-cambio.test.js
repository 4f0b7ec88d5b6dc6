// The drawing's own word on how far its picture moves between two times
// (`cambioQuib`), checked against the geometry of what it draws: at no pair
// of times may a path point, radius, line width or shadow blur of the drawn
// pictures have moved further than the drawing says, or the pictures differ
// in their calls while it says they only moved. A page that trusts it to
// leave a picture on screen then never leaves one that is visibly stale.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { cargarDibujo } = require("./lib/cargar-dibujo");
const { contextoGrabador } = require("./lib/contexto-grabador");
const { huella, desplazamiento } = require("./lib/huella");
const { crearQuibEnNode } = require("./lib/quib-en-node");

const dibujo = cargarDibujo();
const { ESTILOS, dibujarQuibCualquiera } = dibujo;
const crearPlan = dibujo.ejecutar("crearPlan");
const ajustarPlan = dibujo.ejecutar("ajustarPlan");
const cambioQuib = dibujo.ejecutar("cambioQuib");

// Where the pages draw: the floating page's idle quib (in its 300 × 340
// window, where the page puts it), the panel's header (56 × 56), a
// colleague's row (48 × 48) and a tile of Mi quib.
const SITIO = crearQuibEnNode().global("SITIO");
const LUGARES = {
  flotante: { W: 300, H: 340, cx: 300 - SITIO.derecha, cy: 340 - SITIO.abajo, R: SITIO.radio },
  cabecera: { W: 56, H: 56, cx: 28, cy: 28, R: 16.8 },
  colega: { W: 48, H: 48, cx: 24, cy: 24, R: 14.4 },
  teja: { W: 130, H: 84, cx: 65, cy: 42, R: 25.2 },
};

function imagen(caso, t) {
  const { W, H, cx, cy, R } = LUGARES[caso.lugar];
  const g = contextoGrabador({ ancho: W, alto: H });
  g.setTransform(caso.d, 0, 0, caso.d, 0, 0);
  dibujarQuibCualquiera(g, cx, cy, R, { estilo: caso.estilo, animo: caso.animo, disfraz: caso.disfraz, t, activo: caso.activo });
  return huella(g.registro);
}

function comprobar(caso) {
  const { W, H, cx, cy, R } = LUGARES[caso.lugar];
  const plan = crearPlan();
  ajustarPlan(plan, caso.estilo, caso.disfraz, caso.animo, caso.activo, W, H, cx, cy, R, caso.d);
  // From a few times, among them the edges of both families' blinks and the
  // VIP shine on its way across, every frame of the 0.67 s after.
  for (const ta of [0.4, 3.55, 3.62, 7.25]) {
    const a = imagen(caso, ta);
    for (let j = 1; j <= 40; j++) {
      const tb = ta + j / 60;
      const dicho = cambioQuib(plan, ta, tb);
      const visto = desplazamiento(a, imagen(caso, tb));
      const nombre = `${caso.estilo}/${caso.disfraz}/${caso.animo}${caso.activo ? "/active" : ""} in ${caso.lugar} at ${caso.d}, ${ta} → ${tb.toFixed(3)}`;
      if (visto === Infinity) assert.equal(dicho, Infinity, `${nombre}: the calls differ, the drawing says ${dicho}`);
      else assert.ok(visto <= dicho + 1e-9, `${nombre}: moved ${visto}, the drawing says ${dicho}`);
    }
  }
}

test("every look moves no further than the drawing says, as the floating page draws it at rest", () => {
  for (const [, estilo] of ESTILOS) comprobar({ estilo, disfraz: "ninguno", animo: "neutral", activo: false, lugar: "flotante", d: 1 });
  for (const estilo of ["Pixel", "Perla", "Mochi"]) {
    for (const disfraz of ["santa", "reno", "fiesta", "flores"]) comprobar({ estilo, disfraz, animo: "neutral", activo: false, lugar: "flotante", d: 2 });
  }
});

test("the panel's canvases move no further than the drawing says: happy and active, neutral and active, small", () => {
  for (const [, estilo] of ESTILOS) {
    comprobar({ estilo, disfraz: "ninguno", animo: "feliz", activo: true, lugar: "teja", d: 1 });
    comprobar({ estilo, disfraz: "ninguno", animo: "neutral", activo: true, lugar: "colega", d: 2 });
  }
  for (const disfraz of ["ninguno", "santa", "reno", "fiesta", "flores"]) {
    for (const estilo of ["Pixel", "Sol", "Perla"]) comprobar({ estilo, disfraz, animo: "feliz", activo: true, lugar: "cabecera", d: 2 });
  }
});

test("a mood whose motion is not described always counts as changed; the same time, as unchanged", () => {
  const plan = crearPlan();
  const { W, H, cx, cy, R } = LUGARES.flotante;
  ajustarPlan(plan, "Mochi", "ninguno", "triste", true, W, H, cx, cy, R, 1);
  assert.equal(cambioQuib(plan, 1, 1.001), Infinity);
  ajustarPlan(plan, "Mochi", "ninguno", "neutral", false, W, H, cx, cy, R, 1);
  assert.equal(cambioQuib(plan, 1, 1), 0);
  assert.ok(cambioQuib(plan, 1, 1.5) > 0);
});
