// A virtual desktop for the real program: an X server of its own (Xvfb picks
// a free display number and tells it through -displayfd), a compositor for
// the transparent floating window and a tray host for the icon. Also the
// per-user folders an instance of the program keeps its data in.
"use strict";

const { spawn, execFile } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

function ejecutar(programa, args, opciones = {}) {
  return new Promise((resolve, reject) => {
    execFile(programa, args, { maxBuffer: 64 * 1024 * 1024, ...opciones }, (error, stdout, stderr) => {
      if (error) {
        error.message += "\n" + stderr;
        reject(error);
      } else resolve(stdout);
    });
  });
}

async function iniciarEscritorio(dir, { ancho = 1600, alto = 900 } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const hijos = [];
  // The X server and its helpers go with this process, however it ends.
  const alSalir = () => {
    for (const h of hijos) {
      try {
        h.kill("SIGKILL");
      } catch {}
    }
  };
  process.once("exit", alSalir);
  const x = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", `${ancho}x${alto}x24`, "-nolisten", "tcp", "-noreset"],
    { stdio: ["ignore", "ignore", fs.openSync(path.join(dir, "xvfb.log"), "w"), "pipe"] },
  );
  hijos.push(x);
  const numero = await new Promise((resolve, reject) => {
    let texto = "";
    const plazo = setTimeout(() => reject(new Error("Xvfb did not tell its display")), 15000);
    x.stdio[3].on("data", (d) => {
      texto += d;
      const m = /(\d+)\s/.exec(texto);
      if (m) {
        clearTimeout(plazo);
        resolve(m[1]);
      }
    });
    x.on("exit", (c) => {
      clearTimeout(plazo);
      reject(new Error(`Xvfb ended (${c}): ${fs.readFileSync(path.join(dir, "xvfb.log"), "utf8")}`));
    });
  });
  const display = `:${numero}`;
  const entornoX = { ...process.env, DISPLAY: display };
  hijos.push(spawn("xcompmgr", [], { env: entornoX, stdio: "ignore" }));
  hijos.push(
    spawn(
      "trayer",
      ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
        "--SetDockType", "true", "--transparent", "false"],
      { env: entornoX, stdio: "ignore" },
    ),
  );
  // The tray host's window, before any program looks for a tray.
  const limite = Date.now() + 30000;
  for (;;) {
    try {
      await ejecutar("xdotool", ["search", "--class", "trayer"], { env: entornoX });
      break;
    } catch (e) {
      if (Date.now() > limite) throw new Error("the tray host did not start: " + e.message);
      await esperar(50);
    }
  }

  return {
    display,
    // The folders and variables of one user of the program on this desktop.
    usuario(nombre) {
      const raiz = path.join(dir, nombre);
      const carpetas = {
        HOME: path.join(raiz, "casa"),
        XDG_DATA_HOME: path.join(raiz, "datos"),
        XDG_CACHE_HOME: path.join(raiz, "cache"),
        XDG_CONFIG_HOME: path.join(raiz, "config"),
        XDG_RUNTIME_DIR: path.join(raiz, "run"),
      };
      for (const c of Object.values(carpetas)) fs.mkdirSync(c, { recursive: true, mode: 0o700 });
      return {
        ...process.env,
        ...carpetas,
        DISPLAY: display,
        GDK_BACKEND: "x11",
        // No accessibility bus on a virtual display.
        NO_AT_BRIDGE: "1",
      };
    },
    // The whole screen as a PNG.
    captura: (archivo) => ejecutar("import", ["-display", display, "-window", "root", archivo]),
    async parar() {
      process.removeListener("exit", alSalir);
      for (const h of hijos.slice().reverse()) {
        if (h.exitCode === null && h.signalCode === null) {
          try {
            h.kill("SIGTERM");
          } catch {}
        }
      }
      const fin = Date.now() + 10000;
      while (hijos.some((h) => h.exitCode === null && h.signalCode === null) && Date.now() < fin) await esperar(20);
    },
    hijos,
  };
}

module.exports = { iniciarEscritorio, ejecutar, esperar };
