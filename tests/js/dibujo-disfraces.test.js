// The four costumes as their drawings describe them: each part's place in
// its moved and turned frame, its shape and its fixed colours.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { cargarDibujo } = require("./lib/cargar-dibujo");
const { contextoGrabador } = require("./lib/contexto-grabador");
const { pinturas, capasEnOrden, vertical, marco, multiplicar, cerca } = require("./lib/pinturas");

const { dibujarQuibCualquiera } = cargarDibujo();

const PI2 = 2 * Math.PI;
const TIEMPOS = [0, 0.7, 2.9];
// Two places and sizes, so that every part is seen to follow R.
const QUIBS = [
  { cx: 222, cy: 248, R: 62 },
  { cx: 60, cy: 70, R: 24 },
];

function dibujar(estilo, disfraz, t, { cx, cy, R }) {
  const ctx = contextoGrabador({ ancho: 300, alto: 340 });
  dibujarQuibCualquiera(ctx, cx, cy, R, { estilo, disfraz, t, animo: "feliz" });
  return ctx;
}

function santa(t, { cx, cy, R }) {
  const m = marco(cx - 0.05 * R, cy - 0.8 * R, -0.22 + 0.05 * Math.sin(2 * t));
  const sw = 0.08 * R * Math.sin(2.4 * t);
  return [
    {
      nombre: "hat",
      ancla: ["punto", -0.66 * R, 0],
      camino: [["moveTo", -0.66 * R, 0], ["quadraticCurveTo", -0.3 * R, -1.05 * R, 0.55 * R + sw, -0.9 * R], ["quadraticCurveTo", 0.35 * R, -0.4 * R, 0.66 * R, 0]],
      pinta: vertical(-R, 0, "#F0414B", "#A3161F"),
      transform: m,
    },
    { nombre: "brim", ancla: ["rr", -0.74 * R, -0.13 * R, 1.48 * R, 0.28 * R, 0.14 * R], pinta: "#F7F3EE", transform: m },
    { nombre: "pompom", ancla: ["disco", 0.57 * R + sw, -0.9 * R, 0.15 * R], pinta: "#F7F3EE", transform: m },
  ];
}

function reno(t, { cx, cy, R }) {
  const s = 2 * R;
  const capas = [];
  for (const l of [-1, 1]) {
    const m = multiplicar(marco(cx + 0.38 * l * R, cy - 0.82 * R, l * (0.15 + 0.05 * Math.sin(3 * t + l))), [l, 0, 0, 1, 0, 0]);
    const asta = (nombre, camino) => ({ nombre: `${nombre} ${l}`, op: "stroke", ancla: ["punto", ...camino[0].slice(1)], camino, pinta: "#9A6438", ancho: 0.1 * R, cap: "round", transform: m });
    capas.push(
      asta("beam", [["moveTo", 0, 0], ["quadraticCurveTo", 0.1 * R, -0.4 * R, 0.32 * R, -0.62 * R]]),
      asta("lower tine", [["moveTo", 0.08 * R, -0.28 * R], ["lineTo", -0.15 * R, -0.45 * R]]),
      asta("upper tine", [["moveTo", 0.2 * R, -0.48 * R], ["lineTo", 0.05 * R, -0.72 * R]])
    );
  }
  capas.push(
    { nombre: "nose", ancla: ["disco", cx, cy + 0.05 * s, 0.065 * s], pinta: "#FF3B3B" },
    { nombre: "nose shine", ancla: ["disco", cx - 0.02 * s, cy + 0.035 * s, 0.018 * s], pinta: "rgba(255,255,255,0.7)" }
  );
  return capas;
}

function fiesta(t, { cx, cy, R }) {
  const m = marco(cx + 0.18 * R, cy - 0.86 * R - 0.05 * R * Math.abs(Math.sin(3 * t)), 0.28 + 0.05 * Math.sin(2 * t));
  const capas = [
    {
      nombre: "cone",
      ancla: ["punto", -0.38 * R, 0],
      camino: [["moveTo", -0.38 * R, 0], ["lineTo", 0, -R], ["lineTo", 0.38 * R, 0]],
      pinta: vertical(-R, 0, "#FFE07A", "#F59E0B"),
      transform: m,
    },
  ];
  for (let i = -3; i <= 2; i++) {
    capas.push({
      nombre: `stripe ${i}`,
      op: "stroke",
      ancla: ["punto", -0.5 * R, 0.3 * i * R],
      camino: [["moveTo", -0.5 * R, 0.3 * i * R], ["lineTo", 0.5 * R, 0.3 * i * R - 0.35 * R]],
      pinta: "#FF5999",
      ancho: 0.09 * R,
      transform: m,
    });
  }
  capas.push({ nombre: "pompom", ancla: ["disco", 0, -R, 0.13 * R], pinta: "#A673FF", transform: m });
  return capas;
}

