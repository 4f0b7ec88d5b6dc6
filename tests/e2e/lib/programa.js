// One running copy of the real program, started and driven by its own
// WebKitWebDriver, with the data folders of one user. The driver's window
// handles are the program's two web views: the panel and the floating window.
"use strict";

const { execFile } = require("node:child_process");
const path = require("node:path");
const { iniciarDriver } = require("./webdriver");

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

function hijosDe(pid) {
  return new Promise((resolve) => {
    execFile("pgrep", ["-P", String(pid)], (error, stdout) =>
      resolve(error ? [] : stdout.split(/\s+/).filter(Boolean).map(Number)),
    );
  });
}

function vive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function abrirPrograma({ nombre, binario, entorno, salida }) {
  const drv = await iniciarDriver({
    binario,
    // The driver only connects: the program is told that this run is driven.
    args: ["--automation"],
    entorno,
    registro: path.join(salida, `driver-${nombre}.log`),
  });
  let s;
  try {
    s = await drv.sesion();
  } catch (e) {
    await drv.detener();
    throw e;
  }
  const pids = await hijosDe(drv.pid);

  const vistas = {};
  const handles = await s.esperarA(async () => {
    const h = await s.ventanas();
    return h.length >= 2 ? h : null;
  }, { que: `${nombre}: two web views` });
  for (const h of handles) {
    await s.cambiarA(h);
    const ruta = await s.esperarGuion("return document.readyState === 'complete' && location.pathname", {
      que: `${nombre}: a page loaded`,
    });
    vistas[ruta === "/quib.html" ? "quib" : "panel"] = h;
  }
  if (!vistas.quib || !vistas.panel) throw new Error(`${nombre}: views ${JSON.stringify(vistas)}`);

  let actual = null;
  const p = {
    nombre,
    s,
    drv,
    pids,
    // Every later command goes to that view.
    async panel() {
      if (actual !== "panel") await s.cambiarA(vistas.panel);
      actual = "panel";
      return s;
    },
    async quib() {
      if (actual !== "quib") await s.cambiarA(vistas.quib);
      actual = "quib";
      return s;
    },
    // Ends the session: the driver closes both views, which destroys the
    // windows, and then ends the program; the driver goes too.
    async cerrar() {
      try {
        await s.cerrar();
      } catch {}
      for (let i = 0; i < 50 && pids.some(vive); i++) await esperar(100);
      for (const pid of pids) if (vive(pid)) process.kill(pid, "SIGKILL");
      await drv.detener();
    },
  };
  return p;
}

// Waits, in the current view of session `s`, for `n` more heartbeats of the
// floating page (one a second by the page's own clock): time as the page
// lives it, however loaded the machine is.
async function esperarLatidos(s, n, que) {
  await s.ejecutar("window.__latidos__ = [localStorage.getItem('tembrel.latido')]");
  await s.esperarGuion(
    "const v = localStorage.getItem('tembrel.latido'); " +
      "if (v !== window.__latidos__[window.__latidos__.length - 1]) window.__latidos__.push(v); " +
      `return window.__latidos__.length > ${n}`,
    { que, espera: 30000 + 3000 * n, paso: 100 },
  );
}

// Waits until the current view of session `s` has drawn `n` more frames.
async function esperarCuadros(s, n, que) {
  await s.ejecutar(
    "window.__cuadros__ = 0; (function contar() { window.__cuadros__++; requestAnimationFrame(contar); })()",
  );
  await s.esperarGuion(`return window.__cuadros__ > ${n}`, { que, espera: 30000 });
}

// Waits until a file under `carpeta` holds `texto` (as UTF-8 or UTF-16, as
// a database may store it): what the program wrote has reached the disk.
async function esperarEnDisco(carpeta, texto, que, ms = 30000) {
  const fs = require("node:fs");
  const formas = [Buffer.from(texto, "utf8"), Buffer.from(texto, "utf16le")];
  const limite = Date.now() + ms;
  for (;;) {
    const archivos = fs.existsSync(carpeta) ? fs.readdirSync(carpeta, { recursive: true }) : [];
    for (const a of archivos) {
      let datos;
      try {
        datos = fs.readFileSync(path.join(carpeta, a));
      } catch {
        continue; // a folder, or gone meanwhile
      }
      if (formas.some((f) => datos.includes(f))) return;
    }
    if (Date.now() > limite) throw new Error(`timed out waiting for ${que}`);
    await esperar(100);
  }
}

module.exports = { abrirPrograma, vive, esperarLatidos, esperarCuadros, esperarEnDisco };
