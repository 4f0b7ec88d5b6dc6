// Two pages of one origin, each with its own Nube, over one local storage and
// one lock manager, as the panel and the floating page: they follow one chain
// of refresh tokens, never renew at the same time, and a sign-out in either
// page is not undone by the other's late renewal.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { crearPagina, vaciarTareas } = require("./lib/pagina");

const INICIO = 1_700_000_000_000;
const RENOVAR = "/auth/v1/token?grant_type=refresh_token";

// The Web Locks API as the pages of one origin share it: exclusive requests
// of one name are granted one at a time, in the order asked.
function cerrojos() {
  const colas = new Map();
  const estado = {
    pedidos: 0,
    request(nombre, opciones, fn) {
      if (typeof opciones === "function") fn = opciones;
      estado.pedidos++;
      const previa = colas.get(nombre) || Promise.resolve();
      const turno = previa.then(() => fn({ name: nombre, mode: "exclusive" }));
      colas.set(
        nombre,
        turno.then(
          () => {},
          () => {},
        ),
      );
      return turno;
    },
  };
  return estado;
}

function registro({ access = "a1", refresh = "r1", uid = "u-1", email = "ana@x.mx", expira = INICIO + 3_600_000 } = {}) {
  return { access, refresh, uid, email, expira };
}

function respuestaAuth({ access, refresh, id = "u-1", email = "ana@x.mx", expires_in = 3600 }) {
  return { access_token: access, token_type: "bearer", expires_in, refresh_token: refresh, user: { id, email } };
}

// The panel and the floating page, both restored from `guardada`. Their two
// clocks move together through `avanzar`.
function dosPaginas(guardada) {
  const locks = cerrojos();
  const navigator = { locks };
  const panel = crearPagina({ inicio: INICIO, globales: { navigator } });
  const quib = crearPagina({ inicio: INICIO, almacen: panel.localStorage, globales: { navigator } });
  for (const p of [panel, quib]) p.cargar("nube.js");
  if (guardada) panel.localStorage.setItem("tembrel.sesion", JSON.stringify(guardada));
  const a = { p: panel, Nube: panel.global("Nube"), red: panel.red };
  const b = { p: quib, Nube: quib.global("Nube"), red: quib.red };
  if (guardada) {
    assert.equal(a.Nube.restaurar(), true);
    assert.equal(b.Nube.restaurar(), true);
  }
  return {
    panel: a,
    quib: b,
    locks,
    ls: panel.localStorage,
    async avanzar(ms) {
      await Promise.all([panel.reloj.avanzar(ms), quib.reloj.avanzar(ms)]);
    },
  };
}

function guardada(ls) {
  const t = ls.getItem("tembrel.sesion");
  return t === null ? null : JSON.parse(t);
}

const renovaciones = (red) => red.peticiones.filter((p) => p.ruta === RENOVAR);

// Answers renewals from `cadena` (refresh token → the answer it gets) and every
// other request with an empty list.
function contestar(red, cadena) {
  red.manejador = (pet) => {
    if (pet.ruta !== RENOVAR) return { estado: 200, cuerpo: [] };
    const desde = pet.json().refresh_token;
    if (!cadena[desde]) return { estado: 400, cuerpo: { msg: "Invalid Refresh Token: Already Used" } };
    return { estado: 200, cuerpo: cadena[desde] };
  };
}

test("the idle page takes up the chain the other page renewed, and renews from its end only when that is near its end too", async () => {
  // A 70 s lifetime: the floating page renews every 15 s. The panel wakes
  // up at 50 s (its own copy has 20 s left) or at 57 s (13 s), when the stored
  // record has 65 s or 58 s left.
  for (const [momento, renuevaElPanel] of [
    [50_000, false],
    [57_000, true],
  ]) {
    const d = dosPaginas(registro({ expira: INICIO + 70_000 }));
    const cadena = {};
    for (let i = 1; i <= 6; i++) cadena["r" + i] = respuestaAuth({ access: "a" + (i + 1), refresh: "r" + (i + 1), expires_in: 70 });
    contestar(d.quib.red, cadena);
    contestar(d.panel.red, cadena);
    for (let i = 0; i < 3; i++) {
      await d.avanzar(15_000);
      await d.quib.Nube.pendientes();
    }
    assert.deepEqual(renovaciones(d.quib.red).map((p) => p.json().refresh_token), ["r1", "r2", "r3"]);
    assert.equal(guardada(d.ls).refresh, "r4");

    await d.avanzar(momento - 45_000);
    await d.panel.Nube.enviar("u-2", "mensaje", "hola");
    const envio = d.panel.red.ultima;
    if (renuevaElPanel) {
      assert.deepEqual(renovaciones(d.panel.red).map((p) => p.json().refresh_token), ["r4"], "from the chain's end, not its own copy");
      assert.equal(envio.cabecera("Authorization"), "Bearer a5");
      assert.equal(guardada(d.ls).refresh, "r5");
    } else {
      assert.equal(renovaciones(d.panel.red).length, 0);
      assert.equal(envio.cabecera("Authorization"), "Bearer a4");
      assert.equal(guardada(d.ls).refresh, "r4");
    }
    assert.equal(d.panel.Nube.sesion.refresh, guardada(d.ls).refresh);
    assert.deepEqual(envio.json().de, "u-1");
    // The floating page goes on from whatever the panel left stored.
    const fin = guardada(d.ls).refresh;
    await d.avanzar(20_000);
    await d.quib.Nube.pendientes();
    assert.equal(renovaciones(d.quib.red).at(-1).json().refresh_token, fin);
  }
});

