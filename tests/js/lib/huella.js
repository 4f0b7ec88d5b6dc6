// The geometry of one recorded drawing, in canvas pixels, for comparing two
// pictures without a browser: every path point and rectangle corner through
// the transform it was made under, every radius, line width and shadow blur
// scaled as the canvas scales it, and the sequence of calls that made them.
// Written apart from the floating page's own measure of its idle picture, so
// that each checks the other.
"use strict";

const escalaDe = (m) => Math.sqrt(Math.abs(m[0] * m[3] - m[1] * m[2]));
const aplicar = (m, x, y) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];

// { ops: "moveTo lineTo … fill", numeros: [...] } of a recorder's log.
function huella(registro) {
  const ops = [];
  const numeros = [];
  const puntos = (m, ...xy) => {
    for (let i = 0; i < xy.length; i += 2) numeros.push(...aplicar(m, xy[i], xy[i + 1]));
  };
  for (const l of registro) {
    const a = l.args || [];
    const m = l.transform || (l.estado && l.estado.transform);
    switch (l.op) {
      case "moveTo":
      case "lineTo":
      case "quadraticCurveTo":
      case "bezierCurveTo":
        puntos(m, ...a);
        break;
      case "arc":
        puntos(m, a[0], a[1]);
        numeros.push(a[2] * escalaDe(m));
        break;
      case "arcTo":
        puntos(m, a[0], a[1], a[2], a[3]);
        numeros.push(a[4] * escalaDe(m));
        break;
      case "ellipse": {
        const e = escalaDe(m);
        puntos(m, a[0], a[1]);
        numeros.push(a[2] * e, a[3] * e, a[4] * Math.max(a[2], a[3]) * e);
        break;
      }
      case "rect":
      case "roundRect":
      case "fillRect":
      case "strokeRect":
      case "clearRect":
        puntos(m, a[0], a[1], a[0] + a[2], a[1], a[0], a[1] + a[3], a[0] + a[2], a[1] + a[3]);
        if (l.op === "roundRect") numeros.push(Number(a[4]) * escalaDe(m));
        break;
      case "fillText":
        puntos(m, a[1], a[2]);
        break;
      default:
        break;
    }
    if (l.estado && l.op !== "clip" && l.op !== "clearRect") {
      if (l.op === "stroke" || l.op === "strokeRect") numeros.push(l.estado.lineWidth * escalaDe(m));
      numeros.push(l.estado.shadowBlur);
    }
    if (l.op !== "set") ops.push(l.op);
  }
  return { ops: ops.join(" "), numeros };
}

// The largest move of one number between two pictures made by the same
// calls; Infinity when the calls differ.
function desplazamiento(a, b) {
  if (a.ops !== b.ops || a.numeros.length !== b.numeros.length) return Infinity;
  let mayor = 0;
  for (let i = 0; i < a.numeros.length; i++) mayor = Math.max(mayor, Math.abs(a.numeros[i] - b.numeros[i]));
  return mayor;
}

module.exports = { huella, desplazamiento };
