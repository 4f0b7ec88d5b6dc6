// The panel page in Debian's chromium against a scripted backend: the answers
// the real service cannot give on demand (slow or out-of-order answers,
// hostile texts, a lost session, no service at all), the frame loop, the
// local history and the diagnostic.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { servirPaginas, abrirNavegador, carpetaSalida } = require("./lib/navegador");
const { stubBackend } = require("./lib/stub-backend");
const { abrirPuesto, leer, esperar, hastaQue, asentar, COLOR, EXTRA_PANEL } = require("./lib/panel");
const { SESION, SEDETA, fila } = require("./lib/datos");

let backend, paginas, navegador, salida, puesto;

test.before(async () => {
  backend = await stubBackend();
  paginas = await servirPaginas({ urlBase: backend.url, urlVersion: backend.url + "/version-windows.json" }, EXTRA_PANEL);
  navegador = await abrirNavegador();
  puesto = await abrirPuesto(navegador, paginas.url);
  salida = carpetaSalida("panel");
});

test.after(async () => {
  await puesto?.cerrar();
  await navegador?.close();
  await paginas?.cerrar();
  await backend?.cerrar();
});

// A panel with a stored session whose load answers `rows`.
async function conSesion(rows, opciones = {}) {
  backend.reiniciar();
  backend.ruta("GET /rest/v1/miembros", { cuerpo: rows });
  backend.ruta("GET /version-windows.json", { cuerpo: { version: "0.1.2", descarga: "https://x/d" } });
  const p = await (opciones.en || puesto).abrir({
    ...opciones,
    almacen: { "tembrel.sesion": SESION, ...(opciones.almacen || {}) },
  });
  await p.pagina.waitForFunction(() => !document.getElementById("app").hidden && document.getElementById("com").innerHTML !== "");
  return p;
}

const pestana = (pagina, clave) => pagina.click(`#tabs button[data-t="${clave}"]`);

test("history: a sender name holding a right-to-left override leaves the date and the text in order", async () => {
  const historial = [{ id: 1, de: "\u202Eevil", estilo: "Pixel", texto: "hola mundo", efecto: null, cuando: Date.UTC(2026, 0, 2, 3, 4, 5), sedeta: null }];
  const { pagina } = await conSesion([fila("u-yo")], { almacen: { "tembrel.historial.u-yo": historial } });
  await pestana(pagina, "his");
  // Each text reads left to right when its first character stands left of its last.
  const r = await pagina.evaluate(() => {
    const enOrden = (nodo) => {
      const borde = (i) => {
        const rango = document.createRange();
        rango.setStart(nodo, i);
        rango.setEnd(nodo, i + 1);
        return rango.getBoundingClientRect().left;
      };
      return borde(0) < borde(nodo.length - 1);
    };
    const msg = document.querySelector("#his .msg");
    return { fecha: enOrden(msg.querySelector("small").firstChild), texto: enOrden(msg.lastChild) };
  });
  assert.deepEqual(r, { fecha: true, texto: true });
});

test("access screen: texts, modes, validation and the e-mail's spaces", async () => {
  backend.reiniciar();
  backend.ruta("POST /auth/v1/token", { status: 400, cuerpo: { error: "invalid_grant", error_description: "Invalid login credentials" } });
  const { pagina, errores } = await puesto.abrir();
  await pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
  const r = await pagina.evaluate(() => ({
    app: document.getElementById("app").hidden,
    h1: document.querySelector("#acceso h1").textContent,
    linea: document.querySelector("#acceso header small").textContent,
    tIn: document.getElementById("tIn").className,
    nom: document.getElementById("nom").hidden,
    ir: document.getElementById("ir").textContent,
    marcadores: ["nom", "cor", "cla"].map((id) => document.getElementById(id).placeholder),
    nota: document.querySelector("#acceso .nota").textContent,
    titulo: document.title,
  }));
  assert.deepEqual(r, {
    app: true,
    h1: "Tembrel",
    linea: "Conexión en un instante, sin dejar de trabajar.",
    tIn: "on",
    nom: true,
    ir: "Entrar",
    marcadores: ["Su nombre", "Correo", "Contraseña (mínimo 6 caracteres)"],
    nota:
      "Tembrel es mensajería informal para avisos breves: no está destinado a ser comunicación oficial ni comprobante. Para instrucciones, acuerdos o constancias use el correo o el sistema formal de su empresa.",
    titulo: "Tembrel",
  });
  await pagina.screenshot({ path: path.join(salida, "acceso.png") });

  // Empty fields, in either mode: nothing is sent.
  for (const [registro, nombre, correo, clave] of [
    [false, "", "", "secreto1"],
    [false, "", "a@b.mx", ""],
    [true, "", "a@b.mx", "secreto1"],
    [true, "   ", "a@b.mx", "secreto1"],
  ]) {
    await pagina.click(registro ? "#tReg" : "#tIn");
    await pagina.evaluate((v) => (document.getElementById("nom").value = v), nombre);
    await pagina.fill("#cor", correo);
    await pagina.fill("#cla", clave);
    await pagina.click("#ir");
    assert.deepEqual(await leer(pagina, "#aviso"), { texto: "Complete todos los campos.", color: COLOR.rojo, visible: true });
  }
  assert.equal(backend.peticiones.length, 0);
  assert.equal(await pagina.textContent("#ir"), "Crear cuenta");
  assert.equal(await pagina.isVisible("#nom"), true);

  // Back to sign-in: the notice goes, typed fields stay, the name is ignored.
  await pagina.click("#tIn");
  assert.equal((await leer(pagina, "#aviso")).texto, "");
  assert.equal(await pagina.inputValue("#nom"), "   ");
  await pagina.fill("#cor", "  ana@example.com \t");
  await pagina.fill("#cla", " con espacios ");
  await pagina.click("#ir");
  await pagina.waitForFunction(() => document.getElementById("aviso").textContent !== "");
  assert.deepEqual(await leer(pagina, "#aviso"), { texto: "Correo o contraseña incorrectos.", color: COLOR.rojo, visible: true });
  const [entrada] = backend.de("POST /auth/v1/token");
  assert.equal(entrada.ruta, "/auth/v1/token?grant_type=password");
  assert.deepEqual(entrada.cuerpo, { email: "ana@example.com", password: " con espacios " });
  assert.deepEqual(errores, []);
});

