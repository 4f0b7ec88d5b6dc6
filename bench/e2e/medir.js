// End-to-end cost of the program against the same two pages run as two app
// windows of Debian's Chromium, on one virtual desktop, against one local
// service: memory of the whole process tree (PSS, from smaps_rollup) and CPU
// share over 60 s idle (the quib animating) and during a burst of 20 notices.
//
//   node bench/e2e/medir.js [--build DIR] [--idle 60] [--rafaga 20] [--solo tembrel]
//
// DIR is a build made with -DTEMBREL_AUTOMATION=ON (the driver signs the user
// in once; the program is then measured started on its own, as a user starts
// it). Prints one JSON line and a table. Not run by the tests.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const RAIZ = path.resolve(__dirname, "../..");
const { iniciarServicio } = require(path.join(RAIZ, "tests/lib/servicio"));
const { iniciarEscritorio, esperar } = require(path.join(RAIZ, "tests/e2e/lib/escritorio"));
const { iniciarDriver } = require(path.join(RAIZ, "tests/e2e/lib/webdriver"));
const { servirPaginas } = require(path.join(RAIZ, "tests/browser/lib/navegador"));

function opcion(nombre, defecto) {
  const i = process.argv.indexOf(`--${nombre}`);
  return i > 0 ? process.argv[i + 1] : defecto;
}

const BUILD = path.resolve(opcion("build", path.join(RAIZ, "build")));
const IDLE_S = Number(opcion("idle", 60));
const RAFAGA = Number(opcion("rafaga", 20));
const RAFAGA_S = 15; // measured from the first notice of the burst
const HZ = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

function cache(nombre) {
  const texto = fs.readFileSync(path.join(BUILD, "CMakeCache.txt"), "utf8");
  const m = new RegExp(`^${nombre}:[A-Z]+=(.*)$`, "m").exec(texto);
  return m ? m[1] : null;
}

// Every process below `raiz`, itself included.
function arbol(raiz) {
  const hijos = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, "utf8");
      const padre = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!hijos.has(padre)) hijos.set(padre, []);
      hijos.get(padre).push(Number(d));
    } catch {}
  }
  const todos = [];
  const pila = [raiz];
  while (pila.length) {
    const p = pila.pop();
    todos.push(p);
    pila.push(...(hijos.get(p) || []));
  }
  return todos;
}

function pss(pids) {
  let kb = 0;
  for (const p of pids) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8"));
      if (m) kb += Number(m[1]);
    } catch {}
  }
  return kb;
}

function ticks(pids) {
  const porPid = new Map();
  for (const p of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, "utf8");
      const campos = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      porPid.set(p, Number(campos[11]) + Number(campos[12]));
    } catch {}
  }
  return porPid;
}

// CPU share of one core over `segundos`, counting the processes of the tree
// that exist at either end of the window.
async function cpu(raiz, segundos, mientras = async () => {}) {
  const antes = ticks(arbol(raiz));
  const t = process.hrtime.bigint();
  await Promise.all([esperar(segundos * 1000), mientras()]);
  const despues = ticks(arbol(raiz));
  const s = Number(process.hrtime.bigint() - t) / 1e9;
  let total = 0;
  for (const [p, v] of despues) {
    const d = v - (antes.get(p) || 0);
    total += d;
    const nombre = comm(p);
    reparto.set(nombre, (reparto.get(nombre) || 0) + d / HZ / s);
  }
  return total / HZ / s;
}

