// One computer, several accounts: the panel and the floating page of one
// origin (one local storage) against a scripted backend, used by one account
// after another. Nothing one account received or typed reaches the next one.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { servirPaginas, abrirNavegador } = require("./lib/navegador");
const { stubBackend } = require("./lib/stub-backend");
const { abrirPuesto, esperar, EXTRA_PANEL } = require("./lib/panel");
const { fila } = require("./lib/datos");

let backend, paginas, navegador, puesto;

test.before(async () => {
  backend = await stubBackend();
  paginas = await servirPaginas({ urlBase: backend.url, urlVersion: backend.url + "/version-windows.json" }, EXTRA_PANEL);
  navegador = await abrirNavegador();
  puesto = await abrirPuesto(navegador, paginas.url);
});

// The floating pages a test opened are closed after it, also when it failed,
// so that none goes on polling into the next test.
const flotantes = [];
test.afterEach(async () => {
  while (flotantes.length) await flotantes.pop().close();
});

test.after(async () => {
  await puesto?.cerrar();
  await navegador?.close();
  await paginas?.cerrar();
  await backend?.cerrar();
});

const USUARIOS = {
  "ana@example.com": "u-ana",
  "beto@example.com": "u-beto",
};

const sesionDe = (correo) => ({
  access_token: "acceso-" + USUARIOS[correo],
  refresh_token: "renovacion-" + USUARIOS[correo],
  expires_in: 3600,
  user: { id: USUARIOS[correo], email: correo },
});

// The rows each account's next poll answers, by user id.
let pendientes = {};
// A poll answer held back until the test lets it go (see below).
let retener = null;

function rutas() {
  backend.reiniciar();
  pendientes = {};
  retener = null;
  // Beto belongs to a sedeta, so the panel keeps a copy of his profile.
  backend.ruta("GET /rest/v1/miembros", (p) => ({
    cuerpo: p.cabeceras.authorization === "Bearer acceso-u-beto" ? [fila("u-beto")] : [],
  }));
  backend.ruta("GET /version-windows.json", { cuerpo: { version: "0.1.2" } });
  backend.ruta("POST /auth/v1/signup", (p) => ({ cuerpo: sesionDe(p.cuerpo.email) }));
  backend.ruta("POST /auth/v1/token", (p) => ({ cuerpo: sesionDe(p.cuerpo.email) }));
  backend.ruta("POST /rest/v1/rpc/eliminar_mi_cuenta", { status: 204 });
  backend.ruta("PATCH /rest/v1/mensajes", { status: 204 });
  backend.ruta("GET /rest/v1/mensajes", (p) => {
    const uid = /para=eq\.([^&]+)/.exec(p.ruta)[1];
    const filas = pendientes[uid] || [];
    pendientes[uid] = [];
    if (retener && retener.uid === uid) {
      const r = retener;
      retener = null;
      return r.respuesta.then(() => ({ cuerpo: filas }));
    }
    return { cuerpo: filas };
  });
}

function aviso(id, texto) {
  return {
    id,
    de: "u-caro",
    sedeta_id: 1,
    tipo: "mensaje",
    texto,
    efecto: "globos",
    cita: null,
    perfiles: { nombre: "Caro", estilo: "Luna", disfraz: "ninguno", radar: "todos" },
    sedetas: { codigo: "OFI1" },
  };
}

const polls = (uid) => backend.de("GET /rest/v1/mensajes").filter((p) => p.ruta.includes("para=eq." + uid)).length;

// The panel with empty storage and the floating page beside it, one origin.
// The panel is the page in front, as the user works in it; the floating
// page behind it draws no frames, so waits on it poll on a timer.
async function abrirAmbas() {
  const p = await puesto.abrir();
  const quib = await puesto.contexto.newPage();
  flotantes.push(quib);
  const errores = [];
  quib.on("pageerror", (e) => errores.push(e));
  await quib.goto(paginas.url + "/quib.html");
  await p.pagina.bringToFront();
  return { panel: p.pagina, quib, errores, erroresPanel: p.errores };
}

const hasta = (pagina, condicion, arg) => pagina.waitForFunction(condicion, arg, { polling: 25 });

async function acceder(panel, { registro = false, nombre, correo }) {
  await panel.click(registro ? "#tReg" : "#tIn");
  if (registro) await panel.fill("#nom", nombre);
  await panel.fill("#cor", correo);
  await panel.fill("#cla", "secreto1");
  await panel.click("#ir");
  await panel.waitForFunction(() => !document.getElementById("app").hidden && document.getElementById("donde").textContent !== "—");
}

const pestana = (pagina, clave) => pagina.click(`#tabs button[data-t="${clave}"]`);

async function salir(panel, boton) {
  await pestana(panel, "cta");
  await panel.click(boton);
  await panel.waitForFunction(() => !document.getElementById("acceso").hidden);
}

// What the panel still holds of an account, hidden or not.
const retenido = (panel) =>
  panel.evaluate(() => ({
    cabecera: [document.getElementById("quien").textContent, document.getElementById("donde").textContent],
    pestanas: [...document.querySelectorAll("#app main > section")].map((s) => s.innerHTML).join(""),
    filas: filas.length,
  }));
