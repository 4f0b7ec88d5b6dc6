// The panel against a scripted backend: what it shows stays true. Member
// data loaded again when the window is shown again or a tab is chosen, the
// backend's refusals in Spanish, the profile copy of another user never
// shown, the access screen after a sign-out, the keyboard and status lines.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { servirPaginas, abrirNavegador } = require("./lib/navegador");
const { stubBackend } = require("./lib/stub-backend");
const { abrirPuesto, leer, esperar, hastaQue, asentar, mostrarDeNuevo, COLOR, EXTRA_PANEL } = require("./lib/panel");
const { SESION, SEDETA, fila } = require("./lib/datos");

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

// The member rows the backend answers now; a test changes them as the
// backend's data changes.
let filasAhora = [];

function rutasBase() {
  backend.reiniciar();
  backend.ruta("GET /rest/v1/miembros", () => ({ cuerpo: filasAhora }));
  backend.ruta("GET /version-windows.json", { cuerpo: { version: "0.1.2" } });
}

async function conSesion(filas, opciones = {}) {
  filasAhora = filas;
  rutasBase();
  const p = await puesto.abrir({ ...opciones, almacen: { "tembrel.sesion": SESION, ...(opciones.almacen || {}) } });
  await p.pagina.waitForFunction(() => !document.getElementById("app").hidden && document.getElementById("com").innerHTML !== "");
  return p;
}

const pestana = (pagina, clave) => pagina.click(`#tabs button[data-t="${clave}"]`);
const cargas = () => backend.de("GET /rest/v1/miembros").length;

const cabecera = (pagina) =>
  pagina.evaluate(() => [document.getElementById("quien").textContent, document.getElementById("donde").textContent]);

test("an approval elsewhere shows once the window is shown again, without a timer and without a reload", async () => {
  const { pagina, errores } = await conSesion([fila("u-yo", { estado: "pendiente" })]);
  assert.deepEqual(await cabecera(pagina), ["Nombre de u-yo", "Solicitud pendiente: Oficina"]);
  assert.equal(await pagina.textContent("#com"), "Su solicitud espera la aprobación del administrador.");
  // The administrator approves: nothing changes on its own.
  filasAhora = [fila("u-yo"), fila("u-ana")];
  await asentar(pagina);
  assert.equal(cargas(), 1);
  await mostrarDeNuevo(pagina);
  await pagina.waitForFunction(() => document.getElementById("donde").textContent === "Oficina · Ventas");
  await pagina.waitForSelector('#com button[data-u="u-ana"]');
  assert.equal(await pagina.textContent("#com h2:nth-of-type(2)"), "Su sedeta (1)");
  assert.equal(cargas(), 2);
  // Hidden alone loads nothing.
  await pagina.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
    delete document.visibilityState;
  });
  await asentar(pagina);
  assert.equal(cargas(), 2);
  assert.deepEqual(errores, []);
});

test("choosing Sedeta shows a request made meanwhile; choosing Compañeros drops a colleague who left", async () => {
  const { pagina } = await conSesion([fila("u-yo", { rol: "admin" }), fila("u-beto")]);
  filasAhora = [fila("u-yo", { rol: "admin" }), fila("u-beto"), fila("u-caro", { estado: "pendiente", area: "" })];
  await pestana(pagina, "sede");
  await pagina.waitForSelector('#sede button[data-u="u-caro"]');
  assert.equal(await pagina.textContent("#sede h2"), "Solicitudes pendientes");

  filasAhora = [fila("u-yo", { rol: "admin" }), fila("u-caro", { estado: "pendiente", area: "" })];
  await pestana(pagina, "com");
  await pagina.waitForFunction(() => document.querySelector("#com p") !== null);
  assert.equal(await pagina.textContent("#com p"), "Todavía no hay compañeros aprobados.");
  // The other tabs are drawn from what they hold and load nothing.
  const antes = cargas();
  for (const clave of ["quib", "his", "cta"]) await pestana(pagina, clave);
  await asentar(pagina);
  assert.equal(cargas(), antes);
});

