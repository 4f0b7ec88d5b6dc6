// The floating page's timing rules, on the browser's own fake clock (the page
// sees time move only when the test moves it): the poll at load and every
// 3,000 ms, ticks dropped while a poll waits, what stops and starts polling,
// the placements at load and 1,500 ms later, the panel 600 ms after a load
// without session, the heartbeat every 1,000 ms, the visit's length, the
// counter across notices, and polls that fail without a trace.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { servirPaginas, abrirNavegador } = require("./lib/navegador");
const { marcoFalso } = require("./lib/marco-falso");
const { stubBackend } = require("./lib/stub-backend");

// The page's wall clock stands still at this moment until the test moves it.
const INICIO = Date.parse("2026-03-02T09:00:00Z");
const SESION = {
  access: "acceso-1",
  refresh: "renovacion-1",
  uid: "u-yo",
  email: "yo@example.com",
  expira: INICIO + 24 * 3600 * 1000,
};
const CONSULTA = "GET /rest/v1/mensajes";
const MARCA = "PATCH /rest/v1/mensajes";

let backend, paginas, navegador;
const abiertos = [];

test.before(async () => {
  backend = await stubBackend();
  paginas = await servirPaginas({ urlBase: backend.url });
  navegador = await abrirNavegador();
});

test.afterEach(async () => {
  while (abiertos.length) await abiertos.pop().close();
});

test.after(async () => {
  await navegador?.close();
  await paginas?.cerrar();
  await backend?.cerrar();
});

function fila(id, extra = {}) {
  return {
    id,
    de: "u-otro",
    sedeta_id: 1,
    tipo: "mensaje",
    texto: "hola",
    efecto: null,
    cita: null,
    perfiles: { nombre: "Ana", estilo: "Perla", disfraz: "ninguno", radar: "todos" },
    sedetas: { codigo: "OFI1" },
    ...extra,
  };
}

// Rows the next polls answer, one list a poll; an empty list when none is
// queued. Marks succeed.
function rutasNormales(colas = []) {
  backend.reiniciar();
  backend.ruta(CONSULTA, () => ({ cuerpo: colas.length ? colas.shift() : [] }));
  backend.ruta(MARCA, { status: 204 });
}

// The floating page on a paused clock, in a context of its own. Every fetch
// the page starts is counted in the page itself, so that a request not sent
// can be told apart from one still on its way. Unless `cuadros` is set the
// frame loop is left out: on a fake clock every frame of many seconds would
// be drawn, and only the visit's end needs frames.
async function abrir({ almacen = { "tembrel.sesion": SESION }, cuadros = false } = {}) {
  const contexto = await navegador.newContext({ viewport: { width: 300, height: 340 } });
  abiertos.push(contexto);
  await contexto.clock.install({ time: INICIO - 1000 });
  await contexto.clock.pauseAt(INICIO);
  await contexto.addInitScript(marcoFalso, {});
  if (!cuadros) await contexto.addInitScript(() => (window.requestAnimationFrame = () => 0));
  await contexto.addInitScript((valores) => {
    for (const [k, v] of Object.entries(valores)) localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
    window.__pedidos__ = [];
    const original = window.fetch;
    window.fetch = function (url, opciones) {
      window.__pedidos__.push({ url: String(url), metodo: (opciones && opciones.method) || "GET" });
      return original.apply(this, arguments);
    };
  }, almacen);
  const pagina = await contexto.newPage();
  const errores = [];
  pagina.on("pageerror", (e) => errores.push(e));
  await pagina.goto(paginas.url + "/quib.html");
  return { pagina, reloj: contexto.clock, errores };
}

// Reads `leer` in the page until it answers a truthy value; the page's own
// waits would need its clock to move.
async function hasta(pagina, leer, arg, ms = 20000) {
  const limite = Date.now() + ms;
  for (;;) {
    const v = await pagina.evaluate(leer, arg);
    if (v) return v;
    if (Date.now() > limite) throw new Error("la condición no se cumplió a tiempo: " + leer);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Waits in the test's process until the backend has seen what `cond` looks for.
async function llegue(cond, ms = 20000) {
  const limite = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > limite) throw new Error("no llegó a tiempo: " + cond);
    await new Promise((r) => setTimeout(r, 10));
  }
}

