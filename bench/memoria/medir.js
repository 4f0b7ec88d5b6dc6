// Memory over a working day: the real program and Chromium showing the same
// two pages, side by side in one run, against one local service, sampled
// with no driver and no inspector call while the samples are taken.
//
// Three runs (scenarios), each with users of its own (A for the program, C
// for Chromium, and their colleague B in one sedeta):
//
// - reposo: signed in, the panel hidden (Chromium's panel window unmapped and
//   marked hidden, as the program's is), the quib idle, polling;
// - companeros: the panel open on Compañeros (the program's is opened by a
//   click on the quib, as a user opens it; Chromium's as a second app window);
// - avisos: as reposo, and B sends each of A and C a notice every minute, one
//   in two with a destello.
//
// Each contestant runs on a virtual desktop of its own (Xvfb 1920 × 1080,
// xcompmgr, trayer). Every `cada` seconds the RSS and PSS of every process
// of its tree (and of its desktop, apart) are read from
// /proc/PID/smaps_rollup; the run prints each process's slope (least squares,
// MB an hour) over the samples after the first `desde` minutes.
//
// Garbage told from what is kept: at the start (once the pages have settled)
// and at the end, each page's JavaScript heap after a full collection, and
// its objects by kind from a heap snapshot, through Chromium's DevTools
// protocol and WebKit's remote inspector (the program is started with
// WEBKIT_INSPECTOR_HTTP_SERVER); then what grew between the two. After the
// last sample, for `asignacion` s, what the pages allocate (Chromium's
// sampling heap profiler, every object counted whether collected or not).
//
//   node bench/memoria/medir.js [--build DIR] [--escenario reposo|companeros|avisos ...]
//       [--minutos-reposo 60] [--minutos-companeros 30] [--minutos-avisos 30]
//       [--minutos N] [--desde 10] [--cada 30] [--asignacion 120] [--juntos]
//       [--solo tembrel|chromium] [--programa PATH] [--web DIR] [--salida DIR]
//       [--antes PATH] [--antes-web DIR]
//
// `--minutos` sets every scenario's length; `--juntos` runs the scenarios at
// the same time instead of one after another (each has its desktops, users
// and data folders); `--web` serves Chromium another web folder; `--antes`
// (another copy of the program) and `--antes-web` (the web folder Chromium
// serves for it) add a second pair, "before", to the same runs; `--salida`
// keeps every sample (JSON lines) and the heap figures there. DIR is a build
// made with -DTEMBREL_AUTOMATION=ON (the driver stores A's session once; the
// program is then measured started on its own) whose TEMBREL_URL_BASE port is
// free. Not run by the tests.
"use strict";

const { spawn } = require("node:child_process");

// The inspectors are reached over WebSocket, built into node from 22 on.
if (typeof WebSocket === "undefined") {
  const hijo = spawn(process.execPath, ["--experimental-websocket", ...process.argv.slice(1)], { stdio: "inherit" });
  hijo.on("exit", (codigo, senal) => process.exit(senal ? 1 : codigo));
  return;
}

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const http = require("node:http");
const net = require("node:net");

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
  papel,
  rest,
  usuario,
  aviso,
  unirAprobado,
  ventanasVisibles,
  matar,
  scriptGuardar,
  guardarEnPrograma,
  servidorWeb,
  banderasChromium,
  prepararPerfilChromium,
  correrBanco,
} = require(path.join(RAIZ, "bench/e2e/comun"));

const BUILD = path.resolve(opcion("build", path.join(RAIZ, "build")));
const MINUTOS = { reposo: 60, companeros: 30, avisos: 30 };
for (const e of Object.keys(MINUTOS)) MINUTOS[e] = Number(opcion(`minutos-${e}`, opcion("minutos", MINUTOS[e])));
const ESCENARIOS = opciones("escenario").length ? opciones("escenario") : Object.keys(MINUTOS);
const DESDE_MIN = Number(opcion("desde", 10));
const CADA_S = Number(opcion("cada", 30));
const ASIGNACION_S = Number(opcion("asignacion", 120));
const JUNTOS = process.argv.includes("--juntos");
const SOLO = opcion("solo", "");
const SALIDA = opcion("salida", "");
const ANCHO = 300;
const ALTO = 340;
const PANEL_ANCHO = 460;
const PANEL_ALTO = 700;
const ASENTAR_MS = 60000; // from the start to the first heap figure
const cache = (nombre) => leerCache(BUILD, nombre);
const mb = (kb) => kb / 1024;

