// The premium and VIP figures layer by layer, as their tables draw them:
// each layer's anchor point and shape in the design square, its fixed
// colours or gradient, in painting order; and the gold routines' stops.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { cargarDibujo } = require("./lib/cargar-dibujo");
const { contextoGrabador } = require("./lib/contexto-grabador");
const { pinturas, capasEnOrden, vertical, lineal, radial, marco, cerca } = require("./lib/pinturas");

const { QuibPremium } = cargarDibujo();

const AZUL = [77, 191, 255];
const ROJO = [242, 38, 31];
const PI2 = 2 * Math.PI;
const LADOS = [-1, 1];
const rgba = (c, a) => `rgba(${c[0]},${c[1]},${c[2]},${a})`;
const elipse = (x, y, rx, ry) => ["elipse", x, y, rx, ry];
const disco = (x, y, r) => ["disco", x, y, r];
const punto = (x, y) => ["punto", x, y];

// A path given as its start and segments in offsets from the centre (X, Y):
// [[x, y], ["q", cx, cy, x, y], ["c", c1x, c1y, c2x, c2y, x, y], ["l", x, y]].
function camino(X, Y, puntos) {
  return puntos.map((p) => {
    if (typeof p[0] === "number") return ["moveTo", X + p[0], Y + p[1]];
    const op = { q: "quadraticCurveTo", c: "bezierCurveTo", l: "lineTo" }[p[0]];
    return [op, ...p.slice(1).map((v, i) => (i % 2 ? Y + v : X + v))];
  });
}
function forma(nombre, X, Y, puntos, pinta, extra = {}) {
  const c = camino(X, Y, puntos);
  return { nombre, ancla: ["punto", c[0][1], c[0][2]], camino: c, pinta, ...extra };
}

// ---- the shared routines, as layers ----

function halo(X, Y, c) {
  return { nombre: "halo", ancla: disco(X, Y, 1.35 * 86), pinta: radial([X, Y, 43, X, Y, 116.1], [[0, rgba(c, 0.3)], [1, rgba(c, 0)]]) };
}

function contorno(ancla, c) {
  return [
    { nombre: "outline glow", op: "stroke", ancla, pinta: rgba(c, 0.9), ancho: 7 },
    { nombre: "outline glow again", op: "stroke", ancla, pinta: rgba(c, 0.9), ancho: 7 },
    { nombre: "outline core", op: "stroke", ancla, pinta: "rgba(255,255,255,.85)", ancho: 2 },
  ];
}

function ojos(X, Y, sep, r, t, kind, color) {
  const capas = [];
  for (const l of LADOS) {
    const x = X + l * sep + 1.2 * Math.sin(0.7 * t);
    const y = Y + 0.8 * Math.sin(2.6 * t + l);
    const w = 0.8 * r;
    const h = 1.15 * r; // the times below are outside every blink
    if (kind === "led") {
      capas.push({ nombre: `led eye ${l}`, ancla: ["rect", x - w, y - h, 2 * w, 2 * h], pinta: color });
    } else {
      capas.push({ nombre: `eye ${l}`, ancla: elipse(x, y, w, h), pinta: color });
      capas.push({ nombre: `eye highlight ${l}`, ancla: disco(x + 0.3 * w, y - 0.4 * h, 0.3 * w), pinta: "#fff" });
    }
  }
  return capas;
}

function boca(X, Y, w, t, color) {
  const b = 0.03 * w * Math.sin(1.7 * t);
  const c = [["moveTo", X - 0.4 * w, Y], ["quadraticCurveTo", X, Y + 0.28 * w + b, X + 0.4 * w, Y]];
  return { nombre: "smile", op: "stroke", ancla: punto(X - 0.4 * w, Y), camino: c, pinta: color, ancho: 0.14 * w, cap: "round" };
}

function mejillas(X, Y, sep, r, a) {
  return LADOS.map((l) => ({ nombre: `cheek ${l}`, ancla: elipse(X + l * sep, Y, r, 0.55 * r), pinta: rgba([255, 110, 130], a) }));
}

// ---- the gold routines ----

const ORO = [[0, "#fff6bf"], [0.25, "#ffd75e"], [0.55, "#e2a11c"], [0.8, "#b5730d"], [1, "#f3c040"]];
const oroG = (x0, y0, x1, y1) => lineal(x0, y0, x1, y1, ORO);
const oroOscuro = (y0, y1) => vertical(y0, y1, "#d9a124", "#8d5a08");
const LED = "#ffe08a";
const JOYAS = ["#ff4d6d", "#4dc3ff", "#7dff9a"];

