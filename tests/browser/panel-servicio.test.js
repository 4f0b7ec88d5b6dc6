// The panel against the real local service and its PostgreSQL: real users
// travel the road of a notice — sign-up, a sedeta created and joined by code,
// an approval, notices sent and received by the floating page — and then
// change their quib, sign out and in, and delete their account.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const crypto = require("node:crypto");
const { servirPaginas, abrirNavegador, carpetaSalida } = require("./lib/navegador");
const { abrirPuesto, leer, esperar, asentar, mostrarDeNuevo, COLOR, EXTRA_PANEL } = require("./lib/panel");
const { stubBackend } = require("./lib/stub-backend");

const servicioLib = require("../lib/servicio");

let servicio, version, paginas, navegador, salida;

const sufijo = crypto.randomBytes(3).toString("hex");
const CLAVE_USUARIO = "secreto-" + sufijo;
const usuarios = {
  ana: { nombre: "Ana Admin", correo: `ana.${sufijo}@example.com` },
  beto: { nombre: 'Beto "B" <Ventas>', correo: `beto.${sufijo}@example.com` },
  caro: { nombre: "Caro", correo: `caro.${sufijo}@example.com` },
  dora: { nombre: "Dora Admin", correo: `dora.${sufijo}@example.com` },
  eli: { nombre: "Eli Estilo", correo: `eli.${sufijo}@example.com` },
  fer: { nombre: "Fer", correo: `fer.${sufijo}@example.com` },
};
const CODIGO = ("OFI" + sufijo).toUpperCase();
const SEDETA = "Oficina & <Centro>";

test.before(async () => {
  servicio = await servicioLib.iniciarServicio();
  // The version document lives on a static site, not in the service.
  version = await stubBackend();
  version.ruta("GET /version-windows.json", { cuerpo: { version: "0.1.2.0", descarga: "https://example.com/t.msi" } });
  paginas = await servirPaginas(
    { urlBase: servicio.url, clave: servicio.clave, urlVersion: version.url + "/version-windows.json" },
    EXTRA_PANEL,
  );
  navegador = await abrirNavegador();
  salida = carpetaSalida("panel");
});

test.after(async () => {
  await navegador?.close();
  await paginas?.cerrar();
  await version?.cerrar();
  await servicio?.detener();
});

const pestana = (pagina, clave) => pagina.click(`#tabs button[data-t="${clave}"]`);
const enApp = (pagina) => pagina.waitForFunction(() => !document.getElementById("app").hidden && document.getElementById("com").innerHTML !== "");

// Every notice the page sends, as the service received it.
function registrarEnvios(pagina) {
  const envios = [];
  pagina.on("request", (r) => {
    if (r.method() === "POST" && r.url().includes("/rest/v1/mensajes")) envios.push(r.postDataJSON());
  });
  return envios;
}

async function registrarse(p, u, { correo = u.correo } = {}) {
  const { pagina } = p;
  await pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
  await pagina.click("#tReg");
  await pagina.fill("#nom", u.nombre);
  await pagina.fill("#cor", correo);
  await pagina.fill("#cla", CLAVE_USUARIO);
  await pagina.click("#ir");
  await enApp(pagina);
}

async function entrar(p, u) {
  const { pagina } = p;
  await pagina.click("#tIn");
  await pagina.fill("#cor", u.correo);
  await pagina.fill("#cla", CLAVE_USUARIO);
  await pagina.click("#ir");
}

