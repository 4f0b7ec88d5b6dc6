// End-to-end cost of the program against Chromium running the same floating
// page, side by side in one run, against one local service:
//
// - each contestant runs, round after round, on a virtual desktop of its own
//   (Xvfb 1920 × 1080 with xcompmgr and trayer), so that the X server and the
//   compositor are counted with the contestant that makes them work;
// - the order alternates (ours first in odd rounds, Chromium first in even);
// - the floating windows must both be 300 × 340 and the only windows shown
//   (xwininfo; the run fails otherwise): signed in, the program's panel stays
//   hidden, and Chromium runs the floating page alone as an app window
//   (opaque, as Chromium's app windows are; ours is transparent), without
//   its translate bar (the profile's preference) and warning bar;
// - with `--con-panel` the user is signed in and the panel shows on
//   Compañeros beside the floating window (ours brought forward by a click on
//   the quib, Chromium's a second app window), with no burst;
// - with `--sin-sesion` no session is stored: the program shows its floating
//   window and its panel's access screen (460 × 700), and Chromium the same
//   two pages in two app windows of those sizes; there is no burst then;
// - memory: distinct physical pages of the contestant's process tree (each
//   page counted once through /proc/PID/pagemap), PSS beside it, and the
//   desktop's resident memory apart;
// - CPU: user + system time of the tree and the desktop over IDLE s at rest
//   (signed in, polling, quib idle) and over 15 s from the start of a burst of
//   notices (one every 500 ms, each with a destello), by process too (UI,
//   web, network; browser, GPU, renderer; X server, compositor); frames per
//   second of each window from X damage events over the same windows;
// - start-up: exec → window mapped → first frame → first content (the quib
//   visible) → the first poll answered (a notice waiting at start marked
//   delivered);
// - the load average with every round;
// - with `--antes PATH` (another build of the program), `--antes-web DIR`
//   (the pages Chromium shows for it) or `--antes-entorno VAR=VALOR`, a
//   second pair of contestants, "before", runs in the same rounds, and the
//   run also prints ours after / before and Chromium after / before.
//
//   node bench/e2e/medir.js [--build DIR] [--rondas 3] [--idle 20] [--rafaga 20]
//       [--solo tembrel|chromium] [--entorno VAR=VALOR ...] [--capturas DIR]
//       [--programa PATH] [--sin-sesion | --con-panel]
//       [--antes PATH] [--antes-web DIR] [--antes-entorno VAR=VALOR ...]
//       [--perf DIR]
//
// DIR is a build made with -DTEMBREL_AUTOMATION=ON (the driver signs the user
// in once; the program is then measured started on its own, as a user starts
// it) that has built `tembrel-cuadros`; PATH, a copy of the program to
// measure instead of DIR's (another build of the same tree). `--entorno` adds variables to the
// program's environment only (one lever at a time). `--capturas` saves what
// the screen shows of the floating window during the first visit of the
// burst. Prints one JSON line per contestant and round, then a table. Not run
// by the tests.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");

const RAIZ = path.resolve(__dirname, "../..");
const { iniciarServicio } = require(path.join(RAIZ, "tests/lib/servicio"));
const { iniciarEscritorio, ejecutar, esperar } = require(path.join(RAIZ, "tests/e2e/lib/escritorio"));
const {
  ahora,
  opcion,
  opciones,
  leerCache,
  arbol,
  sumarSmaps,
  paginasDistintas,
  ticks,
  papel,
  rest,
  usuario,
  aviso,
  unirAprobado,
  ventanasVisibles,
  matar,
  mediana,
  scriptGuardar,
  guardarEnPrograma,
  servidorWeb,
  banderasChromium,
  prepararPerfilChromium,
  correrBanco,
} = require("./comun");