const NADA = { cabecera: ["—", "—"], pestanas: "", filas: 0 };

const campos = (panel) =>
  panel.evaluate(() => Object.fromEntries(["nom", "cor", "cla"].map((id) => [id, document.getElementById(id).value])));

// What the floating page shows of its notices.
const flotante = (quib) =>
  quib.evaluate(() => ({
    contador: getComputedStyle(document.getElementById("n")).display === "none" ? null : document.getElementById("n").textContent,
    burbuja: document.getElementById("burbuja").classList.contains("on") ? document.getElementById("burbuja").textContent : null,
    texto: document.body.innerText,
  }));

async function historialVisto(panel) {
  await pestana(panel, "his");
  return panel.evaluate(() => ({
    entradas: [...document.querySelectorAll("#his .msg")].map((m) => m.lastChild.textContent),
    texto: document.getElementById("his").textContent,
  }));
}

test("A then B on one computer: B sees none of A's notices, counter or typing; A comes back to A's own history", async () => {
  rutas();
  const { panel, quib, errores, erroresPanel } = await abrirAmbas();
  await panel.waitForFunction(() => !document.getElementById("acceso").hidden);

  // A signs up and receives two notices.
  pendientes["u-ana"] = [aviso(11, "Hola Ana"), aviso(12, "¿Comemos, Ana?")];
  await acceder(panel, { registro: true, nombre: "Ana", correo: "ana@example.com" });
  await hasta(quib, () => document.getElementById("n").textContent === "2");
  assert.deepEqual((await historialVisto(panel)).entradas, ["¿Comemos, Ana?", "Hola Ana"]);

  // A signs out: the counter and the bubble go at once; the access screen
  // keeps the e-mail only.
  await salir(panel, "#sal");
  await hasta(quib, () => getComputedStyle(document.getElementById("n")).display === "none");
  let f = await flotante(quib);
  assert.equal(f.contador, null);
  assert.equal(f.burbuja, null);
  assert.doesNotMatch(f.texto, /Ana/);
  assert.deepEqual(await campos(panel), { nom: "", cor: "ana@example.com", cla: "" });
  assert.deepEqual(await retenido(panel), NADA);

  // B signs in on the same computer: no trace of A.
  await acceder(panel, { correo: "beto@example.com" });
  await esperar(() => polls("u-beto") >= 1);
  await hasta(quib, () => !ocupado);
  f = await flotante(quib);
  assert.equal(f.contador, null);
  assert.doesNotMatch(f.texto, /Ana/);
  const deB = await historialVisto(panel);
  assert.deepEqual(deB.entradas, []);
  assert.equal(deB.texto, "Aún no ha recibido mensajes.");
  assert.doesNotMatch(await panel.evaluate(() => document.body.innerHTML), /Hola Ana|Comemos|ana@example/);
  // Nothing typed for one account waits in the hidden access screen.
  assert.deepEqual(await campos(panel), { nom: "", cor: "", cla: "" });

  // B receives one of his own, then deletes his account: the counter goes,
  // the access screen is empty, and what was stored for B (his history, the
  // ids he received, his profile copy) goes with it.
  assert.match(await panel.evaluate(() => localStorage.getItem("tembrel.perfil")), /"uid":"u-beto"/);
  pendientes["u-beto"] = [aviso(21, "Hola Beto")];
  await hasta(quib, () => document.getElementById("n").textContent === "1");
  assert.deepEqual((await historialVisto(panel)).entradas, ["Hola Beto"]);
  await salir(panel, "#eli");
  await hasta(quib, () => getComputedStyle(document.getElementById("n")).display === "none");
  assert.deepEqual(await campos(panel), { nom: "", cor: "", cla: "" });
  assert.deepEqual(await retenido(panel), NADA);
  const guardado = await panel.evaluate(() => ({ ...localStorage }));
  assert.doesNotMatch(JSON.stringify(guardado), /Hola Beto|u-beto/);

  // A signs in again: A's own history, and nothing of B's.
  await acceder(panel, { correo: "ana@example.com" });
  const deA = await historialVisto(panel);
  assert.deepEqual(deA.entradas, ["¿Comemos, Ana?", "Hola Ana"]);
  assert.equal((await flotante(quib)).contador, null);
  assert.deepEqual(errores, []);
  assert.deepEqual(erroresPanel, []);
});

