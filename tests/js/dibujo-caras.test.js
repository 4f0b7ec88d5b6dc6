// The basic quib's face in every mood, as the face's own tables draw it:
// where each eye, brow, drop, cheek and mouth stands, its shape and its
// paint, in painting order.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { cargarDibujo } = require("./lib/cargar-dibujo");
const { contextoGrabador } = require("./lib/contexto-grabador");
const { pinturas, capasEnOrden, cerca } = require("./lib/pinturas");

const { QuibDibujo, dibujarQuibCualquiera } = cargarDibujo();
const { ANIMOS } = QuibDibujo;

const CX = 222;
const CY = 248;
const R = 62;
const s = 2 * R;
const r = 0.06 * s;
const lw = 0.035 * s;
const w = 0.18 * s;
const PI2 = 2 * Math.PI;

// Ink, eye size, cheeks, nose and white highlights of each basic style.
const ESTILOS = {
  Pixel: { tinta: null, W: 1.7, H: 2.2, mejillas: "nunca", nariz: false, brillo: false },
  Perla: { tinta: "#3D211F", W: 1.7, H: 2.2, mejillas: "alegres", nariz: true, brillo: true },
  Mochi: { tinta: "#3D211F", W: 1.7, H: 2.2, mejillas: "siempre", nariz: true, brillo: true },
  Bit: { tinta: "#172B4D", W: 1.5, H: 2.7, mejillas: "siempre", nariz: false, brillo: true },
  Lila: { tinta: "#33195F", W: 2.1, H: 2.1, mejillas: "siempre", nariz: false, brillo: true },
  Sol: { tinta: "#3D211F", W: 1.5, H: 1.9, mejillas: "siempre", nariz: false, brillo: true },
};
const ALEGRES = ["feliz", "amor", "celebracion", "viaje"];

// Oval eyes: factors of width and height and the downward shift, in r.
function oval(animo, o1, o3) {
  return {
    sorprendido: [1.35 + 0.04 * o1, 1.3 + 0.05 * o1, 0],
    triste: [1, 0.75, 0.3],
    enfermo: [1, 0.55, 0.2],
    cansado: [1, 0.4 + 0.12 * o3, 0.35],
    enojado: [1, 0.72, 0.1],
    estresado: [1.25, 1.3, 0],
  }[animo] || [1, 1, 0];
}

// Brows: outer end A and inner end B above the eye (in r), trembling, f.
const CEJAS = {
  preocupado: [1.8, 2.5, true, 0.5],
  triste: [1.8, 2.5, false, 1],
  enfermo: [1.8, 2.5, false, 1],
  estresado: [1.8, 2.5, true, 0.5],
  alerta: [2.5, 1.8, false, 0.5],
  enojado: [2.68, 1.53, false, 0.5],
};

const disco = (x, y, radio) => ["disco", x, y, radio];
const elipse = (x, y, rx, ry) => (cerca(rx, ry) ? disco(x, y, rx) : ["elipse", x, y, rx, ry]);
const rgba = (c, a) => `rgba(${c[0]},${c[1]},${c[2]},${a})`;