test("the road of a notice between real users, quib, history, diagnostic, sign-out, deletion", async (t) => {
  const puestoAna = await abrirPuesto(navegador, paginas.url);
  const puestoBeto = await abrirPuesto(navegador, paginas.url);
  const puestoCaro = await abrirPuesto(navegador, paginas.url);
  try {
    // Ana signs up, with spaces around her address, and creates the sedeta.
    const ana = await puestoAna.abrir();
    await registrarse(ana, usuarios.ana, { correo: `  ${usuarios.ana.correo} ` });
    assert.deepEqual(await ana.posts(), [{ tipo: "sesion" }]);
    assert.equal(await ana.pagina.textContent("#quien"), usuarios.ana.correo);
    assert.equal(await ana.pagina.textContent("#donde"), "Sin sedeta");
    await pestana(ana.pagina, "sede");
    await ana.pagina.fill("#cn", `  ${SEDETA}  `);
    await ana.pagina.fill("#cc", "x");
    await ana.pagina.click("#cr");
    await ana.pagina.waitForFunction(() => document.getElementById("aviso2").textContent !== "");
    assert.deepEqual(await leer(ana.pagina, "#aviso2"), {
      texto: "El código debe tener de 4 a 20 letras o números, sin espacios ni acentos.",
      color: COLOR.suave,
      visible: true,
    });
    await ana.pagina.fill("#cc", CODIGO);
    await ana.pagina.click("#cr");
    await ana.pagina.waitForFunction(() => document.querySelector("#sede .fila") !== null);
    assert.equal(await ana.pagina.textContent("#sede .fila"), `${SEDETA}Código ${CODIGO} · horario 09:00 a 18:00 · admin`);
    assert.equal(await ana.pagina.textContent("#donde"), `${SEDETA} · General`);
    assert.equal(await ana.pagina.textContent("#quien"), usuarios.ana.nombre, "the load took the profile");
    await pestana(ana.pagina, "com");
    assert.equal(await ana.pagina.textContent("#com h2:nth-of-type(2)"), "Su sedeta (0)");
    assert.equal(await ana.pagina.textContent("#com p"), "Todavía no hay compañeros aprobados.");

    // Beto signs up and asks to join by the code, typed in lower case.
    const beto = await puestoBeto.abrir();
    const enviosBeto = registrarEnvios(beto.pagina);
    await registrarse(beto, usuarios.beto);
    await pestana(beto.pagina, "sede");
    await beto.pagina.fill("#cod", `  ${CODIGO.toLowerCase()} `);
    await beto.pagina.fill("#are", " Ventas ");
    await beto.pagina.click("#un");
    await beto.pagina.waitForFunction(() => document.getElementById("donde").textContent.startsWith("Solicitud"));
    assert.equal(await beto.pagina.textContent("#donde"), `Solicitud pendiente: ${SEDETA}`);
    assert.equal(await beto.pagina.textContent("#sede .fila"), `${SEDETA}Código ${CODIGO} · horario 09:00 a 18:00 · miembro`);
    await pestana(beto.pagina, "com");
    assert.equal(await beto.pagina.textContent("#com"), "Su solicitud espera la aprobación del administrador.");
    await beto.pagina.screenshot({ path: path.join(salida, "companeros-pendiente.png") });

    // Ana sees the request after her next load and approves it.
    await ana.pagina.reload();
    await enApp(ana.pagina);
    await pestana(ana.pagina, "sede");
    assert.equal(await ana.pagina.textContent("#sede h2"), "Solicitudes pendientes");
    assert.equal(await ana.pagina.textContent("#sede .fila:nth-of-type(2) div"), usuarios.beto.nombre + "Ventas");
    await ana.pagina.screenshot({ path: path.join(salida, "sedeta.png") });
    await ana.pagina.click("#sede button[data-o]");
    await ana.pagina.waitForFunction(() => document.querySelector("#sede button[data-o]") === null);
    assert.deepEqual(ana.dialogos, []);

    // Beto, approved, writes to Ana three times while her floating page runs.
    const quibAna = await puestoAna.contexto.newPage();
    await quibAna.goto(paginas.url + "/quib.html");
    await ana.pagina.reload();
    await enApp(ana.pagina);
    await pestana(ana.pagina, "his");
    assert.equal(await ana.pagina.textContent("#his"), "Aún no ha recibido mensajes.");

    await beto.pagina.reload();
    await enApp(beto.pagina);
    assert.equal(await beto.pagina.textContent("#donde"), `${SEDETA} · Ventas`);
    assert.equal(await beto.pagina.textContent("#com h2:nth-of-type(2)"), "Su sedeta (1)");
    assert.equal(await beto.pagina.textContent("#com .fila b"), usuarios.ana.nombre);
    assert.equal(await beto.pagina.textContent("#com .fila small"), "General");
    const enviar = async (texto, efecto) => {
      await beto.pagina.fill("#txt", texto);
      await beto.pagina.selectOption("#efe", efecto);
      await beto.pagina.evaluate(() => (document.getElementById("rs").textContent = ""));
      await beto.pagina.click("#com .fila button");
      await beto.pagina.waitForFunction(() => document.getElementById("rs").textContent !== "");
      assert.deepEqual(await leer(beto.pagina, "#rs"), { texto: "Enviado.", color: COLOR.verde, visible: true });
    };
    await enviar("Hola Ana, ¿café?", "");
    await enviar("", "pastel");
    await enviar("Feliz cumpleaños", "globos");
    await beto.pagina.screenshot({ path: path.join(salida, "companeros.png") });
    const anaId = await ana.pagina.evaluate(() => Nube.sesion.uid);
    const sedetaId = await beto.pagina.evaluate(() => yo.sedeta_id);
    const betoId = await beto.pagina.evaluate(() => Nube.sesion.uid);
    assert.deepEqual(enviosBeto, [
      { de: betoId, para: anaId, tipo: "mensaje", texto: "Hola Ana, ¿café?", sedeta_id: sedetaId },
      { de: betoId, para: anaId, tipo: "regalo", texto: "Pastel", efecto: "pastel", sedeta_id: sedetaId },
      { de: betoId, para: anaId, tipo: "regalo", texto: "Feliz cumpleaños", efecto: "globos", sedeta_id: sedetaId },
    ]);

    // The floating page stores them and the showing history follows.
    await ana.pagina.waitForFunction(() => document.querySelectorAll("#his .msg").length === 3, null, { timeout: 30000 }).catch(async (e) => {
      console.log("DEBUG", await ana.pagina.evaluate(() => [localStorage.getItem("tembrel.historial." + Nube.sesion.uid), document.getElementById("his").innerHTML, localStorage.getItem("tembrel.latido")]));
      console.log("DEBUG quib", await quibAna.evaluate(() => [typeof Nube, Nube.sesion && Nube.sesion.uid, localStorage.getItem("tembrel.errorQuib")]));
      throw e;
    });
    const entradas = await ana.pagina.evaluate(() =>
      Array.from(document.querySelectorAll("#his .msg")).map((m) => [m.querySelector("b").textContent, m.lastChild.textContent]),
    );
    assert.deepEqual(entradas, [
      [usuarios.beto.nombre, "Feliz cumpleaños"],
      [usuarios.beto.nombre, "Pastel"],
      [usuarios.beto.nombre, "Hola Ana, ¿café?"],
    ]);
    await ana.pagina.screenshot({ path: path.join(salida, "historial.png") });

    // The diagnostic sees the running floating page's heartbeat.
    await pestana(ana.pagina, "cta");
    await ana.pagina.waitForFunction(() => localStorage.getItem("tembrel.latido") !== null);
    await ana.pagina.click("#rec");
    await esperar(() => ana.dialogos.length === 1);
    const lineas = ana.dialogos[0].mensaje.split("\n");
    assert.equal(lineas[0], "DIAGNÓSTICO Tembrel 0.1.2");
    const latido = /^Último latido del quib: hace (\d+) s$/.exec(lineas[4]);
    assert.ok(latido && Number(latido[1]) <= 10, lineas[4]);
    assert.equal(lineas[5], "Error del quib: ninguno");
    await ana.pagina.click("#ver");
    await ana.pagina.waitForFunction(() => document.getElementById("rv").textContent !== "");
    assert.equal(await ana.pagina.textContent("#rv"), "Tiene la versión más reciente.");
    await quibAna.close();

    // Beto chooses a VIP quib, a costume and a radar; his header takes it at
    // once, and Ana's next load draws her colleague with it.
    await pestana(beto.pagina, "quib");
    // What the frame loop asks the dispatcher to draw on the header canvas
    // the next time it draws it (again only once its picture has moved, well
    // within the deadline: the header's quib pulses).
    const cabecera = () =>
      beto.pagina.evaluate(async () => {
        window.__cabecera__ = null;
        const limite = performance.now() + 20000;
        while (window.__cabecera__ === null && performance.now() < limite) await new Promise((r) => setTimeout(r, 20));
        return window.__cabecera__;
      });
    await beto.pagina.evaluate(() => {
      const original = window.dibujarQuibCualquiera;
      window.dibujarQuibCualquiera = (ctx, cx, cy, R, o) => {
        if (ctx.canvas.id === "cvYo") window.__cabecera__ = { estilo: o.estilo, disfraz: o.disfraz, animo: o.animo };
        return original(ctx, cx, cy, R, o);
      };
    });
    assert.deepEqual(await cabecera(), { estilo: "Pixel", disfraz: "ninguno", animo: "feliz" });
    await beto.pagina.click('#quib .est[data-e="Zorro Dorado"]');
    await beto.pagina.selectOption("#dis", "santa");
    await beto.pagina.selectOption("#rad", "nadie");
    await beto.pagina.click("#gp");
    await beto.pagina.waitForFunction(() => document.getElementById("rg").textContent === "Guardado.");
    assert.deepEqual(await beto.pagina.evaluate(() => JSON.parse(localStorage.getItem("tembrel.perfil"))), {
      nombre: usuarios.beto.nombre,
      estilo: "Zorro Dorado",
      disfraz: "santa",
      radar: "nadie",
      uid: betoId,
    });
    assert.deepEqual(await cabecera(), { estilo: "Zorro Dorado", disfraz: "santa", animo: "feliz" });
    await beto.pagina.evaluate(() => scrollTo(0, 0));
    await beto.pagina.screenshot({ path: path.join(salida, "mi-quib-guardado.png") });
    await beto.pagina.reload();
    await enApp(beto.pagina);
    await pestana(beto.pagina, "quib");
    assert.equal(await beto.pagina.getAttribute("#quib .est.on", "data-e"), "Zorro Dorado", "the service kept the choice");
    await ana.pagina.reload();
    await enApp(ana.pagina);
    assert.equal(await ana.pagina.textContent("#com .fila b"), usuarios.beto.nombre);
    assert.equal(await ana.pagina.textContent("#com .fila small"), "Ventas");
    assert.deepEqual(await ana.pagina.evaluate(() => lienzos.com), [{ estilo: "Zorro Dorado", disfraz: "santa" }]);
    await ana.pagina.screenshot({ path: path.join(salida, "companeros-colega-vip.png") });

    // Beto signs out and in again.
    await pestana(beto.pagina, "cta");
    assert.equal(await beto.pagina.textContent("#cta .fila b"), usuarios.beto.correo);
    await beto.pagina.screenshot({ path: path.join(salida, "cuenta-real.png") });
    await beto.pagina.click("#sal");
    assert.equal(await beto.pagina.isVisible("#acceso"), true);
    assert.equal(await beto.pagina.evaluate(() => localStorage.getItem("tembrel.sesion")), null);
    await entrar(beto, usuarios.beto);
    await enApp(beto.pagina);
    assert.equal(await beto.pagina.textContent("#quien"), usuarios.beto.nombre);
    assert.equal(await beto.pagina.textContent("#donde"), `${SEDETA} · Ventas`);
    assert.deepEqual(await beto.posts(), [{ tipo: "sesion" }, { tipo: "sesion" }], "sign-out and sign-in since the last reload");

    // Caro has no name in her copy: saving her quib sends her e-mail, which
    // Ana sees on Caro's request. Then Caro deletes her account.
    const caro = await puestoCaro.abrir();
    await registrarse(caro, usuarios.caro);
    await pestana(caro.pagina, "quib");
    assert.equal(await caro.pagina.getAttribute("#quib .est.on", "data-e"), "Pixel");
    await caro.pagina.click("#gp");
    await caro.pagina.waitForFunction(() => document.getElementById("rg").textContent === "Guardado.");
    await caro.pagina.evaluate((c) => Nube.unirse(c, ""), CODIGO);
    await ana.pagina.reload();
    await enApp(ana.pagina);
    await pestana(ana.pagina, "sede");
    assert.equal(await ana.pagina.textContent("#sede .fila:nth-of-type(2) div"), usuarios.caro.correo + "General");

    await pestana(caro.pagina, "cta");
    caro.confirmar = false;
    await caro.pagina.click("#eli");
    await esperar(() => caro.dialogos.length === 1);
    await asentar(caro.pagina);
    assert.equal(await caro.pagina.isVisible("#cta"), true);
    caro.confirmar = true;
    await caro.pagina.click("#eli");
    await caro.pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
    assert.equal(await caro.pagina.evaluate(() => localStorage.getItem("tembrel.sesion")), null);
    await entrar(caro, usuarios.caro);
    await caro.pagina.waitForFunction(() => document.getElementById("aviso").textContent !== "");
    assert.deepEqual(await leer(caro.pagina, "#aviso"), { texto: "Correo o contraseña incorrectos.", color: COLOR.rojo, visible: true });

    for (const p of [ana, beto, caro]) assert.deepEqual(p.errores, []);
  } finally {
    await puestoAna.cerrar();
    await puestoBeto.cerrar();
    await puestoCaro.cerrar();
  }
});