test("what is under way for one account never lands on the next: a poll's answer, a save of Mi quib", async () => {
  rutas();
  const { panel, quib, errores } = await abrirAmbas();
  await panel.waitForFunction(() => !document.getElementById("acceso").hidden);

  // A's poll is on the wire when A signs out and B signs in.
  let soltar;
  retener = { uid: "u-ana", respuesta: new Promise((r) => (soltar = r)) };
  pendientes["u-ana"] = [aviso(31, "Solo para Ana")];
  await acceder(panel, { correo: "ana@example.com" });
  await esperar(() => polls("u-ana") >= 1);

  // A presses "Guardar" twice; the first save waits for its answer.
  let soltarGuardado;
  const guardado = new Promise((r) => (soltarGuardado = r));
  backend.ruta("POST /rest/v1/perfiles", () => guardado.then(() => ({ status: 201 })));
  await pestana(panel, "quib");
  await panel.click('#quib .est[data-e="Zorro Dorado"]');
  await panel.click("#gp");
  await panel.click("#gp");
  await esperar(() => backend.de("POST /rest/v1/perfiles").length === 1);

  await salir(panel, "#sal");
  await acceder(panel, { correo: "beto@example.com" });
  soltar();
  soltarGuardado();
  // B's own first poll comes after A's answer, which is dropped.
  await esperar(() => polls("u-beto") >= 1);
  await hasta(quib, () => !ocupado);
  const f = await flotante(quib);
  assert.equal(f.contador, null);
  assert.equal(f.burbuja, null);
  assert.deepEqual((await historialVisto(panel)).entradas, []);
  assert.equal(backend.de("PATCH /rest/v1/mensajes").length, 0, "A's rows were marked by B's page");
  // A's first save was answered after A left: it leaves B's copy alone; the
  // second never went out.
  assert.deepEqual(
    backend.de("POST /rest/v1/perfiles").map((p) => [p.cabeceras.authorization, p.cuerpo.estilo]),
    [["Bearer acceso-u-ana", "Zorro Dorado"]],
  );
  const copia = JSON.parse(await panel.evaluate(() => localStorage.getItem("tembrel.perfil")));
  assert.deepEqual([copia.uid, copia.estilo], ["u-beto", "Perla"]);

  // The row still waits for A at the service, and reaches A at A's next
  // sign-in, once.
  await salir(panel, "#sal");
  pendientes["u-ana"] = [aviso(31, "Solo para Ana")];
  await acceder(panel, { correo: "ana@example.com" });
  await hasta(quib, () => document.getElementById("n").textContent === "1");
  assert.deepEqual((await historialVisto(panel)).entradas, ["Solo para Ana"]);
  assert.deepEqual(errores, []);
});

test("stored histories: the one list of an earlier version goes to the accounts that received it; a few accounts are kept", async () => {
  rutas();
  const entrada = (id) => ({ id, de: "Caro", estilo: "Luna", texto: "aviso " + id, efecto: null, cuando: id, sedeta: null });
  const ids = (uid) => `(JSON.parse(localStorage.getItem("tembrel.historial.${uid}")) || []).map((e) => e.id)`;
  const leerIds = (pagina, uids) => pagina.evaluate(`({${uids.map((u) => `"${u}": ${ids(u)}`).join(", ")}})`);

  // Entries 1 and 3 were received by Ana, 2 by Beto, 4 by nobody known; Ana
  // has a list of her own already.
  const p = await puesto.abrir({
    ruta: "/quib.html",
    almacen: {
      "tembrel.sesion": { access: "acceso-u-ana", refresh: "r", uid: "u-ana", email: "ana@example.com", expira: Date.now() + 3600e3 },
      "tembrel.historial": [entrada(1), entrada(2), entrada(3), entrada(4)],
      "tembrel.recibidos": { "u-ana": ["1", "3", "9"], "u-beto": ["2"] },
      "tembrel.historial.u-ana": [entrada(9)],
    },
  });
  await hasta(p.pagina, () => localStorage.getItem("tembrel.historial") === null);
  assert.deepEqual(await leerIds(p.pagina, ["u-ana", "u-beto"]), { "u-ana": [1, 3, 9], "u-beto": [2] });
  // A list that is not a list goes too.
  const q = await puesto.abrir({ ruta: "/quib.html", almacen: { "tembrel.historial": "{roto" } });
  await hasta(q.pagina, () => localStorage.getItem("tembrel.historial") === null);

  // Eight accounts are remembered: a ninth that receives a notice makes the
  // one that received longest ago go, its history with its ids.
  const otros = Array.from({ length: 8 }, (_, i) => "u-" + i);
  const almacen = {
    "tembrel.sesion": { access: "acceso-u-ana", refresh: "r", uid: "u-ana", email: "ana@example.com", expira: Date.now() + 3600e3 },
    "tembrel.recibidos": Object.fromEntries(otros.map((u, i) => [u, [String(100 + i)]])),
  };
  for (const [i, u] of otros.entries()) almacen["tembrel.historial." + u] = [entrada(100 + i)];
  pendientes["u-ana"] = [aviso(200, "Hola Ana")];
  const r = await puesto.abrir({ ruta: "/quib.html", almacen });
  await hasta(r.pagina, () => document.getElementById("n").textContent === "1");
  const quedan = await r.pagina.evaluate(() => ({
    historiales: Object.keys(localStorage).filter((k) => k.startsWith("tembrel.historial.")).sort(),
    recibidos: Object.keys(JSON.parse(localStorage.getItem("tembrel.recibidos"))).sort(),
  }));
  const esperadas = [...otros.slice(1), "u-ana"].sort();
  assert.deepEqual(quedan, { historiales: esperadas.map((u) => "tembrel.historial." + u), recibidos: esperadas });
  assert.deepEqual(p.errores.concat(q.errores, r.errores), []);
});