test("sign-up that must confirm the address, then one that opens a session", async () => {
  backend.reiniciar();
  backend.ruta("POST /auth/v1/signup", { cuerpo: { id: "u-nuevo", email: "nueva@example.com", user_metadata: { nombre: "Nueva" } } });
  const p = await puesto.abrir();
  const { pagina } = p;
  await pagina.click("#tReg");
  await pagina.fill("#nom", "  Nueva  ");
  await pagina.fill("#cor", "nueva@example.com");
  await pagina.fill("#cla", "secreto1");
  await pagina.click("#ir");
  await pagina.waitForFunction(() => document.getElementById("aviso").textContent !== "");
  assert.deepEqual(await leer(pagina, "#aviso"), {
    texto: "Cuenta creada. Confirme su correo y luego entre.",
    color: COLOR.verde,
    visible: true,
  });
  assert.deepEqual(backend.de("POST /auth/v1/signup")[0].cuerpo, {
    email: "nueva@example.com",
    password: "secreto1",
    data: { nombre: "Nueva" },
  });
  assert.equal(await pagina.textContent("#ir"), "Entrar");
  assert.equal(await pagina.isVisible("#nom"), false);
  assert.equal(await pagina.inputValue("#cor"), "nueva@example.com");
  assert.equal(await pagina.inputValue("#cla"), "secreto1");
  assert.equal(await pagina.evaluate(() => localStorage.getItem("tembrel.sesion")), null);
  assert.deepEqual(await p.posts(), []);
  // The validation text after the green notice is red again.
  await pagina.fill("#cla", "");
  await pagina.click("#ir");
  assert.deepEqual(await leer(pagina, "#aviso"), { texto: "Complete todos los campos.", color: COLOR.rojo, visible: true });

  // This time the service opens the session at once.
  backend.ruta("POST /auth/v1/signup", {
    cuerpo: { access_token: "a", refresh_token: "r", expires_in: 3600, user: { id: "u-nuevo", email: "nueva@example.com" } },
  });
  backend.ruta("GET /rest/v1/miembros", { cuerpo: [] });
  backend.ruta("GET /version-windows.json", { cuerpo: { version: "0.1.2" } });
  await pagina.click("#tReg");
  await pagina.fill("#cla", "secreto1");
  await pagina.click("#ir");
  await pagina.waitForFunction(() => document.getElementById("quien").textContent === "nueva@example.com");
  assert.equal(await pagina.isVisible("#acceso"), false);
  assert.equal(await pagina.textContent("#donde"), "Sin sedeta");
  assert.deepEqual(await p.posts(), [{ tipo: "sesion" }]);
  // The load went out with the new token.
  assert.equal(backend.de("GET /rest/v1/miembros")[0].cabeceras.authorization, "Bearer a");
});

test("a stored session the service refuses: access screen, session removed, announced once", async () => {
  backend.reiniciar();
  backend.ruta("GET /rest/v1/miembros", { status: 401, cuerpo: { code: "PGRST303", details: null, hint: null, message: "JWT expired" } });
  const p = await puesto.abrir({
    almacen: { "tembrel.sesion": SESION, "tembrel.perfil": { nombre: "Yo" }, "tembrel.historial.u-yo": [] },
  });
  await p.pagina.waitForFunction(() => localStorage.getItem("tembrel.sesion") === null);
  const esperado = { acceso: true, app: false, perfil: '{"nombre":"Yo"}', historial: "[]" };
  const r = await hastaQue(
    p.pagina,
    () => ({
      acceso: !document.getElementById("acceso").hidden,
      app: !document.getElementById("app").hidden,
      perfil: localStorage.getItem("tembrel.perfil"),
      historial: localStorage.getItem("tembrel.historial.u-yo"),
    }),
    esperado,
  );
  assert.deepEqual(r, esperado);
  await asentar(p.pagina);
  assert.deepEqual(await p.posts(), [{ tipo: "sesion" }]);
  assert.equal(backend.de("GET /version-windows.json").length, 0, "no update check after a lost session");
});

test("start with the service unreachable: application screen, empty header, no-sedeta text", async () => {
  const muerto = await stubBackend();
  const direccion = muerto.url;
  await muerto.cerrar();
  const sinServicio = await servirPaginas({ urlBase: direccion, urlVersion: direccion + "/version-windows.json" }, EXTRA_PANEL);
  const p = await puesto.abrir({ base: sinServicio.url, almacen: { "tembrel.sesion": SESION } });
  await p.pagina.waitForFunction(() => document.getElementById("com").textContent !== "");
  const esperado = {
    app: true,
    quien: "—",
    donde: "—",
    com: "Aún no pertenece a una sedeta. Cree una o únase con un código en la pestaña Sedeta.",
    sesion: true,
  };
  const r = await hastaQue(
    p.pagina,
    () => ({
      app: !document.getElementById("app").hidden,
      quien: document.getElementById("quien").textContent,
      donde: document.getElementById("donde").textContent,
      com: document.getElementById("com").textContent,
      sesion: localStorage.getItem("tembrel.sesion") !== null,
    }),
    esperado,
  );
  assert.deepEqual(r, esperado);
  await asentar(p.pagina);
  assert.deepEqual(await p.posts(), []);
  // A manual check without a network says so.
  await pestana(p.pagina, "cta");
  await p.pagina.click("#ver");
  await p.pagina.waitForFunction(() => document.getElementById("rv").textContent !== "");
  assert.equal(await p.pagina.textContent("#rv"), "No se pudo consultar. Intente más tarde.");
  await sinServicio.cerrar();
});