test("a load under way is not started twice; a failed one shows nothing new", async () => {
  const { pagina, dialogos, errores } = await conSesion([fila("u-yo"), fila("u-beto")]);
  let soltar;
  const retenida = new Promise((r) => (soltar = r));
  backend.ruta("GET /rest/v1/miembros", () => ({ cuerpo: [fila("u-yo", { area: "Caja" }), fila("u-beto")], retenerCuerpo: retenida }));
  await mostrarDeNuevo(pagina);
  await pestana(pagina, "sede");
  await pestana(pagina, "com");
  await mostrarDeNuevo(pagina);
  await esperar(() => cargas() >= 2);
  await asentar(pagina);
  assert.equal(cargas(), 2, "one load for the four triggers");
  soltar();
  await pagina.waitForFunction(() => document.getElementById("donde").textContent === "Oficina · Caja");

  // Then the backend fails: the header, the rows and the tab stay, and no
  // message appears anywhere.
  for (const fallo of [{ status: 500, cuerpo: { message: "boom" } }, { status: 401, cuerpo: { message: "JWT expired" } }]) {
    backend.ruta("GET /rest/v1/miembros", fallo);
    const n = cargas();
    await mostrarDeNuevo(pagina);
    await esperar(() => cargas() === n + 1);
    await asentar(pagina);
    assert.deepEqual(await cabecera(pagina), ["Nombre de u-yo", "Oficina · Caja"]);
    assert.equal(await pagina.locator('#com button[data-u="u-beto"]').count(), 1);
    assert.equal(await pagina.textContent("#rs"), "");
    assert.notEqual(await pagina.evaluate(() => localStorage.getItem("tembrel.sesion")), null);
  }
  assert.deepEqual(dialogos, []);
  assert.deepEqual(errores, []);
});

test("a redraw by a background load keeps what the user typed, and a send under way still reports into it", async () => {
  const { pagina } = await conSesion([fila("u-yo"), fila("u-beto")]);
  let responder;
  const respondida = new Promise((r) => (responder = r));
  backend.ruta("POST /rest/v1/mensajes", async () => {
    await respondida;
    return { status: 201 };
  });
  await pagina.fill("#txt", "hola Beto");
  await pagina.selectOption("#efe", "pastel");
  await pagina.click('#com button[data-u="u-beto"]');
  // Meanwhile Caro joined: the tab is drawn again with her card.
  filasAhora = [fila("u-yo"), fila("u-beto"), fila("u-caro")];
  await pagina.focus("#txt");
  await mostrarDeNuevo(pagina);
  await pagina.waitForSelector('#com button[data-u="u-caro"]');
  assert.deepEqual(
    await pagina.evaluate(() => [document.getElementById("txt").value, document.getElementById("efe").value, document.activeElement.id]),
    ["hola Beto", "pastel", "txt"],
  );
  responder();
  await pagina.waitForFunction(() => document.getElementById("rs").textContent === "Enviado.");
  assert.equal(await pagina.inputValue("#txt"), "");
  assert.equal(await pagina.textContent("#quedan"), "280 / 280");
});

