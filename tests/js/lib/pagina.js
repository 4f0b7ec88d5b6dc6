// An imitation page for the plain scripts of web/, for tests that run under
// node without a browser. Each page is a fresh vm context holding what the
// scripts reach for: local storage, a recording fetch, timers and Date on a
// clock the test moves by hand, AbortController, and `window`/`self` pointing
// at the page's global object. Scripts loaded one after another share their
// top-level declarations, as plain scripts of one page do.
//
//   const { crearPagina } = require("./lib/pagina");
//   const p = crearPagina();                 // fake clock and recording fetch
//   p.cargar("nube.js");                     // web/nube.js, settings replaced
//   const Nube = p.global("Nube");           // a top-level const of the page
//   p.red.manejador = (pet) => ({ estado: 200, cuerpo: [] });
//   await Nube.miembros();
//   p.red.peticiones[0].ruta;                // "/rest/v1/miembros?select=…"
//   await p.reloj.avanzar(15000);            // fires due timers in order
//
// Options of crearPagina:
//   reloj: false     real timers and Date instead of the fake clock
//   inicio: ms       the fake clock's first reading (default 1,700,000,000,000)
//   fetch: fn        a real fetch (or any other) instead of the recording one
//   ajustes: {...}   urlBase, clave, urlVersion put into nube.js on loading
//   almacen: {...}   initial local-storage entries (key → text), or another
//                    page's localStorage, shared as between two pages of one origin
//   globales: {...}  further globals for the page (document, …)
"use strict";

const vm = require("node:vm");
const fs = require("node:fs");
const path = require("node:path");

const WEB = path.resolve(__dirname, "../../../web");

const { AJUSTES, sustituir } = require("../../lib/ajustes-nube");

// Lets every pending promise reaction run, those of the page included (vm
// contexts share node's microtask queue).
function vaciarTareas() {
  return new Promise((resolve) => setImmediate(resolve));
}

// The page's local storage: text values under text keys, in insertion order.
class Almacen {
  constructor(inicial = {}) {
    this.mapa = new Map(Object.entries(inicial).map(([k, v]) => [String(k), String(v)]));
  }
  get length() {
    return this.mapa.size;
  }
  key(i) {
    return [...this.mapa.keys()][i] ?? null;
  }
  getItem(k) {
    const v = this.mapa.get(String(k));
    return v === undefined ? null : v;
  }
  setItem(k, v) {
    this.mapa.set(String(k), String(v));
  }
  removeItem(k) {
    this.mapa.delete(String(k));
  }
  clear() {
    this.mapa.clear();
  }
  // For tests: every entry as a plain object.
  todo() {
    return Object.fromEntries(this.mapa);
  }
}

// A clock that moves only when the test says so. Timers fire in order of
// their due time (then of their creation), each followed by the promise
// reactions it caused, so that chains the page started settle before the
// next timer.
class Reloj {
  constructor(inicio) {
    this.ahora = inicio;
    this.timers = new Map();
    this.siguienteId = 1;
    this.setTimeout = (fn, ms = 0, ...args) => this.programar(fn, ms, args, false);
    this.setInterval = (fn, ms = 0, ...args) => this.programar(fn, ms, args, true);
    this.clearTimeout = (id) => this.timers.delete(id);
    this.clearInterval = (id) => this.timers.delete(id);
  }
  programar(fn, ms, args, repetir) {
    const id = this.siguienteId++;
    const espera = Math.max(0, Number(ms) || 0);
    this.timers.set(id, { fn, espera, args, repetir, vence: this.ahora + espera, orden: id });
    return id;
  }
  // Timers armed and not yet fired or cleared.
  get pendientes() {
    return this.timers.size;
  }
  // Moves the clock ms forward, firing every timer that falls due on the way.
  async avanzar(ms) {
    const destino = this.ahora + ms;
    await vaciarTareas();
    for (;;) {
      let proximo = null;
      for (const [id, t] of this.timers) {
        if (t.vence > destino) continue;
        if (!proximo || t.vence < proximo[1].vence || (t.vence === proximo[1].vence && t.orden < proximo[1].orden)) {
          proximo = [id, t];
        }
      }
      if (!proximo) break;
      const [id, t] = proximo;
      this.ahora = t.vence;
      if (t.repetir) {
        t.vence += Math.max(1, t.espera);
        t.orden = this.siguienteId++;
      } else {
        this.timers.delete(id);
      }
      t.fn(...t.args);
      await vaciarTareas();
    }
    this.ahora = destino;
    await vaciarTareas();
  }
  // A Date whose current time is this clock's.
  fecha() {
    const reloj = this;
    return class Fecha extends Date {
      constructor(...a) {
        if (a.length === 0) super(reloj.ahora);
        else super(...a);
      }
      static now() {
        return reloj.ahora;
      }
    };
  }
}