// The mouth's layers around (X, Y).
function boca(animo, X, Y, t, o1, o2, tinta) {
  const trazo = (camino) => ({ nombre: `${animo} mouth`, op: "stroke", ancla: ["punto", ...camino[0].slice(1)], camino, pinta: tinta, ancho: lw });
  const relleno = (camino) => ({ nombre: `${animo} mouth`, ancla: ["punto", ...camino[0].slice(1)], camino, pinta: tinta });
  switch (animo) {
    case "neutral":
      return [trazo([["moveTo", X - 0.45 * w, Y], ["quadraticCurveTo", X, Y + (0.07 + 0.012 * o1) * s, X + 0.45 * w, Y]])];
    case "feliz": {
      const a = (0.6 + 0.04 * o1) * w;
      return [relleno([["moveTo", X - a, Y - 0.02 * s], ["quadraticCurveTo", X, Y + (0.15 + 0.015 * o2) * s, X + a, Y - 0.02 * s]])];
    }
    case "celebracion":
      return [
        relleno([["moveTo", X - 0.75 * w, Y - 0.03 * s], ["quadraticCurveTo", X, Y + (0.2 + 0.03 * Math.abs(o1)) * s, X + 0.75 * w, Y - 0.03 * s]]),
        { nombre: "tongue", ancla: elipse(X + 0.02 * s * Math.sin(3 * t), Y + 0.065 * s, 0.18 * w, 0.02 * s), pinta: "#FF7380" },
      ];
    case "hambre":
      return [
        relleno([["moveTo", X - 0.6 * w, Y - 0.02 * s], ["quadraticCurveTo", X, Y + 0.17 * s, X + 0.6 * w, Y - 0.02 * s]]),
        { nombre: "tongue", ancla: elipse(X + 0.05 * s * Math.sin(3.2 * t), Y + 0.057 * s, 0.2 * w, 0.022 * s), pinta: "#FF8089" },
      ];
    case "viaje":
      return [trazo([["moveTo", X - 0.55 * w, Y - 0.005 * s], ["quadraticCurveTo", X, Y + (0.11 + 0.012 * o1) * s, X + 0.55 * w, Y - 0.005 * s]])];
    case "amor":
      return [trazo([["moveTo", X - 0.55 * w, Y - 0.01 * s], ["quadraticCurveTo", X, Y + (0.09 + 0.01 * o1) * s, X + 0.55 * w, Y - 0.01 * s]])];
    case "sorprendido":
      return [{ nombre: "mouth", ancla: elipse(X, Y + 0.01 * s, 0.035 * s * (1 + 0.06 * o1), 0.045 * s * (1 + 0.06 * o1)), pinta: tinta }];
    case "triste": {
      const q = 0.002 * s * Math.sin(6 * t);
      return [trazo([["moveTo", X - 0.45 * w, Y + 0.04 * s + q], ["quadraticCurveTo", X, Y - 0.04 * s, X + 0.45 * w, Y + 0.04 * s - q]])];
    }
    case "preocupado":
      return [trazo([["moveTo", X - 0.5 * w, Y + 0.01 * s], ["bezierCurveTo", X - 0.2 * w, Y - 0.04 * s, X + 0.2 * w, Y + 0.05 * s, X + 0.5 * w, Y]])];
    case "alerta":
      return [{ nombre: "mouth", ancla: elipse(X, Y + 0.01 * s, 0.08 * s, 0.03 * s), pinta: tinta }];
    case "cansado": {
      const b = Math.max(0, Math.sin(0.55 * t)) ** 3;
      return [{ nombre: "yawn", op: "stroke", ancla: elipse(X, Y + 0.02 * s, (0.03 + 0.012 * b) * s, (0.015 + 0.035 * b) * s), pinta: tinta, ancho: lw }];
    }
    case "enfermo":
    case "estresado": {
      const puntos = [];
      for (let i = 0; i <= 6; i++) {
        const f = i / 6;
        const y = animo === "enfermo"
          ? Y + 0.012 * s + 0.018 * s * Math.sin(9 * f + 2.2 * t)
          : Y + 0.01 * s + (i % 2 ? 0.017 : -0.017) * s + 0.003 * s * Math.sin(14 * t + i);
        puntos.push([i === 0 ? "moveTo" : "lineTo", X - 0.5 * w + f * w, y]);
      }
      return [trazo(puntos)];
    }
    case "enojado":
      return [{ nombre: "teeth", op: "stroke", ancla: ["rr", X - 0.42 * w, Y - 0.012 * s, 0.84 * w, 0.05 * s, 0.018 * s], pinta: tinta, ancho: 0.75 * lw }];
    case "dormido":
      return [{ nombre: "sleeping mouth", op: "stroke", ancla: elipse(CX, CY + 0.16 * s, 0.025 * s, 0.022 * s), pinta: tinta, ancho: 0.8 * lw }];
    default:
      throw new Error(animo);
  }
}

