// A recording stand-in for a 2D canvas context. It logs every method call
// and every property set in order, keeps the drawing state as a real context
// does (save/restore with a stack, the current transform), and snapshots the
// whole state with every painting call, so that a test can ask what colour,
// shadow or width a stroke really had, and what state a drawing left behind.
"use strict";

const INICIAL = Object.freeze({
  fillStyle: "#000000",
  strokeStyle: "#000000",
  lineWidth: 1,
  lineCap: "butt",
  lineJoin: "miter",
  miterLimit: 10,
  lineDashOffset: 0,
  shadowColor: "rgba(0, 0, 0, 0)",
  shadowBlur: 0,
  shadowOffsetX: 0,
  shadowOffsetY: 0,
  globalAlpha: 1,
  globalCompositeOperation: "source-over",
  font: "10px sans-serif",
  textAlign: "start",
  textBaseline: "alphabetic",
  direction: "inherit",
  filter: "none",
  imageSmoothingEnabled: true,
});

const PROPIEDADES = Object.keys(INICIAL);

// Calls that paint or clip: each one is logged with a snapshot of the state.
const PINTAN = new Set(["fill", "stroke", "fillRect", "strokeRect", "fillText", "strokeText", "clip", "clearRect"]);

// Calls that only build paths or query; logged with their arguments.
const TRAZAN = [
  "beginPath", "closePath", "moveTo", "lineTo", "quadraticCurveTo", "bezierCurveTo", "arc", "arcTo",
  "ellipse", "rect", "roundRect", "setLineDash", "drawImage", "putImageData",
];

class Gradiente {
  constructor(tipo, args) {
    this.tipo = tipo;
    this.args = args;
    this.paradas = [];
  }
  addColorStop(desplazamiento, color) {
    this.paradas.push([desplazamiento, color]);
  }
}

function multiplicar(m, n) {
  const [a, b, c, d, e, f] = m;
  const [a2, b2, c2, d2, e2, f2] = n;
  return [a * a2 + c * b2, b * a2 + d * b2, a * c2 + c * d2, b * c2 + d * d2, a * e2 + c * f2 + e, b * e2 + d * f2 + f];
}

// `ancho` and `alto` are the canvas element's layout size (clientWidth,
// clientHeight); 0 stands for a canvas that is not displayed.
function contextoGrabador({ ancho = 300, alto = 340 } = {}) {
  let estado = { ...INICIAL, transform: [1, 0, 0, 1, 0, 0], recortes: 0, lineDash: [] };
  const pila = [];
  const registro = [];
  const ctx = {
    canvas: { clientWidth: ancho, clientHeight: alto, width: ancho, height: alto },
    registro,
    restoresSobrantes: 0,
  };

  const foto = () => ({ ...estado, transform: estado.transform.slice(), lineDash: estado.lineDash.slice() });

  for (const p of PROPIEDADES) {
    Object.defineProperty(ctx, p, {
      enumerable: true,
      get: () => estado[p],
      set: (v) => {
        registro.push({ op: "set", prop: p, valor: v });
        estado[p] = v;
      },
    });
  }

  for (const nombre of TRAZAN) {
    ctx[nombre] = (...args) => {
      // Path calls keep the transform they were made under, so that a test
      // can place a shape drawn in a moved or turned frame.
      registro.push({ op: nombre, args, transform: estado.transform.slice() });
      if (nombre === "setLineDash") estado.lineDash = args[0].slice();
    };
  }
  for (const nombre of PINTAN) {
    ctx[nombre] = (...args) => {
      registro.push({ op: nombre, args, estado: foto() });
      if (nombre === "clip") estado.recortes++;
    };
  }

  ctx.save = () => {
    registro.push({ op: "save", args: [] });
    pila.push(foto());
  };
  ctx.restore = () => {
    registro.push({ op: "restore", args: [] });
    if (pila.length === 0) {
      ctx.restoresSobrantes++;
      return;
    }
    estado = pila.pop();
  };

  const cambiar = (nombre, args, m) => {
    registro.push({ op: nombre, args });
    estado.transform = m;
  };
  ctx.translate = (x, y) => cambiar("translate", [x, y], multiplicar(estado.transform, [1, 0, 0, 1, x, y]));
  ctx.scale = (x, y) => cambiar("scale", [x, y], multiplicar(estado.transform, [x, 0, 0, y, 0, 0]));
  ctx.rotate = (a) => {
    const c = Math.cos(a);
    const s = Math.sin(a);
    cambiar("rotate", [a], multiplicar(estado.transform, [c, s, -s, c, 0, 0]));
  };
  ctx.transform = (...m) => cambiar("transform", m, multiplicar(estado.transform, m));
  ctx.setTransform = (...args) => {
    const m = args.length === 1 ? [args[0].a, args[0].b, args[0].c, args[0].d, args[0].e, args[0].f] : args;
    cambiar("setTransform", args, m.slice());
  };
  ctx.resetTransform = () => cambiar("resetTransform", [], [1, 0, 0, 1, 0, 0]);
  ctx.getTransform = () => {
    const [a, b, c, d, e, f] = estado.transform;
    return { a, b, c, d, e, f };
  };

  ctx.createLinearGradient = (...args) => {
    registro.push({ op: "createLinearGradient", args });
    return new Gradiente("lineal", args);
  };
  ctx.createRadialGradient = (...args) => {
    registro.push({ op: "createRadialGradient", args });
    return new Gradiente("radial", args);
  };
  ctx.measureText = (texto) => ({ width: String(texto).length * 6 });

  // Inspection helpers for tests.
  ctx.estado = foto;
  ctx.profundidad = () => pila.length;
  ctx.llamadas = (nombre) => registro.filter((r) => r.op === nombre);
  ctx.borrar = () => {
    registro.length = 0;
  };
  return ctx;
}

module.exports = { contextoGrabador, INICIAL, PROPIEDADES, Gradiente };