test("between real users the panel corrects itself without a reload, in Spanish", async () => {
  const puestoDora = await abrirPuesto(navegador, paginas.url);
  const puestoEli = await abrirPuesto(navegador, paginas.url);
  try {
    // The service's refusals of a sign-up, as the user reads them.
    const dora = await puestoDora.abrir();
    await dora.pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
    const rechazo = async (p, correo, esperado) => {
      await p.pagina.click("#tReg");
      await p.pagina.fill("#nom", "Alguien");
      await p.pagina.fill("#cor", correo);
      await p.pagina.fill("#cla", CLAVE_USUARIO);
      await p.pagina.press("#cla", "Enter");
      await p.pagina.waitForFunction(() => document.getElementById("aviso").textContent !== "");
      assert.deepEqual(await leer(p.pagina, "#aviso"), { texto: esperado, color: COLOR.rojo, visible: true }, correo);
    };
    await rechazo(dora, "dora.ejemplo", "El correo no es válido. Escríbalo como nombre@empresa.com.");
    await registrarse(dora, usuarios.dora);
    const codigo = ("DOR" + sufijo).toUpperCase();
    await pestana(dora.pagina, "sede");
    await dora.pagina.fill("#cn", "Dorada");
    await dora.pagina.fill("#cc", codigo);
    await dora.pagina.click("#cr");
    await dora.pagina.waitForFunction(() => document.getElementById("donde").textContent === "Dorada · General");

    // Eli asks to join; Dora sees the request on choosing Sedeta again.
    const eli = await puestoEli.abrir();
    await eli.pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
    await rechazo(eli, usuarios.dora.correo, "Ya existe una cuenta con ese correo. Entre con su contraseña.");
    await registrarse(eli, usuarios.eli);
    await eli.pagina.evaluate((c) => Nube.unirse(c, ""), codigo);
    await pestana(eli.pagina, "com");
    await eli.pagina.waitForFunction(() => document.getElementById("donde").textContent === "Solicitud pendiente: Dorada");
    await eli.pagina.waitForFunction(() => document.getElementById("com").textContent === "Su solicitud espera la aprobación del administrador.");
    await pestana(dora.pagina, "com");
    await pestana(dora.pagina, "sede");
    await dora.pagina.waitForSelector("#sede button[data-o]");
    await dora.pagina.click("#sede button[data-o]");
    await dora.pagina.waitForFunction(() => document.querySelector("#sede button[data-o]") === null);

    // Eli's window is shown again: approved, he can write to Dora.
    assert.equal(await eli.pagina.textContent("#donde"), "Solicitud pendiente: Dorada");
    await mostrarDeNuevo(eli.pagina);
    await eli.pagina.waitForFunction(() => document.getElementById("donde").textContent === "Dorada · General");
    await eli.pagina.waitForSelector("#com .fila button");
    assert.equal(await eli.pagina.textContent("#com .fila b"), usuarios.dora.nombre);

    // Dora's Compañeros lists Eli; then Eli deletes his account.
    await pestana(dora.pagina, "com");
    await dora.pagina.waitForSelector("#com .fila button");
    await pestana(eli.pagina, "cta");
    await eli.pagina.click("#eli");
    await eli.pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
    // Writing to him says why it cannot be, and his card goes.
    await dora.pagina.fill("#txt", "¿Comemos?");
    await dora.pagina.click("#com .fila button");
    await dora.pagina.waitForFunction(() => document.querySelector("#com .fila") === null);
    assert.deepEqual(await leer(dora.pagina, "#rs"), {
      texto: "No se pudo enviar: esa persona ya no está en su sedeta.",
      color: COLOR.rojo,
      visible: true,
    });
    assert.equal(await dora.pagina.textContent("#com p"), "Todavía no hay compañeros aprobados.");

    // Fer signs up on Eli's computer: nothing of Eli's profile shows.
    assert.equal(await eli.pagina.evaluate(() => document.getElementById("tIn").classList.contains("on")), true);
    await registrarse(eli, usuarios.fer);
    await eli.pagina.waitForFunction(() => document.getElementById("donde").textContent === "Sin sedeta");
    assert.equal(await eli.pagina.textContent("#quien"), usuarios.fer.correo);
    assert.equal(await eli.pagina.evaluate(() => localStorage.getItem("tembrel.perfil")), null);
    for (const p of [dora, eli]) assert.deepEqual(p.errores, []);
  } finally {
    await puestoDora.cerrar();
    await puestoEli.cerrar();
  }
});

