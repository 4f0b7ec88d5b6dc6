// The panel and the floating page of one origin, in one browser profile,
// against the real local service with a short token lifetime: the floating
// page renews the session again and again while the panel stays idle, then
// the panel calls, and the session lives on for both. And a mark that the
// database refuses once: every notice ends up in the history once and
// delivered in the database.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { servirPaginas, abrirNavegador } = require("./lib/navegador");
const { marcoFalso } = require("./lib/marco-falso");
const { stubBackend } = require("./lib/stub-backend");
const { EXTRA_PANEL } = require("./lib/panel");

const servicioLib = require("../lib/servicio");

// With 62 s of lifetime a session has 60 s or less left 2 s after each
// renewal, so the floating page, polling every 3 s, renews at every poll.
const DURACION = 62;
const CICLOS = 6;
const RENOVAR = "/auth/v1/token?grant_type=refresh_token";
const CLAVE_USUARIO = "secreto-" + crypto.randomBytes(3).toString("hex");

let servicio, version, paginas, navegador;

test.before(async () => {
  servicio = await servicioLib.iniciarServicio({ duracionToken: DURACION });
  version = await stubBackend();
  version.ruta("GET /version-windows.json", { cuerpo: { version: "0.1.2", descarga: "https://example.com/t.msi" } });
  paginas = await servirPaginas(
    { urlBase: servicio.url, clave: servicio.clave, urlVersion: version.url + "/version-windows.json" },
    EXTRA_PANEL,
  );
  navegador = await abrirNavegador();
});

test.after(async () => {
  await navegador?.close();
  await paginas?.cerrar();
  await version?.cerrar();
  await servicio?.detener();
});

async function registrar(nombre) {
  const correo = `${nombre.toLowerCase()}.${crypto.randomBytes(4).toString("hex")}@example.com`;
  const r = await fetch(servicio.url + "/auth/v1/signup", {
    method: "POST",
    headers: { apikey: servicio.clave, "Content-Type": "application/json" },
    body: JSON.stringify({ email: correo, password: CLAVE_USUARIO, data: { nombre } }),
  });
  const cuerpo = await r.json();
  assert.equal(r.status, 200, JSON.stringify(cuerpo));
  return { correo, uid: cuerpo.user.id, nombre };
}

// A notice from one user to another, written straight into the database.
const avisar = (de, para, texto) =>
  servicio.sql(`insert into public.mensajes (de, para, texto) values ('${de.uid}', '${para.uid}', '${texto}')`);