test("header: own row rules, the local copy, and the automatic update suffix", async () => {
  const casos = [
    {
      nombre: "several own rows: the first wins",
      filas: [
        fila("u-otro"),
        fila("u-yo", { area: "", perfiles: { nombre: "Yo Primero", estilo: "Sol", disfraz: "santa", radar: "nadie" } }),
        fila("u-yo", { sedeta_id: 2, estado: "pendiente", sedetas: { nombre: "Otra" } }),
      ],
      quien: "Yo Primero",
      donde: "Oficina · General",
      perfil: { nombre: "Yo Primero", estilo: "Sol", disfraz: "santa", radar: "nadie", uid: "u-yo" },
    },
    {
      nombre: "pending own row",
      filas: [fila("u-yo", { estado: "pendiente", rol: "miembro" })],
      quien: "Nombre de u-yo",
      donde: "Solicitud pendiente: Oficina",
    },
    {
      nombre: "pending own row without sedeta",
      filas: [fila("u-yo", { estado: "pendiente", sedetas: null })],
      donde: "Solicitud pendiente: ",
    },
    {
      nombre: "own row without profile keeps the copy",
      almacen: { "tembrel.perfil": { nombre: "Copia", estilo: "Lila", disfraz: null, radar: "sedeta" } },
      filas: [fila("u-yo", { perfiles: null })],
      quien: "Copia",
      donde: "Oficina · Ventas",
      perfil: { nombre: "Copia", estilo: "Lila", disfraz: null, radar: "sedeta" },
    },
    {
      nombre: "profile without name: the e-mail",
      filas: [fila("u-yo", { perfiles: { nombre: null, estilo: null, disfraz: null, radar: null } })],
      quien: "yo@example.com",
      perfil: { nombre: null, estilo: null, disfraz: null, radar: null, uid: "u-yo" },
    },
    { nombre: "no own row", filas: [fila("u-otro")], quien: "yo@example.com", donde: "Sin sedeta" },
  ];
  for (const caso of casos) {
    const p = await conSesion(caso.filas, { almacen: caso.almacen });
    const r = await p.pagina.evaluate(() => ({
      quien: document.getElementById("quien").textContent,
      donde: document.getElementById("donde").textContent,
      perfil: JSON.parse(localStorage.getItem("tembrel.perfil")),
    }));
    if (caso.quien !== undefined) assert.equal(r.quien, caso.quien, caso.nombre);
    if (caso.donde !== undefined) assert.equal(r.donde, caso.donde, caso.nombre);
    if (caso.perfil !== undefined) assert.deepEqual(r.perfil, caso.perfil, caso.nombre);
  }

  // A newer version before Cuenta was ever drawn: the header line says so once.
  backend.reiniciar();
  backend.ruta("GET /rest/v1/miembros", { cuerpo: [fila("u-yo")] });
  backend.ruta("GET /version-windows.json", { cuerpo: { version: "0.1.10", descarga: "https://x/d" } });
  const p = await puesto.abrir({ almacen: { "tembrel.sesion": SESION } });
  await p.pagina.waitForFunction(() => document.getElementById("donde").textContent.includes("actualización"));
  // A second automatic check (a second entry) must not stack a second suffix.
  await p.pagina.evaluate(() => buscarActualizacion(false));
  assert.equal(await p.pagina.textContent("#donde"), "Oficina · Ventas · actualización disponible");
  // The next load rewrites the header.
  await p.pagina.evaluate(() => cargar());
  assert.equal(await p.pagina.textContent("#donde"), "Oficina · Ventas");
});

test("hostile texts from the backend and the history stay characters", async () => {
  const malo = '<img src=x onerror="window.__x__=1">"&\'';
  const filas = [
    fila("u-yo", {
      rol: "admin",
      area: malo,
      sedetas: { codigo: malo, nombre: malo, hora_inicio: malo, hora_fin: "<b>18</b>" },
      perfiles: { nombre: malo, estilo: malo, disfraz: malo, radar: "todos" },
    }),
    fila('u-"otro"&<x>', { area: malo, perfiles: { nombre: malo, estilo: malo, disfraz: malo } }),
    fila('u-"pide"', { estado: "pendiente", area: malo, perfiles: { nombre: malo } }),
  ];
  backend.ruta("POST /rest/v1/mensajes", { status: 201 });
  const p = await conSesion(filas, {
    almacen: { "tembrel.historial.u-yo": [{ id: 1, de: malo, texto: malo, cuando: Date.now(), efecto: null, sedeta: malo }] },
  });
  backend.ruta("POST /rest/v1/mensajes", { status: 201 });
  const { pagina } = p;
  const r1 = await pagina.evaluate(() => ({
    quien: document.getElementById("quien").textContent,
    nombre: document.querySelector("#com .fila b").textContent,
    area: document.querySelector("#com .fila small").textContent,
    u: document.querySelector("#com button[data-u]").dataset.u,
  }));
  assert.equal(r1.quien, malo);
  assert.equal(r1.nombre, malo);
  assert.equal(r1.area, malo);
  assert.equal(r1.u, 'u-"otro"&<x>');
  await pagina.fill("#txt", "hola");
  await pagina.click("#com button[data-u]");
  await pagina.waitForFunction(() => document.getElementById("rs").textContent === "Enviado.");
  assert.equal(backend.de("POST /rest/v1/mensajes")[0].cuerpo.para, 'u-"otro"&<x>');

  await pestana(pagina, "sede");
  const r2 = await pagina.evaluate(() => ({
    tarjeta: document.querySelector("#sede .fila").textContent,
    pendiente: document.querySelectorAll("#sede .fila")[1].textContent,
    u: document.querySelector("#sede button[data-o]").dataset.u,
    o: document.querySelector("#sede button[data-o]").dataset.o,
  }));
  assert.equal(r2.tarjeta, `${malo}Código ${malo} · horario ${malo} a <b>18</b> · admin`);
  assert.equal(r2.pendiente, malo + malo + "Aprobar");
  assert.equal(r2.u, 'u-"pide"');
  assert.equal(r2.o, "1");
  await pestana(pagina, "his");
  assert.equal(await pagina.textContent("#his .msg b"), malo);
  await pestana(pagina, "quib");
  await pestana(pagina, "cta");
  const inyectado = await pagina.evaluate(() => ({
    x: window.__x__,
    imagenes: document.querySelectorAll("img").length,
    negritasHorario: document.querySelectorAll("#sede small b").length,
  }));
  assert.deepEqual(inyectado, { x: undefined, imagenes: 0, negritasHorario: 0 });
  assert.deepEqual(p.errores, []);
});