// Every layer of the face after the cheeks, in painting order.
function cara(estilo, animo, t) {
  const e = ESTILOS[estilo];
  const col = ANIMOS[animo].c;
  const tinta = e.tinta || rgba(col, 1);
  const o1 = Math.sin(1.7 * t);
  const o2 = Math.sin(2.6 * t + 1.3);
  const o3 = Math.sin(0.9 * t + 2.1);
  const dormido = animo === "dormido";
  const mx = dormido ? 0 : 0.004 * s * o3;
  const my = dormido ? 0 : 0.004 * s * o2;
  const capas = [];
  if (e.nariz) capas.push({ nombre: "nose", ancla: elipse(CX + 0.5 * mx, CY + 0.04 * s + my, 0.025 * s, 0.016 * s), pinta: tinta, alfa: 0.55 });
  if (dormido) {
    for (const l of [-1, 1]) {
      const ex = CX + 0.15 * l * s;
      const ey = CY - 0.05 * s;
      capas.push({ nombre: `closed eye ${l}`, op: "stroke", ancla: ["punto", ex - r, ey], camino: [["moveTo", ex - r, ey], ["quadraticCurveTo", ex, ey + 1.1 * r, ex + r, ey]], pinta: tinta, ancho: lw });
    }
    return [...capas, ...boca(animo, 0, 0, t, o1, o2, tinta)];
  }
  for (const l of [-1, 1]) {
    let ex = CX + 0.15 * l * s + mx;
    let ey = CY - 0.07 * s + my;
    if (animo === "estresado") {
      ex += 0.004 * s * Math.sin(19 * t + l);
      ey += 0.003 * s * Math.sin(23 * t);
    }
    if (animo === "hambre") {
      ey -= 0.012 * s;
      ex += 0.01 * s * Math.sin(1.3 * t);
    }
    if (["feliz", "celebracion", "viaje"].includes(animo)) {
      const g = animo === "celebracion" ? 1.25 : 1;
      const h = animo === "viaje" ? 0.8 : 1;
      const camino = [["moveTo", ex - g * r, ey + 0.4 * r], ["quadraticCurveTo", ex, ey - (1.3 * h + 0.16 * o1 + 0.06 * l * o2) * g * r, ex + g * r, ey + 0.4 * r]];
      capas.push({ nombre: `arc eye ${l}`, op: "stroke", ancla: ["punto", ex - g * r, ey + 0.4 * r], camino, pinta: tinta, ancho: lw });
    } else if (animo === "amor") {
      const cw = 1.5 * r * (1 + 0.1 * o1);
      const camino = [
        ["moveTo", ex, ey + 0.35 * cw],
        ["bezierCurveTo", ex - 0.9 * cw, ey - 0.25 * cw, ex - 0.45 * cw, ey - 0.95 * cw, ex, ey - 0.42 * cw],
        ["bezierCurveTo", ex + 0.45 * cw, ey - 0.95 * cw, ex + 0.9 * cw, ey - 0.25 * cw, ex, ey + 0.35 * cw],
      ];
      capas.push({ nombre: `heart eye ${l}`, ancla: ["punto", ex, ey + 0.35 * cw], camino, pinta: estilo === "Pixel" ? tinta : "#F2385F" });
    } else {
      const [fw, fh, dy] = oval(animo, o1, o3);
      const W = e.W * r * fw;
      const H = e.H * r * fh;
      capas.push({ nombre: `oval eye ${l}`, ancla: elipse(ex, ey + dy * r, W / 2, Math.max(0.5, H / 2)), pinta: tinta });
      if (animo === "cansado") {
        const y = ey + dy * r - H / 2;
        capas.push({ nombre: `lid ${l}`, op: "stroke", ancla: ["punto", ex - 0.7 * W, y], camino: [["moveTo", ex - 0.7 * W, y], ["lineTo", ex + 0.7 * W, y]], pinta: tinta, ancho: 0.8 * lw });
      }
      if (animo === "hambre") capas.push({ nombre: `hunger dot ${l}`, ancla: disco(ex - 0.3 * r, ey - 0.55 * r, 0.21 * r * (1 + 0.15 * o1)), pinta: "#fff" });
      if (e.brillo && animo !== "cansado" && animo !== "enfermo") {
        capas.push({ nombre: `highlight ${l}`, ancla: disco(ex + 0.25 * r, ey + dy * r - 0.5 * r, 0.3 * r), pinta: "#fff" });
      }
    }
    if (CEJAS[animo]) {
      const [A, B, tiembla, f] = CEJAS[animo];
      const tem = tiembla ? 0.12 * r * Math.sin(7 * t + l) : 0;
      const sube = 0.18 * r * o1 * f;
      const a = [ex + 1.1 * l * r, ey - A * r - tem - sube];
      const b = [ex - 1.1 * l * r, ey - B * r + tem - sube];
      capas.push({ nombre: `brow ${l}`, op: "stroke", ancla: ["punto", ...a], camino: [["moveTo", ...a], ["lineTo", ...b]], pinta: tinta, ancho: 0.85 * lw });
    }
  }
  const gota = (nombre, gx, gy, lado, pinta) => ({
    nombre,
    ancla: ["punto", gx, gy - 0.04 * s],
    camino: [
      ["moveTo", gx, gy - 0.04 * s],
      ["quadraticCurveTo", gx + lado * s, gy + 0.02 * s, gx, gy + 0.028 * s],
      ["quadraticCurveTo", gx - lado * s, gy + 0.02 * s, gx, gy - 0.04 * s],
    ],
    pinta,
  });
  if (animo === "triste") {
    const a = (0.5 * t) % 1;
    capas.push(gota("tear", CX - 0.19 * s, CY + 0.14 * a * s, 0.045, rgba([89, 166, 255], 1 - 0.8 * a)));
  }
  if (animo === "estresado") {
    const a = (0.7 * t) % 1;
    capas.push(gota("sweat", CX + 0.3 * s, CY - 0.12 * s + 0.1 * a * s, 0.04, rgba([150, 215, 255], 1 - 0.7 * a)));
  }
  return [...capas, ...boca(animo, CX + 0.4 * mx, CY + 0.16 * s + my, t, o1, o2, tinta)];
}