async function esperarQue(condicion, ms, que) {
  const limite = Date.now() + ms;
  for (;;) {
    const valor = await condicion();
    if (valor) return valor;
    if (Date.now() > limite) throw new Error("no llegó a tiempo: " + que);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// One browser profile, as the program's one origin: the panel and the
// floating page share local storage, the channel and the locks. Every answer
// of the service to either page is recorded.
async function abrirAmbas() {
  const contexto = await navegador.newContext({ viewport: { width: 460, height: 700 }, locale: "es-MX" });
  await contexto.addInitScript(marcoFalso, {});
  const respuestas = [];
  const errores = [];
  const abrir = async (nombre, ruta) => {
    const pagina = await contexto.newPage();
    pagina.on("pageerror", (e) => errores.push(nombre + ": " + e.message));
    pagina.on("response", async (r) => {
      if (!r.url().startsWith(servicio.url) || r.request().method() === "OPTIONS") return;
      const entrada = { pagina: nombre, ruta: r.url().slice(servicio.url.length), estado: r.status(), cuerpo: "" };
      respuestas.push(entrada);
      if (r.status() >= 400) entrada.cuerpo = await r.text().catch(() => "");
    });
    pagina.on("requestfailed", (r) => {
      if (r.url().startsWith(servicio.url)) respuestas.push({ pagina: nombre, ruta: r.url().slice(servicio.url.length), estado: 0, cuerpo: r.failure()?.errorText });
    });
    await pagina.goto(paginas.url + ruta);
    return pagina;
  };
  const panel = await abrir("panel", "/index.html");
  const quib = await abrir("quib", "/quib.html");
  return { contexto, panel, quib, respuestas, errores };
}

async function entrarEnPanel(panel, u) {
  await panel.waitForFunction(() => !document.getElementById("acceso").hidden);
  await panel.click("#tIn");
  await panel.fill("#cor", u.correo);
  await panel.fill("#cla", CLAVE_USUARIO);
  await panel.click("#ir");
  await panel.waitForFunction(() => !document.getElementById("app").hidden);
}

const historialIds = (quib) =>
  quib.evaluate(() => historial().map((h) => h.texto));

test("many renewals by the floating page while the panel idles: the panel's call and the polls go on in one session", async (t) => {
  const ana = await registrar("Ana");
  const beto = await registrar("Beto");
  const { contexto, panel, quib, respuestas, errores } = await abrirAmbas();
  try {
    await entrarEnPanel(panel, ana);
    await quib.waitForFunction(() => Nube.sesion !== null);
    const sesiones = () => servicio.sqlJson(`select id from auth.sessions where user_id = '${ana.uid}' order by id`);
    const alEntrar = await sesiones();
    const renovaciones = (pagina) => respuestas.filter((r) => r.pagina === pagina && r.ruta === RENOVAR);
    const panelAntes = respuestas.filter((r) => r.pagina === "panel").length;

    // The floating page renews cycle after cycle, receiving a notice on the way.
    await avisar(beto, ana, "uno");
    await esperarQue(() => renovaciones("quib").length >= CICLOS, 60_000, `${CICLOS} renewals of the floating page`);
    assert.equal(respuestas.filter((r) => r.pagina === "panel").length, panelAntes, "the panel stayed idle");
    assert.equal(renovaciones("panel").length, 0);

    // The panel's own copy is many generations old by now; its call goes
    // through on the chain's current end.
    const perfil = await panel.evaluate(() => Nube.guardarPerfil("Ana", "Luna", "ninguno", "todos").then(() => "ok", (e) => e.message));
    assert.equal(perfil, "ok");
    assert.equal((await servicio.sqlJson(`select estilo from public.perfiles where id = '${ana.uid}'`))[0].estilo, "Luna");

    // Polling goes on: further renewals and a notice after the panel's call.
    const hechas = renovaciones("quib").length;
    await avisar(beto, ana, "dos");
    await esperarQue(async () => (await historialIds(quib)).includes("dos"), 60_000, "the second notice");
    await esperarQue(() => renovaciones("quib").length >= hechas + 2, 60_000, "renewals after the panel's call");

    const fallidas = respuestas.filter((r) => r.estado < 200 || r.estado > 299);
    assert.deepEqual(fallidas, [], "no request failed");
    assert.deepEqual(await historialIds(quib), ["uno", "dos"]);
    assert.deepEqual(await sesiones(), alEntrar, "the session of the sign-in is still there");
    assert.equal(await quib.evaluate(() => Nube.sesion.refresh === JSON.parse(localStorage.getItem("tembrel.sesion")).refresh), true);
    assert.deepEqual(errores, []);
  } finally {
    await contexto.close();
  }
});

test("a mark the database refuses once: every notice in the history once, and all delivered", async (t) => {
  const caro = await registrar("Caro");
  const dani = await registrar("Dani");
  // The first update of a notice after this fails; a sequence, unlike a
  // table, keeps its count when the failing statement rolls back.
  await servicio.sql(`
    create sequence if not exists public.prueba_marcas;
    create or replace function public.prueba_fallar_marca() returns trigger language plpgsql as $$
    begin
      if nextval('public.prueba_marcas') = 1 then
        raise exception 'marca rechazada para la prueba';
      end if;
      return new;
    end $$;
    grant usage on sequence public.prueba_marcas to public;
    create trigger prueba_fallar_marca before update on public.mensajes
      for each statement execute function public.prueba_fallar_marca();`);
  const { contexto, panel, quib, respuestas } = await abrirAmbas();
  try {
    const textos = ["a1", "a2", "a3"];
    for (const texto of textos) await avisar(dani, caro, texto);
    await entrarEnPanel(panel, caro);
    const marcas = () => respuestas.filter((r) => r.pagina === "quib" && r.ruta.startsWith("/rest/v1/mensajes?id=in."));
    await esperarQue(() => marcas().some((m) => m.estado >= 200 && m.estado <= 299), 60_000, "a successful mark").catch(async (e) => {
      throw new Error(e.message + "; last answers: " + JSON.stringify(respuestas.slice(-6)));
    });
    assert.ok(marcas()[0].estado >= 400, "the first mark was refused: " + JSON.stringify(marcas()[0]));
    // A notice that comes while the first ones wait for their mark.
    await avisar(dani, caro, "a4");
    await esperarQue(async () => (await historialIds(quib)).includes("a4"), 60_000, "the fourth notice");
    await esperarQue(
      async () => (await servicio.sqlJson(`select id from public.mensajes where para = '${caro.uid}' and not entregado`)).length === 0,
      60_000,
      "every notice delivered",
    );
    assert.deepEqual(await historialIds(quib), ["a1", "a2", "a3", "a4"]);
    assert.equal(await quib.evaluate(() => document.getElementById("n").textContent), "4");
  } finally {
    await contexto.close();
    await servicio.sql("drop trigger if exists prueba_fallar_marca on public.mensajes");
  }
});