for (const e of ESCENARIOS) if (!(e in MINUTOS)) throw new Error(`unknown scenario ${e}`);
if (SALIDA) fs.mkdirSync(SALIDA, { recursive: true });

function puertoLibre() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function pedirTexto(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let texto = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (texto += d));
      res.on("end", () => resolve(texto));
    }).on("error", reject);
  });
}

// ---- the inspectors ----

// One WebSocket carrying JSON commands { id, method, params } and answers
// { id, result | error }, and events { method, params }.
async function conectar(url) {
  const ws = new WebSocket(url);
  await new Promise((resolve, reject) => {
    ws.onopen = resolve;
    ws.onerror = () => reject(new Error(`cannot connect to ${url}`));
  });
  let siguiente = 1;
  const esperando = new Map();
  const oyentes = new Set();
  ws.onmessage = (ev) => {
    const m = JSON.parse(ev.data);
    if (m.id !== undefined && esperando.has(m.id)) {
      const { resolve, reject } = esperando.get(m.id);
      esperando.delete(m.id);
      if (m.error) reject(new Error(`${m.error.message} (${JSON.stringify(m.error)})`));
      else resolve(m.result);
    } else {
      for (const o of oyentes) o(m);
    }
  };
  return {
    enviar(method, params = {}) {
      const id = siguiente++;
      ws.send(JSON.stringify({ id, method, params }));
      return new Promise((resolve, reject) => esperando.set(id, { resolve, reject }));
    },
    oir: (f) => oyentes.add(f),
    callar: (f) => oyentes.delete(f),
    cerrar: () => ws.close(),
  };
}

// Sizes by kind of object, from a V8 heap snapshot.
function clasesV8(snapshot) {
  const { meta } = snapshot.snapshot;
  const campos = meta.node_fields;
  const tipos = meta.node_types[0];
  const n = campos.length;
  const iTipo = campos.indexOf("type");
  const iNombre = campos.indexOf("name");
  const iTam = campos.indexOf("self_size");
  const clases = {};
  let total = 0;
  for (let i = 0; i < snapshot.nodes.length; i += n) {
    const tipo = tipos[snapshot.nodes[i + iTipo]];
    const nombre = tipo === "object" || tipo === "native" ? snapshot.strings[snapshot.nodes[i + iNombre]] : `(${tipo})`;
    const t = snapshot.nodes[i + iTam];
    total += t;
    const c = clases[nombre] || (clases[nombre] = { n: 0, bytes: 0 });
    c.n += 1;
    c.bytes += t;
  }
  return { total, clases };
}