function dibujar(estilo, animo, t) {
  const ctx = contextoGrabador({ ancho: 300, alto: 340 });
  dibujarQuibCualquiera(ctx, CX, CY, R, { estilo, animo, t });
  return ctx;
}

const TIEMPOS = [0.8, 2.3];

test("each mood's eyes, brows, drops and mouth on every basic style", () => {
  for (const estilo of Object.keys(ESTILOS)) {
    for (const animo of Object.keys(ANIMOS)) {
      for (const t of TIEMPOS) {
        capasEnOrden(dibujar(estilo, animo, t), cara(estilo, animo, t), `${estilo} ${animo} t=${t}`);
      }
    }
  }
});

test("nothing of another mood's face: no stray drop, brow, lid, dot or tongue", () => {
  const lineas = (ctx, ancho) => pinturas(ctx).filter((p) => p.op === "stroke" && cerca(p.estado.lineWidth, ancho));
  for (const animo of Object.keys(ANIMOS)) {
    const ctx = dibujar("Mochi", animo, 0.8);
    const ps = pinturas(ctx);
    const colores = ps.map((p) => (typeof p.estado.fillStyle === "string" ? p.estado.fillStyle : ""));
    assert.equal(colores.some((c) => c.startsWith("rgba(89,166,255,")), animo === "triste", `${animo}: tear`);
    assert.equal(colores.some((c) => c.startsWith("rgba(150,215,255,")), animo === "estresado", `${animo}: sweat`);
    assert.equal(lineas(ctx, 0.85 * lw).length, CEJAS[animo] ? 2 : 0, `${animo}: brows`);
    assert.equal(lineas(ctx, 0.8 * lw).length, animo === "cansado" ? 2 : animo === "dormido" ? 1 : 0, `${animo}: lids`);
    assert.equal(ps.filter((p) => p.estado.strokeStyle === "#FFE666" && p.op === "stroke").length, animo === "celebracion" ? 2 : 0, `${animo}: sparkles`);
    const lenguas = ps.filter((p) => p.op === "fill" && (p.estado.fillStyle === "#FF7380" || p.estado.fillStyle === "#FF8089"));
    assert.equal(lenguas.length, animo === "celebracion" || animo === "hambre" ? 1 : 0, `${animo}: tongue`);
  }
});

