// The floating page in Debian's chromium, against a scripted backend and a
// recording stand-in for the shell's script object.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { servirPaginas, abrirNavegador, carpetaSalida } = require("./lib/navegador");
const { marcoFalso } = require("./lib/marco-falso");
const { backendFalso } = require("./lib/backend-falso");
const { SESION } = require("./lib/datos");

let backend, paginas, navegador;

test.before(async () => {
  backend = await backendFalso();
  paginas = await servirPaginas({ urlBase: backend.url });
  navegador = await abrirNavegador();
});

// Every context a test opened is closed after it, also when it failed, so
// that no page of an earlier test goes on polling the shared backend.
const abiertos = [];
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
    texto: "hola " + id,
    efecto: null,
    cita: null,
    perfiles: { nombre: "Ana", estilo: "Nube", disfraz: "santa", radar: "todos" },
    sedetas: { codigo: "OFI1" },
    ...extra,
  };
}

// Opens the floating page in a context of its own (its own local storage),
// with `almacen` preloaded into local storage and `marco` options for the
// shell stand-in. The page is 300 × 340, as the floating window.
async function abrir({ almacen = { "tembrel.sesion": SESION }, marco = {}, escala = 1 } = {}) {
  const contexto = await navegador.newContext({
    viewport: { width: 300, height: 340 },
    deviceScaleFactor: escala,
  });
  abiertos.push(contexto);
  await contexto.addInitScript(marcoFalso, marco);
  await contexto.addInitScript((valores) => {
    if (sessionStorage.getItem("precargado")) return;
    sessionStorage.setItem("precargado", "1");
    for (const [k, v] of Object.entries(valores)) {
      localStorage.setItem(k, typeof v === "string" ? v : JSON.stringify(v));
    }
    window.__historialMensajes__ = 0;
    const oyente = new BroadcastChannel("tembrel");
    oyente.onmessage = (ev) => {
      if (ev.data && ev.data.tipo === "historial") window.__historialMensajes__++;
    };
  }, almacen);
  const pagina = await contexto.newPage();
  const errores = [];
  pagina.on("pageerror", (e) => errores.push(e));
  await pagina.goto(paginas.url + "/quib.html");
  return { contexto, pagina, errores };
}

const marcas = () => backend.peticiones.filter((p) => p.metodo === "PATCH");
const consultas = () => backend.peticiones.filter((p) => p.metodo === "GET");

async function esperarMarcas(n) {
  const limite = Date.now() + 15000;
  while (marcas().length < n) {
    if (Date.now() > limite) {
      const vistas = backend.peticiones.map((p) => p.metodo + " " + p.ruta.slice(0, 40));
      throw new Error(`expected ${n} marks, saw ${marcas().length}; requests: ${vistas.join(" | ")}`);
    }
    await new Promise((r) => setTimeout(r, 25));
  }
}