// CPU share by process name over the last windows, to see who spends it.
const reparto = new Map();
function comm(p) {
  try {
    return fs.readFileSync(`/proc/${p}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

async function rest(srv, metodo, ruta, cuerpo, token) {
  const r = await fetch(srv.url + ruta, {
    method: metodo,
    headers: {
      apikey: srv.clave,
      "Content-Type": "application/json",
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
  });
  const texto = await r.text();
  if (!r.ok) throw new Error(`${metodo} ${ruta}: ${r.status} ${texto}`);
  return texto ? JSON.parse(texto) : null;
}

async function usuario(srv, correo, nombre) {
  return rest(srv, "POST", "/auth/v1/signup", { email: correo, password: "secreta-123", data: { nombre } });
}

// What the panel would have stored after signing in.
function sesionGuardada(r) {
  return {
    access: r.access_token,
    refresh: r.refresh_token,
    uid: r.user.id,
    email: r.user.email,
    expira: Date.now() + r.expires_in * 1000,
  };
}

async function rafaga(srv, b, a, sedeta) {
  for (let i = 1; i <= RAFAGA; i++) {
    await rest(
      srv,
      "POST",
      "/rest/v1/mensajes",
      { de: b.user.id, para: a.user.id, tipo: "regalo", texto: `Aviso ${i} de la ráfaga`, efecto: "confeti", sedeta_id: sedeta },
      b.access_token,
    );
    await esperar(500);
  }
}

async function medir(nombre, raiz, srv, b, a, sedeta) {
  await esperar(8000); // start-up settles
  const idle = await cpu(raiz, IDLE_S);
  const porProceso = Object.fromEntries([...reparto].map(([k, v]) => [k, Number(v.toFixed(3))]));
  reparto.clear();
  const memIdle = pss(arbol(raiz));
  const burst = await cpu(raiz, RAFAGA_S, () => rafaga(srv, b, a, sedeta));
  const memBurst = pss(arbol(raiz));
  reparto.clear();
  const entregados = await srv.sql(`select count(*) from mensajes where para = '${a.user.id}' and entregado`);
  return { nombre, procesos: arbol(raiz).length, pss_kb: Math.max(memIdle, memBurst), pss_idle_kb: memIdle, cpu_idle: idle, cpu_rafaga: burst, entregados: Number(entregados), cpu_idle_por_proceso: porProceso };
}

function matar(hijo) {
  return new Promise((resolve) => {
    if (hijo.exitCode !== null || hijo.signalCode !== null) return resolve();
    hijo.once("exit", resolve);
    for (const p of arbol(hijo.pid).reverse()) {
      try {
        process.kill(p, "SIGTERM");
      } catch {}
    }
    setTimeout(() => {
      for (const p of arbol(hijo.pid)) {
        try {
          process.kill(p, "SIGKILL");
        } catch {}
      }
    }, 3000).unref();
  });
}

async function main() {
  const programa = path.join(BUILD, "src/tembrel");
  if (cache("TEMBREL_AUTOMATION") !== "ON") throw new Error(`${BUILD} is not an automation build`);
  const urlBase = cache("TEMBREL_URL_BASE");
  const clave = cache("TEMBREL_CLAVE");
  const puerto = Number(new URL(urlBase).port);
  process.env.TEMBREL_BUILD_DIR = BUILD;
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "tembrel-bench-e2e-"));
  const limpiar = [];
  try {
    const srv = await iniciarServicio({ puerto, entorno: { TEMBREL_CLAVE_PUBLICABLE: clave } });
    limpiar.push(() => srv.detener());
    const esc = await iniciarEscritorio(path.join(tmp, "x"), { ancho: 1920, alto: 1080 });
    limpiar.push(() => esc.parar());

    const a = await usuario(srv, "ana@bench.example", "Ana");
    const b = await usuario(srv, "beto@bench.example", "Beto");
    await rest(srv, "POST", "/rest/v1/rpc/crear_sedeta", { p_codigo: "BENCH1", p_nombre: "Banco" }, a.access_token);
    await rest(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { p_codigo: "BENCH1", p_area: "" }, b.access_token);
    const sedeta = Number(await srv.sql("select id from sedetas where codigo = 'BENCH1'"));
    await rest(srv, "POST", "/rest/v1/rpc/aprobar_miembro", { p_sedeta: sedeta, p_usuario: b.user.id }, a.access_token);
    const perfil = { nombre: "Ana", estilo: "Pixel", disfraz: "ninguno", radar: "todos" };
    const guardar = `localStorage.setItem('tembrel.sesion', ${JSON.stringify(JSON.stringify(sesionGuardada(a)))});` +
      `localStorage.setItem('tembrel.perfil', ${JSON.stringify(JSON.stringify(perfil))});`;

    // Ours: the driver stores A's session once; then the program runs alone.
    const entornoNuestro = esc.usuario("nuestro");
    const drv = await iniciarDriver({ binario: programa, args: ["--automation"], entorno: entornoNuestro });
    const s = await drv.sesion();
    await s.ejecutar(guardar);
    await esperar(1500);
    await s.cerrar().catch(() => {});
    await drv.detener();
    await esperar(1000);
    const nuestro = spawn(programa, [], { env: entornoNuestro, stdio: "ignore" });
    const resNuestro = await medir("tembrel", nuestro.pid, srv, b, a, sedeta);
    await matar(nuestro);

    if (opcion("solo", "") === "tembrel") {
      console.log(JSON.stringify(resNuestro));
      return;
    }

    // Chromium: the same pages from a local static server, two app windows
    // of one profile (one origin: shared storage and channel).
    const paginas = await servirPaginas(
      { urlBase, clave, urlVersion: cache("TEMBREL_URL_VERSION") },
      {
        "/entrar.html": `<!doctype html><script>${guardar} location.replace('/index.html');</script>`,
      },
    );
    limpiar.push(() => paginas.cerrar());
    const perfilChromium = path.join(tmp, "chromium");
    const banderas = [
      `--user-data-dir=${perfilChromium}`,
      "--no-first-run",
      "--no-default-browser-check",
      "--password-store=basic",
      "--no-sandbox", // running as root
    ];
    const entornoChromium = esc.usuario("chromium");
    const chromium = spawn("chromium", [...banderas, "--window-size=460,700", `--app=${paginas.url}/entrar.html`], {
      env: entornoChromium,
      stdio: "ignore",
    });
    await esperar(4000);
    // A second start hands the window to the running browser and ends.
    spawn("chromium", [...banderas, "--window-size=300,340", `--app=${paginas.url}/quib.html`], {
      env: entornoChromium,
      stdio: "ignore",
    });
    await esperar(2000);
    const resChromium = await medir("chromium", chromium.pid, srv, b, a, sedeta);
    await matar(chromium);

    const resultado = {
      idle_s: IDLE_S,
      rafaga: RAFAGA,
      tembrel: resNuestro,
      chromium: resChromium,
      memoria: resNuestro.pss_kb / resChromium.pss_kb,
      cpu_idle: resNuestro.cpu_idle / resChromium.cpu_idle,
      cpu_rafaga: resNuestro.cpu_rafaga / resChromium.cpu_rafaga,
    };
    console.log(JSON.stringify(resultado));
    const f = (x) => x.toFixed(3);
    console.log(`| | tembrel | chromium | ours/chromium |`);
    console.log(`|---|---|---|---|`);
    console.log(`| PSS of the process tree (MiB) | ${(resNuestro.pss_kb / 1024).toFixed(1)} | ${(resChromium.pss_kb / 1024).toFixed(1)} | ${f(resultado.memoria)} |`);
    console.log(`| CPU, ${IDLE_S} s idle (cores) | ${f(resNuestro.cpu_idle)} | ${f(resChromium.cpu_idle)} | ${f(resultado.cpu_idle)} |`);
    console.log(`| CPU, burst of ${RAFAGA} notices (cores) | ${f(resNuestro.cpu_rafaga)} | ${f(resChromium.cpu_rafaga)} | ${f(resultado.cpu_rafaga)} |`);
    console.log(`| notices delivered after each run | ${resNuestro.entregados} | ${resChromium.entregados} | |`);
  } finally {
    for (const f of limpiar.reverse()) {
      try {
        await f();
      } catch {}
    }
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