test("overlapping loads: an old answer arriving last does not bring old rows back", async () => {
  const antes = [fila("u-yo", { estado: "pendiente" })];
  const despues = [fila("u-yo", { estado: "aprobado" }), fila("u-otro")];
  const p = await conSesion([]);
  const { pagina } = p;
  const cargas = (n) =>
    pagina.waitForFunction(
      (n) => performance.getEntriesByType("resource").filter((e) => e.name.includes("/rest/v1/miembros")).length === n,
      n,
    );
  await pestana(pagina, "sede");
  // Choosing the tab loads the rows again; that load is over before the
  // presses.
  await cargas(2);
  // Two quick presses: the body of the first load's answer, with the older
  // rows, comes only after the page has shown the second load's newer ones.
  let n = 0;
  let soltar;
  const primera = new Promise((r) => (soltar = r));
  backend.ruta("POST /rest/v1/rpc/unirse_sedeta", { cuerpo: null });
  backend.ruta("GET /rest/v1/miembros", () => {
    if (++n === 1) return { cuerpo: antes, retenerCuerpo: primera };
    return { cuerpo: despues };
  });
  await pagina.fill("#cod", "OFI1");
  await pagina.click("#un");
  await pagina.click("#un");
  await esperar(() => n === 2);
  await pagina.waitForFunction(() => document.getElementById("donde").textContent === "Oficina · Ventas");
  soltar();
  // Both answers have been read by the page (the start-up load was the first).
  await cargas(4);
  await asentar(pagina);
  assert.equal(n, 2);
  assert.equal(await pagina.textContent("#donde"), "Oficina · Ventas");
  assert.ok((await pagina.textContent("#sede .fila")).includes("Código OFI1"));
  await pestana(pagina, "com");
  assert.equal(await pagina.textContent("#com h2:nth-of-type(2)"), "Su sedeta (1)");
});

test("Compañeros: the send rules, texts and colours", async () => {
  const filas = [
    fila("u-yo"),
    fila("u-sin-perfil", { perfiles: null, area: null }),
    fila("u-pendiente", { estado: "pendiente" }),
    fila("u-de-otra", { sedeta_id: 2 }),
  ];
  const p = await conSesion(filas);
  const { pagina } = p;
  const r = await pagina.evaluate(() => ({
    h2: Array.from(document.querySelectorAll("#com h2")).map((h) => h.textContent),
    marcador: document.getElementById("txt").placeholder,
    max: document.getElementById("txt").maxLength,
    opciones: Array.from(document.querySelectorAll("#efe option")).map((o) => [o.value, o.textContent]),
    filas: Array.from(document.querySelectorAll("#com .fila")).map((f) => [
      f.querySelector("b").textContent,
      f.querySelector("small").textContent,
      f.querySelector("button").dataset.u,
    ]),
    lienzos: lienzos.com,
  }));
  assert.deepEqual(r.h2, ["Enviar un mensaje", "Su sedeta (1)"]);
  assert.equal(r.marcador, "Escriba un mensaje breve…");
  assert.equal(r.max, 280);
  assert.equal(r.opciones.length, 12);
  assert.deepEqual(r.opciones[0], ["", "Sin destello"]);
  assert.deepEqual(r.opciones[5], ["pastel", "🎂 Pastel"]);
  assert.deepEqual(r.opciones[11], ["madre", "🌷 Madre"]);
  assert.deepEqual(r.filas, [["", "General", "u-sin-perfil"]]);
  assert.deepEqual(r.lienzos, [{ estilo: null, disfraz: null }]);
  await pagina.screenshot({ path: path.join(salida, "companeros-falso.png") });

  let fallar = false;
  backend.ruta("POST /rest/v1/mensajes", () => (fallar ? { status: 500 } : { status: 201 }));
  await pagina.fill("#txt", "   ");
  await pagina.click("#com .fila button");
  assert.deepEqual(await leer(pagina, "#rs"), { texto: "Escriba un mensaje o elija un destello.", color: COLOR.suave, visible: true });
  await pagina.fill("#txt", "  Hola  ");
  await pagina.click("#com .fila button");
  await pagina.waitForFunction(() => document.getElementById("rs").textContent === "Enviado.");
  assert.equal((await leer(pagina, "#rs")).color, COLOR.verde);
  assert.equal(await pagina.inputValue("#txt"), "");
  await pagina.click("#com .fila button");
  assert.deepEqual(await leer(pagina, "#rs"), { texto: "Escriba un mensaje o elija un destello.", color: COLOR.suave, visible: true });
  fallar = true;
  await pagina.fill("#txt", "se queda");
  await pagina.click("#com .fila button");
  await pagina.waitForFunction(() => document.getElementById("rs").textContent === "Error 500");
  assert.equal((await leer(pagina, "#rs")).color, COLOR.rojo);
  assert.equal(await pagina.inputValue("#txt"), "se queda");
  const cuerpos = backend.de("POST /rest/v1/mensajes").map((x) => x.cuerpo);
  assert.deepEqual(cuerpos[0], { de: "u-yo", para: "u-sin-perfil", tipo: "mensaje", texto: "Hola", sedeta_id: 1 });
  assert.equal(cuerpos.length, 2);

  // An answer arriving after the user typed on only empties what was sent.
  fallar = false;
  let responder;
  const tecleado = new Promise((r) => (responder = r));
  backend.ruta("POST /rest/v1/mensajes", async () => {
    await tecleado;
    return { status: 201 };
  });
  await pagina.fill("#txt", "primero");
  await pagina.click("#com .fila button");
  await pagina.fill("#txt", "segundo, aún sin enviar");
  responder();
  await pagina.waitForFunction(() => document.getElementById("rs").textContent === "Enviado.");
  assert.equal(await pagina.inputValue("#txt"), "segundo, aún sin enviar");

  // No colleagues, and an own row still waiting.
  const solo = await conSesion([fila("u-yo"), fila("u-otro", { estado: "pendiente" })]);
  assert.equal(await solo.pagina.textContent("#com h2:nth-of-type(2)"), "Su sedeta (0)");
  assert.equal(await solo.pagina.textContent("#com p"), "Todavía no hay compañeros aprobados.");
  const espera = await conSesion([fila("u-yo", { estado: "pendiente" }), fila("u-otro")]);
  assert.equal(await espera.pagina.textContent("#com"), "Su solicitud espera la aprobación del administrador.");
  await pestana(espera.pagina, "sede");
  assert.equal(await espera.pagina.locator("#cod").count(), 0);
  assert.equal(await espera.pagina.textContent("#sede .fila"), "OficinaCódigo OFI1 · horario 09:00 a 18:00 · miembro");
});

