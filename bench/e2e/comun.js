// What the end-to-end benches share (bench/e2e/medir.js, bench/memoria/medir.js):
// the options, a contestant's process tree and its memory, the backend's users
// and notices, the session both contestants start with, the pages served to
// Chromium and Chromium's profile.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const RAIZ = path.resolve(__dirname, "../..");
const { ejecutar, esperar } = require(path.join(RAIZ, "tests/e2e/lib/escritorio"));
const { iniciarDriver } = require(path.join(RAIZ, "tests/e2e/lib/webdriver"));
const { servirPaginas } = require(path.join(RAIZ, "tests/browser/lib/navegador"));
const { sustituir } = require(path.join(RAIZ, "tests/lib/ajustes-nube"));

const ahora = () => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC, ms

// A setting of the build folder's CMake cache, or null.
function leerCache(build, nombre) {
  const texto = fs.readFileSync(path.join(build, "CMakeCache.txt"), "utf8");
  const m = new RegExp(`^${nombre}:[A-Z]+=(.*)$`, "m").exec(texto);
  return m ? m[1] : null;
}

function opcion(nombre, defecto) {
  const i = process.argv.indexOf(`--${nombre}`);
  return i > 0 ? process.argv[i + 1] : defecto;
}

function opciones(nombre) {
  const valores = [];
  process.argv.forEach((a, i) => {
    if (a === `--${nombre}`) valores.push(process.argv[i + 1]);
  });
  return valores;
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

function sumarSmaps(pids, campo) {
  let kb = 0;
  for (const p of pids) {
    try {
      const m = new RegExp(`^${campo}:\\s+(\\d+) kB`, "m").exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8"));
      if (m) kb += Number(m[1]);
    } catch {}
  }
  return kb;
}

// Physical pages mapped by the processes, each counted once however many
// processes or mappings share it: the present pages' frame numbers from
// /proc/PID/pagemap (readable as root), over the mappings that have any
// resident page. Returns kB.
function paginasDistintas(pids) {
  const marcos = new Set();
  const buf = Buffer.alloc(8 * 65536);
  for (const p of pids) {
    let smaps;
    let fd;
    try {
      smaps = fs.readFileSync(`/proc/${p}/smaps`, "utf8");
      fd = fs.openSync(`/proc/${p}/pagemap`, "r");
    } catch {
      continue;
    }
    try {
      let rango = null;
      for (const linea of smaps.split("\n")) {
        const m = /^([0-9a-f]+)-([0-9a-f]+) /.exec(linea);
        if (m) {
          rango = [parseInt(m[1], 16) / 4096, parseInt(m[2], 16) / 4096];
          continue;
        }
        if (!rango || !linea.startsWith("Rss:")) continue;
        const [desde, hasta] = rango;
        rango = null;
        if (/^Rss:\s+0 kB/.test(linea)) continue;
        for (let pagina = desde; pagina < hasta; ) {
          const n = Math.min(hasta - pagina, 65536);
          const leidos = fs.readSync(fd, buf, 0, n * 8, pagina * 8) / 8;
          for (let i = 0; i < leidos; i++) {
            const alto = buf.readUInt32LE(i * 8 + 4);
            if (alto & 0x80000000) marcos.add((alto & 0x7fffff) * 2 ** 32 + buf.readUInt32LE(i * 8));
          }
          pagina += n;
        }
      }
    } catch {
      // the process ended while it was read
    } finally {
      fs.closeSync(fd);
    }
  }
  marcos.delete(0); // a zero frame number means it was not readable
  return marcos.size * 4;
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

function comm(p) {
  try {
    return fs.readFileSync(`/proc/${p}/comm`, "utf8").trim();
  } catch {
    return "?";
  }
}

// What a process is to the contestant: the program's supervisor, UI
// (tembrel-ventanas, its name cut to 15 characters), web and network
// processes; Chromium's browser, GPU, renderer and utility processes (all
// named "chromium", told apart by their --type); the desktop's X server,
// compositor and tray host.
function papel(p) {
  const nombre = comm(p);
  const fijos = {
    tembrel: "supervisor",
    "tembrel-ventana": "UI",
    WebKitWebProces: "web",
    WebKitNetworkPr: "network",
    Xvfb: "X server",
    xcompmgr: "compositor",
    trayer: "tray host",
  };
  if (fijos[nombre]) return fijos[nombre];
  let args = [];
  try {
    // Chromium rewrites its command line as one string.
    args = fs.readFileSync(`/proc/${p}/cmdline`, "utf8").split(/[\0 ]/);
  } catch {}
  const valor = (clave) => (args.find((a) => a.startsWith(`--${clave}=`)) || "").slice(clave.length + 3);
  const tipo = valor("type");
  if (!tipo) return nombre === "chromium" ? "browser" : nombre;
  if (tipo === "gpu-process") return "GPU";
  if (tipo === "utility") {
    const sub = valor("utility-sub-type");
    return /network/i.test(sub) ? "network" : `utility ${sub.split(".")[0] || ""}`.trim();
  }
  return tipo; // renderer, zygote, crashpad-handler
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

function aviso(b, a, sedeta, texto, efecto) {
  return { de: b.user.id, para: a.user.id, tipo: efecto ? "regalo" : "mensaje", texto, efecto, sedeta_id: sedeta };
}

// The visible top-level windows of the process and their sizes.
async function ventanasVisibles(esc, pid) {
  const env = { ...process.env, DISPLAY: esc.display };
  const ids = (await ejecutar("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", ""], { env }).catch(() => ""))
    .split("\n")
    .filter(Boolean);
  const raiz = /Window id: (0x[0-9a-f]+)/.exec(await ejecutar("xwininfo", ["-root"], { env }))[1];
  const ventanas = [];
  for (const id of ids) {
    if (Number(id) === Number(raiz)) continue; // the search also names the root

    const info = await ejecutar("xwininfo", ["-id", id], { env });
    const dato = (n) => Number(new RegExp(`${n}:\\s+(-?\\d+)`).exec(info)[1]);
    ventanas.push({ id: "0x" + Number(id).toString(16), x: dato("Absolute upper-left X"), y: dato("Absolute upper-left Y"), ancho: dato("Width"), alto: dato("Height") });
  }
  return ventanas;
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

function mediana(xs) {
  const v = xs.filter((x) => x !== null && x !== undefined).sort((p, q) => p - q);
  if (!v.length) return NaN;
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

// A second user joins the sedeta `codigo` that `admin` runs, and is approved.
async function unirAprobado(srv, admin, otro, codigo) {
  await rest(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { p_codigo: codigo, p_area: "" }, otro.access_token);
  const sedeta = Number(await srv.sql(`select id from sedetas where codigo = '${codigo}'`));
  await rest(srv, "POST", "/rest/v1/rpc/aprobar_miembro", { p_sedeta: sedeta, p_usuario: otro.user.id }, admin.access_token);
  return sedeta;
}

// The script that writes what a page finds in storage at its start: the
// session of `r` (an authentication answer; none when null) and the profile
// copy.
function scriptGuardar(r, perfil) {
  return (
    (r === null
      ? "localStorage.removeItem('tembrel.sesion');"
      : `localStorage.setItem('tembrel.sesion', ${JSON.stringify(JSON.stringify(sesionGuardada(r)))});`) +
    `localStorage.setItem('tembrel.perfil', ${JSON.stringify(JSON.stringify(perfil))});`
  );
}

// Runs `guardar` in the program's page once, through the driver, so that the
// program started later on its own with the same folders finds it stored.
async function guardarEnPrograma(programa, entorno, guardar) {
  const drv = await iniciarDriver({ binario: programa, args: ["--automation"], entorno });
  try {
    const s = await drv.sesion();
    await s.ejecutar(guardar);
    await esperar(1500);
    await s.cerrar().catch(() => {});
  } finally {
    await drv.detener();
  }
}

// The pages of a web folder, served to Chromium, with `guardar` run before
// the pages' own scripts: a session stored by an earlier start may not have
// reached the disk when that browser was ended. Returns servirWeb(carpeta);
// every server it starts is closed by `limpiar`.
function servidorWeb(ajustesNube, guardar, limpiar) {
  const conGuardar = (html) => html.replace("<script", `<script>${guardar}</script><script`);
  return async function servirWeb(carpeta) {
    const extraWeb = {};
    if (path.resolve(carpeta) !== path.join(RAIZ, "web")) {
      for (const f of fs.readdirSync(carpeta)) {
        if (!fs.statSync(path.join(carpeta, f)).isFile()) continue;
        const texto = fs.readFileSync(path.join(carpeta, f), "utf8");
        extraWeb[`/${f}`] = f === "nube.js" ? sustituir(texto, ajustesNube) : texto;
      }
    }
    for (const f of ["quib.html", "index.html"]) extraWeb[`/${f}`] = conGuardar(fs.readFileSync(path.join(carpeta, f), "utf8"));
    const paginas = await servirPaginas(ajustesNube, extraWeb);
    limpiar.push(() => paginas.cerrar());
    return paginas;
  };
}

// Chromium's flags for a profile kept in `carpeta`.
function banderasChromium(carpeta) {
  return [
    `--user-data-dir=${carpeta}`,
    "--no-first-run",
    "--no-default-browser-check",
    "--password-store=basic",
    "--no-sandbox", // running as root
    // No warning bar about the flag above across the top of the window.
    "--test-type",
  ];
}

// A first start makes the profile in `carpeta`, as the program's first start
// made its, showing `url`; then the offer to translate the Spanish pages (a
// bar across the top of the window, which the program does not draw) goes
// off, as the profile's preference (the feature flag does not remove it).
async function prepararPerfilChromium(carpeta, url, entorno) {
  const guardando = spawn("chromium", [...banderasChromium(carpeta), `--app=${url}`], { env: entorno, stdio: "ignore" });
  const preferencias = path.join(carpeta, "Default", "Preferences");
  const hasta = ahora() + 60000;
  await esperar(5000);
  while (!fs.existsSync(preferencias) && ahora() < hasta) await esperar(200);
  await matar(guardando);
  const prefs = JSON.parse(fs.readFileSync(preferencias, "utf8"));
  prefs.translate = { ...(prefs.translate || {}), enabled: false };
  fs.writeFileSync(preferencias, JSON.stringify(prefs));
}

// Runs a bench: `cuerpo(tmp, limpiar)` gets a temporary folder of its own
// and a list of clean-ups, which run last first however it ends; the folder
// goes after them, and the process ends with the bench's outcome.
function correrBanco(prefijo, cuerpo) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), prefijo));
  const limpiar = [];
  const recoger = async () => {
    for (const f of limpiar.reverse()) {
      try {
        await f();
      } catch {}
    }
    // A browser that has not quite ended may still write into its profile.
    try {
      fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 500 });
    } catch (e) {
      console.error(`${tmp} not removed: ${e.message}`);
    }
  };
  cuerpo(tmp, limpiar)
    .finally(recoger)
    .then(
      () => process.exit(0),
      (e) => {
        console.error(e);
        process.exit(1);
      },
    );
}

module.exports = {
  correrBanco,
  ahora,
  opcion,
  opciones,
  leerCache,
  arbol,
  sumarSmaps,
  paginasDistintas,
  ticks,
  comm,
  papel,
  rest,
  usuario,
  sesionGuardada,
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
};