test("three rows in one answer: last in view, every row counted, stored and marked once", async () => {
  backend.reiniciar();
  backend.pendientes.push(
    fila(7, { efecto: "globos" }),
    fila(8, { texto: "x".repeat(70) }),
    fila(9, { texto: "<b>negrita</b> y \"comillas\"", perfiles: null, sedetas: null }),
  );
  const { contexto, pagina } = await abrir();
  await esperarMarcas(1);
  const r = await pagina.evaluate(() => ({
    contador: document.getElementById("n").textContent,
    contadorVisible: getComputedStyle(document.getElementById("n")).display,
    burbuja: document.getElementById("burbuja").textContent,
    negritas: document.querySelectorAll("#burbuja b").length,
    on: document.getElementById("burbuja").classList.contains("on"),
    visita,
    duracion: visita.hasta - t0,
    particulas: efectos.length,
    emoji: efectos[0].e,
    historial: JSON.parse(localStorage.getItem("tembrel.historial.u-yo")),
    mensajes: window.__historialMensajes__,
  }));
  assert.equal(r.contador, "3");
  assert.equal(r.contadorVisible, "block");
  assert.equal(r.burbuja, "Alguien<b>negrita</b> y \"comillas\"");
  assert.equal(r.negritas, 1, "the notice's markup stays text");
  assert.ok(r.on);
  // The third row has no sender profile: "Pixel" without costume.
  assert.equal(r.visita.estilo, "Pixel");
  assert.equal(r.visita.disfraz, "ninguno");
  assert.ok(Math.abs(r.duracion - (5 + 27 / 14)) < 0.05);
  // The first row's particles are still there during the third row's visit.
  assert.equal(r.particulas, 28);
  assert.equal(r.emoji, "🎈");
  assert.deepEqual(r.historial.map((h) => h.id), [7, 8, 9]);
  assert.deepEqual(Object.keys(r.historial[0]), ["id", "de", "estilo", "texto", "efecto", "cuando", "sedeta"]);
  assert.equal(r.historial[0].de, "Ana");
  assert.equal(r.historial[0].estilo, "Nube");
  assert.equal(r.historial[0].sedeta, "OFI1");
  assert.equal(r.historial[2].de, "Alguien");
  assert.ok(!("estilo" in r.historial[2]), "no style without a sender profile");
  assert.equal(r.historial[2].sedeta, null);
  assert.equal(r.mensajes, 3);
  const m = marcas();
  assert.equal(m.length, 1);
  assert.ok(m[0].ruta.startsWith("/rest/v1/mensajes?id=in.(7,8,9)&para=eq.u-yo"), m[0].ruta);
  assert.deepEqual(m[0].cuerpo, { entregado: true });
  await contexto.close();
});

test("visit length follows the text: none, 70 and 200 UTF-16 units", async () => {
  const casos = [
    { texto: undefined, segundos: 5, animo: "neutral" },
    { texto: "a".repeat(70), segundos: 10 },
    { texto: "😀".repeat(100), segundos: 14 },
  ];
  for (const caso of casos) {
    backend.reiniciar();
    const f = fila(1);
    if (caso.texto === undefined) delete f.texto;
    else f.texto = caso.texto;
    backend.pendientes.push(f);
    const { contexto, pagina } = await abrir();
    await esperarMarcas(1);
    const r = await pagina.evaluate(() => ({
      duracion: visita.hasta - t0,
      animo: visita.animo,
      burbuja: document.getElementById("burbuja").innerHTML,
      entrada: JSON.parse(localStorage.getItem("tembrel.historial.u-yo"))[0],
    }));
    assert.ok(Math.abs(r.duracion - caso.segundos) < 0.05, `${caso.segundos}: ${r.duracion}`);
    if (caso.animo) assert.equal(r.animo, caso.animo);
    if (caso.texto === undefined) {
      assert.equal(r.burbuja, "<b>Ana</b>");
      assert.equal(r.entrada.texto, null);
    }
    await contexto.close();
  }
});

test("effects: known keys release their emoji, unknown ones party poppers", async () => {
  backend.reiniciar();
  backend.pendientes.push(fila(1, { efecto: "pastel" }));
  let { contexto, pagina } = await abrir();
  await esperarMarcas(1);
  let r = await pagina.evaluate(() => efectos.map((p) => p.e));
  assert.equal(r.length, 28);
  assert.ok(r.every((e) => e === "🎂"));
  const rangos = await pagina.evaluate(() =>
    efectos.every((p) => p.x >= 0 && p.x < 1 && p.v >= 0.15 && p.v < 0.4 && p.f >= 0 && p.f < 1 && /^(1[89]|2\d|3[0-2])px serif$/.test(p.fuente)),
  );
  assert.ok(rangos);
  await contexto.close();

  // Names of the object machinery are keys outside the table too.
  for (const clave of ["constructor", "__proto__", "toString", "hasOwnProperty"]) {
    backend.reiniciar();
    backend.pendientes.push(fila(3, { efecto: clave }));
    ({ contexto, pagina } = await abrir());
    await esperarMarcas(1);
    r = await pagina.evaluate(() => efectos.map((p) => p.e));
    assert.ok(r.length === 28 && r.every((e) => e === "🎉"), clave + ": " + r[0]);
    await contexto.close();
  }

  backend.reiniciar();
  backend.pendientes.push(fila(2, { efecto: "desconocido" }));
  ({ contexto, pagina } = await abrir());
  await esperarMarcas(1);
  r = await pagina.evaluate(() => efectos.map((p) => p.e));
  assert.ok(r.length === 28 && r.every((e) => e === "🎉"));
  // When the visit ends the particles vanish at once and the bubble fades
  // out keeping its text.
  await pagina.evaluate(() => (visita.hasta = 0));
  await pagina.waitForFunction(() => visita === null);
  r = await pagina.evaluate(() => ({
    particulas: efectos.length,
    on: document.getElementById("burbuja").classList.contains("on"),
    texto: document.getElementById("burbuja").textContent,
  }));
  assert.deepEqual(r, { particulas: 0, on: false, texto: "Anahola 2" });
  await contexto.close();
});