function haloOro(X, Y) {
  return { nombre: "gold halo", ancla: disco(X, Y, 120.4), pinta: radial([X, Y, 38.7, X, Y, 120.4], [[0, "rgba(255,200,60,.34)"], [1, "rgba(255,200,60,0)"]]) };
}

function brillo(ancla, t) {
  const f = ((0.32 * t) % 1.6) - 0.3;
  const x = -40 + 320 * f;
  const banda = lineal(x - 34, 0, x + 34, 0, [[0, "rgba(255,255,255,0)"], [0.5, "rgba(255,255,255,.55)"], [1, "rgba(255,255,255,0)"]]);
  const giro = marco(-120, -120, 0, marco(120, 120, -0.35));
  return [
    { nombre: "shine clip", op: "clip", ancla },
    { nombre: "shine band", ancla: ["rect", -60, -60, 360, 360], pinta: banda, transform: giro },
  ];
}

function gema(x, y, r, color) {
  return { nombre: `jewel ${color}`, ancla: disco(x, y, r), pinta: radial([x - 0.3 * r, y - 0.3 * r, 0.1 * r, x, y, r], [[0, "#fff"], [0.35, color], [1, "rgba(0,0,0,.55)"]]) };
}

function corona(cx, y, w, h, t, gemas) {
  const puntos = [[cx - w / 2, y], ["l", cx - w / 2 - 4, y - 0.75 * h], ["l", cx - 0.25 * w, y - 0.4 * h], ["l", cx, y - h], ["l", cx + 0.25 * w, y - 0.4 * h], ["l", cx + w / 2 + 4, y - 0.75 * h], ["l", cx + w / 2, y]];
  const c = camino(0, 0, puntos);
  const ancla = punto(cx - w / 2, y);
  return [
    { nombre: "crown", ancla, camino: c, pinta: oroG(cx - w / 2, y - h, cx + w / 2, y) },
    { nombre: "crown edge", op: "stroke", ancla, camino: c, pinta: "#8d5a08", ancho: 1.6 },
    ...brillo(ancla, t),
    ...[-0.34, 0, 0.34].map((k, i) => gema(cx + k * w, y - 0.18 * h, 3.4, JOYAS[(i + gemas) % 3])),
    { nombre: "ball left", ancla: disco(cx - w / 2 - 4, y - 0.75 * h, 2.6), pinta: "#fff4c0" },
    { nombre: "ball middle", ancla: disco(cx, y - h, 2.6), pinta: "#fff4c0" },
    { nombre: "ball right", ancla: disco(cx + w / 2 + 4, y - 0.75 * h, 2.6), pinta: "#fff4c0" },
  ];
}

function aroOro(ancla) {
  return [
    { nombre: "gold outline", op: "stroke", ancla, pinta: oroG(0, 0, 240, 240), ancho: 8 },
    { nombre: "gold outline again", op: "stroke", ancla, pinta: oroG(0, 0, 240, 240), ancho: 8 },
    { nombre: "gold outline core", op: "stroke", ancla, pinta: "rgba(255,252,225,.95)", ancho: 2.4 },
  ];
}

function chispas(X, Y, R, t) {
  const capas = [];
  for (let i = 0; i < 7; i++) {
    const f = (0.45 * t + 0.143 * i) % 1;
    const a = 2.4 * i + 1;
    const d = R * (0.95 + 0.022 * ((37 * i) % 10));
    const x = X + d * Math.cos(a);
    const y = Y + 0.9 * d * Math.sin(a);
    const q = 3 + 5 * Math.sin(Math.PI * f);
    capas.push({
      nombre: `sparkle ${i}`,
      ancla: punto(x, y - 1.6 * q),
      camino: [["moveTo", x, y - 1.6 * q], ["quadraticCurveTo", x, y, x + 1.6 * q, y], ["quadraticCurveTo", x, y, x, y + 1.6 * q], ["quadraticCurveTo", x, y, x - 1.6 * q, y], ["quadraticCurveTo", x, y, x, y - 1.6 * q]],
      pinta: "#fff3b8",
      alfa: Math.sin(Math.PI * f),
    });
  }
  return capas;
}

// ---- the figures ----