test("Sedeta: a card with missing values, pending requests of every administered sedeta, a failed approval", async () => {
  const filas = [
    fila("u-yo", { rol: "admin", sedetas: { nombre: "Mía" } }),
    fila("u-yo", { sedeta_id: 2, rol: "admin", sedetas: { nombre: "Segunda" } }),
    fila("u-yo", { sedeta_id: 3, rol: "admin", estado: "pendiente" }),
    fila("u-a", { estado: "pendiente", area: "" }),
    fila("u-b", { sedeta_id: 2, estado: "pendiente", perfiles: null }),
    fila("u-c", { sedeta_id: 3, estado: "pendiente" }),
  ];
  const p = await conSesion(filas);
  const { pagina } = p;
  await pestana(pagina, "sede");
  const r = await pagina.evaluate(() => ({
    tarjeta: document.querySelector("#sede .fila").textContent,
    h2: Array.from(document.querySelectorAll("#sede h2")).map((h) => h.textContent),
    botones: Array.from(document.querySelectorAll("#sede button[data-o]")).map((b) => [b.dataset.o, b.dataset.u, b.textContent]),
  }));
  assert.equal(r.tarjeta, "MíaCódigo  · horario  a  · admin");
  assert.deepEqual(r.h2, ["Solicitudes pendientes"]);
  await pagina.screenshot({ path: path.join(salida, "sedeta-falso.png") });
  assert.deepEqual(r.botones, [
    ["1", "u-a", "Aprobar"],
    ["2", "u-b", "Aprobar"],
  ]);
  backend.ruta("POST /rest/v1/rpc/aprobar_miembro", { status: 400, cuerpo: { message: "Solo el administrador puede aprobar." } });
  await pagina.click("#sede button[data-o]");
  await esperar(() => p.dialogos.length > 0);
  assert.deepEqual(p.dialogos, [{ tipo: "alert", mensaje: "Solo el administrador puede aprobar." }]);
  assert.deepEqual(backend.de("POST /rest/v1/rpc/aprobar_miembro")[0].cuerpo, { p_sedeta: "1", p_usuario: "u-a" });
});

test("frame loop: backing store follows width and height, capped ratio, hidden canvases skipped", async () => {
  for (const [escala, factor] of [
    [1, 1],
    [1.5, 1.5],
    [3, 2],
  ]) {
    const propio = escala === 1 ? null : await abrirPuesto(navegador, paginas.url, { escala });
    const p = await conSesion([fila("u-yo"), fila("u-otro")], { en: propio || puesto });
    const { pagina } = p;
    await pagina.waitForFunction(() => document.getElementById("cvYo").width !== 300);
    // A canvas shown exactly as wide as its default backing width (300) but
    // less high must still get its height: its backing store is put back to
    // the default 300 × 150, so only the height differs from what it shows.
    await pagina.evaluate(() => {
      const c = document.querySelector("#com canvas[data-i]");
      c.style.width = 300 / Math.min(devicePixelRatio, 2) + "px";
      c.style.height = "40px";
      c.width = 300;
      c.height = 150;
    });
    await pagina.waitForFunction(
      (f) => document.querySelector("#com canvas[data-i]").height === Math.round(40 * f),
      factor,
    );
    const r = await pagina.evaluate(() => ({
      yo: [document.getElementById("cvYo").width, document.getElementById("cvYo").height],
      colega: [document.querySelector("#com canvas[data-i]").width, document.querySelector("#com canvas[data-i]").height],
      logo: [document.getElementById("cvLogo").width, document.getElementById("cvLogo").height],
    }));
    assert.deepEqual(r.yo, [Math.round(56 * factor), Math.round(56 * factor)], `ratio ${escala}`);
    assert.deepEqual(r.colega, [300, Math.round(40 * factor)], `ratio ${escala}`);
    assert.deepEqual(r.logo, [300, 150], "the access header is not drawn while hidden");
    if (escala === 1) {
      // Something was drawn on the header canvas.
      const pintado = await pagina.evaluate(() => {
        const c = document.getElementById("cvYo");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
        return n;
      });
      assert.ok(pintado > 200, `pixels drawn: ${pintado}`);
      // Tiles of a hidden Mi quib keep their default size.
      await pestana(pagina, "quib");
      await pagina.waitForFunction(() => document.querySelector("#quib canvas[data-k]").height === 84);
      await pestana(pagina, "com");
      await pagina.evaluate(() => {
        const c = document.querySelector("#quib canvas[data-k]");
        c.width = 300;
        c.height = 150;
      });
      await asentar(pagina);
      assert.deepEqual(await pagina.evaluate(() => [document.querySelector("#quib canvas[data-k]").width, document.querySelector("#quib canvas[data-k]").height]), [300, 150]);
    }
    assert.deepEqual(p.errores, []);
    await propio?.cerrar();
  }
});

