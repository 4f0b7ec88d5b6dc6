// The road of a notice on the real program: two copies of it for two users on
// one virtual desktop, driven through their own web views by WebKitWebDriver,
// against the local service and its PostgreSQL. Each step is checked where a
// user would see it and, for the rows, in the database.
//
// Run by CTest (tests/e2e/CMakeLists.txt), which passes the build's program,
// its backend address and key, and the output folder. Exit 77 = skipped.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

const { iniciarServicio } = require("../lib/servicio");
const { iniciarEscritorio, esperar } = require("./lib/escritorio");
const { abrirPrograma, vive, esperarLatidos, esperarCuadros, esperarEnDisco } = require("./lib/programa");

const PROGRAMA = process.env.TEMBREL_PROGRAMA;
const URL_BASE = process.env.TEMBREL_URL_BASE || "http://127.0.0.1:54321";
const CLAVE = process.env.TEMBREL_CLAVE || "sb_publishable_tembrel_local_dev_key_000000000";
const SALIDA = process.env.TEMBREL_SALIDA || path.join(os.tmpdir(), "tembrel-e2e");
const SALTAR = 77;
// Seconds of life of an access token in this run (see main).
const DURACION_TOKEN = 64;

// What a user types, markup and scripts included: it must arrive as text.
const NOMBRE_A = "Ana";
const NOMBRE_B = `Beto <img src=x onerror="window.__xss='nombre'">"><script>window.__xss='guion'</script>`;
const CORREO_A = "ana@e2e.example";
const CORREO_B = "beto@e2e.example";
// A third person who uses A's computer, with A's data folders.
const NOMBRE_C = "Caro";
const CORREO_C = "caro@e2e.example";
const CLAVE_USUARIO = "secreta-123";
const TEXTO_PELIGROSO = `<img src=x onerror="window.__xss='texto'">"><script>window.__xss='texto2'</script> & más`;

function saltar(razon) {
  console.log(`SKIP: ${razon}`);
  process.exit(SALTAR);
}

function requisitos() {
  if (process.env.TEMBREL_AUTOMATIZACION !== "ON") {
    saltar("the program was built without TEMBREL_AUTOMATION, so no driver can steer it");
  }
  if (!PROGRAMA || !fs.existsSync(PROGRAMA)) saltar(`the program is not built (${PROGRAMA})`);
  for (const p of ["WebKitWebDriver", "Xvfb", "xcompmgr", "trayer", "import", "psql"]) {
    if (spawnSync("sh", ["-c", `command -v ${p}`]).status !== 0) saltar(`${p} is not installed`);
  }
}

let pasoActual = "";
async function paso(nombre, cuerpo) {
  pasoActual = nombre;
  const t = Date.now();
  await cuerpo();
  console.log(`ok - ${nombre} (${((Date.now() - t) / 1000).toFixed(1)} s)`);
}

const js = (v) => JSON.stringify(v);