const OCTAGONO = [[-44, -58], ["l", 44, -58], ["l", 66, -36], ["l", 66, 30], ["l", 36, 64], ["l", -36, 64], ["l", -66, 30], ["l", -66, -36]];
const cara = (b) => [[-54, -18], ["l", -54, 22], ["q", -52, 62, -18, b], ["l", 18, b], ["q", 52, 62, 54, 22], ["l", 54, -18], ["q", 52, -54, 0, -54], ["q", -52, -54, -54, -18]];
const ZORRO = (h) => [[-68, -14], ["q", -60, -52, 0, -52], ["q", 60, -52, 68, -14], ["q", 62, 38, 0, h], ["q", -62, 38, -68, -14]];
const BLANCO_ZORRO = [[-70, 8], ["q", -20, 8, 0, 34], ["q", 20, 8, 70, 8], ["l", 70, 90], ["l", -70, 90]];

const PREMIUM = {
  nova(c, t) {
    const X = 120, Y = 128;
    const rr = ["rr", X - 66, Y - 52, 132, 112, 46];
    return [
      halo(X, Y, c),
      forma("antenna", X, Y, [[0, -62], ["l", 0, -82]], "#d9deef", { op: "stroke", ancho: 4 }),
      forma("heart", X, Y, [[0, -76], ["c", -14, -96, -26, -78, 0, -58], ["c", 26, -78, 14, -96, 0, -76]], "rgba(255,89,153,0.95)"),
      ...LADOS.flatMap((s) => [
        { nombre: `ear piece ${s}`, ancla: disco(X + 74 * s, Y + 2, 17), pinta: "rgba(255,110,170,1)" },
        { nombre: `ear piece inner ${s}`, ancla: disco(X + 74 * s, Y + 2, 9), pinta: "#ffd0e4" },
      ]),
      { nombre: "body", ancla: rr, pinta: vertical(Y - 52, Y + 60, "#ffffff", "#e6e9f5") },
      { nombre: "visor", ancla: ["rr", X - 50, Y - 30, 100, 56, 26], pinta: "#0D1221" },
      ...ojos(X, Y - 8, 23, 6.5, t, "oval", rgba(c, 1)),
      { nombre: "lashes", op: "stroke", ancla: punto(X - 30, Y - 14), pinta: rgba(c, 1), ancho: 2 },
      boca(X, Y + 14, 22, t, rgba(c, 1)),
      ...mejillas(X, Y + 22, 36, 8, 0.45),
      ...contorno(rr, c),
    ];
  },
  atlas(c, t) {
    const X = 120, Y = 130;
    return [
      halo(X, Y, c),
      forma("antenna", X, Y, [[0, -60], ["l", 0, -80]], "#cfd5e8", { op: "stroke", ancho: 5 }),
      { nombre: "antenna tip", ancla: disco(X, Y - 84, 6), pinta: rgba(c, 1) },
      ...LADOS.flatMap((s) => [
        { nombre: `side piece ${s}`, ancla: ["rr", X + 72 * s - 8, Y - 14, 16, 34, 5], pinta: "#8f97b3" },
        { nombre: `bolt ${s}`, ancla: disco(X + 72 * s, Y + 3, 4), pinta: "#cfd5e8" },
      ]),
      forma("body", X, Y, OCTAGONO, vertical(Y - 58, Y + 64, "#e4e8f4", "#aeb6cf")),
      { nombre: "visor", ancla: ["rr", X - 52, Y - 34, 104, 44, 10], pinta: "#0D1221" },
      ...ojos(X, Y - 12, 25, 7, t, "led", rgba(c, 1)),
      { nombre: "grille", ancla: ["rr", X - 26, Y + 22, 52, 22, 6], pinta: "#0D1221" },
      { nombre: "grille bars", op: "stroke", ancla: punto(X - 18, Y + 26), pinta: rgba(c, 0.9), ancho: 2.4 },
      ...contorno(punto(X - 44, Y - 58), c),
    ];
  },
  luna(c, t) {
    const X = 120, Y = 128;
    return [
      halo(X, Y, c),
      { nombre: "back hair", ancla: elipse(X, Y - 4, 70, 76), pinta: "#5b3a8e" },
      forma("back hair below", X, Y, [[-70, 0], ["q", -78, 70, -50, 78], ["l", 50, 78], ["q", 78, 70, 70, 0]], "#5b3a8e"),
      forma("face", X, Y, [[-50, -16], ["c", -54, 34, -30, 66, 0, 68], ["c", 30, 66, 54, 34, 50, -16], ["c", 48, -52, -48, -52, -50, -16]], vertical(Y - 50, Y + 68, "#ffe3d2", "#f6bfa3")),
      forma("fringe", X, Y, [[-54, -14], ["q", -40, -66, 4, -58], ["q", 44, -52, 54, -14], ["q", 30, -40, 4, -34], ["q", -24, -36, -54, -14]], "#6d46a8"),
      ...LADOS.map((s) => ({ nombre: `ear ${s}`, ancla: elipse(X + 52 * s, Y + 6, 6, 10), pinta: "#f6bfa3" })),
      ...ojos(X, Y + 2, 22, 6, t, "oval", "#3a1d4d"),
      { nombre: "nose", ancla: elipse(X, Y + 22, 3.2, 2.2), pinta: "rgba(190,120,110,.55)" },
      boca(X, Y + 36, 20, t, "#c4506a"),
      ...mejillas(X, Y + 26, 32, 9, 0.45),
      ...contorno(punto(X - 50, Y - 16), c),
    ];
  },
  leo(c, t) {
    const X = 120, Y = 130;
    return [
      halo(X, Y, c),
      ...LADOS.map((s) => ({ nombre: `ear ${s}`, ancla: elipse(X + 56 * s, Y + 4, 8, 13), pinta: "#e8b896" })),
      forma("face", X, Y, cara(70), vertical(Y - 50, Y + 70, "#f3cdb0", "#dca680")),
      forma("hair", X, Y, [[-58, -8], ["q", -64, -64, 0, -66], ["q", 64, -64, 58, -8], ["q", 50, -38, 30, -36], ["q", 0, -46, -30, -36], ["q", -50, -38, -58, -8]], "#2c2230"),
      ...LADOS.map((s) => ({ nombre: `brow ${s}`, ancla: ["rect", -12, -3, 24, 5], pinta: "rgba(60,40,40,.5)", transform: marco(X + 22 * s, Y - 14, 0.05 * s) })),
      ...ojos(X, Y + 2, 22, 6, t, "oval", "#2a1d1d"),
      { nombre: "nose", ancla: elipse(X, Y + 22, 4, 2.6), pinta: "rgba(150,90,70,.5)" },
      boca(X, Y + 38, 22, t, "#9a4a40"),
      forma("chin shadow", X, Y, [[-40, 36], ["q", 0, 84, 40, 36], ["q", 0, 62, -40, 36]], "rgba(60,40,40,.18)"),
      ...contorno(punto(X - 54, Y - 18), c),
    ];
  },
  pipo(c, t) {
    const X = 120, Y = 132;
    return [
      halo(X, Y, c),
      ...LADOS.flatMap((s) => [
        { nombre: `ear ${s}`, ancla: disco(X + 52 * s, Y - 52, 24), pinta: "#b9825a" },
        { nombre: `inner ear ${s}`, ancla: disco(X + 52 * s, Y - 52, 12), pinta: "#f1c9a6" },
      ]),
      { nombre: "body", ancla: elipse(X, Y, 68, 60), pinta: vertical(Y - 60, Y + 60, "#d9a073", "#b9825a") },
      { nombre: "muzzle", ancla: elipse(X, Y + 24, 28, 20), pinta: "#f1c9a6" },
      { nombre: "nose", ancla: elipse(X, Y + 13, 8, 5.5), pinta: "#3a2418" },
      ...ojos(X, Y - 6, 26, 6.5, t, "oval", "#2a1810"),
      boca(X, Y + 22, 16, t, "#3a2418"),
      ...mejillas(X, Y + 8, 44, 8, 0.4),
      ...contorno(elipse(X, Y, 68, 60), c),
    ];
  },
  zorro(c, t) {
    const X = 120, Y = 132;
    return [
      halo(X, Y, c),
      ...LADOS.flatMap((s) => [
        forma(`ear ${s}`, X, Y, [[20 * s, -44], ["l", 64 * s, -96], ["l", 66 * s, -20]], "#e8793a"),
        forma(`inner ear ${s}`, X, Y, [[34 * s, -46], ["l", 58 * s, -80], ["l", 58 * s, -30]], "#3a2a2a"),
      ]),
      forma("face", X, Y, ZORRO(70), "#f08a42"),
      { nombre: "face clip", op: "clip", ancla: punto(X - 68, Y - 14) },
      forma("white of the cheeks", X, Y, BLANCO_ZORRO, "#fff3e4"),
      { nombre: "nose", ancla: elipse(X, Y + 40, 8, 5.5), pinta: "#2b1a1a" },
      ...ojos(X, Y - 8, 28, 6, t, "oval", "#2b1a1a"),
      boca(X, Y + 48, 14, t, "#2b1a1a"),
      ...contorno(punto(X - 68, Y - 14), c),
    ];
  },
};