const BUILD = path.resolve(opcion("build", path.join(RAIZ, "build")));
const RONDAS = Number(opcion("rondas", 3));
const IDLE_S = Number(opcion("idle", 20));
const RAFAGA = Number(opcion("rafaga", 20));
const RAFAGA_S = 15; // measured from the first notice of the burst
const ASENTAR_MS = 8000; // from exec to the first measure
const VISITA_INICIAL_MS = 6500; // from the first poll answered to the end of its visit, and a second
const ANCHO = 300;
const ALTO = 340;
const PANEL_ANCHO = 460;
const PANEL_ALTO = 700;
const SIN_SESION = process.argv.includes("--sin-sesion");
// Signed in with the panel shown on Compañeros beside the floating window
// (ours brought forward by a click on the floating window, as a user does);
// no burst then.
const CON_PANEL = process.argv.includes("--con-panel");
const PANEL_VISIBLE = SIN_SESION || CON_PANEL;
const HZ = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
const CUADROS = path.join(BUILD, "bench/e2e/tembrel-cuadros");
const cache = (nombre) => leerCache(BUILD, nombre);

// CPU share of one core over `segundos` of the processes given by `pids()`
// (those that exist at either end of the window), by process (papel) too,
// and the windows' frames per second over the same window (`fps` the first
// window's, `fpsPorVentana` each one's).
async function medirVentana(esc, ventanas, pids, segundos, mientras = async () => {}) {
  const antes = ticks(pids());
  const t = ahora();
  const [cuadros] = await Promise.all([
    ejecutar(CUADROS, ["contar", String(segundos - 0.2), ...ventanas], { env: { ...process.env, DISPLAY: esc.display } }),
    esperar(segundos * 1000),
    mientras(),
  ]);
  const despues = ticks(pids());
  const s = (ahora() - t) / 1000;
  let total = 0;
  const porProceso = {};
  for (const [p, v] of despues) {
    const d = (v - (antes.get(p) || 0)) / HZ / s;
    total += d;
    const nombre = papel(p);
    porProceso[nombre] = Number(((porProceso[nombre] || 0) + d).toFixed(3));
  }
  const contados = JSON.parse(cuadros);
  const fpsPorVentana = Object.fromEntries(ventanas.map((v) => [v, Number((contados[v] / (segundos - 0.2)).toFixed(1))]));
  return { cpu: total, fps: fpsPorVentana[ventanas[0]], fpsPorVentana, porProceso };
}

async function rafaga(srv, b, a, sedeta, alPrimero) {
  for (let i = 1; i <= RAFAGA; i++) {
    await rest(srv, "POST", "/rest/v1/mensajes", aviso(b, a, sedeta, `Aviso ${i} de la ráfaga`, "confeti"), b.access_token);
    if (i === 1) alPrimero();
    await esperar(500);
  }
}

// What the screen shows over the window, every 250 ms for `n` shots.
async function capturar(esc, v, carpeta, prefijo, n) {
  fs.mkdirSync(carpeta, { recursive: true });
  for (let i = 0; i < n; i++) {
    const archivo = path.join(carpeta, `${prefijo}-${String(i).padStart(2, "0")}.png`);
    await ejecutar("import", ["-display", esc.display, "-window", "root", "-crop", `${v.ancho}x${v.alto}+${v.x}+${v.y}`, archivo]);
    await esperar(250);
  }
}

async function esperarEntrega(srv, id, plazoMs) {
  const fin = ahora() + plazoMs;
  while (ahora() < fin) {
    if ((await srv.sql(`select entregado from mensajes where id = ${id}`)).trim() === "t") return ahora();
    await esperar(20);
  }
  return null;
}

