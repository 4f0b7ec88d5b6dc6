// Reading a recording as the shapes it painted: each fill, stroke or clip
// with the path behind it, the shape's anchor (where it starts) and its
// paint. Tests describe the layers they expect by anchor and paint, and find
// them in painting order, so they check what the picture shows and not every
// call that drew it.
"use strict";

const assert = require("node:assert/strict");

const CAMINO = new Set(["moveTo", "lineTo", "quadraticCurveTo", "bezierCurveTo", "arc", "arcTo", "ellipse", "rect", "roundRect", "closePath"]);
const PINTA = new Set(["fill", "stroke", "fillRect", "strokeRect", "clip"]);

const EPS = 1e-6;
const cerca = (a, b, eps = EPS) => Math.abs(a - b) <= eps;

// Every painting call in order: { op, camino, estado, indice }. A rectangle
// painted at once (fillRect) is its own one-call path.
function pinturas(ctx) {
  const salida = [];
  let camino = [];
  ctx.registro.forEach((l, indice) => {
    if (l.op === "beginPath") camino = [];
    else if (CAMINO.has(l.op)) camino.push(l);
    else if (PINTA.has(l.op)) {
      const propio = l.op === "fillRect" || l.op === "strokeRect";
      const c = propio ? [{ op: "rect", args: l.args, transform: l.estado.transform }] : camino.slice();
      salida.push({ op: propio ? l.op.replace("Rect", "") : l.op, camino: c, estado: l.estado, indice });
    }
  });
  return salida;
}

// Where a shape starts, whatever call drew it: ["punto", x, y] for a path
// that begins with a move, ["disco", x, y, r] for a circle (an arc or an
// ellipse with equal radii), ["elipse", x, y, rx, ry], ["rr", x, y, w, h, r]
// and ["rect", x, y, w, h]. In the coordinates of the shape's own frame.
function ancla(p) {
  const primero = p.camino[0];
  if (!primero) return null;
  const a = primero.args;
  switch (primero.op) {
    case "moveTo":
      return ["punto", a[0], a[1]];
    case "arc":
      return ["disco", a[0], a[1], a[2]];
    case "ellipse":
      return cerca(a[2], a[3]) ? ["disco", a[0], a[1], a[2]] : ["elipse", a[0], a[1], a[2], a[3]];
    case "roundRect":
      return ["rr", a[0], a[1], a[2], a[3], a[4]];
    case "rect":
      return ["rect", a[0], a[1], a[2], a[3]];
    default:
      return [primero.op, ...a];
  }
}

// The paint of a fill or stroke: a colour text, or a gradient as
// { tipo, args, paradas }.
function pintura(p) {
  const e = p.estado;
  const v = p.op === "stroke" ? e.strokeStyle : e.fillStyle;
  if (typeof v === "string") return v;
  return { tipo: v.tipo, args: v.args, paradas: v.paradas };
}

// Gradient expectations for the tables: a vertical one (its x does not
// change the picture), a linear one between two points, a radial one.
const vertical = (y0, y1, a, b) => ({ vertical: [y0, y1], paradas: [[0, a], [1, b]] });
const lineal = (x0, y0, x1, y1, paradas) => ({ lineal: [x0, y0, x1, y1], paradas });
const radial = (args, paradas) => ({ radial: args, paradas });

function mismosNumeros(a, b, eps = EPS) {
  return a.length === b.length && a.every((x, i) => (typeof x === "number" ? cerca(x, b[i], eps) : x === b[i]));
}

function mismasParadas(a, b) {
  return a.length === b.length && a.every(([d, c], i) => cerca(d, b[i][0]) && mismoColor(c, b[i][1]));
}

// Two colour texts are the same colour; an rgba alpha worked out in another
// order may differ in its last digits.
function mismoColor(a, b) {
  if (a === b) return true;
  const patron = /^rgba\((\d+),(\d+),(\d+),([-0-9.e]+)\)$/;
  const x = patron.exec(a);
  const y = patron.exec(b);
  return Boolean(x && y && x[1] === y[1] && x[2] === y[2] && x[3] === y[3] && cerca(Number(x[4]), Number(y[4]), 1e-9));
}