const VIP = {
  vNova(t) {
    const X = 120, Y = 132;
    const rr = ["rr", X - 66, Y - 50, 132, 112, 46];
    return [
      haloOro(X, Y),
      ...LADOS.flatMap((s) => [
        { nombre: `ear piece ${s}`, ancla: disco(X + 74 * s, Y + 4, 17), pinta: oroG(X + 60 * s, Y - 20, X + 90 * s, Y + 24) },
        gema(X + 74 * s, Y + 4, 7, "#ff5d8f"),
      ]),
      { nombre: "body", ancla: rr, pinta: oroG(X - 66, Y - 50, X + 66, Y + 62) },
      ...brillo(rr, t),
      { nombre: "visor", ancla: ["rr", X - 52, Y - 30, 104, 58, 28], pinta: vertical(Y - 30, Y + 28, "#2a2112", "#0e0a05") },
      { nombre: "visor edge", op: "stroke", ancla: ["rr", X - 52, Y - 30, 104, 58, 28], pinta: "rgba(255,224,138,.7)", ancho: 2 },
      { nombre: "visor glint", ancla: ["rr", X - 48, Y - 27, 96, 14, 12], pinta: "rgba(255,255,255,.1)" },
      ...ojos(X, Y - 8, 24, 6.5, t, "oval", LED),
      { nombre: "lashes", op: "stroke", ancla: punto(X - 30, Y - 14), pinta: LED, ancho: 1.8 },
      boca(X, Y + 13, 22, t, LED),
      ...corona(X, Y - 50, 54, 26, t, 0),
      ...aroOro(rr),
      ...chispas(X, Y, 84, t),
    ];
  },
  vAtlas(t) {
    const X = 120, Y = 134;
    return [
      haloOro(X, Y),
      ...LADOS.flatMap((s) => [
        { nombre: `side piece ${s}`, ancla: ["rr", X + 72 * s - 9, Y - 14, 18, 36, 5], pinta: oroOscuro(Y - 14, Y + 20) },
        { nombre: `bolt ${s}`, ancla: disco(X + 72 * s, Y + 4, 4), pinta: "#fff0b0" },
      ]),
      forma("crest", X, Y, [[-14, -58], ["l", -8, -80], ["l", 8, -80], ["l", 14, -58]], oroG(X - 12, Y - 80, X + 12, Y - 56)),
      forma("crest edge", X, Y, [[-14, -58], ["l", -8, -80], ["l", 8, -80], ["l", 14, -58]], "#8d5a08", { op: "stroke", ancho: 1.4 }),
      forma("body", X, Y, OCTAGONO, oroG(X - 66, Y - 58, X + 66, Y + 64)),
      ...brillo(punto(X - 44, Y - 58), t),
      { nombre: "visor", ancla: ["rr", X - 54, Y - 34, 108, 46, 10], pinta: vertical(Y - 34, Y + 12, "#2a2112", "#0c0804") },
      { nombre: "visor edge", op: "stroke", ancla: ["rr", X - 54, Y - 34, 108, 46, 10], pinta: "rgba(255,224,138,.75)", ancho: 2 },
      ...ojos(X, Y - 12, 26, 7, t, "led", LED),
      { nombre: "grille", ancla: ["rr", X - 28, Y + 22, 56, 24, 6], pinta: "#0c0804" },
      { nombre: "grille bars", op: "stroke", ancla: punto(X - 20, Y + 26), pinta: LED, ancho: 2.4 },
      gema(X, Y - 46, 4.2, "#4dc3ff"),
      ...aroOro(punto(X - 44, Y - 58)),
      ...chispas(X, Y, 84, t),
    ];
  },
  vLuna(t) {
    const X = 120, Y = 134;
    const pelo = elipse(X, Y - 4, 72, 78);
    const caraLuna = punto(X - 50, Y - 14);
    return [
      haloOro(X, Y),
      {
        nombre: "hair",
        ancla: pelo,
        camino: [["ellipse", X, Y - 4, 72, 78, 0, 0, PI2], ...camino(X, Y, [[-70, 0], ["q", -80, 72, -50, 80], ["l", 50, 80], ["q", 80, 72, 70, 0]])],
        pinta: oroG(X - 70, Y - 70, X + 70, Y + 80),
      },
      forma("face", X, Y, [[-50, -14], ["c", -54, 36, -30, 68, 0, 70], ["c", 30, 68, 54, 36, 50, -14], ["c", 48, -50, -48, -50, -50, -14]], vertical(Y - 50, Y + 70, "#fff0e2", "#f4c4a8")),
      forma("fringe", X, Y, [[-54, -12], ["q", -40, -64, 4, -58], ["q", 44, -52, 54, -12], ["q", 30, -40, 4, -34], ["q", -24, -36, -54, -12]], oroG(X - 56, Y - 60, X + 56, Y - 10)),
      ...brillo(pelo, t),
      ...LADOS.map((s) => gema(X + 54 * s, Y + 16, 4.4, "#fff1a8")),
      ...ojos(X, Y + 3, 22, 6, t, "oval", "#3a1d0a"),
      { nombre: "nose", ancla: elipse(X, Y + 22, 3.2, 2.2), pinta: "rgba(190,120,100,.55)" },
      boca(X, Y + 37, 20, t, "#c4506a"),
      ...mejillas(X, Y + 27, 32, 9, 0.42),
      ...corona(X, Y - 46, 50, 24, t, 1),
      ...aroOro(caraLuna),
      ...chispas(X, Y, 86, t),
    ];
  },
  vLeo(t) {
    const X = 120, Y = 134;
    return [
      haloOro(X, Y),
      ...LADOS.map((s) => ({ nombre: `ear ${s}`, ancla: elipse(X + 56 * s, Y + 4, 8, 13), pinta: "#e8b896" })),
      forma("face", X, Y, cara(72), vertical(Y - 50, Y + 70, "#f6d2b6", "#dca680")),
      forma("beard", X, Y, [[-52, 14], ["q", -50, 64, -18, 72], ["l", 18, 72], ["q", 50, 64, 52, 14], ["q", 40, 34, 22, 30], ["q", 0, 24, -22, 30], ["q", -40, 34, -52, 14]], oroG(X - 50, Y + 20, X + 50, Y + 72)),
      forma("hair", X, Y, [[-58, -8], ["q", -64, -62, 0, -62], ["q", 64, -62, 58, -8], ["q", 50, -36, 30, -34], ["q", 0, -44, -30, -34], ["q", -50, -36, -58, -8]], oroG(X - 60, Y - 66, X + 60, Y - 10)),
      ...LADOS.map((s) => ({ nombre: `brow ${s}`, ancla: ["rect", -12, -3, 24, 5], pinta: "rgba(90,60,20,.6)", transform: marco(X + 22 * s, Y - 12, 0.05 * s) })),
      ...ojos(X, Y + 3, 22, 6, t, "oval", "#2a1d0d"),
      { nombre: "nose", ancla: elipse(X, Y + 22, 4, 2.6), pinta: "rgba(150,90,70,.5)" },
      boca(X, Y + 40, 22, t, "#7a3a30"),
      ...corona(X, Y - 54, 58, 28, t, 2),
      ...aroOro(punto(X - 54, Y - 18)),
      ...chispas(X, Y, 86, t),
    ];
  },
  vPipo(t) {
    const X = 120, Y = 136;
    return [
      haloOro(X, Y),
      ...LADOS.flatMap((s) => [
        { nombre: `ear ${s}`, ancla: disco(X + 54 * s, Y - 50, 24), pinta: oroG(X + 30 * s, Y - 80, X + 74 * s, Y - 30) },
        { nombre: `inner ear ${s}`, ancla: disco(X + 54 * s, Y - 50, 12), pinta: "#fff0b8" },
      ]),
      { nombre: "body", ancla: elipse(X, Y, 68, 60), pinta: oroG(X - 68, Y - 60, X + 68, Y + 60) },
      ...brillo(elipse(X, Y, 68, 60), t),
      { nombre: "muzzle", ancla: elipse(X, Y + 24, 28, 20), pinta: "#fff3c6" },
      { nombre: "nose", ancla: elipse(X, Y + 13, 8, 5.5), pinta: "#3a2408" },
      ...ojos(X, Y - 6, 26, 6.5, t, "oval", "#2a1808"),
      boca(X, Y + 23, 16, t, "#3a2408"),
      ...mejillas(X, Y + 8, 44, 8, 0.35),
      ...corona(X, Y - 50, 42, 22, t, 0),
      ...aroOro(elipse(X, Y, 68, 60)),
      ...chispas(X, Y, 86, t),
    ];
  },
  vZorro(t) {
    const X = 120, Y = 136;
    const caraZorro = punto(X - 68, Y - 14);
    return [
      haloOro(X, Y),
      ...LADOS.flatMap((s) => [
        forma(`ear ${s}`, X, Y, [[20 * s, -44], ["l", 64 * s, -98], ["l", 66 * s, -20]], oroG(X + 20 * s, Y - 100, X + 66 * s, Y - 20)),
        forma(`inner ear ${s}`, X, Y, [[34 * s, -46], ["l", 58 * s, -80], ["l", 58 * s, -30]], "#6b4208"),
      ]),
      forma("face", X, Y, ZORRO(72), oroG(X - 68, Y - 52, X + 68, Y + 60)),
      { nombre: "face clip", op: "clip", ancla: caraZorro },
      forma("pale cheeks and chin", X, Y, BLANCO_ZORRO, "#fff6d6"),
      ...brillo(caraZorro, t),
      { nombre: "nose", ancla: elipse(X, Y + 42, 8, 5.5), pinta: "#2b1a05" },
      ...ojos(X, Y - 8, 28, 6, t, "oval", "#2b1a05"),
      boca(X, Y + 50, 14, t, "#2b1a05"),
      gema(X, Y - 36, 4.6, "#ff4d6d"),
      ...aroOro(caraZorro),
      ...chispas(X, Y, 86, t),
    ];
  },
};