test("a name holding a right-to-left override does not turn the notice's text around", async () => {
  backend.reiniciar();
  backend.pendientes.push(fila(4, { texto: "hola mundo", perfiles: { nombre: "\u202Eevil", estilo: "Pixel" } }));
  const { contexto, pagina } = await abrir();
  await esperarMarcas(1);
  // The text reads left to right when its first letter stands left of its last.
  const enOrden = await pagina.evaluate(() => {
    const nodo = [...document.getElementById("burbuja").childNodes].find((n) => n.nodeType === Node.TEXT_NODE);
    const borde = (i) => {
      const r = document.createRange();
      r.setStart(nodo, i);
      r.setEnd(nodo, i + 1);
      return r.getBoundingClientRect().left;
    };
    return borde(0) < borde(nodo.length - 1);
  });
  assert.equal(enOrden, true);
  await contexto.close();
});

test("the history keeps the last 300 entries", async () => {
  backend.reiniciar();
  const viejo = Array.from({ length: 300 }, (_, i) => ({ id: i, de: "X", texto: "t", efecto: null, cuando: 1, sedeta: null }));
  backend.pendientes.push(fila(1000));
  const { contexto, pagina } = await abrir({ almacen: { "tembrel.sesion": SESION, "tembrel.historial.u-yo": viejo } });
  await esperarMarcas(1);
  const h = await pagina.evaluate(() => JSON.parse(localStorage.getItem("tembrel.historial.u-yo")));
  assert.equal(h.length, 300);
  assert.equal(h[0].id, 1);
  assert.equal(h[299].id, 1000);
  await contexto.close();
});

test("a failed mark: the rows come again, are marked again, but shown and stored once, also after a reload", async () => {
  backend.reiniciar();
  backend.fallarMarca = true;
  backend.pendientes.push(fila(5), fila(6));
  const { contexto, pagina } = await abrir();
  await esperarMarcas(1);
  // The stub answers the same rows again at the next poll, as the service
  // would for rows still undelivered, now with a new one.
  backend.pendientes.push(fila(5), fila(6), fila(7));
  await esperarMarcas(2);
  const leer = () =>
    pagina.evaluate(() => ({
      ids: JSON.parse(localStorage.getItem("tembrel.historial.u-yo")).map((h) => h.id),
      contador: document.getElementById("n").textContent,
      mensajes: window.__historialMensajes__,
    }));
  assert.deepEqual(await leer(), { ids: [5, 6, 7], contador: "3", mensajes: 3 });
  assert.ok(marcas()[1].ruta.startsWith("/rest/v1/mensajes?id=in.(5,6,7)&para=eq.u-yo"), marcas()[1].ruta);

  // The page loads again (a restart of the program) before a mark got
  // through: what it had received stays received.
  backend.fallarMarca = true;
  backend.pendientes.push(fila(7), fila(8));
  await esperarMarcas(3);
  backend.pendientes.push(fila(7), fila(8));
  await pagina.reload();
  await esperarMarcas(4);
  const despues = await pagina.evaluate(() => ({
    ids: JSON.parse(localStorage.getItem("tembrel.historial.u-yo")).map((h) => h.id),
    contador: document.getElementById("n").textContent,
  }));
  assert.deepEqual(despues, { ids: [5, 6, 7, 8], contador: "" });
  assert.ok(marcas()[3].ruta.startsWith("/rest/v1/mensajes?id=in.(7,8)&"), marcas()[3].ruta);
  await contexto.close();
});