test("frame loop: a canvas is drawn from its frame's time only when its picture moves visibly, at most 20 times a second; a hidden page draws nothing", async () => {
  // On the browser's own clock, paused once the panel shows, so that the
  // seconds watched below pass at once and the same on any machine.
  const propio = await abrirPuesto(navegador, paginas.url);
  await propio.contexto.clock.install();
  const p = await conSesion([fila("u-yo"), fila("u-otro"), fila("u-vip", { perfiles: { nombre: "Vera", estilo: "Nova Oro", disfraz: null, radar: "todos" } })], { en: propio });
  const { pagina } = p;
  await pagina.clock.pauseAt(await pagina.evaluate(() => Date.now() + 1000));
  // Every draw: its canvas, its t against the time of the frame drawing
  // it, and how far the drawing itself says the canvas's picture had moved
  // since it was last drawn.
  await pagina.evaluate(() => {
    window.__dibujos__ = [];
    const pedir = window.requestAnimationFrame;
    window.requestAnimationFrame = (f) => pedir((ms) => f((window.__ms__ = ms)));
    const dibujar = dibujarQuibCualquiera;
    dibujarQuibCualquiera = function (ctx, cx, cy, R, o) {
      const plan = planes.get(ctx.canvas);
      const antes = plan && plan.dibujado > -Infinity ? plan.dibujado : null;
      window.__dibujos__.push({
        lienzo: ctx.canvas.id || "com" + ctx.canvas.dataset.i,
        t: o.t,
        cuadro: window.__ms__ / 1000,
        antes,
        movido: antes === null ? null : cambioQuib(plan, antes / 1000, o.t),
      });
      return dibujar.apply(this, arguments);
    };
  });
  // A frame asked for before the stand-ins came may still be on its way.
  await pagina.clock.runFor(100);
  await pagina.evaluate(() => window.__dibujos__.splice(0));
  await pagina.clock.runFor(3000);
  const dibujos = await pagina.evaluate(() => window.__dibujos__.splice(0));
  const lienzos = [...new Set(dibujos.map((d) => d.lienzo))].sort();
  assert.deepEqual(lienzos, ["com0", "com1", "cvYo"]);
  for (const nombre of lienzos) {
    const suyos = dibujos.filter((d) => d.lienzo === nombre);
    assert.ok(suyos.length / 3 <= 20, `${nombre}: ${suyos.length} draws in 3 s`);
    for (const d of suyos) {
      assert.equal(d.t, d.cuadro, `${nombre}: drawn at ${d.t} in the frame of ${d.cuadro}`);
      if (d.antes === null) continue;
      assert.ok(d.t * 1000 - d.antes >= 49, `${nombre}: drawn ${d.t * 1000 - d.antes} ms after its last draw`);
      assert.ok(d.movido >= 0.5, `${nombre}: drawn with its picture moved ${d.movido} px`);
    }
  }

  // Hidden, the page draws nothing; shown again, it goes on.
  await pagina.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await pagina.clock.runFor(100);
  await pagina.evaluate(() => window.__dibujos__.splice(0));
  await pagina.clock.runFor(1500);
  assert.equal(await pagina.evaluate(() => window.__dibujos__.length), 0, "drawn while hidden");
  await pagina.evaluate(() => {
    delete document.visibilityState;
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await pagina.clock.runFor(1000);
  assert.ok(await pagina.evaluate(() => window.__dibujos__.some((d) => d.lienzo === "cvYo")), "not drawn once shown again");
  assert.deepEqual(p.errores, []);
  await propio.cerrar();
});

test("Historial: newest first, es-MX dates, empty text, redraw on the channel only while showing", async () => {
  const base = Date.UTC(2026, 0, 5, 15, 4, 0);
  const historial = [];
  for (let i = 0; i < 300; i++) historial.push({ id: i, de: "Ana " + i, estilo: "Pixel", texto: "aviso " + i, efecto: null, cuando: base + i * 60000, sedeta: "OFI1" });
  historial[299].texto = null;
  const p = await conSesion([fila("u-yo")], { almacen: { "tembrel.historial.u-yo": historial } });
  const { pagina } = p;
  await pestana(pagina, "his");
  const r = await pagina.evaluate((b) => ({
    n: document.querySelectorAll("#his .msg").length,
    primero: document.querySelector("#his .msg").innerHTML,
    ultimo: document.querySelector("#his .msg:last-child").textContent,
    fecha: new Date(b + 299 * 60000).toLocaleString("es-MX"),
  }), base);
  assert.equal(r.n, 300);
  assert.equal(r.primero, `<b>Ana 299</b> <small>${r.fecha}</small><br>`);
  assert.ok(r.ultimo.startsWith("Ana 0 ") && r.ultimo.endsWith("aviso 0"), r.ultimo);
  assert.match(r.fecha, /\d{1,2}\/\d{1,2}\/2026/);
  await pagina.screenshot({ path: path.join(salida, "historial-falso.png") });

  // The floating page stores an entry and tells the panel.
  const anadir = (texto) =>
    pagina.evaluate((t) => {
      const h = JSON.parse(localStorage.getItem("tembrel.historial.u-yo"));
      h.push({ id: 999, de: "Beto", texto: t, efecto: null, cuando: Date.now(), sedeta: null });
      localStorage.setItem("tembrel.historial.u-yo", JSON.stringify(h));
      new BroadcastChannel("tembrel").postMessage({ tipo: "historial" });
    }, texto);
  await anadir("recién llegado");
  await pagina.waitForFunction(() => document.querySelector("#his .msg b").textContent === "Beto");

  // Written from another page of the same origin, as the floating window
  // does: the list follows even when the channel message comes first or not
  // at all.
  const otra = await puesto.contexto.newPage();
  await otra.goto(paginas.url + "/vacia.html");
  await otra.evaluate(() => {
    const h = JSON.parse(localStorage.getItem("tembrel.historial.u-yo"));
    h.push({ id: 1000, de: "Desde otra ventana", texto: "sin aviso", efecto: null, cuando: Date.now(), sedeta: null });
    localStorage.setItem("tembrel.historial.u-yo", JSON.stringify(h));
  });
  await pagina.waitForFunction(() => document.querySelector("#his .msg b").textContent === "Desde otra ventana");
  await otra.close();
  await pestana(pagina, "com");
  await pagina.evaluate(() => (document.getElementById("his").innerHTML = "marca"));
  await anadir("otro");
  await asentar(pagina);
  assert.equal(await pagina.evaluate(() => document.getElementById("his").innerHTML), "marca");

  const vacio = await conSesion([fila("u-yo")], { almacen: { "tembrel.historial.u-yo": "{roto" } });
  await pestana(vacio.pagina, "his");
  assert.equal(await vacio.pagina.innerHTML("#his"), "<p>Aún no ha recibido mensajes.</p>");
});

test("Mi quib: defaults, saving in order of the presses, a failed save", async () => {
  const p = await conSesion([fila("u-yo", { perfiles: null })], { almacen: { "tembrel.perfil": { nombre: "" } } });
  const { pagina } = p;
  await pestana(pagina, "quib");
  const r = await pagina.evaluate(() => ({
    h2: Array.from(document.querySelectorAll("#quib h2")).map((h) => h.textContent),
    tejas: document.querySelectorAll("#quib .est").length,
    marcadas: Array.from(document.querySelectorAll("#quib .est.on")).map((t) => t.dataset.e),
    dis: [document.getElementById("dis").value, Array.from(document.querySelectorAll("#dis option")).map((o) => o.textContent)],
    rad: [document.getElementById("rad").value, Array.from(document.querySelectorAll("#rad option")).map((o) => o.textContent)],
    boton: document.getElementById("gp").textContent,
  }));
  assert.deepEqual(r, {
    h2: ["Elija su quib", "Disfraz", "Radar: quién puede verlo"],
    tejas: 18,
    marcadas: ["Pixel"],
    dis: ["ninguno", ["ninguno", "santa", "reno", "fiesta", "flores"]],
    rad: ["todos", ["todos", "sedeta", "nadie"]],
    boton: "Guardar",
  });

  // First press slow, second fast: the second still goes after the first.
  // The first save is held until the second press has been made; the second
  // must not reach the service before the first answer has gone out.
  const llegadas = [];
  let primeraRespondida = 0;
  let liberar;
  const liberada = new Promise((r) => (liberar = r));
  backend.ruta("POST /rest/v1/perfiles", async (pet) => {
    llegadas.push([pet.cuerpo.estilo, Date.now()]);
    if (llegadas.length === 1) {
      await liberada;
      primeraRespondida = Date.now();
    }
    return { status: 201 };
  });
  // The second press comes in one step of the page: separate browser
  // actions on a loaded machine can take longer than the page's time limit
  // for a request, which would end the held save before it is released.
  await pagina.click("#gp");
  await pagina.evaluate(() => {
    document.querySelector('#quib .est[data-e="Luna Reina"]').click();
    document.getElementById("dis").value = "reno";
    document.getElementById("rad").value = "nadie";
    document.getElementById("gp").click();
  });
  await asentar(pagina);
  liberar();
  await pagina.waitForFunction(() => JSON.parse(localStorage.getItem("tembrel.perfil")).estilo === "Luna Reina");
  await esperar(() => llegadas.length >= 2);
  await asentar(pagina);
  assert.deepEqual(llegadas.map(([e]) => e), ["Pixel", "Luna Reina"]);
  assert.ok(primeraRespondida - llegadas[0][1] < 15000, "the first save was held within the page's time limit");
  assert.ok(llegadas[1][1] >= primeraRespondida, "the second save waited for the first");
  const envios = backend.de("POST /rest/v1/perfiles");
  assert.equal(envios[0].ruta, "/rest/v1/perfiles?on_conflict=id");
  assert.deepEqual(envios[0].cuerpo, { id: "u-yo", nombre: "yo@example.com", estilo: "Pixel", disfraz: "ninguno", radar: "todos" });
  assert.deepEqual(JSON.parse(await pagina.evaluate(() => localStorage.getItem("tembrel.perfil"))), {
    nombre: "",
    estilo: "Luna Reina",
    disfraz: "reno",
    radar: "nadie",
    uid: "u-yo",
  });
  assert.deepEqual(await leer(pagina, "#rg"), { texto: "Guardado.", color: COLOR.suave, visible: true });
  assert.equal(await pagina.textContent("#quien"), "yo@example.com");
  await pagina.screenshot({ path: path.join(salida, "mi-quib.png"), fullPage: true });

  backend.ruta("POST /rest/v1/perfiles", {
    status: 403,
    cuerpo: { code: "42501", message: 'new row violates row-level security policy for table "perfiles"' },
  });
  await pagina.click('#quib .est[data-e="Sol"]');
  // Another tile: the line no longer speaks of a saved choice.
  assert.equal((await leer(pagina, "#rg")).texto, "");
  await pagina.click("#gp");
  await pagina.waitForFunction(() => document.getElementById("rg").textContent !== "");
  assert.deepEqual(await leer(pagina, "#rg"), { texto: "El servidor no permitió ese cambio.", color: COLOR.suave, visible: true });
  assert.equal(JSON.parse(await pagina.evaluate(() => localStorage.getItem("tembrel.perfil"))).estilo, "Luna Reina");
});

test("Cuenta: update check answers and the diagnostic's six lines", async () => {
  const p = await conSesion([fila("u-yo")], {
    marco: { respuestas: { colocar_quib: "Pantalla 1920x1080 ..." } },
    almacen: { "tembrel.errorQuib": "ReferenceError: x is not defined (quib.js:17)" },
  });
  const { pagina } = p;
  await pestana(pagina, "cta");
  const r = await pagina.evaluate(() => ({
    tarjeta: document.querySelector("#cta .fila").innerHTML,
    botones: Array.from(document.querySelectorAll("#cta button")).map((b) => [b.id, b.className, b.textContent]),
    nota: document.querySelector("#cta p.nota").textContent,
  }));
  assert.equal(r.tarjeta, "<div><b>yo@example.com</b><br><small>Tembrel para Windows 0.1.2</small></div>");
  assert.deepEqual(r.botones, [
    ["ver", "b sec", "Buscar actualización"],
    ["rec", "b sec", "Mostrar el quib en el borde de la pantalla"],
    ["sal", "b sec", "Cerrar sesión"],
    ["eli", "b rojo", "Eliminar mi cuenta"],
  ]);
  assert.equal(r.nota, "Mensajería informal: no está destinado a ser comunicación oficial ni comprobante. Los mensajes se borran solos en el servidor.");

  const comprobar = async (respuesta, esperado) => {
    backend.ruta("GET /version-windows.json", respuesta);
    await pagina.evaluate(() => (document.getElementById("rv").textContent = ""));
    await pagina.click("#ver");
    await pagina.waitForFunction(() => document.getElementById("rv").textContent !== "");
    assert.equal(await pagina.textContent("#rv"), esperado);
  };
  await comprobar({ cuerpo: { version: "0.1.10", descarga: "https://example.com/Tembrel.msi" } }, "Hay una versión nueva (0.1.10). Descárguela en https://example.com/Tembrel.msi");
  await comprobar({ cuerpo: { version: "0.1.2.0", descarga: "https://example.com/x" } }, "Tiene la versión más reciente.");
  await comprobar({ status: 404, cuerpo: "<html>no</html>", tipo: "text/html" }, "No se pudo consultar. Intente más tarde.");
  await comprobar({ cuerpo: { descarga: "https://example.com/x" } }, "No se pudo consultar. Intente más tarde.");
  assert.ok(backend.de("GET /version-windows.json").every((x) => !x.cabeceras.apikey), "no key to the version site");
  await pagina.screenshot({ path: path.join(salida, "cuenta.png"), fullPage: true });

  // Diagnostic with a fixed clock: heartbeats 2.4 s and 2.5 s old.
  const ahora = 1_800_000_000_000;
  await pagina.evaluate((t) => (Date.now = () => t), ahora);
  for (const [edad, texto] of [
    [2400, "2 s"],
    [2500, "3 s"],
  ]) {
    p.dialogos.length = 0;
    await pagina.evaluate((v) => localStorage.setItem("tembrel.latido", String(v)), ahora - edad);
    await pagina.click("#rec");
    await esperar(() => p.dialogos.length > 0);
    assert.deepEqual(p.dialogos, [
      {
        tipo: "alert",
        mensaje: [
          "DIAGNÓSTICO Tembrel 0.1.2",
          "",
          "Pantalla 1920x1080 ...",
          "",
          "Último latido del quib: hace " + texto,
          "Error del quib: ReferenceError: x is not defined (quib.js:17)",
        ].join("\n"),
      },
    ]);
  }
  const llamadas = await pagina.evaluate(() => window.__llamadas__);
  assert.deepEqual(llamadas, [
    { name: "colocar_quib", args: null },
    { name: "colocar_quib", args: null },
  ]);

  // No heartbeat, no error, and the command refused or the shell missing.
  for (const [marco, respuesta] of [
    [{ fallos: { colocar_quib: "Command colocar_quib not allowed by ACL" } }, "Error al llamar al programa: Command colocar_quib not allowed by ACL"],
    [{ sinMarco: true }, /^Error al llamar al programa: TypeError: /],
  ]) {
    const q = await conSesion([fila("u-yo")], { marco });
    await pestana(q.pagina, "cta");
    await q.pagina.click("#rec");
    await esperar(() => q.dialogos.length > 0);
    const lineas = q.dialogos[0].mensaje.split("\n");
    assert.equal(lineas.length, 6);
    if (typeof respuesta === "string") assert.equal(lineas[2], respuesta);
    else assert.match(lineas[2], respuesta);
    assert.equal(lineas[4], "Último latido del quib: hace NUNCA (el quib no está ejecutando su código)");
    assert.equal(lineas[5], "Error del quib: ninguno");
  }
});

test("Cuenta: sign-out, deletion refused, failed and accepted", async () => {
  const p = await conSesion([fila("u-yo", { perfiles: null })], { almacen: { "tembrel.historial.u-yo": [], "tembrel.perfil": { nombre: "Yo" } } });
  const { pagina } = p;
  await pestana(pagina, "cta");
  p.confirmar = false;
  backend.ruta("POST /rest/v1/rpc/eliminar_mi_cuenta", { status: 400, cuerpo: { message: "no se pudo borrar" } });
  await pagina.click("#eli");
  await esperar(() => p.dialogos.length > 0);
  await asentar(pagina);
  assert.deepEqual(p.dialogos, [{ tipo: "confirm", mensaje: "Se borrará su cuenta y todo lo asociado. ¿Continuar?" }]);
  assert.equal(backend.de("POST /rest/v1/rpc/eliminar_mi_cuenta").length, 0);
  p.confirmar = true;
  await pagina.click("#eli");
  await esperar(() => p.dialogos.length >= 3);
  assert.deepEqual(p.dialogos[2], { tipo: "alert", mensaje: "no se pudo borrar" });
  assert.equal(await pagina.isVisible("#cta"), true);
  assert.notEqual(await pagina.evaluate(() => localStorage.getItem("tembrel.sesion")), null);
  assert.deepEqual(backend.de("POST /rest/v1/rpc/eliminar_mi_cuenta")[0].cuerpo, {});

  await pagina.click("#sal");
  const r = await pagina.evaluate(() => ({
    acceso: !document.getElementById("acceso").hidden,
    sesion: localStorage.getItem("tembrel.sesion"),
    perfil: localStorage.getItem("tembrel.perfil"),
    historial: localStorage.getItem("tembrel.historial.u-yo"),
  }));
  assert.deepEqual(r, { acceso: true, sesion: null, perfil: '{"nombre":"Yo"}', historial: "[]" });
  assert.deepEqual(await p.posts(), [{ tipo: "sesion" }]);

  const q = await conSesion([fila("u-yo")]);
  await pestana(q.pagina, "cta");
  backend.ruta("POST /rest/v1/rpc/eliminar_mi_cuenta", { cuerpo: null });
  await q.pagina.click("#eli");
  await q.pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
  assert.equal(await q.pagina.evaluate(() => localStorage.getItem("tembrel.sesion")), null);
  assert.deepEqual(await q.posts(), [{ tipo: "sesion" }]);
});