// The program's and Chromium's windows once they are up: the floating
// window, and with no session the panel beside it; Chromium's panel is
// opened as a second app window of the same browser and given the panel's
// size. Fails unless exactly these windows show at their sizes.
async function ventanasEsperadas(c, esc, hijo, idFlotante) {
  // Tray icons and the toolkits' 1 × 1 helper windows aside.
  const grandes = async () => (await ventanasVisibles(esc, hijo.pid)).filter((v) => v.ancho >= 100 && v.alto >= 100);
  let ventanas = await grandes();
  let flotante = ventanas.find((v) => v.id === idFlotante);
  let panel = ventanas.find((v) => v.id !== idFlotante);
  if (PANEL_VISIBLE && !panel) {
    // The program's floating page brings its panel forward by itself once
    // it has loaded, which a loaded machine may delay.
    if (c.abrirPanel) await c.abrirPanel(esc, flotante);
    const fin = ahora() + 30000;
    while (!(panel = (await grandes()).find((v) => v.id !== idFlotante)) && ahora() < fin) await esperar(100);
    // Where the program puts its two windows, which do not overlap.
    if (panel) {
      const env = { ...process.env, DISPLAY: esc.display };
      await ejecutar("xdotool", ["windowsize", panel.id, String(PANEL_ANCHO), String(PANEL_ALTO)], { env });
      await ejecutar("xdotool", ["windowmove", panel.id, "0", "0"], { env });
      await ejecutar("xdotool", ["windowmove", flotante.id, String(1920 - ANCHO), String((1080 - ALTO) / 2)], { env });
      await esperar(1000);
    }
    ventanas = await grandes();
    flotante = ventanas.find((v) => v.id === idFlotante);
    panel = ventanas.find((v) => v.id !== idFlotante);
  }
  const bien =
    flotante &&
    flotante.ancho === ANCHO &&
    flotante.alto === ALTO &&
    (PANEL_VISIBLE
      ? ventanas.length === 2 && panel && panel.ancho === PANEL_ANCHO && panel.alto === PANEL_ALTO
      : ventanas.length === 1);
  if (!bien) {
    const que = PANEL_VISIBLE ? `the ${ANCHO} × ${ALTO} floating window and the ${PANEL_ANCHO} × ${PANEL_ALTO} panel` : `only the ${ANCHO} × ${ALTO} floating window`;
    throw new Error(`${c.nombre}: expected ${que}, found ${JSON.stringify(ventanas)}`);
  }
  return { flotante, panel };
}

// One contestant, one round, on a desktop of its own.
async function correr(c, ronda, ctx) {
  const { srv, a, b, sedeta, tmp } = ctx;
  const esc = await iniciarEscritorio(path.join(tmp, `x-${c.nombre}-${ronda}`), { ancho: 1920, alto: 1080 });
  let hijo = null;
  try {
    const escritorio = esc.hijos.map((h) => h.pid);
    const env = c.entorno(esc);
    // A notice waits at start, so that the first poll shows when it is answered.
    let pendiente = null;
    if (!SIN_SESION) {
      await rest(srv, "POST", "/rest/v1/mensajes", aviso(b, a, sedeta, "Hola"), b.access_token);
      pendiente = { id: Number(await srv.sql(`select max(id) from mensajes where para = '${a.user.id}'`)) };
    }
    const vigia = spawn(CUADROS, ["esperar", String(ANCHO), String(ALTO), "30"], { env: { ...process.env, DISPLAY: esc.display } });
    const lineas = readline.createInterface({ input: vigia.stdout });
    const iterador = lineas[Symbol.asyncIterator]();
    if ((await iterador.next()).value !== "listo") throw new Error("tembrel-cuadros did not start");
    const carga = os.loadavg();
    const t0 = ahora();
    hijo = spawn(c.programa, c.args, { env, stdio: "ignore" });
    const entrega = pendiente ? esperarEntrega(srv, pendiente.id, 30000) : Promise.resolve(null);
    const arranque = JSON.parse((await iterador.next()).value || "{}");
    const entregado = await entrega;
    const ms = (ns) => (ns ? Number((ns / 1e6 - t0).toFixed(0)) : null);
    const inicio = { mapeada: ms(arranque.mapeada), primer_cuadro: ms(arranque.primer_cuadro), contenido: ms(arranque.contenido), primer_sondeo: entregado ? Math.round(entregado - t0) : null };
    // The notice waiting at start shows as a visit of about 5.3 s once the
    // first poll is answered; the rest is measured after it has ended (on a
    // loaded machine the start alone may take longer than ASENTAR_MS).
    const finVisita = entregado ? entregado + VISITA_INICIAL_MS : 0;
    await esperar(Math.max(0, t0 + ASENTAR_MS - ahora(), finVisita - ahora()));

    const { flotante, panel } = await ventanasEsperadas(c, esc, hijo, arranque.ventana);
    const ids = panel ? [flotante.id, panel.id] : [flotante.id];
    const pids = () => [...arbol(hijo.pid), ...escritorio];
    const reposo = await medirVentana(esc, ids, pids, IDLE_S);
    const memoria = { distintas_kb: paginasDistintas(arbol(hijo.pid)), pss_kb: sumarSmaps(arbol(hijo.pid), "Pss"), escritorio_rss_kb: sumarSmaps(escritorio, "Rss") };
    let visita = null;
    let entregados = null;
    if (!PANEL_VISIBLE) {
      let capturas = Promise.resolve();
      const carpeta = opcion("capturas", "");
      // With --perf DIR, the first round's burst is sampled in the process
      // that draws the page (ours: the web process; Chromium's: the renderer).
      const carpetaPerf = opcion("perf", "");
      let perf = null;
      if (carpetaPerf && ronda === 1) {
        const dibujantes = arbol(hijo.pid).filter((p) => papel(p) === "web" || papel(p) === "renderer");
        const salida = path.join(path.resolve(carpetaPerf), `${c.nombre}-rafaga.data`);
        fs.mkdirSync(path.dirname(salida), { recursive: true });
        perf = spawn("perf", ["record", "-q", "-F", "499", "-g", "-o", salida, "-p", dibujantes.join(","), "--", "sleep", String(RAFAGA_S)], { stdio: "ignore" });
      }
      visita = await medirVentana(esc, ids, pids, RAFAGA_S, () =>
        rafaga(srv, b, a, sedeta, () => {
          if (carpeta && ronda === 1) capturas = esperar(2500).then(() => capturar(esc, flotante, carpeta, c.nombre, 12));
        }),
      );
      await capturas;
      if (perf) await new Promise((listo) => (perf.exitCode !== null ? listo() : perf.on("exit", listo)));
      memoria.distintas_rafaga_kb = paginasDistintas(arbol(hijo.pid));
      entregados = Number(await srv.sql(`select count(*) from mensajes where para = '${a.user.id}' and entregado and texto like 'Aviso % de la ráfaga'`));
    }
    await srv.sql(`delete from mensajes where para = '${a.user.id}'`);
    return { nombre: c.nombre, ronda, carga, procesos: arbol(hijo.pid).length, ventana: flotante, panel, inicio, memoria, reposo, visita, entregados };
  } finally {
    if (hijo) await matar(hijo);
    await esc.parar();
  }
}

