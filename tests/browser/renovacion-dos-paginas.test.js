// The floating page and the panel, real pages of one origin in one browser
// profile, both starting on a stored session near its end: one renewal is on
// the wire at a time. While the first page's renewal waits for its answer,
// the other page's call waits too instead of sending a renewal of its own
// with the same refresh token; it then goes on with the renewed session, or,
// when that renewal failed, renews after it.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { servirPaginas, abrirNavegador } = require("./lib/navegador");
const { marcoFalso } = require("./lib/marco-falso");
const { stubBackend } = require("./lib/stub-backend");
const { EXTRA_PANEL } = require("./lib/panel");

const RENOVAR = "POST /auth/v1/token";

let backend, paginas, navegador;

test.before(async () => {
  backend = await stubBackend();
  paginas = await servirPaginas({ urlBase: backend.url, urlVersion: backend.url + "/version-windows.json" }, EXTRA_PANEL);
  navegador = await abrirNavegador();
});

test.after(async () => {
  await navegador?.close();
  await paginas?.cerrar();
  await backend?.cerrar();
});

const sesionNueva = (n) => ({
  access_token: "acceso-" + n,
  refresh_token: "renovacion-" + n,
  expires_in: 3600,
  token_type: "bearer",
  user: { id: "u-yo", email: "yo@example.com" },
});

async function esperar(condicion, que, ms = 30000) {
  const limite = Date.now() + ms;
  for (;;) {
    const v = await condicion();
    if (v) return v;
    if (Date.now() > limite) throw new Error("no llegó a tiempo: " + que);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const bearer = (p) => p.cabeceras.authorization;

// The pages share local storage, but a write of one reaches the other's view
// a little later; a page that takes the lock just after the other's renewal
// may still read the record that renewal started from and renew once more.
// What must hold is that renewals never overlap on the wire.
for (const caso of [
  {
    nombre: "the first renewal succeeds: the calls waiting for it go on with its answer",
    primera: { cuerpo: sesionNueva(2) },
    // The floating page renewed: its next poll carries the answer.
    primeraLlamada: ["GET /rest/v1/mensajes", "acceso-2"],
  },
  {
    nombre: "the first renewal is refused: the other page renews after its answer, not beside it",
    primera: { status: 400, cuerpo: { code: 400, error_code: "refresh_token_not_found", msg: "Invalid Refresh Token: Refresh Token Not Found" } },
    // The panel renews next, from the record still stored, and loads with it.
    primeraLlamada: ["GET /rest/v1/miembros", "acceso-3"],
    renovaciones: 2,
  },
]) {
  test(caso.nombre, async () => {
    backend.reiniciar();
    backend.ruta("GET /rest/v1/mensajes", { cuerpo: [] });
    backend.ruta("GET /rest/v1/miembros", { cuerpo: [] });
    backend.ruta("GET /version-windows.json", { cuerpo: { version: "0.1.2", descarga: "https://x/d" } });
    // The first renewal is held until the test lets it go; each arrival notes
    // whether an earlier renewal had been answered by then.
    let soltar = null;
    let respondidas = 0;
    const llegadas = [];
    backend.ruta(RENOVAR, async () => {
      llegadas.push({ respondidasAntes: respondidas });
      let r;
      if (llegadas.length === 1) r = await new Promise((res) => (soltar = () => res(caso.primera)));
      else r = { cuerpo: sesionNueva(llegadas.length + 1) };
      respondidas++;
      return r;
    });

    const contexto = await navegador.newContext({ viewport: { width: 460, height: 700 }, locale: "es-MX" });
    try {
      await contexto.addInitScript(marcoFalso, {});
      const errores = [];
      const abrir = async (ruta) => {
        const pagina = await contexto.newPage();
        pagina.on("pageerror", (e) => errores.push(ruta + ": " + e.message));
        await pagina.goto(paginas.url + ruta);
        return pagina;
      };
      // The stored session has 30 s left: the next authorised call of either
      // page renews it first.
      const preparar = await abrir("/vacia.html");
      await preparar.evaluate(() =>
        localStorage.setItem(
          "tembrel.sesion",
          JSON.stringify({ access: "acceso-1", refresh: "renovacion-1", uid: "u-yo", email: "yo@example.com", expira: Date.now() + 30000 }),
        ),
      );
      await preparar.close();

      // The floating page polls at load: its renewal goes out and waits.
      await abrir("/quib.html");
      await esperar(() => soltar, "the floating page's renewal");
      // The panel loads its member data at start: its call must wait for the
      // renewal under way, and the browser says so by a pending lock request
      // of the origin; a second renewal on the wire would be the fault.
      const panel = await abrir("/index.html");
      await esperar(
        async () => llegadas.length > 1 || (await panel.evaluate(async () => (await navigator.locks.query()).pending.length > 0)),
        "the panel's call waiting, or a second renewal",
      );
      assert.equal(llegadas.length, 1, "a second renewal went out while the first waited for its answer");
      assert.equal(backend.de("GET /rest/v1/miembros").length, 0, "the panel's call went out before the renewal was answered");

      soltar();
      const [ruta, acceso] = caso.primeraLlamada;
      const primera = await esperar(() => backend.de(ruta)[0], ruta);
      assert.equal(bearer(primera), "Bearer " + acceso);
      await esperar(() => backend.de("GET /rest/v1/miembros").length > 0, "the panel's load");
      if (caso.renovaciones) await esperar(() => llegadas.length >= caso.renovaciones, "the second renewal");
      // The floating page's polls go on with a renewed session.
      await esperar(() => backend.de("GET /rest/v1/mensajes").some((p) => /^Bearer acceso-[2-9]$/.test(bearer(p))), "a poll with a renewed session", 15000);
      assert.deepEqual(
        llegadas.map((l) => l.respondidasAntes),
        llegadas.map((_, i) => i),
        "each renewal went out only after the ones before it were answered",
      );
      for (const p of [...backend.de("GET /rest/v1/miembros"), ...backend.de("GET /rest/v1/mensajes")]) {
        assert.match(bearer(p), /^Bearer acceso-[2-9]$/, p.ruta + " carried the old session");
      }
      const guardada = await panel.evaluate(() => JSON.parse(localStorage.getItem("tembrel.sesion")));
      assert.match(guardada.access, /^acceso-[2-9]$/);
      assert.deepEqual(errores, []);
    } finally {
      await contexto.close();
    }
  });
}