const consultasEnviadas = (pagina) =>
  pagina.evaluate(() => window.__pedidos__.filter((p) => p.metodo === "GET" && p.url.includes("/rest/v1/mensajes")).length);
const llamadas = (pagina, nombre) => pagina.evaluate((n) => window.__llamadas__.filter((l) => l.name === n).length, nombre);
// A poll has ended once its requests are answered and the page is free.
const pollTerminado = (pagina) => hasta(pagina, () => !ocupado);

// The panel's side of the channel: a channel object of the page's own stands
// for it, since a message reaches every other object of the same name.
const anunciarSesion = (pagina, sesion) =>
  pagina.evaluate((s) => {
    window.canalPanel = window.canalPanel || new BroadcastChannel("tembrel");
    if (s) localStorage.setItem("tembrel.sesion", JSON.stringify(s));
    else localStorage.removeItem("tembrel.sesion");
    window.canalPanel.postMessage({ tipo: "sesion" });
  }, sesion);

test("polls: one at load, then every 3,000 ms; ticks while a poll waits are dropped; a sign-out stops them, a sign-in starts them at once", async () => {
  rutasNormales();
  const { pagina, reloj, errores } = await abrir();
  assert.equal(await consultasEnviadas(pagina), 1, "the poll at load");
  await pollTerminado(pagina);

  await reloj.runFor(2990);
  assert.equal(await consultasEnviadas(pagina), 1, "no poll before 3,000 ms");
  await reloj.runFor(10);
  assert.equal(await consultasEnviadas(pagina), 2, "a poll at 3,000 ms");
  await pollTerminado(pagina);
  await reloj.runFor(3000);
  assert.equal(await consultasEnviadas(pagina), 3, "and every 3,000 ms");
  await pollTerminado(pagina);

  // A poll whose answer is held: the three ticks meanwhile send nothing, and
  // none of them is made up for once it has ended.
  let soltar;
  backend.ruta(CONSULTA, () => new Promise((r) => (soltar = () => r({ cuerpo: [] }))));
  await reloj.runFor(3000);
  assert.equal(await consultasEnviadas(pagina), 4);
  await llegue(() => soltar);
  await reloj.runFor(9000);
  assert.equal(await consultasEnviadas(pagina), 4, "ticks during a poll are dropped");
  soltar();
  await pollTerminado(pagina);
  assert.equal(await consultasEnviadas(pagina), 4, "and not queued");
  rutasNormales();
  await reloj.runFor(2999);
  assert.equal(await consultasEnviadas(pagina), 4, "the period keeps its phase");
  await reloj.runFor(1);
  assert.equal(await consultasEnviadas(pagina), 5);
  await pollTerminado(pagina);

  // A sign-out stops the polls; a sign-in starts them at once.
  const antes = await consultasEnviadas(pagina);
  await anunciarSesion(pagina, null);
  await hasta(pagina, () => Nube.sesion === null);
  await reloj.runFor(9000);
  assert.equal(await consultasEnviadas(pagina), antes, "no poll without a session");
  // The heartbeat goes on meanwhile.
  assert.equal(await pagina.evaluate(() => Number(localStorage.getItem("tembrel.latido"))), INICIO + 30000);

  // A "sesion" message that finds a session polls at once, without a tick.
  rutasNormales([[fila(1)]]);
  await anunciarSesion(pagina, SESION);
  await hasta(pagina, () => sinLeer === 1);
  assert.equal(await consultasEnviadas(pagina), antes + 1);
  await pollTerminado(pagina);
  await reloj.runFor(3000);
  assert.equal(await consultasEnviadas(pagina), antes + 2, "and the ticks poll again");
  await pollTerminado(pagina);
  assert.deepEqual(errores, []);
});