async function main(tmp, limpiar) {
  const programa = path.resolve(opcion("programa", path.join(BUILD, "src/tembrel")));
  if (cache("TEMBREL_AUTOMATION") !== "ON") throw new Error(`${BUILD} is not an automation build`);
  if (!fs.existsSync(CUADROS)) throw new Error(`${CUADROS} is missing: build the target tembrel-cuadros`);
  const urlBase = cache("TEMBREL_URL_BASE");
  const clave = cache("TEMBREL_CLAVE");
  const puerto = Number(new URL(urlBase).port);
  process.env.TEMBREL_BUILD_DIR = BUILD;
  const srv = await iniciarServicio({ puerto, entorno: { TEMBREL_CLAVE_PUBLICABLE: clave } });
  limpiar.push(() => srv.detener());

  const a = await usuario(srv, "ana@bench.example", "Ana");
  const b = await usuario(srv, "beto@bench.example", "Beto");
  await rest(srv, "POST", "/rest/v1/rpc/crear_sedeta", { p_codigo: "BENCH1", p_nombre: "Banco" }, a.access_token);
  const sedeta = await unirAprobado(srv, a, b, "BENCH1");
  const perfil = { nombre: "Ana", estilo: "Pixel", disfraz: "ninguno", radar: "todos" };
  // Without a session the same profile copy stays, so that both runs draw
  // the same idle quib.
  const guardar = scriptGuardar(SIN_SESION ? null : a, perfil);

  // Each contestant keeps one profile for the whole run, with A's session
  // stored in it once before the first round.
  const prep = await iniciarEscritorio(path.join(tmp, "x-prep"), { ancho: 1920, alto: 1080 });
  limpiar.push(() => prep.parar());
  // The per-user folders are made under the preparation desktop's folder;
  // every round's desktop only changes DISPLAY.
  const variables = (nombre) => Object.fromEntries(opciones(nombre).map((p) => [p.slice(0, p.indexOf("=")), p.slice(p.indexOf("=") + 1)]));
  const extra = variables("entorno");
  const entornoNuestro = prep.usuario("nuestro");
  await guardarEnPrograma(programa, entornoNuestro, guardar);

  const ajustesNube = { urlBase, clave, urlVersion: cache("TEMBREL_URL_VERSION") };
  const servirWeb = servidorWeb(ajustesNube, guardar, limpiar);
  const entornoChromium = prep.usuario("chromium");
  const banderas = banderasChromium(path.join(tmp, "perfil-chromium"));
  const paginas = await servirWeb(path.join(RAIZ, "web"));
  await prepararPerfilChromium(path.join(tmp, "perfil-chromium"), `${paginas.url}/quib.html`, entornoChromium);
  await prep.parar();

  // One pair of contestants for the tree as it is; with --antes,
  // --antes-web or --antes-entorno another pair ("before") in the same
  // rounds.
  const pareja = (sufijo, programaPar, paginasPar, entornoPar) => ({
    [`tembrel${sufijo}`]: {
      nombre: `tembrel${sufijo}`,
      programa: programaPar,
      args: [],
      entorno: (esc) => ({ ...entornoNuestro, ...entornoPar, DISPLAY: esc.display }),
      // Signed in, the panel comes forward at a click on the quib.
      abrirPanel: CON_PANEL
        ? (esc, flotante) =>
            ejecutar("xdotool", ["mousemove", "--window", flotante.id, "222", "248", "click", "1"], { env: { ...process.env, DISPLAY: esc.display } })
        : undefined,
    },
    [`chromium${sufijo}`]: {
      nombre: `chromium${sufijo}`,
      programa: "chromium",
      args: [...banderas, `--window-size=${ANCHO},${ALTO}`, `--app=${paginasPar.url}/quib.html`],
      entorno: (esc) => ({ ...entornoChromium, DISPLAY: esc.display }),
      // The panel beside the floating page: a second app window of the
      // running browser.
      abrirPanel: async (esc) => {
        const otro = spawn("chromium", [...banderas, `--window-size=${PANEL_ANCHO},${PANEL_ALTO}`, `--app=${paginasPar.url}/index.html`], {
          env: { ...entornoChromium, DISPLAY: esc.display },
          stdio: "ignore",
        });
        await new Promise((r) => otro.once("exit", r));
      },
    },
  });
  const contendientes = pareja("", programa, paginas, extra);
  const conAntes = opcion("antes", "") || opcion("antes-web", "") || opciones("antes-entorno").length;
  if (conAntes) {
    const programaAntes = path.resolve(opcion("antes", programa));
    const paginasAntes = opcion("antes-web", "") ? await servirWeb(path.resolve(opcion("antes-web", ""))) : paginas;
    Object.assign(contendientes, pareja("-antes", programaAntes, paginasAntes, variables("antes-entorno")));
  }
  const solo = opcion("solo", "");
  const resultados = [];
  for (let ronda = 1; ronda <= RONDAS; ronda++) {
    const nombres = Object.keys(contendientes).filter((n) => !solo || n.startsWith(solo));
    const orden = ronda % 2 ? nombres : nombres.slice().reverse();
    for (const nombre of orden) {
      const r = await correr(contendientes[nombre], ronda, { srv, a, b, sedeta, tmp });
      console.log(JSON.stringify(r));
      resultados.push(r);
    }
  }

  const de = (nombre, f) => resultados.filter((r) => r.nombre === nombre).map(f);
  const rango = (xs, decimales) => {
    const v = xs.filter((x) => x !== null && x !== undefined && Number.isFinite(x));
    return v.length ? `${Math.min(...v).toFixed(decimales)}–${Math.max(...v).toFixed(decimales)}` : "—";
  };
  // Ratios of the same round's figures.
  const cociente = (xs, ys) => {
    const q = xs.map((x, i) => x / ys[i]).filter(Number.isFinite);
    return q.length ? `${Math.min(...q).toFixed(2)}–${Math.max(...q).toFixed(2)} (median ${mediana(q).toFixed(2)})` : "—";
  };
  const medidas = [
    ["distinct pages of the tree (MiB)", (r) => Math.max(r.memoria.distintas_kb, r.memoria.distintas_rafaga_kb || 0) / 1024, 0],
    ["PSS of the tree (MiB)", (r) => r.memoria.pss_kb / 1024, 0],
    ["desktop RSS: Xvfb, xcompmgr, trayer (MiB)", (r) => r.memoria.escritorio_rss_kb / 1024, 0],
    [`CPU at rest, ${IDLE_S} s (cores)`, (r) => r.reposo.cpu, 2],
    ["frames per second at rest, floating window", (r) => r.reposo.fps, 0],
    ...(PANEL_VISIBLE
      ? [["frames per second at rest, panel", (r) => (r.panel ? r.reposo.fpsPorVentana[r.panel.id] : null), 0]]
      : [
          [`CPU in a burst of ${RAFAGA} notices, ${RAFAGA_S} s (cores)`, (r) => r.visita.cpu, 2],
          ["frames per second in the burst", (r) => r.visita.fps, 0],
        ]),
    ["exec → window mapped (ms)", (r) => r.inicio.mapeada, 0],
    ["exec → first frame (ms)", (r) => r.inicio.primer_cuadro, 0],
    ["exec → quib visible (ms)", (r) => r.inicio.contenido, 0],
    ...(PANEL_VISIBLE
      ? []
      : [
          ["exec → first poll answered (ms)", (r) => r.inicio.primer_sondeo, 0],
          ["notices of the burst delivered", (r) => r.entregados, 0],
        ]),
  ];
  const tabla = (uno, otro) => {
    console.log(`| measure | ${uno} | ${otro} | ${uno} / ${otro} |`);
    console.log("|---|---|---|---|");
    for (const [titulo, f, decimales] of medidas) {
      const x = de(uno, f);
      const y = de(otro, f);
      console.log(`| ${titulo} | ${rango(x, decimales)} | ${rango(y, decimales)} | ${cociente(x, y)} |`);
    }
  };
  // Every process's share, so that the cause of a ratio stays in view.
  const porProceso = (nombre) => {
    const papeles = [...new Set(resultados.filter((r) => r.nombre === nombre).flatMap((r) => [...Object.keys(r.reposo.porProceso), ...Object.keys(r.visita ? r.visita.porProceso : {})]))];
    if (!papeles.length) return;
    console.log(`\n${nombre}, cores by process | at rest | in the burst |`);
    console.log("|---|---|---|");
    for (const p of papeles) {
      const enReposo = de(nombre, (r) => r.reposo.porProceso[p] || 0);
      const enRafaga = de(nombre, (r) => (r.visita ? r.visita.porProceso[p] || 0 : null));
      console.log(`| ${p} | ${rango(enReposo, 3)} | ${rango(enRafaga, 3)} |`);
    }
  };
  const nucleos = (() => {
    try {
      return execFileSync("taskset", ["-cp", String(process.pid)]).toString().trim().replace(/^.*: /, "");
    } catch {
      return "?";
    }
  })();
  console.log(
    `\n${SIN_SESION ? "no session (access screen up)" : CON_PANEL ? "signed in, the panel on Compañeros" : "signed in"}; extra environment: ${JSON.stringify(extra)}; rounds ${RONDAS}; ` +
      `cores ${nucleos} of ${os.cpus().length}; load averages ${resultados.map((r) => r.carga[0].toFixed(1)).join(", ")}`,
  );
  for (const sufijo of conAntes ? ["", "-antes"] : [""]) {
    console.log("");
    tabla(`tembrel${sufijo}`, `chromium${sufijo}`);
  }
  if (conAntes) {
    for (const quien of ["tembrel", "chromium"]) {
      console.log("");
      tabla(quien, `${quien}-antes`);
    }
  }
  for (const nombre of Object.keys(contendientes)) porProceso(nombre);
}

correrBanco("tembrel-bench-e2e-", main);