test("what one user received does not hide another user's notices; the memory stays bounded", async () => {
  backend.reiniciar();
  // Another user's memory holds the very id, and this user's the 300 latest.
  const propios = Array.from({ length: 300 }, (_, i) => String(1000 + i));
  const almacen = {
    "tembrel.sesion": SESION,
    "tembrel.recibidos": { "u-otro": ["5"], "u-yo": propios },
  };
  backend.pendientes.push(fila(5), fila(1000));
  const { contexto, pagina } = await abrir({ almacen });
  await esperarMarcas(1);
  const r = await pagina.evaluate(() => ({
    ids: JSON.parse(localStorage.getItem("tembrel.historial.u-yo")).map((h) => h.id),
    memoria: JSON.parse(localStorage.getItem("tembrel.recibidos")),
  }));
  assert.deepEqual(r.ids, [5]);
  assert.deepEqual(Object.keys(r.memoria), ["u-otro", "u-yo"]);
  assert.equal(r.memoria["u-yo"].length, 300);
  assert.equal(r.memoria["u-yo"][0], "1001");
  assert.equal(r.memoria["u-yo"][299], "5");
  assert.ok(marcas()[0].ruta.startsWith("/rest/v1/mensajes?id=in.(5,1000)&"), marcas()[0].ruta);
  await contexto.close();
});

test("the counter counts past 99; a click on it does nothing, a click elsewhere clears it and opens the panel", async () => {
  backend.reiniciar();
  for (let i = 1; i <= 120; i++) backend.pendientes.push(fila(i));
  const { contexto, pagina } = await abrir();
  await esperarMarcas(1);
  assert.equal(await pagina.textContent("#n"), "120");

  await pagina.evaluate(() => (window.__llamadas__.length = 0));
  await pagina.click("#n");
  await pagina.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))),
  );
  assert.deepEqual(await pagina.evaluate(() => window.__llamadas__.filter((l) => l.name.startsWith("plugin:"))), []);
  assert.equal(await pagina.evaluate(() => sinLeer), 120);

  // The bubble lets clicks through to the canvas below.
  await pagina.mouse.click(150, 40);
  await pagina.waitForFunction(() => window.__llamadas__.filter((l) => l.name.startsWith("plugin:")).length >= 4);
  const r = await pagina.evaluate(() => ({
    llamadas: window.__llamadas__.filter((l) => l.name.startsWith("plugin:")),
    sinLeer,
    visible: getComputedStyle(document.getElementById("n")).display,
    texto: document.getElementById("n").textContent,
  }));
  assert.deepEqual(
    r.llamadas.map((l) => [l.name, l.args ? l.args.label : undefined]),
    [
      ["plugin:window|get_all_windows", undefined],
      ["plugin:window|show", "panel"],
      ["plugin:window|unminimize", "panel"],
      ["plugin:window|set_focus", "panel"],
    ],
  );
  assert.equal(r.sinLeer, 0);
  assert.equal(r.visible, "none");
  assert.equal(r.texto, "120", "the text stays until the next notice");
  await contexto.close();
});