// Times outside every blink, with the shine's band on the figures.
const TIEMPOS = [1.3, 2.5];

function figura(clave, t, color) {
  const ctx = contextoGrabador({ ancho: 240, alto: 240 });
  if (color) QuibPremium[clave](ctx, color, t);
  else QuibPremium[clave](ctx, t);
  return ctx;
}

test("each premium figure's layers: place, shape and colours, in the mood's colour where it takes it", () => {
  for (const [clave, capas] of Object.entries(PREMIUM)) {
    for (const color of [AZUL, ROJO]) {
      for (const t of TIEMPOS) capasEnOrden(figura(clave, t, color), capas(color, t), `${clave} ${color} t=${t}`);
    }
  }
});

test("each VIP figure's layers: gold, jewels, crown, outline and sparkles where its table puts them", () => {
  for (const [clave, capas] of Object.entries(VIP)) {
    for (const t of TIEMPOS) capasEnOrden(figura(clave, t), capas(t), `${clave} t=${t}`);
  }
});

test("the gold: every gold gradient has the five stops, nothing gold is silver", () => {
  for (const clave of Object.keys(VIP)) {
    const lineales = figura(clave, 1.3).llamadas("createLinearGradient");
    assert.ok(lineales.length > 0);
    const ps = pinturas(figura(clave, 1.3));
    const oros = ps.map((p) => (p.op === "stroke" ? p.estado.strokeStyle : p.estado.fillStyle)).filter((g) => typeof g !== "string" && g.paradas.length === 5);
    assert.ok(oros.length >= 3, clave);
    for (const g of oros) assert.deepEqual(g.paradas, ORO, clave);
  }
});

test("the jewels glow in their own colour", () => {
  for (const [clave, capas] of Object.entries(VIP)) {
    const ps = pinturas(figura(clave, 1.3));
    const joyas = capas(1.3).filter((c) => c.nombre.startsWith("jewel"));
    for (const j of joyas) {
      const color = j.nombre.slice("jewel ".length);
      const p = ps.find((x) => x.op === "fill" && x.camino[0] && x.camino[0].op === "arc" && cerca(x.camino[0].args[0], j.ancla[1]) && cerca(x.camino[0].args[1], j.ancla[2]) && cerca(x.camino[0].args[2], j.ancla[3]));
      assert.ok(p, `${clave} ${j.nombre}`);
      assert.equal(p.estado.shadowColor, color, clave);
      assert.equal(p.estado.shadowBlur, 6, clave);
    }
  }
});