test("placements at load and 1,500 ms later; the panel 600 ms after a load without session; heartbeat every second", async () => {
  rutasNormales();
  // No session: the panel comes forward at 600 ms, once.
  let { pagina, reloj } = await abrir({ almacen: {} });
  assert.equal(await llamadas(pagina, "colocar_quib"), 1, "placed at load");
  assert.equal(await pagina.evaluate(() => localStorage.getItem("tembrel.latido")), null);
  await reloj.runFor(599);
  assert.equal(await llamadas(pagina, "plugin:window|get_all_windows"), 0, "not before 600 ms");
  await reloj.runFor(1);
  await hasta(pagina, () => window.__llamadas__.some((l) => l.name === "plugin:window|set_focus"));
  assert.deepEqual(
    await pagina.evaluate(() => window.__llamadas__.map((l) => l.name)),
    ["colocar_quib", "plugin:window|get_all_windows", "plugin:window|show", "plugin:window|unminimize", "plugin:window|set_focus"],
  );
  await reloj.runFor(399);
  assert.equal(await pagina.evaluate(() => localStorage.getItem("tembrel.latido")), null, "no heartbeat before 1,000 ms");
  await reloj.runFor(1);
  assert.equal(await pagina.evaluate(() => localStorage.getItem("tembrel.latido")), String(INICIO + 1000));
  await reloj.runFor(499);
  assert.equal(await llamadas(pagina, "colocar_quib"), 1, "not placed again before 1,500 ms");
  await reloj.runFor(1);
  assert.equal(await llamadas(pagina, "colocar_quib"), 2, "placed again at 1,500 ms");
  for (const ms of [2000, 3000, 4000]) {
    await reloj.runFor(ms - (await pagina.evaluate(() => Date.now())) + INICIO);
    assert.equal(await pagina.evaluate(() => localStorage.getItem("tembrel.latido")), String(INICIO + ms));
  }
  await reloj.runFor(10000);
  assert.equal(await llamadas(pagina, "colocar_quib"), 2, "two placements in all");
  assert.equal(await llamadas(pagina, "plugin:window|get_all_windows"), 1, "the panel once");
  assert.equal(await consultasEnviadas(pagina), 0, "no poll without a session");

  // With a session the panel is not called for.
  ({ pagina, reloj } = await abrir());
  await pollTerminado(pagina);
  await reloj.runFor(5000);
  await pollTerminado(pagina);
  assert.equal(await llamadas(pagina, "plugin:window|get_all_windows"), 0);
  assert.equal(await llamadas(pagina, "colocar_quib"), 2);
});

test("a visit lasts min(14, 5 + length / 14) s; the counter adds every notice and starts again after a click", async () => {
  rutasNormales();
  const { pagina, reloj } = await abrir({ cuadros: true });
  await pollTerminado(pagina);
  // The clock jumps to 0.1 s before and after each visit's end: the frame
  // loop runs once at each jump, as a frame that came at that moment.
  const casos = [
    { texto: undefined, segundos: 5 },
    { texto: "a".repeat(70), segundos: 10 },
    { texto: "😀".repeat(100), segundos: 14, efecto: "globos" },
  ];
  const estado = () =>
    pagina.evaluate(() => ({
      visita: visita !== null,
      on: document.getElementById("burbuja").classList.contains("on"),
      particulas: efectos.length,
      contador: document.getElementById("n").textContent,
      visible: getComputedStyle(document.getElementById("n")).display !== "none",
    }));
  let id = 0;
  for (const caso of casos) {
    const f = fila(++id, { efecto: caso.efecto || null });
    if (caso.texto === undefined) delete f.texto;
    else f.texto = caso.texto;
    rutasNormales([[f]]);
    const marcas = backend.de(MARCA).length;
    // A "sesion" message polls at once, at a known moment of the clock.
    await anunciarSesion(pagina, SESION);
    await hasta(pagina, (n) => window.__pedidos__.filter((p) => p.metodo === "PATCH").length > n, marcas);
    await pollTerminado(pagina);
    const r = await estado();
    assert.deepEqual(r, { visita: true, on: true, particulas: caso.efecto ? 28 : 0, contador: String(id), visible: true }, `${caso.segundos} s`);
    await reloj.fastForward(caso.segundos * 1000 - 100);
    const durante = await estado();
    assert.equal(durante.visita && durante.on, true, `${caso.segundos} s: still visiting 0.1 s before the end`);
    assert.equal(durante.particulas, caso.efecto ? 28 : 0);
    await reloj.fastForward(200);
    const despues = await estado();
    assert.deepEqual(
      { visita: despues.visita, on: despues.on, particulas: despues.particulas },
      { visita: false, on: false, particulas: 0 },
      `${caso.segundos} s: over 0.1 s after the end`,
    );
    await pollTerminado(pagina);
  }
  // The counter still shows every notice; a click clears it, and the next
  // notice counts from 1 again.
  assert.equal((await estado()).contador, String(casos.length));
  await pagina.mouse.click(60, 200);
  assert.deepEqual(await pagina.evaluate(() => [sinLeer, getComputedStyle(document.getElementById("n")).display]), [0, "none"]);
  rutasNormales([[fila(++id)]]);
  await anunciarSesion(pagina, SESION);
  await hasta(pagina, () => sinLeer === 1);
  const r = await estado();
  assert.equal(r.contador, "1");
  assert.equal(r.visible, true);
});