test("no session at load: the panel comes forward after 600 ms, polls wait for a \"sesion\" message", async () => {
  backend.reiniciar();
  const { contexto, pagina } = await abrir({ almacen: {} });
  await pagina.waitForFunction(() => window.__llamadas__.some((l) => l.name === "plugin:window|set_focus"));
  const r = await pagina.evaluate(() => ({ nombres: window.__llamadas__.map((l) => l.name), horas: window.__horas__ }));
  assert.deepEqual(r.nombres.slice(0, 5), [
    "colocar_quib",
    "plugin:window|get_all_windows",
    "plugin:window|show",
    "plugin:window|unminimize",
    "plugin:window|set_focus",
  ]);
  // Only the placement at load; the panel comes forward 600 ms later.
  assert.ok(r.horas[1] >= 600, `panel called for at ${r.horas[1]} ms`);
  assert.equal(consultas().length, 0);

  // The panel signs in: it stores the session, then announces it. A channel
  // object of its own in this page stands for the panel's, since a message
  // reaches every other object of the same name.
  backend.pendientes.push(fila(3));
  await pagina.evaluate((s) => {
    window.canalPanel = new BroadcastChannel("tembrel");
    localStorage.setItem("tembrel.sesion", JSON.stringify(s));
    window.canalPanel.postMessage({ tipo: "sesion" });
  }, SESION);
  await pagina.waitForFunction(() => sinLeer === 1);

  // Sign-out: the session is removed and announced; no more requests.
  await pagina.evaluate(() => {
    localStorage.removeItem("tembrel.sesion");
    window.canalPanel.postMessage({ tipo: "sesion" });
  });
  await pagina.waitForFunction(() => Nube.sesion === null);
  const n = backend.peticiones.length;
  // Four heartbeats (one a second) later, the 3 s poll has had its turn.
  await pagina.evaluate(() => (window.__latidos__ = [localStorage.getItem("tembrel.latido")]));
  await pagina.waitForFunction(() => {
    const v = localStorage.getItem("tembrel.latido");
    if (v !== window.__latidos__.at(-1)) window.__latidos__.push(v);
    return window.__latidos__.length > 4;
  });
  assert.equal(backend.peticiones.length, n, "no request after sign-out");
  await contexto.close();
});

test("placement at load and 1,500 ms later; heartbeat and error records", async () => {
  backend.reiniciar();
  const { contexto, pagina } = await abrir({ marco: { fallos: { "plugin:window|show": "Command plugin:window|show not allowed by ACL" } } });
  await pagina.waitForFunction(() => window.__llamadas__.filter((l) => l.name === "colocar_quib").length === 2);
  const r = await pagina.evaluate(() => ({
    colocaciones: window.__llamadas__.filter((l) => l.name === "colocar_quib").length,
    latido: Number(localStorage.getItem("tembrel.latido")),
  }));
  assert.equal(r.colocaciones, 2);
  assert.ok(Math.abs(Date.now() - r.latido) < 2000);

  await pagina.evaluate(() =>
    window.dispatchEvent(new ErrorEvent("error", { message: "Uncaught TypeError: x", filename: "tembrel://app/quib.js", lineno: 17 })),
  );
  assert.equal(await pagina.evaluate(() => localStorage.getItem("tembrel.errorQuib")), "Uncaught TypeError: x (quib.js:17)");

  await pagina.mouse.click(100, 250);
  await pagina.waitForFunction(() => (localStorage.getItem("tembrel.errorQuib") || "").startsWith("promesa:"));
  assert.equal(
    await pagina.evaluate(() => localStorage.getItem("tembrel.errorQuib")),
    "promesa: Command plugin:window|show not allowed by ACL",
  );
  await pagina.evaluate(() => {
    Promise.reject(new TypeError("sin marco"));
  });
  await pagina.waitForFunction(() => localStorage.getItem("tembrel.errorQuib") === "promesa: TypeError: sin marco");
  await contexto.close();
});

test("bad local storage gives the empty profile and history; the canvas matches the window at ratio 1 and 2", async () => {
  backend.reiniciar();
  backend.pendientes.push(fila(1));
  const { contexto, pagina, errores } = await abrir({
    almacen: { "tembrel.sesion": SESION, "tembrel.perfil": "{no json", "tembrel.historial.u-yo": "null" },
  });
  await esperarMarcas(1);
  const r = await pagina.evaluate(() => ({
    perfil: perfil(),
    historial: historial().length,
    lienzo: [cv.width, cv.height],
  }));
  assert.deepEqual(r.perfil, {});
  assert.equal(r.historial, 1);
  assert.deepEqual(r.lienzo, [300, 340]);
  assert.deepEqual(errores, []);
  await contexto.close();

  const doble = await abrir({ escala: 2, almacen: {} });
  await doble.pagina.waitForFunction(() => cv.width === 600);
  assert.deepEqual(await doble.pagina.evaluate(() => [cv.width, cv.height]), [600, 680]);
  await doble.pagina.screenshot({ path: path.join(carpetaSalida("quib"), "reposo.png") });
  await doble.contexto.close();
});