// Chromium: each page through its own DevTools target.
async function inspectorChromium(carpetaPerfil) {
  const archivo = path.join(carpetaPerfil, "DevToolsActivePort");
  const fin = ahora() + 60000;
  while (!fs.existsSync(archivo) && ahora() < fin) await esperar(200);
  const puerto = Number(fs.readFileSync(archivo, "utf8").split("\n")[0]);
  const paginas = async () => {
    const lista = JSON.parse(await pedirTexto(`http://127.0.0.1:${puerto}/json/list`));
    return lista.filter((t) => t.type === "page").map((t) => ({ nombre: new URL(t.url).pathname.slice(1), url: t.webSocketDebuggerUrl }));
  };
  return {
    paginas,
    // Which renderer holds which page: a 48 MB array made in one page at a
    // time shows in that page's renderer, and is let go at once. Answers a
    // map from pid to a name ("renderer quib.html").
    async renderers(pids) {
      const nombres = new Map();
      for (const p of await paginas()) {
        const antes = new Map(pids().map((pid) => [pid, sumarSmaps([pid], "Rss")]));
        const c = await conectar(p.url);
        try {
          await c.enviar("Runtime.evaluate", { expression: "globalThis.__marcaBanco = new Uint8Array(48e6).fill(1), 0" });
          await esperar(1000);
          let mayor = null;
          for (const pid of pids()) {
            const subio = sumarSmaps([pid], "Rss") - (antes.get(pid) || 0);
            if (mayor === null || subio > mayor[1]) mayor = [pid, subio];
          }
          if (mayor && mayor[1] > 30000) nombres.set(mayor[0], `renderer ${p.nombre}`);
          await c.enviar("Runtime.evaluate", { expression: "delete globalThis.__marcaBanco" });
          await c.enviar("HeapProfiler.collectGarbage");
        } finally {
          c.cerrar();
        }
      }
      return nombres;
    },
    // The heap after a full collection, and its objects by kind.
    async montones() {
      const salida = {};
      for (const p of await paginas()) {
        const c = await conectar(p.url);
        try {
          await c.enviar("HeapProfiler.enable");
          await c.enviar("HeapProfiler.collectGarbage");
          await c.enviar("HeapProfiler.collectGarbage");
          const uso = await c.enviar("Runtime.getHeapUsage");
          let trozos = "";
          const oir = (m) => {
            if (m.method === "HeapProfiler.addHeapSnapshotChunk") trozos += m.params.chunk;
          };
          c.oir(oir);
          await c.enviar("HeapProfiler.takeHeapSnapshot", { reportProgress: false, captureNumericValue: false });
          c.callar(oir);
          const { total, clases } = clasesV8(JSON.parse(trozos));
          await c.enviar("HeapProfiler.disable");
          salida[p.nombre] = { usado_kb: Math.round(uso.usedSize / 1024), instantanea_kb: Math.round(total / 1024), clases };
        } finally {
          c.cerrar();
        }
      }
      return salida;
    },
    // What each page allocates over `segundos`, collected or not, in kB.
    async asignado(segundos) {
      const conexiones = [];
      for (const p of await paginas()) {
        const c = await conectar(p.url);
        await c.enviar("HeapProfiler.enable");
        await c.enviar("HeapProfiler.startSampling", {
          samplingInterval: 4096,
          includeObjectsCollectedByMajorGC: true,
          includeObjectsCollectedByMinorGC: true,
        });
        conexiones.push([p.nombre, c]);
      }
      await esperar(segundos * 1000);
      const salida = {};
      for (const [nombre, c] of conexiones) {
        const { profile } = await c.enviar("HeapProfiler.stopSampling");
        const suma = (nodo) => nodo.selfSize + nodo.children.reduce((s, h) => s + suma(h), 0);
        // The largest allocators, by function and place.
        const porFuncion = {};
        const recorrer = (nodo) => {
          const f = nodo.callFrame;
          const clave = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
          porFuncion[clave] = (porFuncion[clave] || 0) + nodo.selfSize;
          nodo.children.forEach(recorrer);
        };
        recorrer(profile.head);
        const primeros = Object.entries(porFuncion)
          .sort((x, y) => y[1] - x[1])
          .slice(0, 8)
          .map(([k, v]) => [k, Math.round(v / 1024)]);
        salida[nombre] = { kb: Math.round(suma(profile.head) / 1024), kb_minuto: Math.round(suma(profile.head) / 1024 / (segundos / 60)), primeros };
        await c.enviar("HeapProfiler.disable");
        c.cerrar();
      }
      return salida;
    },
  };
}

// Sizes by class, from a JavaScriptCore heap snapshot (the inspector's
// Heap.snapshot: nodes of four numbers, id, size, class index, flags).
function clasesJSC(texto) {
  const s = JSON.parse(texto);
  const clases = {};
  let total = 0;
  for (let i = 0; i < s.nodes.length; i += 4) {
    const t = s.nodes[i + 1];
    const nombre = s.nodeClassNames[s.nodes[i + 2]];
    total += t;
    const c = clases[nombre] || (clases[nombre] = { n: 0, bytes: 0 });
    c.n += 1;
    c.bytes += t;
  }
  return { total, clases };
}