test("a send the backend refuses because the colleague left says so in Spanish and reloads the rows", async () => {
  const { pagina } = await conSesion([fila("u-yo"), fila("u-beto")]);
  // A load is under way, started before Beto left; its answer comes last.
  let soltar;
  const retenida = new Promise((r) => (soltar = r));
  let n = 0;
  backend.ruta("GET /rest/v1/miembros", () =>
    ++n === 1 ? { cuerpo: [fila("u-yo"), fila("u-beto")], retenerCuerpo: retenida } : { cuerpo: filasAhora },
  );
  await mostrarDeNuevo(pagina);
  await esperar(() => n === 1);
  // Beto deleted his account: his rows are gone, and the backend's rules
  // refuse a notice to him.
  filasAhora = [fila("u-yo")];
  backend.ruta("POST /rest/v1/mensajes", {
    status: 403,
    cuerpo: { code: "42501", details: null, hint: null, message: 'new row violates row-level security policy for table "mensajes"' },
  });
  await pagina.fill("#txt", "¿sigues ahí?");
  await pagina.click('#com button[data-u="u-beto"]');
  await pagina.waitForFunction(() => document.querySelector('#com button[data-u="u-beto"]') === null);
  assert.deepEqual(await leer(pagina, "#rs"), {
    texto: "No se pudo enviar: esa persona ya no está en su sedeta.",
    color: COLOR.rojo,
    visible: true,
  });
  assert.equal(await pagina.textContent("#com p"), "Todavía no hay compañeros aprobados.");
  assert.equal(await pagina.inputValue("#txt"), "¿sigues ahí?");
  // The older answer, arriving now, brings nobody back.
  soltar();
  await esperar(() => n === 2);
  await pagina.waitForFunction(
    () => performance.getEntriesByType("resource").filter((e) => e.name.includes("/rest/v1/miembros") && e.responseEnd > 0).length === 3,
  );
  await asentar(pagina);
  assert.equal(await pagina.locator('#com button[data-u="u-beto"]').count(), 0);
  // Any other failure reloads nothing.
  const antes = cargas();
  filasAhora = [fila("u-yo"), fila("u-dani")];
  await pagina.evaluate(() => {
    document.getElementById("rs").textContent = "";
  });
  backend.ruta("POST /rest/v1/mensajes", { status: 500 });
  await pagina.evaluate(() => enviarA("u-dani", 1, document.getElementById("txt"), document.getElementById("efe"), document.getElementById("rs")));
  assert.equal(await pagina.textContent("#rs"), "Error 500");
  await asentar(pagina);
  assert.equal(cargas(), antes);
});