test("the idle quib follows the stored profile at the next frame", async () => {
  backend.reiniciar();
  const { contexto, pagina } = await abrir({ almacen: { "tembrel.sesion": SESION, "tembrel.perfil": { estilo: "Pixel" } } });
  await pagina.evaluate(() => {
    window.__estilos__ = [];
    const original = window.dibujarQuibCualquiera;
    window.dibujarQuibCualquiera = (ctx, x, y, r, o) => {
      window.__estilos__.push(o.estilo + "/" + o.disfraz + "/" + o.activo);
      return original(ctx, x, y, r, o);
    };
  });
  await pagina.waitForFunction(() => window.__estilos__.length > 0);
  assert.equal(await pagina.evaluate(() => window.__estilos__.at(-1)), "Pixel/ninguno/false");
  await pagina.evaluate(() => localStorage.setItem("tembrel.perfil", JSON.stringify({ estilo: "Nube", disfraz: "reno" })));
  await pagina.waitForFunction(() => window.__estilos__.at(-1) === "Nube/reno/false");
  await contexto.close();
});

test("at rest the idle quib is drawn in a few of the display's frames, during a visit in every one", async () => {
  backend.reiniciar();
  const { contexto, pagina } = await abrir();
  // Frames drawn are the canvas's clears; the display's frames, a loop of
  // this test's own.
  const contar = (ms) =>
    pagina.evaluate(
      (ms) =>
        new Promise((listo) => {
          const ctx = document.getElementById("cv").getContext("2d");
          const clear = ctx.clearRect;
          let dibujados = 0;
          let cuadros = 0;
          ctx.clearRect = function (...a) {
            dibujados++;
            return clear.apply(this, a);
          };
          const fin = performance.now() + ms;
          const uno = () => {
            cuadros++;
            if (performance.now() < fin) requestAnimationFrame(uno);
            else {
              ctx.clearRect = clear;
              listo({ dibujados, cuadros });
            }
          };
          requestAnimationFrame(uno);
        }),
      ms,
    );
  await pagina.waitForFunction(() => document.getElementById("cv").width === 300);
  // Past the frames drawn at full rate after the page's start.
  await pagina.evaluate(
    () =>
      new Promise((listo) => {
        let n = 0;
        const uno = () => (++n >= 30 ? listo() : requestAnimationFrame(uno));
        requestAnimationFrame(uno);
      }),
  );
  const reposo = await contar(2000);
  assert.ok(reposo.cuadros > 30, `${reposo.cuadros} display frames in 2 s`);
  assert.ok(reposo.dibujados <= 0.3 * reposo.cuadros, `drawn ${reposo.dibujados} of ${reposo.cuadros} frames at rest`);
  assert.ok(reposo.dibujados > 0);

  await pagina.evaluate(() => recibir({ id: 1, texto: "hola", efecto: "globos", perfiles: { nombre: "Ana", estilo: "Nube" }, sedetas: null }));
  const visita = await contar(1500);
  assert.ok(visita.dibujados >= visita.cuadros - 2, `drawn ${visita.dibujados} of ${visita.cuadros} frames of a visit`);
  await contexto.close();
});

// The engine keeps a font (its glyphs, its shaped runs) for every size a
// canvas is given: sizes drawn at random from a continuum would add new ones
// with every visit all day long.
test("the particles of every visit take their font from one small set of sizes", async () => {
  backend.reiniciar();
  const { contexto, pagina } = await abrir();
  await pagina.evaluate(() => {
    window.__fuentes__ = new Set();
    const propiedad = Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, "font");
    Object.defineProperty(CanvasRenderingContext2D.prototype, "font", {
      get: propiedad.get,
      set(valor) {
        if (this.canvas === document.getElementById("cv")) window.__fuentes__.add(valor);
        propiedad.set.call(this, valor);
      },
    });
  });
  const visitas = 8;
  for (let i = 1; i <= visitas; i++) {
    await pagina.evaluate((i) => {
      window.__fuentes__.clear();
      recibir({ id: i, texto: "hola", efecto: "confeti", perfiles: { nombre: "Ana", estilo: "Nube" }, sedetas: null });
    }, i);
    await pagina.waitForFunction(() => [...window.__fuentes__].some((f) => /px serif$/.test(f)));
    await pagina.evaluate(() => (window.__todas__ = [...(window.__todas__ || []), ...window.__fuentes__]));
  }
  const fuentes = new Set((await pagina.evaluate(() => window.__todas__)).filter((f) => /px serif$/.test(f)));
  assert.ok(fuentes.size <= 15, `${fuentes.size} particle fonts over ${visitas} visits: ${[...fuentes].slice(0, 5).join(", ")}…`);
  assert.ok(fuentes.size >= 3, `the particles keep sizes of their own: ${[...fuentes].join(", ")}`);
  await contexto.close();
});