// The program: WebKit's remote inspector over HTTP. Each inspectable page is
// a target of the server's list; its socket speaks WebKit's inspector
// protocol, with the page's own commands wrapped in Target messages.
async function inspectorWebKit(puerto) {
  const fin = ahora() + 30000;
  let lista = null;
  while (ahora() < fin) {
    try {
      lista = await pedirTexto(`http://127.0.0.1:${puerto}/`);
      if (/\/socket\/\d+\/\d+\/WebPage/.test(lista)) break;
    } catch {}
    await esperar(500);
  }
  // The server's page lists each target with its address and the path of
  // its socket.
  const objetivos = () =>
    pedirTexto(`http://127.0.0.1:${puerto}/`).then((html) => {
      const vistos = [];
      for (const f of html.split("<tr>").slice(1)) {
        const m = /\/socket\/(\d+)\/(\d+)\/WebPage/.exec(f);
        const u = /class="targeturl">[^<]*\/([^/<]+)<\/div>/.exec(f);
        if (m) vistos.push({ nombre: u ? u[1] : `page ${m[2]}`, ruta: `/socket/${m[1]}/${m[2]}/WebPage` });
      }
      return vistos;
    });
  const conPagina = async (ruta, fn) => {
    const c = await conectar(`ws://127.0.0.1:${puerto}${ruta}`);
    try {
      // The page's commands go to its current target.
      const objetivo = await new Promise((resolve, reject) => {
        const plazo = setTimeout(() => reject(new Error("no target from the inspector")), 15000);
        c.oir((m) => {
          if (m.method === "Target.targetCreated" && m.params.targetInfo.type === "page") {
            clearTimeout(plazo);
            resolve(m.params.targetInfo.targetId);
          }
        });
      });
      let n = 1;
      const esperando = new Map();
      const eventos = new Set();
      c.oir((m) => {
        if (m.method !== "Target.dispatchMessageFromTarget") return;
        const r = JSON.parse(m.params.message);
        if (r.id === undefined) for (const o of eventos) o(r);
        else if (esperando.has(r.id)) {
          const { resolve, reject } = esperando.get(r.id);
          esperando.delete(r.id);
          if (r.error) reject(new Error(JSON.stringify(r.error)));
          else resolve(r.result);
        }
      });
      const enviar = (method, params = {}) => {
        const id = n++;
        const p = new Promise((resolve, reject) => esperando.set(id, { resolve, reject }));
        c.enviar("Target.sendMessageToTarget", { targetId: objetivo, message: JSON.stringify({ id, method, params }) });
        return p;
      };
      return await fn(enviar, (f) => eventos.add(f));
    } finally {
      c.cerrar();
    }
  };
  return {
    async montones() {
      // Both pages live in one web process and one JavaScript heap, which
      // either page's inspector shows whole.
      const [o] = await objetivos();
      const heap = await conPagina(o.ruta, async (enviar) => {
        await enviar("Heap.enable");
        await enviar("Heap.gc");
        await esperar(500);
        await enviar("Heap.gc");
        const { snapshotData } = await enviar("Heap.snapshot");
        await enviar("Heap.disable");
        const { total, clases } = clasesJSC(snapshotData);
        return { usado_kb: Math.round(total / 1024), instantanea_kb: Math.round(total / 1024), clases };
      });
      return { "web process (both pages)": heap };
    },
    // What the web process's JavaScript heap took over `segundos`: the sum of
    // its rises between the inspector's updates (twice a second), both pages
    // together (they share the process and its heap). A collection between
    // two updates hides what was allocated and freed within them, so this is
    // a floor.
    async asignado(segundos) {
      const [o] = await objetivos();
      const kb = await conPagina(o.ruta, async (enviar, oir) => {
        let previo = null;
        let suma = 0;
        oir((m) => {
          if (m.method !== "Memory.trackingUpdate") return;
          const js = m.params.event.categories.find((c) => c.type === "javascript");
          if (!js) return;
          if (previo !== null && js.size > previo) suma += js.size - previo;
          previo = js.size;
        });
        await enviar("Memory.enable");
        await enviar("Memory.startTracking");
        await esperar(segundos * 1000);
        await enviar("Memory.stopTracking");
        await enviar("Memory.disable");
        return suma / 1024;
      });
      return { "web process": { kb: Math.round(kb), kb_minuto: Math.round(kb / (segundos / 60)), primeros: [] } };
    },
  };
}

// ---- contestants ----

async function ventanasDe(esc, pid) {
  return (await ventanasVisibles(esc, pid)).filter((v) => v.ancho >= 100 && v.alto >= 100);
}