test("a stored session the service refuses, then the service stopped", async (t) => {
  const puesto = await abrirPuesto(navegador, paginas.url);
  try {
    const sesiones = [
      // An access token that is no token at all.
      { access: "no-es-un-jwt", refresh: "no", uid: "00000000-0000-0000-0000-000000000001", email: "x@example.com", expira: Date.now() + 3600e3 },
      // An expired record whose renewal the service refuses.
      { access: "no-es-un-jwt", refresh: "renovacion-falsa", uid: "00000000-0000-0000-0000-000000000001", email: "x@example.com", expira: Date.now() - 1000 },
    ];
    for (const sesion of sesiones) {
      const p = await puesto.abrir({ almacen: { "tembrel.sesion": sesion } });
      await p.pagina.waitForFunction(() => localStorage.getItem("tembrel.sesion") === null);
      await p.pagina.waitForFunction(() => !document.getElementById("acceso").hidden);
      await asentar(p.pagina);
      assert.equal(await p.pagina.isVisible("#acceso"), true);
      assert.equal(await p.pagina.isVisible("#app"), false);
      assert.deepEqual(await p.posts(), [{ tipo: "sesion" }]);
    }

    // A real session, then no service: the panel opens on an empty header.
    const p = await puesto.abrir();
    await registrarse(p, { nombre: "Dani", correo: `dani.${sufijo}@example.com` });
    const sesion = await p.pagina.evaluate(() => localStorage.getItem("tembrel.sesion"));
    await servicio.parar();
    const q = await puesto.abrir({ almacen: { "tembrel.sesion": sesion } });
    await enApp(q.pagina);
    await q.pagina.waitForFunction(() => document.getElementById("quien").textContent === "—");
    await asentar(q.pagina);
    assert.equal(await q.pagina.textContent("#quien"), "—");
    assert.equal(await q.pagina.textContent("#donde"), "—");
    assert.equal(
      await q.pagina.textContent("#com"),
      "Aún no pertenece a una sedeta. Cree una o únase con un código en la pestaña Sedeta.",
    );
    assert.notEqual(await q.pagina.evaluate(() => localStorage.getItem("tembrel.sesion")), null);
    assert.deepEqual(await q.posts(), []);
    // With the service back, the next entry loads normally.
    await servicio.arrancar();
    await q.pagina.reload();
    await q.pagina.waitForFunction(() => document.getElementById("donde").textContent === "Sin sedeta").catch(async (e) => {
      console.log("DEBUG2", await q.pagina.evaluate(() => [document.getElementById("quien").textContent, document.getElementById("donde").textContent, localStorage.getItem("tembrel.sesion")]));
      throw e;
    });
    assert.equal(await q.pagina.textContent("#donde"), "Sin sedeta");
  } finally {
    await puesto.cerrar();
  }
});
