// The floating page (dibujo.js, nube.js, quib.js) in an imitation page under
// node: its canvas is a recording context, its animation frames come at a
// steady 60 Hz on the page's fake clock, and the shell's object, the
// document and the broadcast channel are small stand-ins. For tests and
// benchmarks of the frame loop that need no browser.
//
//   const q = crearQuibEnNode({ perfil: { estilo: "Mochi", disfraz: "santa" } });
//   q.alCuadro = (ms, dibujado) => { ... };   // after every animation frame
//   await q.avanzar(1000);                     // one second of page time
"use strict";

const { crearPagina } = require("./pagina");
const { contextoGrabador } = require("./contexto-grabador");

const HZ = 60;

function crearQuibEnNode({ perfil = null, sesion = null, ancho = 300, alto = 340, escala = 1, almacen = {} } = {}) {
  const valores = { ...almacen };
  if (perfil !== null) valores["tembrel.perfil"] = typeof perfil === "string" ? perfil : JSON.stringify(perfil);
  if (sesion !== null) valores["tembrel.sesion"] = JSON.stringify(sesion);

  const grabador = contextoGrabador({ ancho, alto });
  const oyentes = {};
  const elemento = () => ({
    textContent: "",
    innerHTML: "",
    style: {},
    classList: { add() {}, remove() {} },
    addEventListener(tipo, f) {
      (oyentes["#" + tipo] ||= []).push(f);
    },
  });
  const cv = {
    ...elemento(),
    clientWidth: ancho,
    clientHeight: alto,
    width: 300,
    height: 150,
    getContext: () => grabador,
  };
  grabador.canvas = cv;
  const elementos = { cv, burbuja: elemento(), n: elemento() };

  let pagina = null;
  const pendientes = new Map();
  let siguiente = 1;
  const q = {
    grabador,
    cv,
    cuadros: 0,
    dibujados: 0,
    alCuadro: null,
  };
  const globales = {
    document: { getElementById: (id) => elementos[id] },
    devicePixelRatio: escala,
    performance: { now: () => pagina.reloj.ahora - inicio },
    requestAnimationFrame(f) {
      const id = siguiente++;
      pendientes.set(id, f);
      return id;
    },
    cancelAnimationFrame: (id) => pendientes.delete(id),
    addEventListener(tipo, f) {
      (oyentes[tipo] ||= []).push(f);
    },
    BroadcastChannel: class {
      postMessage() {}
    },
    __SHELL__: {
      invoke_command: () => Promise.resolve(""),
      find_window: () => Promise.resolve(null),
    },
  };
  const inicio = 1_700_000_000_000;
  pagina = crearPagina({ almacen: valores, globales, inicio });
  pagina.evaluar("var __SHELL__ = globalThis.__SHELL__;");

  // The display: every 1/60 s the frames asked for run, each with that
  // moment as its time stamp.
  pagina.reloj.setInterval(() => {
    const ms = pagina.reloj.ahora - inicio;
    const listos = [...pendientes.values()];
    pendientes.clear();
    const antes = grabador.llamadas("clearRect").length;
    for (const f of listos) f(ms);
    const dibujado = grabador.llamadas("clearRect").length > antes;
    q.cuadros += 1;
    if (dibujado) q.dibujados += 1;
    if (q.alCuadro) q.alCuadro(ms, dibujado);
    grabador.borrar();
  }, 1000 / HZ);

  pagina.cargar("dibujo.js").cargar("nube.js").cargar("quib.js");
  Object.assign(q, {
    pagina,
    localStorage: pagina.localStorage,
    avanzar: (ms) => pagina.reloj.avanzar(ms),
    global: (nombre) => pagina.global(nombre),
    evaluar: (codigo) => pagina.evaluar(codigo),
    // Fires the page's listeners of a window event ("storage", "resize").
    evento(tipo, datos = {}) {
      for (const f of oyentes[tipo] || []) f(datos);
    },
    clic() {
      for (const f of oyentes["#click"] || []) f({});
    },
    esperandoCuadro: () => pendientes.size > 0,
  });
  return q;
}

module.exports = { crearQuibEnNode, HZ };