test("the idle quib never shows another user's stored profile, and follows the panel's copy of this user's", async () => {
  backend.reiniciar();
  const otro = { nombre: "Bea", estilo: "Luna", disfraz: "santa", radar: "todos", uid: "u-otro" };
  const { contexto, pagina } = await abrir({ almacen: { "tembrel.sesion": SESION, "tembrel.perfil": otro } });
  await pagina.evaluate(() => {
    window.__estilos__ = [];
    const original = window.dibujarQuibCualquiera;
    window.dibujarQuibCualquiera = (ctx, x, y, r, o) => {
      if (ctx === document.getElementById("cv").getContext("2d")) window.__estilos__.push(o.estilo + "/" + o.disfraz);
      return original(ctx, x, y, r, o);
    };
  });
  await pagina.waitForFunction(() => window.__estilos__.length > 0);
  assert.equal(await pagina.evaluate(() => window.__estilos__.at(-1)), "Pixel/ninguno");

  // The panel, another page of the same origin, stores this user's copy.
  const panel = await contexto.newPage();
  await panel.goto(paginas.url + "/quib.html");
  await panel.evaluate((p) => localStorage.setItem("tembrel.perfil", JSON.stringify(p)), { ...otro, uid: SESION.uid });
  await pagina.waitForFunction(() => window.__estilos__.at(-1) === "Luna/santa");
  await contexto.close();
});

test("the idle quib never draws another user's stored profile", async () => {
  backend.reiniciar();
  const casos = [
    // [stored copy, what the idle quib draws]
    [{ uid: "u-otro", estilo: "Nube", disfraz: "reno" }, "Pixel/ninguno"],
    [{ uid: "u-yo", estilo: "Nube", disfraz: "reno" }, "Nube/reno"],
    // A copy without owner, from before copies had one.
    [{ estilo: "Nube", disfraz: "reno" }, "Nube/reno"],
  ];
  for (const [copia, esperado] of casos) {
    const { pagina } = await abrir({ almacen: { "tembrel.sesion": SESION, "tembrel.perfil": copia } });
    await pagina.evaluate(() => {
      window.__estilos__ = [];
      const original = window.dibujarQuibCualquiera;
      window.dibujarQuibCualquiera = (ctx, x, y, r, o) => {
        window.__estilos__.push(o.estilo + "/" + o.disfraz);
        return original(ctx, x, y, r, o);
      };
    });
    await pagina.waitForFunction(() => window.__estilos__.length > 0);
    assert.equal(await pagina.evaluate(() => window.__estilos__.at(-1)), esperado, JSON.stringify(copia));
  }
  // Another user's copy stored while the page runs is not drawn either.
  const { pagina } = await abrir({ almacen: { "tembrel.sesion": SESION, "tembrel.perfil": { uid: "u-yo", estilo: "Sol" } } });
  await pagina.evaluate(() => {
    window.__estilos__ = [];
    const original = window.dibujarQuibCualquiera;
    window.dibujarQuibCualquiera = (ctx, x, y, r, o) => {
      window.__estilos__.push(o.estilo);
      return original(ctx, x, y, r, o);
    };
  });
  await pagina.waitForFunction(() => window.__estilos__.at(-1) === "Sol");
  await pagina.evaluate(() => localStorage.setItem("tembrel.perfil", JSON.stringify({ uid: "u-otro", estilo: "Nube" })));
  await pagina.waitForFunction(() => window.__estilos__.at(-1) === "Pixel");
});