const FLORES = ["#FF7EB6", "#FFD25A", "#B794F6", "#7EE0C3", "#FF9F6B"];

function flores(t, { cx, cy, R }) {
  const capas = [];
  for (let i = 0; i < 5; i++) {
    const a = ((-150 + 30 * i) * Math.PI) / 180;
    const fx = cx + 1.04 * R * Math.cos(a);
    const fy = cy + 1.04 * R * Math.sin(a) + 0.03 * R * Math.sin(3 * t + i);
    const fr = (i === 2 ? 0.2 : 0.16) * R;
    for (let p = 0; p < 5; p++) {
      const pa = (PI2 * p) / 5 + 0.4 * t;
      const x = fx + 0.55 * fr * Math.cos(pa);
      const y = fy + 0.55 * fr * Math.sin(pa);
      capas.push({ nombre: `flower ${i} petal ${p}`, ancla: ["elipse", x, y, 0.45 * fr, 0.3 * fr], camino: [["ellipse", x, y, 0.45 * fr, 0.3 * fr, pa, 0, PI2]], pinta: FLORES[i] });
    }
    capas.push({ nombre: `flower ${i} heart`, ancla: ["disco", fx, fy, 0.28 * fr], pinta: "#FFF4C2" });
  }
  return capas;
}

const DISFRACES = { santa, reno, fiesta, flores };

test("each costume's parts: place, frame, shape and colours", () => {
  for (const [disfraz, capas] of Object.entries(DISFRACES)) {
    for (const quib of QUIBS) {
      for (const t of TIEMPOS) {
        for (const estilo of ["Perla", "Pixel", "Sol"]) {
          const ctx = dibujar(estilo, disfraz, t, quib);
          const halladas = capasEnOrden(ctx, capas(t, quib), `${disfraz} on ${estilo} R=${quib.R} t=${t}`);
          // Over the face and the ring: after the ring's white core.
          const ps = pinturas(ctx);
          const nucleo = ps.findLastIndex((p) => p.op === "stroke" && p.estado.strokeStyle === "rgba(255,255,255,0.8)");
          assert.ok(nucleo >= 0 && halladas[0].indice > ps[nucleo].indice, `${disfraz}: over the ring`);
        }
      }
    }
  }
});

test("the costumes' glows and clips", () => {
  for (const quib of QUIBS) {
    for (const t of TIEMPOS) {
      // The reindeer's nose throbs; its shine casts no shadow.
      const ps = pinturas(dibujar("Mochi", "reno", t, quib));
      const nariz = ps.find((p) => p.estado.fillStyle === "#FF3B3B");
      assert.equal(nariz.estado.shadowColor, "#FF3B3B");
      assert.ok(cerca(nariz.estado.shadowBlur, quib.R * (0.3 + 0.25 * Math.abs(Math.sin(3 * t)))));
      assert.equal(ps.find((p) => p.estado.fillStyle === "rgba(255,255,255,0.7)").estado.shadowBlur, 0);
      // The party hat's stripes stay inside the cone; its pompom is not clipped.
      const fiesta = pinturas(dibujar("Bit", "fiesta", t, quib));
      const rayas = fiesta.filter((p) => p.op === "stroke" && p.estado.strokeStyle === "#FF5999");
      assert.equal(rayas.length, 6);
      const recorte = fiesta.find((p) => p.op === "clip");
      assert.equal(recorte.camino[0].op, "moveTo");
      assert.deepEqual(recorte.camino.filter((c) => c.op !== "closePath").map((c) => c.args.map((v) => +v.toFixed(9))), [
        [-0.38 * quib.R, 0], [0, -quib.R], [0.38 * quib.R, 0],
      ].map((pt) => pt.map((v) => +v.toFixed(9))));
      const base = recorte.estado.recortes;
      for (const p of rayas) assert.equal(p.estado.recortes, base + 1);
      assert.equal(fiesta.find((p) => p.estado.fillStyle === "#A673FF").estado.recortes, base);
    }
  }
});