function errorAbortado(senal) {
  if (senal && senal.reason !== undefined) return senal.reason;
  return new DOMException("This operation was aborted", "AbortError");
}

// One request the page sent through the recording fetch.
class Peticion {
  constructor(url, init = {}) {
    this.url = String(url);
    const u = new URL(this.url);
    this.origen = u.origin;
    this.ruta = this.url.slice(this.origen.length);
    this.metodo = init.method || "GET";
    // The headers as the page gave them, in their order: [name, value] pairs.
    this.cabeceras = cabecerasEnOrden(init.headers);
    this.cuerpo = init.body === undefined ? undefined : init.body;
    this.senal = init.signal || null;
    this.estado = "esperando"; // then "respondida", "fallida" or "abortada"
    this.promesa = new Promise((resolve, reject) => {
      this.resolver = resolve;
      this.rechazar = reject;
    });
    this.cuerpoPendiente = null;
    if (this.senal) {
      if (this.senal.aborted) this.abortar();
      else this.senal.addEventListener("abort", () => this.abortar(), { once: true });
    }
  }
  // A header's value by name in any case, or null.
  cabecera(nombre) {
    const par = this.cabeceras.find(([n]) => n.toLowerCase() === nombre.toLowerCase());
    return par ? par[1] : null;
  }
  // Header names, lower-cased, in the order given.
  nombres() {
    return this.cabeceras.map(([n]) => n.toLowerCase());
  }
  // The body parsed as JSON (undefined without a body).
  json() {
    return this.cuerpo === undefined ? undefined : JSON.parse(this.cuerpo);
  }
  abortar() {
    if (this.estado === "esperando") {
      this.estado = "abortada";
      this.rechazar(errorAbortado(this.senal));
    } else if (this.cuerpoPendiente) {
      this.cuerpoPendiente.reject(errorAbortado(this.senal));
      this.cuerpoPendiente = null;
    }
  }
  // Sends the answer's head. `cuerpo`: an object or array (sent as JSON), a
  // text (sent as it stands), undefined (empty), or a promise of one of
  // these, for a body that arrives after the head.
  responder(estado = 200, cuerpo, { cabeceras = {} } = {}) {
    if (this.estado !== "esperando") return;
    this.estado = "respondida";
    // A body promise that fails is the page's to see when it reads the body.
    if (cuerpo && typeof cuerpo.then === "function") cuerpo.then(null, () => {});
    const peticion = this;
    const texto = () => {
      const valor = Promise.resolve(cuerpo).then(aTexto);
      return new Promise((resolve, reject) => {
        peticion.cuerpoPendiente = { reject };
        valor.then(
          (t) => {
            peticion.cuerpoPendiente = null;
            resolve(t);
          },
          (e) => {
            peticion.cuerpoPendiente = null;
            reject(e);
          },
        );
      });
    };
    this.resolver({
      status: estado,
      ok: estado >= 200 && estado <= 299,
      statusText: "",
      url: this.url,
      headers: new Headers(cabeceras),
      text: texto,
      json: async () => JSON.parse(await texto()),
    });
  }
  // Makes the request fail as a transport failure does (fetch rejects).
  fallar(error = new TypeError("fetch failed")) {
    if (this.estado !== "esperando") return;
    this.estado = "fallida";
    this.rechazar(error);
  }
}

function aTexto(c) {
  if (c === undefined || c === null) return "";
  return typeof c === "string" ? c : JSON.stringify(c);
}