test("cheeks stand below the eyes on both sides, where the style has them", () => {
  for (const [estilo, e] of Object.entries(ESTILOS)) {
    for (const animo of Object.keys(ANIMOS)) {
      const alegre = ALEGRES.includes(animo);
      const ps = pinturas(dibujar(estilo, animo, 0.8));
      const mejillas = ps.filter((p) => p.op === "fill" && /^rgba\(255,115,128,/.test(p.estado.fillStyle));
      const tiene = e.mejillas === "siempre" || (e.mejillas === "alegres" && alegre);
      assert.equal(mejillas.length, tiene ? 2 : 0, `${estilo} ${animo}`);
      if (!tiene) continue;
      // Left and right, whichever is drawn first: centre and radii.
      const reales = mejillas.map((p) => p.camino[0].args.slice(0, 4)).sort((a, b) => a[0] - b[0]);
      [-1, 1].forEach((l, i) => {
        const esperada = [CX + 0.26 * l * s, CY + 0.09 * s, 0.06 * s, 0.03 * s];
        esperada.forEach((v, j) => assert.ok(cerca(reales[i][j], v), `${estilo} ${animo} cheek ${l}`));
      });
      for (const p of mejillas) assert.equal(p.estado.fillStyle, `rgba(255,115,128,${alegre ? 0.55 : 0.3})`);
    }
  }
});

test("the party sparkles: a plus sign on each side above the eyes", () => {
  for (const t of [0, 0.8, 2.3]) {
    const ps = pinturas(dibujar("Lila", "celebracion", t)).filter((p) => p.op === "stroke" && p.estado.strokeStyle === "#FFE666");
    assert.equal(ps.length, 2);
    ps.forEach((p, i) => {
      const l = i === 0 ? -1 : 1;
      const brazo = (0.018 + 0.016 * Math.abs(Math.sin(2.2 * t + 1.7 * i))) * s;
      const xs = p.camino.flatMap((c) => (c.op === "moveTo" || c.op === "lineTo" ? [c.args[0]] : []));
      const ys = p.camino.flatMap((c) => (c.op === "moveTo" || c.op === "lineTo" ? [c.args[1]] : []));
      // Centre and arm length from the extent of the sign.
      assert.ok(cerca((Math.min(...xs) + Math.max(...xs)) / 2, CX + 0.33 * l * s), `t=${t} ${l}`);
      assert.ok(cerca((Math.min(...ys) + Math.max(...ys)) / 2, CY - 0.2 * s), `t=${t} ${l}`);
      assert.ok(cerca(Math.max(...xs) - Math.min(...xs), 2 * brazo), `t=${t} ${l}`);
      assert.ok(cerca(Math.max(...ys) - Math.min(...ys), 2 * brazo), `t=${t} ${l}`);
      // Only horizontal and vertical arms.
      p.camino.forEach((c, k) => {
        if (c.op !== "lineTo") return;
        const [x0, y0] = p.camino[k - 1].args;
        assert.ok(cerca(c.args[0], x0) || cerca(c.args[1], y0));
      });
      assert.ok(cerca(p.estado.lineWidth, 0.6 * lw));
    });
  }
});

test("the angry mouth's three bars stand inside its box", () => {
  for (const t of [0, 0.8]) {
    const o2 = Math.sin(2.6 * t + 1.3);
    const o3 = Math.sin(0.9 * t + 2.1);
    const X = CX + 0.4 * 0.004 * s * o3;
    const Y = CY + 0.16 * s + 0.004 * s * o2;
    const barras = pinturas(dibujar("Bit", "enojado", t))
      .filter((p) => p.op === "stroke" && cerca(p.estado.lineWidth, 0.5 * lw))
      .flatMap((p) => p.camino.flatMap((c, k) => (c.op === "lineTo" ? [[p.camino[k - 1].args, c.args]] : [])));
    assert.equal(barras.length, 3);
    barras.forEach(([a, b], i) => {
      const x = X - 0.42 * w + (0.84 * w * (i + 1)) / 4 + 0.002 * s * Math.sin(20 * t);
      assert.ok(cerca(a[0], x) && cerca(b[0], x), `bar ${i}`);
      assert.ok(cerca(Math.min(a[1], b[1]), Y - 0.012 * s) && cerca(Math.max(a[1], b[1]), Y - 0.012 * s + 0.05 * s), `bar ${i}`);
    });
  }
});