async function hasta(condicion, plazoMs, que) {
  const fin = ahora() + plazoMs;
  for (;;) {
    const v = await condicion();
    if (v) return v;
    if (ahora() > fin) throw new Error(`timed out waiting for ${que}`);
    await esperar(250);
  }
}

// The program, started on its own as a user starts it.
async function arrancarTembrel(ctx, esc) {
  const { escenario, programa, entorno } = ctx;
  const puerto = await puertoLibre();
  const hijo = spawn(programa, [], {
    env: { ...entorno, DISPLAY: esc.display, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${puerto}` },
    stdio: "ignore",
  });
  const [flotante] = await hasta(async () => {
    const v = await ventanasDe(esc, hijo.pid);
    return v.length === 1 && v[0].ancho === ANCHO ? v : null;
  }, 60000, "the program's floating window");
  let panel = null;
  if (escenario === "companeros") {
    // A click on the quib opens the panel, which shows Compañeros.
    const env = { ...process.env, DISPLAY: esc.display };
    panel = await hasta(async () => {
      const v = (await ventanasDe(esc, hijo.pid)).find((w) => w.id !== flotante.id);
      if (v) return v;
      await ejecutar("xdotool", ["mousemove", String(flotante.x + ANCHO - 78), String(flotante.y + ALTO - 92), "click", "1"], { env });
      await esperar(2000);
      return null;
    }, 60000, "the program's panel");
    await ejecutar("xdotool", ["mousemove", "0", "1079"], { env });
  }
  return { hijo, flotante, panel, inspector: await inspectorWebKit(puerto) };
}

// Chromium: the floating page and the panel as two app windows of one
// browser; the panel's window is unmapped unless the scenario shows it.
async function arrancarChromium(ctx, esc) {
  const { escenario, paginas, perfilChromium, entornoChromium } = ctx;
  try {
    fs.rmSync(path.join(perfilChromium, "DevToolsActivePort"));
  } catch {}
  const banderas = [...banderasChromium(perfilChromium), "--remote-debugging-port=0"];
  const env = { ...entornoChromium, DISPLAY: esc.display };
  const hijo = spawn("chromium", [...banderas, `--window-size=${ANCHO},${ALTO}`, `--app=${paginas.url}/quib.html`], { env, stdio: "ignore" });
  const [flotante] = await hasta(async () => {
    const v = await ventanasDe(esc, hijo.pid);
    return v.length === 1 && v[0].ancho === ANCHO && v[0].alto === ALTO ? v : null;
  }, 60000, "Chromium's floating window");
  const otro = spawn("chromium", [...banderas, `--window-size=${PANEL_ANCHO},${PANEL_ALTO}`, `--app=${paginas.url}/index.html`], { env, stdio: "ignore" });
  await new Promise((r) => otro.once("exit", r));
  const panel = await hasta(async () => (await ventanasDe(esc, hijo.pid)).find((w) => w.id !== flotante.id), 60000, "Chromium's panel");
  const envX = { ...process.env, DISPLAY: esc.display };
  await ejecutar("xdotool", ["windowsize", panel.id, String(PANEL_ANCHO), String(PANEL_ALTO)], { env: envX });
  await ejecutar("xdotool", ["windowmove", panel.id, "0", "0"], { env: envX });
  await ejecutar("xdotool", ["windowmove", flotante.id, String(1920 - ANCHO), String((1080 - ALTO) / 2)], { env: envX });
  if (escenario !== "companeros") {
    // Hidden as a window manager hides a minimised window: Chromium takes
    // the state from the window's property, and an unmapped window alone
    // would leave its page visible and drawing.
    await ejecutar("xprop", ["-id", panel.id, "-f", "_NET_WM_STATE", "32a", "-set", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"], { env: envX });
    await ejecutar("xdotool", ["windowunmap", panel.id], { env: envX });
  }
  const inspector = await inspectorChromium(perfilChromium);
  const nombres = await inspector.renderers(() => arbol(hijo.pid).filter((p) => papel(p) === "renderer"));
  return { hijo, flotante, panel: escenario === "companeros" ? panel : null, inspector, nombres };
}

// ---- figures ----

// Least-squares slope of y (MB) over t (hours).
function pendiente(puntos) {
  const n = puntos.length;
  if (n < 2) return null;
  const mt = puntos.reduce((s, p) => s + p[0], 0) / n;
  const my = puntos.reduce((s, p) => s + p[1], 0) / n;
  let num = 0;
  let den = 0;
  for (const [t, y] of puntos) {
    num += (t - mt) * (y - my);
    den += (t - mt) * (t - mt);
  }
  return den > 0 ? num / den : null;
}

// One sample: every process of the tree and of the desktop by its role.
// Renderers are named by the page they hold (`nombres`, pid to name); other
// processes of one role are told apart by their order of start.
function muestra(hijo, escritorio, nombres = new Map()) {
  const porPapel = {};
  const pids = arbol(hijo.pid).sort((x, y) => x - y);
  const vistos = {};
  for (const p of pids) {
    const rss = sumarSmaps([p], "Rss");
    if (!rss) continue;
    let nombre = nombres.get(p) || papel(p);
    vistos[nombre] = (vistos[nombre] || 0) + 1;
    if (vistos[nombre] > 1) nombre = `${nombre} ${vistos[nombre]}`;
    porPapel[nombre] = { pid: p, rss_kb: rss, pss_kb: sumarSmaps([p], "Pss") };
  }
  for (const p of escritorio) {
    const nombre = papel(p);
    porPapel[nombre] = { pid: p, rss_kb: sumarSmaps([p], "Rss"), pss_kb: sumarSmaps([p], "Pss") };
  }
  return porPapel;
}

function crecido(antes, despues) {
  const filas = [];
  for (const [clase, d] of Object.entries(despues.clases)) {
    const a = antes.clases[clase] || { n: 0, bytes: 0 };
    if (d.bytes !== a.bytes || d.n !== a.n) filas.push([clase, d.n - a.n, Math.round((d.bytes - a.bytes) / 1024)]);
  }
  return filas.sort((x, y) => Math.abs(y[2]) - Math.abs(x[2]) || Math.abs(y[1]) - Math.abs(x[1])).slice(0, 10);
}

// One contestant of one scenario, on a desktop of its own.
async function correr(nombre, ctx) {
  const { escenario, tmp, srv, b, para, sedeta } = ctx;
  const minutos = MINUTOS[escenario];
  const esc = await iniciarEscritorio(path.join(tmp, `x-${escenario}-${nombre}`), { ancho: 1920, alto: 1080 });
  let c = null;
  const registro = SALIDA ? fs.createWriteStream(path.join(SALIDA, `${escenario}-${nombre}.jsonl`)) : null;
  try {
    const escritorio = esc.hijos.map((h) => h.pid);
    const t0 = ahora();
    c = await (ctx.tipo === "tembrel" ? arrancarTembrel : arrancarChromium)(ctx, esc);
    await esperar(Math.max(0, t0 + ASENTAR_MS - ahora()));
    const heap = {};
    try {
      heap.inicio = await c.inspector.montones();
    } catch (e) {
      heap.error = String(e.message || e);
    }
    // Notices come every minute from the first sample on, one in two with a
    // destello, each one's text another.
    let enviados = 0;
    const avisos =
      escenario === "avisos"
        ? setInterval(() => {
            enviados += 1;
            const efecto = enviados % 2 ? "confeti" : null;
            rest(srv, "POST", "/rest/v1/mensajes", aviso(b, para, sedeta, `Aviso ${enviados}: la reunión pasa a las ${9 + (enviados % 8)}`, efecto), b.access_token).catch(
              (e) => console.error(`${escenario} ${nombre}: notice ${enviados}: ${e.message}`),
            );
          }, 60000)
        : null;
    const muestras = [];
    const inicio = ahora();
    try {
      while (ahora() - inicio < minutos * 60000) {
        const m = { t_h: (ahora() - inicio) / 3600000, carga: os.loadavg()[0], procesos: muestra(c.hijo, escritorio, c.nombres) };
        muestras.push(m);
        if (registro) registro.write(JSON.stringify(m) + "\n");
        const siguiente = inicio + muestras.length * CADA_S * 1000;
        await esperar(Math.max(0, siguiente - ahora()));
      }
    } finally {
      if (avisos) clearInterval(avisos);
    }
    const ventanas = await ventanasDe(esc, c.hijo.pid);
    let asignado = null;
    if (ASIGNACION_S > 0) {
      try {
        asignado = await c.inspector.asignado(ASIGNACION_S);
      } catch (e) {
        heap.error = String(e.message || e);
      }
    }
    try {
      heap.fin = await c.inspector.montones();
    } catch (e) {
      heap.error = String(e.message || e);
    }
    const entregados =
      escenario === "avisos" ? Number(await srv.sql(`select count(*) from mensajes where para = '${para.user.id}' and entregado`)) : null;
    return { escenario, nombre, minutos, muestras, heap, asignado, ventanas, enviados, entregados };
  } finally {
    if (registro) registro.end();
    if (c) await matar(c.hijo);
    await esc.parar();
  }
}

function informe(r) {
  const desde = DESDE_MIN / 60;
  const tras = r.muestras.filter((m) => m.t_h >= desde);
  const papeles = [...new Set(r.muestras.flatMap((m) => Object.keys(m.procesos)))];
  const filas = [];
  for (const p of papeles) {
    // A process counts when it lived through the whole window (the same pid).
    const pid = tras.length ? (tras[0].procesos[p] || {}).pid : undefined;
    const completos = tras.filter((m) => m.procesos[p] && m.procesos[p].pid === pid);
    const entero = pid !== undefined && completos.length === tras.length;
    const rss = entero ? pendiente(completos.map((m) => [m.t_h, mb(m.procesos[p].rss_kb)])) : null;
    const pss = entero ? pendiente(completos.map((m) => [m.t_h, mb(m.procesos[p].pss_kb)])) : null;
    const primero = completos[0] ? mb(completos[0].procesos[p].rss_kb) : null;
    const ultimo = completos.length ? mb(completos[completos.length - 1].procesos[p].rss_kb) : null;
    filas.push({ papel: p, rss_inicio_mb: primero, rss_fin_mb: ultimo, rss_mb_h: rss, pss_mb_h: pss, entero });
  }
  return filas;
}

async function main(tmp, limpiar) {
  const programa = path.resolve(opcion("programa", path.join(BUILD, "src/tembrel")));
  if (cache("TEMBREL_AUTOMATION") !== "ON") throw new Error(`${BUILD} is not an automation build`);
  const urlBase = cache("TEMBREL_URL_BASE");
  const clave = cache("TEMBREL_CLAVE");
  const puerto = Number(new URL(urlBase).port);
  process.env.TEMBREL_BUILD_DIR = BUILD;
  const srv = await iniciarServicio({ puerto, entorno: { TEMBREL_CLAVE_PUBLICABLE: clave } });
  limpiar.push(() => srv.detener());
  const prep = await iniciarEscritorio(path.join(tmp, "x-prep"), { ancho: 1920, alto: 1080 });
  limpiar.push(() => prep.parar());
  const ajustesNube = { urlBase, clave, urlVersion: cache("TEMBREL_URL_VERSION") };
  const web = path.resolve(opcion("web", path.join(RAIZ, "web")));

  // The contestants: the program and Chromium showing its pages; with
  // --antes (another copy of the program) and --antes-web (the pages
  // Chromium shows for it) a second pair, "before", in the same runs.
  const contendientes = [
    { nombre: "tembrel", tipo: "tembrel", programa },
    { nombre: "chromium", tipo: "chromium", web },
  ];
  if (opcion("antes", "") || opcion("antes-web", "")) {
    contendientes.push(
      { nombre: "tembrel-antes", tipo: "tembrel", programa: path.resolve(opcion("antes", programa)) },
      { nombre: "chromium-antes", tipo: "chromium", web: path.resolve(opcion("antes-web", web)) },
    );
  }
  const elegidos = contendientes.filter((c) => !SOLO || c.tipo === SOLO);

  // Each scenario: its sedeta, B its admin, every contestant's user
  // approved in it.
  const contextos = [];
  const perfil = { estilo: "Pixel", disfraz: "ninguno", radar: "todos" };
  for (const [i, escenario] of ESCENARIOS.entries()) {
    const codigo = `MEM${i + 1}`;
    const b = await usuario(srv, `beto${i}@memoria.example`, "Beto");
    await rest(srv, "POST", "/rest/v1/rpc/crear_sedeta", { p_codigo: codigo, p_nombre: `Memoria ${i + 1}` }, b.access_token);
    const contexto = { escenario, contendientes: [] };
    for (const [k, c] of elegidos.entries()) {
      const nombreUsuario = `Usuario ${k + 1}`;
      const para = await usuario(srv, `u${k}-${i}@memoria.example`, nombreUsuario);
      const sedeta = await unirAprobado(srv, b, para, codigo);
      const guardar = scriptGuardar(para, { ...perfil, nombre: nombreUsuario });
      const base = { ...c, escenario, tmp, srv, b, sedeta, para };
      if (c.tipo === "tembrel") {
        const entorno = prep.usuario(`${c.nombre}-${escenario}`);
        await guardarEnPrograma(c.programa, entorno, guardar);
        contexto.contendientes.push({ ...base, entorno });
      } else {
        const perfilChromium = path.join(tmp, `perfil-${c.nombre}-${escenario}`);
        const entornoChromium = prep.usuario(`${c.nombre}-${escenario}`);
        const paginas = await servidorWeb(ajustesNube, guardar, limpiar)(c.web);
        await prepararPerfilChromium(perfilChromium, `${paginas.url}/quib.html`, entornoChromium);
        contexto.contendientes.push({ ...base, paginas, perfilChromium, entornoChromium });
      }
    }
    contextos.push(contexto);
  }
  await prep.parar();

  const correrEscenario = (ctx) => Promise.all(ctx.contendientes.map((c) => correr(c.nombre, c)));
  const resultados = [];
  if (JUNTOS) resultados.push(...(await Promise.all(contextos.map(correrEscenario))).flat());
  else for (const ctx of contextos) resultados.push(...(await correrEscenario(ctx)));

  const cargas = resultados.flatMap((r) => r.muestras.map((m) => m.carga));
  console.log(
    `\nScenarios ${ESCENARIOS.join(", ")}${JUNTOS ? " side by side" : " one after another"}; ` +
      `minutes ${ESCENARIOS.map((e) => MINUTOS[e]).join(", ")}; slope after ${DESDE_MIN} min; a sample every ${CADA_S} s; ` +
      `load average ${Math.min(...cargas).toFixed(1)}–${Math.max(...cargas).toFixed(1)} on ${os.cpus().length} cores`,
  );
  const f = (x, d = 1) => (x === null || x === undefined ? "—" : x.toFixed(d));
  for (const r of resultados) {
    console.log(`\n${r.escenario}, ${r.nombre} (${r.minutos} min${r.entregados !== null ? `, notices ${r.enviados} sent, ${r.entregados} delivered` : ""})`);
    console.log("| process | RSS at the window's start (MB) | at its end | RSS slope (MB/h) | PSS slope (MB/h) |");
    console.log("|---|---|---|---|---|");
    for (const p of informe(r)) console.log(`| ${p.papel}${p.entero ? "" : " (not throughout)"} | ${f(p.rss_inicio_mb)} | ${f(p.rss_fin_mb)} | ${f(p.rss_mb_h)} | ${f(p.pss_mb_h)} |`);
    if (r.heap.error) console.log(`heap: ${r.heap.error}`);
    for (const pagina of Object.keys((r.heap.fin || r.heap.inicio || {}))) {
      const a = r.heap.inicio && r.heap.inicio[pagina];
      const d = r.heap.fin && r.heap.fin[pagina];
      console.log(`JS heap after a full collection, ${pagina}: ${a ? f(mb(a.usado_kb), 2) : "—"} MB at the start, ${d ? f(mb(d.usado_kb), 2) : "—"} MB at the end`);
      if (a && d) console.log(`  grew: ${JSON.stringify(crecido(a, d))}`);
    }
    if (r.asignado) {
      for (const [pagina, x] of Object.entries(r.asignado)) console.log(`allocated at the end, ${pagina}: ${f(x.kb_minuto / 1024, 2)} MB a minute; ${x.primeros.length ? `most by ${JSON.stringify(x.primeros)}` : ""}`);
    }
  }
  if (SALIDA) {
    fs.writeFileSync(path.join(SALIDA, "resultados.json"), JSON.stringify(resultados.map((r) => ({ ...r, muestras: undefined, informe: informe(r) })), null, 1));
  }
}

correrBanco("tembrel-bench-memoria-", main);