function cabecerasEnOrden(h) {
  if (!h) return [];
  if (typeof h.forEach === "function" && typeof h.get === "function") {
    const pares = [];
    h.forEach((v, n) => pares.push([n, v]));
    return pares;
  }
  if (Array.isArray(h)) return h.map(([n, v]) => [String(n), String(v)]);
  return Object.keys(h).map((n) => [n, String(h[n])]);
}

// The recording fetch. Every call is kept in `peticiones`. When `manejador`
// is set it sees each request first and may answer at once by returning
// { estado, cuerpo, cabeceras } or the text "fallo" (a transport failure);
// returning nothing leaves the request waiting for the test to call
// responder/fallar on it.
class Red {
  constructor() {
    this.peticiones = [];
    this.manejador = null;
    this.fetch = (url, init) => this.recibir(url, init);
  }
  recibir(url, init) {
    let peticion;
    try {
      peticion = new Peticion(url, init);
    } catch (e) {
      return Promise.reject(new TypeError("Failed to fetch: " + e.message));
    }
    this.peticiones.push(peticion);
    if (this.manejador && peticion.estado === "esperando") {
      const r = this.manejador(peticion);
      if (r === "fallo") peticion.fallar();
      else if (r) peticion.responder(r.estado ?? 200, r.cuerpo, { cabeceras: r.cabeceras });
    }
    return peticion.promesa;
  }
  // Waits until at least n requests have been sent (fails after a while, so
  // that a request that never comes fails the test instead of hanging it).
  async esperar(n) {
    for (let i = 0; i < 1000 && this.peticiones.length < n; i++) await vaciarTareas();
    if (this.peticiones.length < n) {
      throw new Error(`se esperaban ${n} peticiones y llegaron ${this.peticiones.length}`);
    }
    return this.peticiones[n - 1];
  }
  get ultima() {
    return this.peticiones[this.peticiones.length - 1];
  }
}

function crearPagina(opciones = {}) {
  const { reloj: falso = true, inicio = 1_700_000_000_000, ajustes = {}, almacen = {}, globales = {} } = opciones;
  const red = new Red();
  // Pages of one origin share their storage: pass one page's localStorage
  // as another's `almacen`.
  const localStorage = almacen instanceof Almacen ? almacen : new Almacen(almacen);
  const reloj = falso ? new Reloj(inicio) : null;

  const g = {
    console,
    localStorage,
    fetch: opciones.fetch || red.fetch,
    AbortController,
    AbortSignal,
    DOMException,
    Headers,
    URL,
    URLSearchParams,
    TextEncoder,
    TextDecoder,
    queueMicrotask,
    structuredClone,
  };
  if (reloj) {
    Object.assign(g, {
      setTimeout: reloj.setTimeout,
      clearTimeout: reloj.clearTimeout,
      setInterval: reloj.setInterval,
      clearInterval: reloj.clearInterval,
      Date: reloj.fecha(),
    });
  } else {
    Object.assign(g, { setTimeout, clearTimeout, setInterval, clearInterval });
  }
  Object.assign(g, globales);
  const contexto = vm.createContext(g);
  vm.runInContext("var window = globalThis, self = globalThis;", contexto);

  return {
    contexto,
    red,
    reloj,
    localStorage,
    // Runs a file of web/ (or any path) as a plain script of this page.
    cargar(archivo) {
      const ruta = path.isAbsolute(archivo) ? archivo : path.join(WEB, archivo);
      let texto = fs.readFileSync(ruta, "utf8");
      if (path.basename(ruta) === "nube.js") texto = sustituir(texto, ajustes);
      new vm.Script(texto, { filename: ruta }).runInContext(contexto);
      return this;
    },
    // Runs code in the page and gives back its value.
    evaluar(codigo) {
      return vm.runInContext(codigo, contexto);
    },
    // A global of the page by name, top-level const and let included.
    global(nombre) {
      return vm.runInContext(nombre, contexto);
    },
    // A value of the page as a plain value of the test's own realm, for
    // deepStrictEqual (objects made in the page have the page's prototypes).
    copia(valor) {
      return valor === undefined ? undefined : JSON.parse(JSON.stringify(valor));
    },
  };
}

module.exports = { crearPagina, vaciarTareas, AJUSTES, Almacen };
