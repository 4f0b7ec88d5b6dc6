// Opens the panel page (index.html) for page tests and records what the page
// tells the outside: the channel posts, alert and confirm boxes, script
// errors. A "puesto" is one browser context with one page that is reused for
// many cases: each `abrir` empties local storage, fills it anew and loads the
// panel again, which costs far less than a new page.
//
//   const paginas = await servirPaginas({...}, EXTRA_PANEL);
//   const puesto = await abrirPuesto(navegador, paginas.url, { escala: 1 });
//   const p = await puesto.abrir({ almacen, marco, confirmar });   (base: another origin)
//   p.pagina, p.errores, p.dialogos, await p.posts()
//   p.confirmar = false    answer the next confirm boxes with "Cancel"
//   await puesto.cerrar()
//   await mostrarDeNuevo(pagina)   the window hidden and shown again
"use strict";

const { isDeepStrictEqual } = require("node:util");
const { marcoFalso } = require("./marco-falso");

// The blank page on the pages' origin through which local storage is filled
// before the panel loads.
const EXTRA_PANEL = { "/vacia.html": "<!doctype html><title>vacia</title>" };

async function abrirPuesto(navegador, url, opciones = {}) {
  const { escala = 1, viewport = { width: 460, height: 700 } } = opciones;
  const contexto = await navegador.newContext({ viewport, deviceScaleFactor: escala, locale: "es-MX" });
  // The shell stand-in takes its options from session storage, so that each
  // case may give its own without a new context.
  await contexto.addInitScript({
    content: `(${marcoFalso})(JSON.parse(sessionStorage.getItem("__marco__") || "{}"));`,
  });
  await contexto.addInitScript(() => {
    window.__posts__ = [];
    const oyente = new BroadcastChannel("tembrel");
    oyente.onmessage = (ev) => window.__posts__.push(ev.data);
  });
  const pagina = await contexto.newPage();
  const estado = { pagina, errores: [], dialogos: [], confirmar: true, posts: () => pagina.evaluate(() => window.__posts__) };
  pagina.on("pageerror", (e) => estado.errores.push(e));
  pagina.on("dialog", async (d) => {
    estado.dialogos.push({ tipo: d.type(), mensaje: d.message() });
    if (d.type() === "confirm" && !estado.confirmar) await d.dismiss();
    else await d.accept();
  });

  return {
    contexto,
    pagina,
    async abrir({ almacen = {}, marco = {}, confirmar = true, ruta = "/index.html", base = url } = {}) {
      await pagina.goto(base + "/vacia.html");
      await pagina.evaluate(
        ({ almacen, marco }) => {
          localStorage.clear();
          sessionStorage.setItem("__marco__", JSON.stringify(marco));
          for (const [k, v] of Object.entries(almacen)) {
            localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
          }
        },
        { almacen, marco },
      );
      estado.errores.length = 0;
      estado.dialogos.length = 0;
      estado.confirmar = confirmar;
      await pagina.goto(base + ruta);
      return estado;
    },
    cerrar: () => contexto.close(),
  };
}

// The text of an element, its computed colour and whether it is displayed.
function leer(pagina, selector) {
  return pagina.evaluate((s) => {
    const e = document.querySelector(s);
    if (!e) return null;
    return {
      texto: e.textContent,
      color: getComputedStyle(e).color,
      visible: e.getClientRects().length > 0,
    };
  }, selector);
}

// Waits in the test's own process for a condition on recorded state. The
// deadline is generous: a loaded machine is slow, never wrong.
async function esperar(condicion, ms = 30000) {
  const limite = Date.now() + ms;
  while (!condicion()) {
    if (Date.now() > limite) throw new Error("la condición no se cumplió a tiempo");
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Reads `leer` in the page until it gives `esperado` or the deadline passes,
// and answers the last reading, for an assertion that shows what differs.
async function hastaQue(pagina, leer, esperado, ms = 30000) {
  const limite = Date.now() + ms;
  for (;;) {
    const visto = await pagina.evaluate(leer);
    if (isDeepStrictEqual(visto, esperado) || Date.now() > limite) return visto;
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Waits until the page has run two turns of its frame loop and the tasks
// queued meanwhile: what a click or a message would have done by now is
// done. For checks that something did not happen.
function asentar(pagina) {
  return pagina.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))),
  );
}

// The window hidden and shown again, as the web engine tells the page (a
// headless browser never hides a page on its own).
function mostrarDeNuevo(pagina) {
  return pagina.evaluate(() => {
    for (const estado of ["hidden", "visible"]) {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => estado });
      document.dispatchEvent(new Event("visibilitychange"));
    }
    delete document.visibilityState;
  });
}

// Colours as the browser reports them.
const COLOR = {
  verde: "rgb(159, 240, 192)",
  rojo: "rgb(255, 180, 189)",
  suave: "rgb(154, 164, 208)",
};

module.exports = { abrirPuesto, leer, esperar, hastaQue, asentar, mostrarDeNuevo, COLOR, EXTRA_PANEL };