test("renewals of the two pages do not overlap: the one that waits takes up the other's answer", async () => {
  // The answer's lifetime decides whether the waiting page must renew too.
  for (const [vida, segundaRenueva] of [
    [3600, false],
    [30, true],
  ]) {
    const d = dosPaginas(registro({ expira: INICIO + 10_000 }));
    const llamadaPanel = d.panel.Nube.miembros();
    const renPanel = await d.panel.red.esperar(1);
    const llamadaQuib = d.quib.Nube.pendientes();
    for (let i = 0; i < 20; i++) await vaciarTareas();
    assert.equal(d.quib.red.peticiones.length, 0, "the floating page waits for the panel's renewal");

    renPanel.responder(200, respuestaAuth({ access: "a2", refresh: "r2", expires_in: vida }));
    (await d.panel.red.esperar(2)).responder(200, []);
    await llamadaPanel;
    const primera = await d.quib.red.esperar(1);
    if (segundaRenueva) {
      assert.equal(primera.ruta, RENOVAR);
      assert.equal(primera.json().refresh_token, "r2");
      primera.responder(200, respuestaAuth({ access: "a3", refresh: "r3", expires_in: vida }));
      (await d.quib.red.esperar(2)).responder(200, []);
      await llamadaQuib;
      assert.equal(d.quib.red.ultima.cabecera("Authorization"), "Bearer a3");
      assert.equal(guardada(d.ls).refresh, "r3");
    } else {
      assert.equal(primera.ruta.startsWith("/rest/v1/mensajes?"), true, primera.ruta);
      assert.equal(primera.cabecera("Authorization"), "Bearer a2");
      primera.responder(200, []);
      await llamadaQuib;
      assert.equal(guardada(d.ls).refresh, "r2");
    }
    assert.equal(d.locks.pedidos, 2);
  }
});

test("a sign-out in the panel while the floating page renews: nothing is stored or held, in either order of arrival", async () => {
  for (const orden of ["answer first", "channel message first"]) {
    const d = dosPaginas(registro({ expira: INICIO + 10_000 }));
    const llamada = d.quib.Nube.pendientes();
    const ren = await d.quib.red.esperar(1);
    d.panel.Nube.salir();
    if (orden === "channel message first") assert.equal(d.quib.Nube.restaurar(), false);
    ren.responder(200, respuestaAuth({ access: "a2", refresh: "r2" }));
    const pet = await d.quib.red.esperar(2);
    assert.equal(guardada(d.ls), null, orden);
    assert.equal(d.quib.Nube.sesion, null, orden);
    assert.equal(pet.cabecera("Authorization"), null, orden + ": no token of the ended session goes out");
    pet.responder(200, []);
    await llamada;
    if (orden === "answer first") assert.equal(d.quib.Nube.restaurar(), false);
    // At the next start nobody is signed in.
    assert.equal(guardada(d.ls), null);
  }
});

test("a sign-out and a new sign-in while the floating page renews: the new session stays and is taken up", async () => {
  const d = dosPaginas(registro({ expira: INICIO + 10_000 }));
  const llamada = d.quib.Nube.pendientes();
  const ren = await d.quib.red.esperar(1);
  d.panel.Nube.salir();
  const entrar = d.panel.Nube.entrar("ana@x.mx", "secreto");
  (await d.panel.red.esperar(1)).responder(200, respuestaAuth({ access: "a9", refresh: "r9" }));
  await entrar;
  ren.responder(200, respuestaAuth({ access: "a2", refresh: "r2" }));
  const pet = await d.quib.red.esperar(2);
  pet.responder(200, []);
  await llamada;
  assert.equal(guardada(d.ls).refresh, "r9");
  assert.equal(d.quib.Nube.sesion.refresh, "r9");
  assert.equal(pet.cabecera("Authorization"), "Bearer a9");
});

test("another user's stored record is never taken up", async () => {
  const d = dosPaginas(registro({ expira: INICIO + 10_000 }));
  // The panel signs in as someone else; the floating page has not restored yet.
  const otra = registro({ access: "b1", refresh: "rb", uid: "u-9", email: "beto@x.mx", expira: INICIO + 3_600_000 });
  d.ls.setItem("tembrel.sesion", JSON.stringify(otra));
  const llamada = d.quib.Nube.pendientes();
  const ren = await d.quib.red.esperar(1);
  assert.equal(ren.ruta, RENOVAR);
  assert.equal(ren.json().refresh_token, "r1", "its own user's token, not the other's");
  ren.responder(200, respuestaAuth({ access: "a2", refresh: "r2" }));
  const pet = await d.quib.red.esperar(2);
  pet.responder(200, []);
  await llamada;
  assert.ok(pet.ruta.includes("para=eq.u-1&"), pet.ruta);
  assert.notEqual(pet.cabecera("Authorization"), "Bearer b1");
  assert.equal(d.quib.Nube.sesion.uid, "u-1");
  assert.deepEqual(guardada(d.ls), otra, "the other user's record stays stored");
});