function pintaCoincide(real, esperada) {
  if (typeof esperada === "string") return typeof real === "string" && mismoColor(real, esperada);
  if (typeof real === "string") return false;
  if (!mismasParadas(real.paradas, esperada.paradas)) return false;
  if (esperada.vertical) {
    return real.tipo === "lineal" && cerca(real.args[0], real.args[2]) && mismosNumeros([real.args[1], real.args[3]], esperada.vertical);
  }
  if (esperada.lineal) return real.tipo === "lineal" && mismosNumeros(real.args, esperada.lineal);
  if (esperada.radial) return real.tipo === "radial" && mismosNumeros(real.args, esperada.radial);
  return false;
}

function multiplicar(m, n) {
  const [a, b, c, d, e, f] = m;
  const [a2, b2, c2, d2, e2, f2] = n;
  return [a * a2 + c * b2, b * a2 + d * b2, a * c2 + c * d2, b * c2 + d * d2, a * e2 + c * f2 + e, b * e2 + d * f2 + f];
}

// The transform of a frame moved to (x, y) and turned by `angulo`, inside
// the frame `base`.
function marco(x, y, angulo = 0, base = [1, 0, 0, 1, 0, 0]) {
  const c = Math.cos(angulo);
  const s = Math.sin(angulo);
  return multiplicar(multiplicar(base, [1, 0, 0, 1, x, y]), [c, s, -s, c, 0, 0]);
}

// Does painting call p show the layer `capa`? A layer is
//   { ancla: [...], pinta: colour text or gradient, op: "fill" | "stroke",
//     ancho: line width, cap: line cap, alfa: global alpha, transform: frame of the shape,
//     camino: [[op, ...args], ...] the whole path, a closing line ignored }
// with every field but `ancla` optional (`op` defaults to "fill").
function coincide(p, capa) {
  if (p.op !== (capa.op || "fill")) return false;
  const a = ancla(p);
  if (!a || !mismosNumeros(a, capa.ancla, capa.eps || EPS)) return false;
  if (capa.pinta !== undefined && !pintaCoincide(pintura(p), capa.pinta)) return false;
  if (capa.ancho !== undefined && !cerca(p.estado.lineWidth, capa.ancho)) return false;
  if (capa.cap !== undefined && p.estado.lineCap !== capa.cap) return false;
  if (capa.alfa !== undefined && !cerca(p.estado.globalAlpha, capa.alfa)) return false;
  if (capa.transform !== undefined && !mismosNumeros(p.camino[0].transform, capa.transform)) return false;
  if (capa.camino !== undefined && !mismoCamino(p.camino, capa.camino, capa.eps || EPS)) return false;
  return true;
}

// A path compared call by call; a closing straight line back to the start,
// or a closePath, at the end is the same closed shape for a fill.
function mismoCamino(real, esperado, eps) {
  const limpio = real.filter((l) => l.op !== "closePath");
  if (limpio.length === esperado.length + 1) {
    const ultimo = limpio.at(-1);
    const inicio = limpio[0];
    if (ultimo.op === "lineTo" && inicio.op === "moveTo" && mismosNumeros(ultimo.args, inicio.args, eps)) limpio.pop();
  }
  return limpio.length === esperado.length && limpio.every((l, i) => l.op === esperado[i][0] && mismosNumeros(l.args, esperado[i].slice(1), eps));
}

function describir(p) {
  const pinta = pintura(p);
  return `${p.op} ${JSON.stringify(ancla(p))} ${typeof pinta === "string" ? pinta : JSON.stringify(pinta)}`;
}

// Finds the layers in the given order among the painting calls of ctx (other
// calls may come between them) and returns the calls found. Fails naming the
// first layer that is missing or out of place.
function capasEnOrden(ctx, capas, titulo = "") {
  const ps = pinturas(ctx);
  const halladas = [];
  let desde = 0;
  for (const capa of capas) {
    const i = ps.findIndex((p, j) => j >= desde && coincide(p, capa));
    if (i < 0) {
      const antes = ps.findIndex((p) => coincide(p, capa));
      const parecidas = ps.filter((p) => mismosNumeros(ancla(p) || [], capa.ancla, 1e-3)).map(describir);
      assert.fail(
        `${titulo}: layer "${capa.nombre}" ${antes >= 0 ? "drawn out of its order" : "not drawn as described"}` +
          `\n  expected ${JSON.stringify(capa)}\n  calls at that anchor:\n    ${parecidas.join("\n    ") || "(none)"}`
      );
    }
    halladas.push(ps[i]);
    desde = i + 1;
  }
  return halladas;
}

module.exports = { pinturas, ancla, pintura, capasEnOrden, coincide, vertical, lineal, radial, marco, multiplicar, cerca };