test("the service's errors reach the access screen in Spanish; Enter submits in either mode", async () => {
  const casos = [
    ["POST /auth/v1/signup", 400, { code: 400, error_code: "validation_failed", msg: "Unable to validate email address: invalid format" }, "El correo no es válido. Escríbalo como nombre@empresa.com."],
    ["POST /auth/v1/signup", 422, { code: 422, error_code: "user_already_exists", msg: "User already registered" }, "Ya existe una cuenta con ese correo. Entre con su contraseña."],
    ["POST /auth/v1/signup", 422, { code: 422, error_code: "weak_password", msg: "Password should be at least 6 characters.", weak_password: { reasons: ["length"] } }, "La contraseña es muy corta (mínimo 6 caracteres)."],
    ["POST /auth/v1/signup", 422, { code: "weak_password", message: "Password should contain at least one character of each: abc, 123." }, "La contraseña debe tener al menos un carácter de cada grupo: abc, 123."],
    ["POST /auth/v1/signup", 400, { code: 400, error_code: "validation_failed", msg: "Password cannot be longer than 72 characters" }, "La contraseña es muy larga (máximo 72 caracteres)."],
    ["POST /auth/v1/signup", 429, { code: 429, error_code: "over_email_send_rate_limit", msg: "For security purposes, you can only request this after 42 seconds." }, "Por seguridad, espere 42 segundos antes de intentarlo otra vez."],
    ["POST /auth/v1/signup", 422, { code: 422, error_code: "signup_disabled", msg: "Signups not allowed for this instance" }, "Por ahora no se pueden crear cuentas nuevas."],
    ["POST /auth/v1/token", 400, { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" }, "Correo o contraseña incorrectos."],
    ["POST /auth/v1/token", 429, { code: 429, error_code: "over_request_rate_limit", msg: "Request rate limit reached" }, "Demasiados intentos. Espere unos minutos."],
    ["POST /auth/v1/token", 400, { code: 400, error_code: "user_banned", msg: "User is banned" }, "Esta cuenta está suspendida."],
    ["POST /auth/v1/token", 503, { code: 503, error_code: "unexpected_failure", msg: "Database unavailable", error_id: "x" }, "El servidor no está disponible. Intente en unos minutos."],
    ["POST /auth/v1/token", 401, { message: "Invalid API key", hint: "Double check your API key." }, "El servidor no reconoce la clave de este programa. Instale la versión más reciente."],
    ["POST /auth/v1/token", 418, { msg: "I'm a teapot" }, "I'm a teapot"],
  ];
  const { pagina } = await puesto.abrir();
  await pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
  for (const [ruta, status, cuerpo, esperado] of casos) {
    backend.reiniciar();
    backend.ruta(ruta, { status, cuerpo });
    const registro = ruta.endsWith("signup");
    await pagina.click(registro ? "#tReg" : "#tIn");
    if (registro) await pagina.fill("#nom", "Ana");
    await pagina.fill("#cor", "ana.ejemplo");
    await pagina.fill("#cla", "secreto1");
    // Enter in the field being typed, the name's or the password's.
    await pagina.press(registro ? "#nom" : "#cla", "Enter");
    const visto = await hastaQue(pagina, () => document.getElementById("aviso").textContent, esperado);
    assert.equal(visto, esperado, JSON.stringify(cuerpo));
    assert.equal(backend.de(ruta).length, 1, ruta);
  }
  // Typing again clears the notice, which spoke of the attempt before.
  await pagina.press("#cor", "End");
  await pagina.keyboard.type("m");
  assert.equal((await leer(pagina, "#aviso")).texto, "");
});

test("after any sign-out the access screen is in sign-in mode", async () => {
  rutasBase();
  backend.ruta("POST /auth/v1/signup", {
    cuerpo: { access_token: "a", refresh_token: "r", expires_in: 3600, user: { id: "u-nueva", email: "nueva@example.com" } },
  });
  backend.ruta("POST /rest/v1/rpc/eliminar_mi_cuenta", { status: 204 });
  filasAhora = [];
  const { pagina } = await puesto.abrir();
  const modo = () =>
    pagina.evaluate(() => ({
      acceso: !document.getElementById("acceso").hidden,
      entrar: document.getElementById("tIn").classList.contains("on"),
      nombre: !document.getElementById("nom").hidden,
      boton: document.getElementById("ir").textContent,
      clave: document.getElementById("cla").value,
    }));
  const esperado = { acceso: true, entrar: true, nombre: false, boton: "Entrar", clave: "" };
  for (const salida of ["#sal", "#eli"]) {
    await pagina.click("#tReg");
    await pagina.fill("#nom", "Nueva");
    await pagina.fill("#cor", "nueva@example.com");
    await pagina.fill("#cla", "secreto1");
    await pagina.click("#ir");
    await pagina.waitForFunction(() => !document.getElementById("app").hidden);
    await pestana(pagina, "cta");
    await pagina.click(salida);
    await pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
    assert.deepEqual(await modo(), esperado, salida);
  }
  // A session the service refuses at start ends there too.
  filasAhora = [];
  backend.ruta("GET /rest/v1/miembros", { status: 401, cuerpo: { code: "PGRST303", message: "JWT expired" } });
  const p = await puesto.abrir({ almacen: { "tembrel.sesion": SESION } });
  await p.pagina.waitForFunction(() => localStorage.getItem("tembrel.sesion") === null);
  await p.pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
  assert.equal(await p.pagina.evaluate(() => document.getElementById("tIn").classList.contains("on")), true);
});

test("another user's profile copy is never shown; a copy without owner is taken until the load stamps it", async () => {
  const ajena = { uid: "u-beto", nombre: "Beto", estilo: "Zorro Dorado", disfraz: "santa", radar: "nadie" };
  // What the frame loop asks the dispatcher to draw on the header canvas
  // the next time it draws it (it draws it again only once its picture has
  // moved, well within the deadline: the header's quib pulses).
  const dibujoCabecera = (pagina) =>
    pagina.evaluate(async () => {
      window.__cabecera__ = null;
      if (!window.__espiado__) {
        window.__espiado__ = true;
        const original = window.dibujarQuibCualquiera;
        window.dibujarQuibCualquiera = (ctx, cx, cy, R, o) => {
          if (ctx.canvas.id === "cvYo") window.__cabecera__ = o.estilo + "/" + (o.disfraz || "");
          return original(ctx, cx, cy, R, o);
        };
      }
      const limite = performance.now() + 20000;
      while (window.__cabecera__ === null && performance.now() < limite) await new Promise((r) => setTimeout(r, 20));
      return window.__cabecera__;
    });

  // Signed in as somebody with no own row: Beto's copy is not this user's.
  const p = await conSesion([], { almacen: { "tembrel.perfil": ajena } });
  assert.deepEqual(await cabecera(p.pagina), ["yo@example.com", "Sin sedeta"]);
  assert.equal(await dibujoCabecera(p.pagina), "Pixel/");
  await pestana(p.pagina, "quib");
  assert.equal(await p.pagina.getAttribute("#quib .est.on", "data-e"), "Pixel");
  assert.equal(await p.pagina.inputValue("#dis"), "ninguno");
  backend.ruta("POST /rest/v1/perfiles", { status: 201 });
  await p.pagina.click("#gp");
  await p.pagina.waitForFunction(() => document.getElementById("rg").textContent === "Guardado.");
  assert.equal(backend.de("POST /rest/v1/perfiles")[0].cuerpo.nombre, "yo@example.com");
  assert.deepEqual(await p.pagina.evaluate(() => JSON.parse(localStorage.getItem("tembrel.perfil"))), {
    estilo: "Pixel",
    disfraz: "ninguno",
    radar: "todos",
    uid: "u-yo",
  });

  // A copy without owner, from before copies had one, counts until the load
  // brings the profile, which is then stored with the owner.
  const q = await conSesion([], { almacen: { "tembrel.perfil": { nombre: "Sin dueño", estilo: "Sol" } } });
  assert.equal((await cabecera(q.pagina))[0], "Sin dueño");
  assert.equal(await dibujoCabecera(q.pagina), "Sol/");
  const r = await conSesion([fila("u-yo")], { almacen: { "tembrel.perfil": { nombre: "Sin dueño", estilo: "Sol" } } });
  assert.equal((await cabecera(r.pagina))[0], "Nombre de u-yo");
  assert.deepEqual(await r.pagina.evaluate(() => JSON.parse(localStorage.getItem("tembrel.perfil"))), {
    nombre: "Nombre de u-yo",
    estilo: "Perla",
    disfraz: "ninguno",
    radar: "todos",
    uid: "u-yo",
  });

  // Signing in as another user drops the previous user's copy, before the
  // floating page is told of the session; signing up drops any copy.
  for (const [ruta, copia] of [
    ["POST /auth/v1/token", ajena],
    ["POST /auth/v1/signup", { nombre: "Sin dueño", estilo: "Sol" }],
  ]) {
    filasAhora = [];
    rutasBase();
    backend.ruta(ruta, { cuerpo: { access_token: "a", refresh_token: "r", expires_in: 3600, user: { id: "u-caro", email: "caro@example.com" } } });
    const s = await puesto.abrir({ almacen: { "tembrel.perfil": copia } });
    await s.pagina.evaluate(() => {
      const oyente = new BroadcastChannel("tembrel");
      oyente.onmessage = () => (window.__copiaAlAviso__ = localStorage.getItem("tembrel.perfil"));
    });
    if (ruta.endsWith("signup")) {
      await s.pagina.click("#tReg");
      await s.pagina.fill("#nom", "Caro");
    }
    await s.pagina.fill("#cor", "caro@example.com");
    await s.pagina.fill("#cla", "secreto1");
    await s.pagina.click("#ir");
    await s.pagina.waitForFunction(() => document.getElementById("quien").textContent === "caro@example.com");
    await s.pagina.waitForFunction(() => window.__copiaAlAviso__ !== undefined);
    assert.equal(await s.pagina.evaluate(() => window.__copiaAlAviso__), null, ruta);
    assert.equal(await dibujoCabecera(s.pagina), "Pixel/", ruta);
  }
  // While the next user's load is under way, nothing of the user signed out
  // before shows: not the header, not the rows.
  const u = await conSesion([fila("u-yo"), fila("u-beto")]);
  await pestana(u.pagina, "cta");
  await u.pagina.click("#sal");
  let soltar;
  const retenida = new Promise((r) => (soltar = r));
  backend.ruta("GET /rest/v1/miembros", () => ({ cuerpo: [], retenerCuerpo: retenida }));
  backend.ruta("POST /auth/v1/token", { cuerpo: { access_token: "a", refresh_token: "r", expires_in: 3600, user: { id: "u-caro", email: "caro@example.com" } } });
  await u.pagina.fill("#cor", "caro@example.com");
  await u.pagina.fill("#cla", "secreto1");
  await u.pagina.press("#cla", "Enter");
  await u.pagina.waitForFunction(() => !document.getElementById("app").hidden);
  await esperar(() => backend.de("GET /rest/v1/miembros").length === 2);
  await asentar(u.pagina);
  assert.deepEqual(await cabecera(u.pagina), ["—", "—"]);
  assert.equal(await u.pagina.locator("#app .fila").count(), 0);
  assert.equal(await u.pagina.evaluate(() => yo), null);
  soltar();
  await u.pagina.waitForFunction(() => document.getElementById("donde").textContent === "Sin sedeta");
  assert.equal(await u.pagina.textContent("#quien"), "caro@example.com");

  // The same user signing in again keeps the copy.
  filasAhora = [];
  rutasBase();
  backend.ruta("POST /auth/v1/token", { cuerpo: { access_token: "a", refresh_token: "r", expires_in: 3600, user: { id: "u-beto", email: "beto@example.com" } } });
  const t = await puesto.abrir({ almacen: { "tembrel.perfil": ajena } });
  await t.pagina.fill("#cor", "beto@example.com");
  await t.pagina.fill("#cla", "secreto1");
  await t.pagina.press("#cla", "Enter");
  await t.pagina.waitForFunction(() => document.getElementById("quien").textContent === "Beto");
  assert.equal(await dibujoCabecera(t.pagina), "Zorro Dorado/santa");
});

test("status lines go when what they spoke of changes; the notice field tells how many characters are left", async () => {
  const { pagina } = await conSesion([fila("u-yo"), fila("u-beto")]);
  backend.ruta("POST /rest/v1/mensajes", { status: 201 });
  assert.equal(await pagina.textContent("#quedan"), "280 / 280");
  await pagina.fill("#txt", "hola");
  assert.equal(await pagina.textContent("#quedan"), "276 / 280");
  await pagina.click('#com button[data-u="u-beto"]');
  await pagina.waitForFunction(() => document.getElementById("rs").textContent === "Enviado.");
  assert.equal(await pagina.textContent("#quedan"), "280 / 280");
  await pagina.type("#txt", "y");
  assert.equal(await pagina.textContent("#rs"), "");
  await pagina.click('#com button[data-u="u-beto"]');
  await pagina.waitForFunction(() => document.getElementById("rs").textContent === "Enviado.");
  await pagina.selectOption("#efe", "globos");
  assert.equal(await pagina.textContent("#rs"), "");
  // A pasted text longer than the limit is cut, and the counter says so.
  await pagina.fill("#txt", "");
  await pagina.focus("#txt");
  await pagina.keyboard.insertText("x".repeat(300));
  assert.equal((await pagina.inputValue("#txt")).length, 280);
  assert.deepEqual(await leer(pagina, "#quedan"), { texto: "0 / 280", color: COLOR.rojo, visible: true });
  // The counter stands beside the field, within the section's width.
  const cajas = await pagina.evaluate(() =>
    ["txt", "quedan"].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, right: r.right };
    }),
  );
  assert.ok(cajas[1].top >= cajas[0].bottom - 1 && cajas[1].top - cajas[0].bottom < 20, JSON.stringify(cajas));
  assert.ok(Math.abs(cajas[1].right - cajas[0].right) < 4, JSON.stringify(cajas));

  // Mi quib: another tile or costume, and "Guardado." goes.
  backend.ruta("POST /rest/v1/perfiles", { status: 201 });
  await pestana(pagina, "quib");
  for (const cambio of [() => pagina.click('#quib .est[data-e="Sol"]'), () => pagina.selectOption("#dis", "reno"), () => pagina.selectOption("#rad", "nadie")]) {
    await pagina.click("#gp");
    await pagina.waitForFunction(() => document.getElementById("rg").textContent === "Guardado.");
    await cambio();
    assert.equal(await pagina.textContent("#rg"), "");
  }

  // Sedeta: typing in its fields clears its line.
  const solo = await conSesion([]);
  backend.ruta("POST /rest/v1/rpc/unirse_sedeta", { status: 400, cuerpo: { code: "P0001", message: "Escriba el código de la sedeta." } });
  await pestana(solo.pagina, "sede");
  await solo.pagina.click("#un");
  await solo.pagina.waitForFunction(() => document.getElementById("aviso2").textContent !== "");
  await solo.pagina.type("#cod", "O");
  assert.equal(await solo.pagina.textContent("#aviso2"), "");
});
