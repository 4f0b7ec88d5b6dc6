// The panel's quiet paths: a load at start that fails for a reason other than
// the session, and an automatic update check that fails, show nothing — no
// alert, no notice, no status text, no header change, no script error — and
// the start goes on; only a check the user asked for says it failed.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { servirPaginas, abrirNavegador } = require("./lib/navegador");
const { stubBackend } = require("./lib/stub-backend");
const { abrirPuesto, esperar, asentar, EXTRA_PANEL } = require("./lib/panel");
const { SESION } = require("./lib/datos");

const VERSION = "GET /version-windows.json";
const MIEMBROS = "GET /rest/v1/miembros";
const FILA = {
  sedeta_id: 1,
  usuario_id: "u-yo",
  area: "Ventas",
  rol: "miembro",
  estado: "aprobado",
  perfiles: { nombre: "Yo", estilo: "Perla", disfraz: "ninguno", radar: "todos" },
  sedetas: { codigo: "OFI1", nombre: "Oficina", hora_inicio: "09:00", hora_fin: "18:00" },
};
const NO_SE_PUDO = "No se pudo consultar. Intente más tarde.";

let backend, paginas, navegador, puesto;

test.before(async () => {
  backend = await stubBackend();
  paginas = await servirPaginas({ urlBase: backend.url, urlVersion: backend.url + "/version-windows.json" }, EXTRA_PANEL);
  navegador = await abrirNavegador();
  puesto = await abrirPuesto(navegador, paginas.url);
});

test.after(async () => {
  await puesto?.cerrar();
  await navegador?.close();
  await paginas?.cerrar();
  await backend?.cerrar();
});

// What the user could see of a failure, and whether the session stayed.
const huellas = (pagina) =>
  pagina.evaluate(() => ({
    app: !document.getElementById("app").hidden,
    acceso: !document.getElementById("acceso").hidden,
    aviso: document.getElementById("aviso").textContent,
    quien: document.getElementById("quien").textContent,
    donde: document.getElementById("donde").textContent,
    rv: document.getElementById("rv") ? document.getElementById("rv").textContent : null,
    sesion: localStorage.getItem("tembrel.sesion") !== null,
  }));

test("a load at start that fails for another reason than the session shows nothing, and the start goes on", async () => {
  const casos = [
    { nombre: "an error answer", respuesta: { status: 500, cuerpo: { code: "XX000", message: "fallo interno de prueba" } } },
    { nombre: "an answer without body", respuesta: { status: 503 } },
    { nombre: "an HTML page", respuesta: { status: 502, cuerpo: "<html><body>Bad gateway</body></html>", tipo: "text/html" } },
  ];
  for (const caso of casos) {
    backend.reiniciar();
    backend.ruta(MIEMBROS, caso.respuesta);
    backend.ruta(VERSION, { cuerpo: { version: "0.1.2", descarga: "https://x/d" } });
    const p = await puesto.abrir({ almacen: { "tembrel.sesion": SESION } });
    // The automatic update check is the start's last step.
    await esperar(() => backend.de(VERSION).length > 0);
    await p.pagina.waitForFunction(() => document.getElementById("com").innerHTML !== "");
    await asentar(p.pagina);
    assert.deepEqual(
      await huellas(p.pagina),
      { app: true, acceso: false, aviso: "", quien: "—", donde: "—", rv: null, sesion: true },
      caso.nombre,
    );
    assert.equal(
      await p.pagina.evaluate(() => document.querySelector('#tabs button[data-t="com"]').classList.contains("on")),
      true,
      caso.nombre + ": Compañeros is chosen",
    );
    assert.ok(backend.de(MIEMBROS).length >= 1, caso.nombre);
    assert.deepEqual(p.dialogos, [], caso.nombre);
    assert.deepEqual(await p.posts(), [], caso.nombre + ": nothing announced");
    assert.deepEqual(p.errores, [], caso.nombre);
  }
});

test("a failed automatic update check shows nothing; a manual one says so", async () => {
  const fallos = [
    { nombre: "an error page", respuesta: { status: 500, cuerpo: "<html>error</html>", tipo: "text/html" } },
    { nombre: "a body that is not JSON", respuesta: { status: 200, cuerpo: "versión: 9" , tipo: "text/plain" } },
    { nombre: "a version that is not a text", respuesta: { status: 200, cuerpo: { version: 9, descarga: "https://x/d" } } },
    { nombre: "an empty answer", respuesta: { status: 200 } },
  ];
  for (const caso of fallos) {
    backend.reiniciar();
    backend.ruta(MIEMBROS, { cuerpo: [FILA] });
    backend.ruta(VERSION, caso.respuesta);
    const p = await puesto.abrir({ almacen: { "tembrel.sesion": SESION } });
    // At start, before the Cuenta tab was ever drawn: no status line to
    // write, and the header keeps its text.
    await esperar(() => backend.de(VERSION).length > 0);
    await p.pagina.waitForFunction(() => document.getElementById("donde").textContent !== "—");
    await asentar(p.pagina);
    assert.deepEqual(
      await huellas(p.pagina),
      { app: true, acceso: false, aviso: "", quien: "Yo", donde: "Oficina · Ventas", rv: null, sesion: true },
      caso.nombre,
    );

    // With the Cuenta tab drawn, an automatic check leaves its status line
    // as it is; the check never fails.
    await p.pagina.click('#tabs button[data-t="cta"]');
    await p.pagina.waitForSelector("#rv", { state: "attached" });
    const n = backend.de(VERSION).length;
    assert.equal(await p.pagina.evaluate(() => buscarActualizacion(false).then(() => "hecho")), "hecho", caso.nombre);
    assert.equal(backend.de(VERSION).length, n + 1, caso.nombre);
    await asentar(p.pagina);
    const despues = await huellas(p.pagina);
    assert.equal(despues.rv, "", caso.nombre + ": the automatic check wrote the status line");
    assert.equal(despues.donde, "Oficina · Ventas", caso.nombre);

    // The same failure on "Buscar actualización" is told.
    await p.pagina.click("#ver");
    await p.pagina.waitForFunction(() => document.getElementById("rv").textContent !== "");
    assert.equal(await p.pagina.textContent("#rv"), NO_SE_PUDO, caso.nombre);
    assert.deepEqual(p.dialogos, [], caso.nombre);
    assert.deepEqual(p.errores, [], caso.nombre);
  }

  // A newer version found by an automatic check while the line exists is
  // written there, and the header stays as it is.
  backend.reiniciar();
  backend.ruta(MIEMBROS, { cuerpo: [FILA] });
  backend.ruta(VERSION, { cuerpo: { version: "0.1.2", descarga: "https://x/d" } });
  const p = await puesto.abrir({ almacen: { "tembrel.sesion": SESION } });
  await esperar(() => backend.de(VERSION).length > 0);
  await p.pagina.click('#tabs button[data-t="cta"]');
  await p.pagina.waitForSelector("#rv", { state: "attached" });
  backend.ruta(VERSION, { cuerpo: { version: "0.2.0", descarga: "https://x/d" } });
  await p.pagina.evaluate(() => buscarActualizacion(false));
  const r = await huellas(p.pagina);
  assert.equal(r.rv, "Hay una versión nueva (0.2.0). Descárguela en https://x/d");
  assert.equal(r.donde, "Oficina · Ventas");
});