test("a failed poll shows, stores and records nothing, and the next tick tries again", async () => {
  const casos = [
    { nombre: "error answer", respuesta: { status: 500, cuerpo: { message: "fallo de prueba" } } },
    { nombre: "no body", respuesta: { status: 503 } },
    { nombre: "refused token", respuesta: { status: 401, cuerpo: { code: "PGRST303", message: "JWT expired" } } },
    { nombre: "no answer head within 15 s", retener: true },
  ];
  backend.reiniciar();
  backend.ruta(MARCA, { status: 204 });
  let caso = casos[0];
  let soltar = null;
  backend.ruta(CONSULTA, () => {
    if (!caso) return { cuerpo: [fila(9)] };
    if (caso.retener) return new Promise((r) => (soltar = r));
    return caso.respuesta;
  });
  const { pagina, reloj, errores } = await abrir({ almacen: { "tembrel.sesion": SESION, "tembrel.historial.u-yo": [] } });
  const siguienteTick = async () => reloj.runFor(3000 - (((await pagina.evaluate(() => Date.now())) - INICIO) % 3000));
  for (let i = 0; i < casos.length; i++) {
    caso = casos[i];
    // Each case's poll is the tick after the previous case's.
    if (i > 0) await siguienteTick();
    const enviadas = await consultasEnviadas(pagina);
    if (caso.retener) {
      await llegue(() => soltar);
      // The ticks while it waits are dropped; at 15,000 ms it gives up.
      await reloj.runFor(14990);
      assert.equal(await pagina.evaluate(() => ocupado), true, caso.nombre);
      assert.equal(await consultasEnviadas(pagina), enviadas, caso.nombre);
      await reloj.runFor(10);
    }
    await pollTerminado(pagina);
    const quieta = await pagina.evaluate(() => ({
      on: document.getElementById("burbuja").classList.contains("on"),
      burbuja: document.getElementById("burbuja").textContent,
      contador: getComputedStyle(document.getElementById("n")).display,
      historial: localStorage.getItem("tembrel.historial.u-yo"),
      error: localStorage.getItem("tembrel.errorQuib"),
      sesion: Nube.sesion !== null,
    }));
    assert.deepEqual(quieta, { on: false, burbuja: "", contador: "none", historial: "[]", error: null, sesion: true }, caso.nombre);
  }
  assert.equal(backend.de(MARCA).length, 0);
  assert.equal(backend.de(CONSULTA).length, casos.length);

  caso = null;
  const enviadas = await consultasEnviadas(pagina);
  await siguienteTick();
  assert.equal(await consultasEnviadas(pagina), enviadas + 1, "the next tick polls");
  await hasta(pagina, () => sinLeer === 1);
  await pollTerminado(pagina);
  assert.equal(await pagina.evaluate(() => JSON.parse(localStorage.getItem("tembrel.historial.u-yo")).length), 1);
  assert.equal(await pagina.evaluate(() => localStorage.getItem("tembrel.errorQuib")), null);
  assert.deepEqual(errores, []);
  soltar({ cuerpo: [] });
});