async function main() {
  requisitos();
  const puerto = Number(new URL(URL_BASE).port || 80);
  fs.rmSync(SALIDA, { recursive: true, force: true });
  fs.mkdirSync(SALIDA, { recursive: true });
  // The run's account stays beside its screenshots.
  const registro = path.join(SALIDA, "registro.txt");
  for (const nivel of ["log", "error"]) {
    const original = console[nivel];
    console[nivel] = (...partes) => {
      fs.appendFileSync(registro, partes.map((p) => (typeof p === "string" ? p : String(p))).join(" ") + "\n");
      original(...partes);
    };
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "tembrel-e2e-"));

  const limpiar = [];
  const diagnosticos = [];
  const t0 = Date.now();
  try {
    // The program is built against one address: the service must get its port.
    // A short token lifetime: with 64 s a session has 60 s or less left 4 s
    // after each renewal, so every other poll of a floating page renews it,
    // and the whole run goes over many renewals of both pages.
    const srv = await iniciarServicio({ puerto, duracionToken: DURACION_TOKEN, entorno: { TEMBREL_CLAVE_PUBLICABLE: CLAVE } }).catch((e) => {
      if (/EADDRINUSE|in use|bind/i.test(String(e.message))) {
        throw new Error(`port ${puerto} of this build's backend address is taken by another program: ${e.message}`);
      }
      throw e;
    });
    limpiar.push(() => srv.detener());
    const escritorio = await iniciarEscritorio(path.join(tmp, "escritorio"));
    limpiar.push(() => escritorio.parar());
    const entornoA = escritorio.usuario("ana");
    const entornoB = escritorio.usuario("beto");
    const abrir = (nombre, entorno) => abrirPrograma({ nombre, binario: PROGRAMA, entorno, salida: SALIDA });
    const captura = (p, nombre) => p.s.captura(path.join(SALIDA, nombre));

    let a, b;
    // What the pages say when a step fails, and how they look.
    diagnosticos.push(async () => {
      for (const p of [a, b].filter(Boolean)) {
        const s = await p.panel();
        console.error(`# ${p.nombre} panel:`, JSON.stringify(await s.ejecutar(
          "return { aviso: (document.getElementById('aviso') || {}).textContent, rs: (document.getElementById('rs') || {}).textContent, " +
            "aviso2: (document.getElementById('aviso2') || {}).textContent, donde: document.getElementById('donde').textContent, " +
            "error: localStorage.getItem('tembrel.errorQuib') }")));
        await captura(p, `fallo-${p.nombre}-panel.png`);
        await p.quib();
        await captura(p, `fallo-${p.nombre}-quib.png`);
      }
      await escritorio.captura(path.join(SALIDA, "fallo-pantalla.png"));
      console.error("# service log:\n" + srv.registro().slice(-3000));
    });
    const cerrarA = () => a && a.cerrar();
    limpiar.push(cerrarA, () => b && b.cerrar());

    await paso("both programs start under the driver, each with its two web views", async () => {
      [a, b] = await Promise.all([abrir("ana", entornoA), abrir("beto", entornoB)]);
      assert.equal(a.s.capacidades.browserName, "Tembrel");
      assert.equal(a.s.capacidades.browserVersion, "0.1.2");
    });

    // ---- helpers on the pages, as a user would use them ----

    async function crearCuenta(p, nombre, correo) {
      const s = await p.panel();
      await s.esperarGuion("return !document.getElementById('acceso').hidden", { que: `${p.nombre}: access screen` });
      await s.pulsar(await s.buscar("#tReg"));
      // The e-mail of whoever signed out last may still stand in its field.
      for (const [campo, valor] of [["#nom", nombre], ["#cor", correo], ["#cla", CLAVE_USUARIO]]) {
        const e = await s.buscar(campo);
        await s.vaciar(e);
        await s.escribir(e, valor);
      }
      await s.pulsar(await s.buscar("#ir"));
      await s.esperarGuion(
        // Without a sedeta there is no own row to read the name from: the
        // header shows the e-mail until then.
        `return !document.getElementById('app').hidden && document.getElementById('quien').textContent === ${js(correo)}`,
        { que: `${p.nombre}: application screen`, espera: 20000 },
      );
    }

    async function entrar(p, correo) {
      const s = await p.panel();
      await s.esperarGuion("return !document.getElementById('acceso').hidden", { que: `${p.nombre}: access screen` });
      await s.pulsar(await s.buscar("#tIn"));
      const cor = await s.buscar("#cor");
      await s.vaciar(cor);
      await s.escribir(cor, correo);
      const cla = await s.buscar("#cla");
      await s.vaciar(cla);
      await s.escribir(cla, CLAVE_USUARIO);
      await s.pulsar(await s.buscar("#ir"));
      await s.esperarGuion("return !document.getElementById('app').hidden && document.getElementById('quien').textContent !== '—'", {
        que: `${p.nombre}: signed in`,
        espera: 20000,
      });
    }

    async function pestana(p, clave) {
      const s = await p.panel();
      await s.pulsar(await s.buscar(`#tabs button[data-t="${clave}"]`));
      await s.esperarGuion(`return !document.getElementById(${js(clave)}).hidden`, { que: `tab ${clave}` });
      return s;
    }

    const uid = async (p) =>
      (await p.panel()).ejecutar("return JSON.parse(localStorage.getItem('tembrel.sesion')).uid");

    // What the access screen's fields hold.
    const campos = async (p) =>
      (await p.panel()).ejecutar("return Object.fromEntries(['nom', 'cor', 'cla'].map((id) => [id, document.getElementById(id).value]))");

    // Sends from the Compañeros tab, as B does: the line under it tells.
    async function enviar(p, destino, texto, efecto) {
      const s = await pestanaSiHaceFalta(p, "com");
      const campo = await s.buscar("#txt");
      await s.vaciar(campo);
      if (texto) await s.escribir(campo, texto);
      await s.pulsar(await s.buscar(`#efe option[value="${efecto || ""}"]`));
      await s.ejecutar("document.getElementById('rs').textContent = ''");
      await s.pulsar(await s.buscar(`#com button[data-u="${destino}"]`));
      return s.esperarGuion("return document.getElementById('rs').textContent", { que: `${p.nombre}: send answer`, espera: 20000 });
    }

    async function pestanaSiHaceFalta(p, clave) {
      const s = await p.panel();
      const abierta = await s.ejecutar(`return !document.getElementById(${js(clave)}).hidden && !!document.getElementById('txt')`);
      return abierta ? s : pestana(p, clave);
    }

    // `uid`: whose history to read; the account signed in by default.
    const estadoQuib = async (p, uid) =>
      (await p.quib()).ejecutar(`return {
        sinLeer, visita, particulas: efectos.length, emoji: efectos.map((e) => e.e),
        burbuja: document.getElementById('burbuja').textContent,
        nombre: (document.querySelector('#burbuja b') || {}).textContent,
        marcado: document.getElementById('burbuja').innerHTML,
        on: document.getElementById('burbuja').classList.contains('on'),
        contador: document.getElementById('n').textContent,
        contadorVisible: getComputedStyle(document.getElementById('n')).display !== 'none',
        historial: historial(${js(uid || null)} || uidSesion()),
        latido: Number(localStorage.getItem('tembrel.latido')), ahora: Date.now(),
        xss: window.__xss === undefined ? null : window.__xss,
        sesion: !!Nube.sesion,
      }`);

    // Waits for the floating page to count `n` unread notices with `texto`
    // in view; answers the time it took.
    async function esperarVisita(p, n, texto, desde) {
      await (await p.quib()).esperarGuion(
        `return sinLeer === ${n} && document.getElementById('burbuja').classList.contains('on') && ` +
          `document.getElementById('burbuja').textContent.endsWith(${js(texto)})`,
        { que: `${p.nombre}: visit ${n} (${texto})`, espera: 30000, paso: 100 },
      );
      return Date.now() - desde;
    }

    const mensajesPara = (id) =>
      srv.sqlJson(`select id, de, tipo, texto, efecto, entregado from mensajes where para = '${id}' order by id`);

    // ---- the scenario ----

    await paso("A and B create their accounts in their panels", async () => {
      await Promise.all([crearCuenta(a, NOMBRE_A, CORREO_A), crearCuenta(b, NOMBRE_B, CORREO_B)]);
    });
    const uidA = await uid(a);
    const uidB = await uid(b);

    await paso("A creates a sedeta; B asks to join it by its code", async () => {
      let s = await pestana(a, "sede");
      await s.escribir(await s.buscar("#cn"), "Oficina Norte");
      await s.escribir(await s.buscar("#cc"), "NORTE1");
      await s.pulsar(await s.buscar("#cr"));
      await s.esperarGuion("return document.getElementById('sede').textContent.includes('Código NORTE1')", {
        que: "A's sedeta card",
      });
      s = await pestana(b, "sede");
      await s.escribir(await s.buscar("#cod"), "NORTE1");
      await s.escribir(await s.buscar("#are"), "Ventas");
      await s.pulsar(await s.buscar("#un"));
      await s.esperarGuion("return document.getElementById('donde').textContent === 'Solicitud pendiente: Oficina Norte'", {
        que: "B's pending request",
      });
    });

    await paso("A's session survives a restart of A's program; the panel stays hidden", async () => {
      const acceso = await (await a.panel()).ejecutar("return JSON.parse(localStorage.getItem('tembrel.sesion')).access");
      await esperarEnDisco(entornoA.XDG_DATA_HOME, acceso, "A's session on the disk");
      await a.cerrar();
      // What tools/run.sh asks before it starts the program.
      const guardada = (entorno) => spawnSync("bash", [path.join(__dirname, "../../tools/sesion_guardada.sh")], { env: { ...process.env, ...entorno } }).status;
      // The web engine's storage process writes its last changes out by
      // itself a moment after the program ended.
      for (const limite = Date.now() + 30000; guardada(entornoA) !== 0; await esperar(200)) {
        assert.ok(Date.now() < limite, "A's stored session, as run.sh reads it");
      }
      assert.equal(guardada({ XDG_DATA_HOME: path.join(tmp, "sin-datos") }), 1);
      a = await abrir("ana", entornoA);
      const s = await a.panel();
      await s.esperarGuion(
        `return !document.getElementById('app').hidden && document.getElementById('quien').textContent === ${js(NOMBRE_A)}`,
        { que: "A's application screen after the restart", espera: 20000 },
      );
      assert.equal(await s.ejecutar("return document.visibilityState"), "hidden");
      const q = await estadoQuib(a);
      assert.equal(q.sesion, true);
    });

    // Renewals are counted in the database: each one issues a refresh token.
    const tokensDe = async (id) =>
      Number(await srv.sql(`select count(*) from auth.refresh_tokens rt join auth.sessions s on s.id = rt.session_id where s.user_id = '${id}'`));
    const sesionesDe = async (id) => Number(await srv.sql(`select count(*) from auth.sessions where user_id = '${id}'`));

    await paso("A's panel stays hidden while the floating page renews six times; then the panel's call goes through", async () => {
      const sesiones = await sesionesDe(uidA);
      const antes = await tokensDe(uidA);
      const q = await a.quib();
      // The two pages renew under the engine's own lock of the origin.
      assert.equal(await q.ejecutar("return isSecureContext && typeof navigator.locks.request"), "function");
      await q.esperarA(async () => (await tokensDe(uidA)) >= antes + 6, {
        que: "six renewals by A's floating page",
        espera: 6 * (DURACION_TOKEN - 60 + 3) * 1000 + 20000,
        paso: 1000,
      });
      const s = await a.panel();
      assert.equal(await s.ejecutar("return document.visibilityState"), "hidden");
      const respuesta = await s.ejecutarAsync(
        "const listo = arguments[arguments.length - 1]; Nube.miembros().then((f) => listo('ok ' + f.length), (e) => listo(e.message));",
      );
      assert.match(respuesta, /^ok \d+$/);
      assert.equal(await sesionesDe(uidA), sesiones, "A's session lives on");
      // The floating page goes on polling on the same session.
      const despues = await tokensDe(uidA);
      await q.esperarA(async () => (await tokensDe(uidA)) >= despues + 1, {
        que: "a further renewal by A's floating page",
        espera: (DURACION_TOKEN - 60 + 3) * 1000 + 20000,
        paso: 500,
      });
      assert.equal(await q.ejecutar("return !!Nube.sesion"), true);
      assert.equal(await sesionesDe(uidA), sesiones);
    });

    await paso("a click on A's floating window brings the hidden panel forward", async () => {
      const s = await a.quib();
      await s.pulsar(await s.buscar("#cv"));
      await (await a.panel()).esperarGuion("return document.visibilityState === 'visible'", { que: "A's panel shown" });
    });

    await paso("A approves B; both see each other in Compañeros", async () => {
      let s = await pestana(a, "sede");
      const boton = await s.esperarA(() => s.buscar(`#sede button[data-o][data-u="${uidB}"]`), { que: "B's request" });
      const tarjeta = await s.ejecutar(
        `return document.querySelector('#sede button[data-u="${uidB}"]').parentElement.querySelector('b').textContent`,
      );
      assert.equal(tarjeta, NOMBRE_B);
      await s.pulsar(boton);
      await s.esperarGuion(`return !document.querySelector('#sede button[data-u="${uidB}"]')`, { que: "request gone" });

      s = await pestana(a, "com");
      const filas = "const n = [...document.querySelectorAll('#com .fila b')].map((b) => b.textContent); return n.length ? n : null";
      const nombres = await s.esperarGuion(filas, { que: "A's colleagues" });
      assert.deepEqual(nombres, [NOMBRE_B]);
      assert.equal(await s.ejecutar("return document.querySelectorAll('#com img, #com script').length"), 0);

    });

    await paso("after A approves, B's header changes once B's panel is shown again, without a restart", async () => {
      let s = await b.panel();
      assert.equal(await s.ejecutar("return document.getElementById('donde').textContent"), "Solicitud pendiente: Oficina Norte");
      // B closes his panel, which hides it, and later clicks his floating
      // window to bring it back.
      const oculto = await s.ejecutarAsync(
        "const listo = arguments[arguments.length - 1]; " +
          "__SHELL__.invoke('plugin:window|hide', { label: 'panel' }).then(() => listo('ok'), (e) => listo(String(e)));",
      );
      assert.equal(oculto, "ok");
      await s.esperarGuion("return document.visibilityState === 'hidden'", { que: "B's panel hidden" });
      const q = await b.quib();
      await q.pulsar(await q.buscar("#cv"));
      s = await b.panel();
      await s.esperarGuion("return document.visibilityState === 'visible'", { que: "B's panel shown again" });
      await s.esperarGuion("return document.getElementById('donde').textContent === 'Oficina Norte · Ventas'", {
        que: "B's header after the approval",
      });
      s = await pestana(b, "com");
      const deB = await s.esperarGuion(
        "const n = [...document.querySelectorAll('#com .fila b')].map((b) => b.textContent); return n.length ? n : null",
        { que: "B's colleagues" },
      );
      assert.deepEqual(deB, [NOMBRE_A]);
    });

    let vistos = 0;
    const latencias = [];
    await paso("B's text reaches A's floating window within one poll", async () => {
      const texto = "Hola Ana, ¿comemos juntos hoy?";
      const desde = Date.now();
      assert.equal(await enviar(b, uidA, texto, null), "Enviado.");
      latencias.push(await esperarVisita(a, ++vistos, texto, desde));
      const q = await estadoQuib(a);
      assert.equal(q.nombre, NOMBRE_B);
      assert.equal(q.burbuja, NOMBRE_B + texto);
      assert.equal(q.contador, "1");
      assert.equal(q.contadorVisible, true);
      assert.equal(q.visita.estilo, "Pixel");
      assert.equal(q.particulas, 0);
    });

    await paso("a destello alone arrives as its name, kind regalo, with its particles", async () => {
      const desde = Date.now();
      assert.equal(await enviar(b, uidA, "", "pastel"), "Enviado.");
      latencias.push(await esperarVisita(a, ++vistos, "Pastel", desde));
      const q = await estadoQuib(a);
      assert.equal(q.particulas, 28);
      assert.ok(q.emoji.every((e) => e === "🎂"));
      assert.equal(q.contador, "2");
      await esperarCuadros(await a.quib(), 20, "particles well on their way");
      await captura(a, "quib-visita-destello.png");
    });

    await paso("text and destello together; the rows are marked delivered", async () => {
      const texto = "¡Felicidades por el proyecto!";
      const desde = Date.now();
      assert.equal(await enviar(b, uidA, texto, "globos"), "Enviado.");
      latencias.push(await esperarVisita(a, ++vistos, texto, desde));
      const q = await estadoQuib(a);
      assert.ok(q.emoji.length === 28 && q.emoji.every((e) => e === "🎈"));
      await (await a.quib()).esperarA(async () => (await mensajesPara(uidA)).every((m) => m.entregado), {
        que: "rows delivered",
      });
      const filas = await mensajesPara(uidA);
      assert.deepEqual(
        filas.map((m) => [m.de, m.tipo, m.texto, m.efecto]),
        [
          [uidB, "mensaje", "Hola Ana, ¿comemos juntos hoy?", null],
          [uidB, "regalo", "Pastel", "pastel"],
          [uidB, "regalo", texto, "globos"],
        ],
      );
    });

    await paso("A's history lists them newest first; a new notice redraws the open tab", async () => {
      const s = await pestana(a, "his");
      const antes = await s.ejecutar("return [...document.querySelectorAll('#his .msg')].map((m) => m.textContent)");
      assert.equal(antes.length, 3);
      assert.ok(antes[0].endsWith("¡Felicidades por el proyecto!"));
      assert.ok(antes[1].endsWith("Pastel"));
      assert.ok(antes[2].endsWith("Hola Ana, ¿comemos juntos hoy?"));
      assert.ok(antes.every((t) => t.startsWith(NOMBRE_B)));

      const desde = Date.now();
      assert.equal(await enviar(b, uidA, TEXTO_PELIGROSO, null), "Enviado.");
      latencias.push(await esperarVisita(a, ++vistos, TEXTO_PELIGROSO, desde));
      // Nobody touches A's panel: the floating page's message redraws it.
      const despues = await (await a.panel()).esperarA(
        async () => {
          const l = await (await a.panel()).ejecutar("return [...document.querySelectorAll('#his .msg')].map((m) => m.textContent)");
          return l.length === 4 ? l : null;
        },
        { que: "history redrawn" },
      );
      assert.ok(despues[0].endsWith(TEXTO_PELIGROSO));
    });

    await paso("markup and scripts in B's name and text show as characters and never run", async () => {
      const q = await estadoQuib(a);
      assert.equal(q.burbuja, NOMBRE_B + TEXTO_PELIGROSO);
      assert.equal(q.xss, null);
      const s = await a.quib();
      assert.equal(await s.ejecutar("return document.querySelectorAll('#burbuja *').length"), 1); // the <b> alone
      await captura(a, "quib-visita-marcado.png");
      const p = await a.panel();
      assert.equal(await p.ejecutar("return window.__xss === undefined"), true);
      assert.equal(await p.ejecutar("return document.querySelectorAll('#his img, #his script').length"), 0);
      const entrada = await p.ejecutar("return document.querySelector('#his .msg').textContent");
      assert.ok(entrada.startsWith(NOMBRE_B) && entrada.endsWith(TEXTO_PELIGROSO));
    });

    await paso("screenshots of every tab of A's panel", async () => {
      for (const clave of ["com", "sede", "quib", "his", "cta"]) {
        await pestana(a, clave);
        await captura(a, `panel-${clave}.png`);
      }
      await escritorio.captura(path.join(SALIDA, "pantalla.png"));
    });

    await paso("Cuenta: the update check and the diagnostic through the real host command", async () => {
      const s = await pestana(a, "cta");
      await s.pulsar(await s.buscar("#ver"));
      await s.esperarGuion("return document.getElementById('rv').textContent === 'Tiene la versión más reciente.'", {
        que: "update check",
      });
      await s.pulsar(await s.buscar("#rec"));
      // The alert is WebKit's own under the driver, which reads and accepts it.
      const texto = await s.esperarA(() => s.textoAlerta(), { que: "the diagnostic's alert" });
      const lineas = texto.split("\n");
      assert.equal(lineas[0], "DIAGNÓSTICO Tembrel 0.1.2");
      assert.notEqual(lineas[2], "La ventana del quib NO existe.");
      assert.doesNotMatch(lineas[2], /ERROR|None|Error al llamar/);
      assert.match(lineas[4], /^Último latido del quib: hace [0-2] s$/);
      assert.ok(lineas[5].startsWith("Error del quib: "));
      console.log(`# diagnostic: ${lineas[2]} | ${lineas[5]}`);
      await s.aceptarAlerta();
    });

    await paso("A clicks the floating window: the counter clears, the panel comes forward", async () => {
      let s = await a.panel();
      await s.ejecutar("return window.__SHELL__.invoke('plugin:window|hide', { label: 'panel' })");
      await s.esperarGuion("return document.visibilityState === 'hidden'", { que: "A's panel hidden" });
      s = await a.quib();
      assert.equal((await estadoQuib(a)).contador, String(vistos));
      await s.pulsar(await s.buscar("#cv"));
      await s.esperarGuion("return sinLeer === 0 && getComputedStyle(document.getElementById('n')).display === 'none'", {
        que: "counter cleared",
      });
      await (await a.panel()).esperarGuion("return document.visibilityState === 'visible'", { que: "A's panel forward" });
    });

    let historialA = 0;
    await paso("A signs out with a notice unread: counter and bubble go; the floating page stops polling", async () => {
      const desde = Date.now();
      assert.equal(await enviar(b, uidA, "Antes de salir", null), "Enviado.");
      latencias.push(await esperarVisita(a, 1, "Antes de salir", desde));
      let s = await pestana(a, "cta");
      await s.pulsar(await s.buscar("#sal"));
      await (await a.quib()).esperarGuion("return !Nube.sesion", { que: "A's floating page without a session" });
      let q = await estadoQuib(a, uidA);
      assert.deepEqual([q.sinLeer, q.contadorVisible, q.on, q.burbuja], [0, false, false, ""]);
      // The access screen keeps A's e-mail, and neither A's name nor password.
      assert.deepEqual(await campos(a), { nom: "", cor: CORREO_A, cla: "" });
      historialA = q.historial.length;
      assert.equal(await enviar(b, uidA, "¿Sigues ahí?", null), "Enviado.");
      await esperarLatidos(await a.quib(), 7, "two polls and more of A's floating page");
      const filas = await mensajesPara(uidA);
      assert.equal(filas[filas.length - 1].entregado, false);
      q = await estadoQuib(a, uidA);
      assert.equal(q.historial.length, historialA);
      assert.equal(q.sinLeer, 0);
    });

    await paso("C signs up on A's computer: none of A's notices, no counter, her own name; then deletes her account", async () => {
      await crearCuenta(a, NOMBRE_C, CORREO_C);
      const uidC = await uid(a);
      let s = await pestana(a, "his");
      assert.equal(await s.ejecutar("return document.getElementById('his').textContent"), "Aún no ha recibido mensajes.");
      const q = await estadoQuib(a);
      assert.deepEqual([q.sinLeer, q.contadorVisible, q.historial], [0, false, []]);
      assert.equal(await srv.sql(`select nombre from perfiles where id = '${uidC}'`), NOMBRE_C);
      s = await pestana(a, "cta");
      await s.pulsar(await s.buscar("#eli"));
      assert.equal(await s.esperarA(() => s.textoAlerta(), { que: "the deletion's confirm box" }), "Se borrará su cuenta y todo lo asociado. ¿Continuar?");
      await s.aceptarAlerta();
      await s.esperarGuion("return !document.getElementById('acceso').hidden", { que: "access screen after the deletion" });
      assert.deepEqual(await campos(a), { nom: "", cor: "", cla: "" });
      assert.equal(await srv.sql(`select count(*) from perfiles where id = '${uidC}'`), "0");
    });

    await paso("A signs in again: A's own history, and the notice that waited", async () => {
      const desde = Date.now();
      await entrar(a, CORREO_A);
      latencias.push(await esperarVisita(a, 1, "¿Sigues ahí?", desde));
      vistos = 1;
      const s = await pestana(a, "his");
      const lista = await s.esperarA(
        async () => {
          const l = await s.ejecutar("return [...document.querySelectorAll('#his .msg')].map((m) => m.textContent)");
          return l.length === historialA + 1 ? l : null;
        },
        { que: "A's history" },
      );
      assert.ok(lista[0].endsWith("¿Sigues ahí?") && lista[1].endsWith("Antes de salir"), lista.slice(0, 2).join(" | "));
      assert.ok(lista.every((t) => t.startsWith(NOMBRE_B)));
    });

    await paso("the service stops for 20 s: B is told, A goes on and gets every stored notice after", async () => {
      const sedeta = (await srv.sqlJson("select id from sedetas where codigo = 'NORTE1'"))[0].id;
      // The last notice's mark must be in: a mark lost to the outage would
      // rightly show that notice again.
      await (await a.quib()).esperarA(async () => (await mensajesPara(uidA)).every((m) => m.entregado), {
        que: "rows delivered before the outage",
      });
      const antes = (await estadoQuib(a)).historial.length;
      await srv.parar();
      const parada = Date.now();
      const guardados = [];
      let intentos = 0;
      // At least 20 s, and at least three sends however slow the machine.
      while (Date.now() - parada < 20000 || intentos < 3) {
        assert.equal(await enviar(b, uidA, `Intento ${++intentos}`, null), "Sin conexión con el servidor.");
        // Other notices reach the database meanwhile, as from another writer.
        const fila = await srv.sql(
          `insert into mensajes (de, para, tipo, texto, efecto, sedeta_id) values ` +
            `('${uidB}', '${uidA}', 'mensaje', 'Guardado ${guardados.length + 1}', null, ${sedeta}) returning id`,
        );
        guardados.push(Number(fila));
        const q = await estadoQuib(a);
        assert.ok(q.ahora - q.latido < 3000, "A's floating page keeps beating");
        assert.equal(q.historial.length, antes);
        await esperarLatidos(await a.quib(), 4, "A's floating page polling meanwhile");
      }
      assert.ok(intentos >= 3);
      await captura(b, "panel-b-sin-conexion.png");
      await srv.arrancar();

      await (await a.quib()).esperarGuion(`return sinLeer === ${vistos + guardados.length}`, {
        que: "A's stored notices after the outage",
        espera: 30000,
      });
      vistos += guardados.length;
      const q = await estadoQuib(a);
      const ids = q.historial.slice(antes).map((e) => e.id);
      assert.deepEqual(ids, guardados);
      assert.ok(q.burbuja.endsWith(`Guardado ${guardados.length}`));
      assert.equal(await enviar(b, uidA, "Ya volvió", null), "Enviado.");
      await esperarVisita(a, ++vistos, "Ya volvió", Date.now());
    });

    await paso("nothing lost, nothing shown twice: history and database agree", async () => {
      await (await a.quib()).esperarA(async () => (await mensajesPara(uidA)).every((m) => m.entregado), {
        que: "every row delivered",
      });
      const filas = await mensajesPara(uidA);
      const historial = (await estadoQuib(a)).historial;
      const ids = historial.map((e) => e.id);
      assert.deepEqual(ids, filas.map((m) => m.id));
      for (const e of historial) assert.equal(e.de, NOMBRE_B);

      // From the row's insertion to its handling on A's page: one poll
      // interval (3 s) plus the poll's own requests, which a loaded machine
      // may stretch to several seconds on two busy cores. The
      // bound only tells a page that polls on its interval from one that
      // polls far more rarely; the figures themselves are printed below.
      const creados = await srv.sqlJson(
        `select id, (extract(epoch from creado) * 1000)::bigint as creado from mensajes where para = '${uidA}'`,
      );
      const deLaPagina = new Set(["¿Sigues ahí?"]);
      for (const e of historial) {
        if (deLaPagina.has(e.texto) || /^Guardado \d+$/.test(e.texto)) continue;
        const retraso = e.cuando - Number(creados.find((c) => c.id === e.id).creado);
        latencias.push(retraso);
        assert.ok(retraso <= 20000, `notice ${e.id} took ${retraso} ms from the database to A's page`);
      }
    });

    await paso("the driver closes A's floating window: it is gone, the program and the panel go on", async () => {
      const s = await a.quib();
      const quedan = await s.cerrarVentana();
      assert.equal(quedan.length, 1);
      await s.esperarA(async () => (await s.ventanas()).length === 1, { que: "one view left" });
      const p = await a.panel();
      assert.ok(a.pids.every(vive), "A's program still runs");
      await pestana(a, "cta");
      await p.pulsar(await p.buscar("#rec"));
      const texto = await p.esperarA(() => p.textoAlerta(), { que: "the diagnostic's alert" });
      assert.equal(texto.split("\n")[2], "La ventana del quib NO existe.");
      await p.aceptarAlerta();
    });

    console.log(`# from "Enviar" to the visit, then from the row's insertion to A's page (ms): ${latencias.join(", ")}`);
    console.log(`# screenshots in ${SALIDA}`);
    console.log(`# scenario took ${((Date.now() - t0) / 1000).toFixed(0)} s`);
  } catch (e) {
    console.error(`not ok - ${pasoActual}`);
    console.error(e && e.stack ? e.stack : e);
    process.exitCode = 1;
    for (const d of diagnosticos) {
      try {
        await d();
      } catch (e2) {
        console.error("# diagnostic failed:", e2.message);
      }
    }
  } finally {
    for (const f of limpiar.reverse()) {
      try {
        await f();
      } catch (e) {
        console.error("cleanup:", e.message);
      }
    }
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().then(() => process.exit(process.exitCode || 0));
