// A small WebDriver client over plain HTTP, for WebKitWebDriver driving the
// real program. One driver process drives one program: the driver starts the
// program itself, with the binary, arguments and environment given here.
//
//   const drv = await iniciarDriver({ binario, args: [], entorno: {...} });
//   const s = await drv.sesion();                // starts the program
//   const vistas = await s.ventanas();           // one handle per web view
//   await s.cambiarA(handle);
//   const e = await s.buscar("#cor");  await s.escribir(e, "a@b.mx");  await s.pulsar(e);
//   await s.ejecutar("return document.title");   await s.captura(file);
//   await s.textoAlerta();  await s.aceptarAlerta();
//   await s.cerrar();  await drv.detener();
"use strict";

const { spawn, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const net = require("node:net");

const ELEMENTO = "element-6066-11e4-a52e-4f735466cecf";

// Drivers still running, with the programs they started: ended when this
// process ends in any way, so that nothing is left behind.
const vivos = new Set();
process.once("exit", () => {
  for (const hijo of vivos) {
    spawnSync("pkill", ["-KILL", "-P", String(hijo.pid)]);
    try {
      hijo.kill("SIGKILL");
    } catch {}
  }
});
for (const senal of ["SIGINT", "SIGTERM"]) {
  if (process.listenerCount(senal) === 0) process.once(senal, () => process.exit(128 + (senal === "SIGINT" ? 2 : 15)));
}

class ErrorWebDriver extends Error {
  constructor(estado, valor, ruta) {
    const v = valor || {};
    super(`WebDriver ${ruta}: ${v.error || estado} ${v.message || ""}`.trim());
    this.codigo = v.error || String(estado);
    this.valor = v;
  }
}

function puertoLibre() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.unref();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function pedir(puerto, metodo, ruta, cuerpo, espera = 60000) {
  return new Promise((resolve, reject) => {
    const datos = cuerpo === undefined ? null : Buffer.from(JSON.stringify(cuerpo));
    const req = http.request(
      {
        host: "127.0.0.1",
        port: puerto,
        method: metodo,
        path: ruta,
        headers: datos
          ? { "Content-Type": "application/json; charset=utf-8", "Content-Length": datos.length }
          : {},
      },
      (res) => {
        const partes = [];
        res.on("data", (d) => partes.push(d));
        res.on("end", () => {
          const texto = Buffer.concat(partes).toString("utf8");
          let json = null;
          try {
            json = texto ? JSON.parse(texto) : {};
          } catch {
            return reject(new Error(`WebDriver ${ruta}: answer is not JSON: ${texto.slice(0, 200)}`));
          }
          if (res.statusCode >= 400) return reject(new ErrorWebDriver(res.statusCode, json.value, ruta));
          resolve(json.value);
        });
      },
    );
    req.setTimeout(espera, () => req.destroy(new Error(`WebDriver ${ruta}: no answer in ${espera} ms`)));
    req.on("error", reject);
    if (datos) req.write(datos);
    req.end();
  });
}

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts WebKitWebDriver on a free port of 127.0.0.1. `entorno` is the whole
// environment of the driver, which the program it starts inherits.
async function iniciarDriver({ binario, args = [], entorno = process.env, registro = null }) {
  let ultimo = null;
  for (let intento = 0; intento < 5; intento++) {
    const puerto = await puertoLibre();
    const hijo = spawn("WebKitWebDriver", [`--port=${puerto}`, "--host=local"], {
      env: entorno,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let salida = "";
    const anotar = (d) => {
      salida = (salida + d).slice(-20000);
      if (registro) fs.appendFileSync(registro, d);
    };
    hijo.stdout.on("data", anotar);
    hijo.stderr.on("data", anotar);
    let terminado = false;
    vivos.add(hijo);
    hijo.on("exit", () => {
      terminado = true;
      vivos.delete(hijo);
    });
    for (let i = 0; i < 100 && !terminado; i++) {
      try {
        await pedir(puerto, "GET", "/status", undefined, 2000);
        return crearDriver(puerto, hijo, binario, args, () => salida);
      } catch {
        await esperar(100);
      }
    }
    ultimo = new Error(`WebKitWebDriver did not start on port ${puerto}:\n${salida}`);
    try {
      hijo.kill("SIGKILL");
    } catch {}
  }
  throw ultimo;
}

function crearDriver(puerto, hijo, binario, args, salida) {
  return {
    puerto,
    salida,
    pid: hijo.pid,
    // A new session: the driver starts the program and connects to it.
    async sesion(capacidades = {}) {
      const valor = await pedir(
        puerto,
        "POST",
        "/session",
        {
          capabilities: {
            alwaysMatch: {
              "webkitgtk:browserOptions": { binary: binario, args },
              ...capacidades,
            },
          },
        },
        120000,
      );
      return crearSesion(puerto, valor.sessionId, valor.capabilities);
    },
    async detener() {
      if (hijo.exitCode !== null || hijo.signalCode !== null) return;
      await new Promise((resolve) => {
        hijo.once("exit", resolve);
        hijo.kill("SIGTERM");
        setTimeout(() => {
          try {
            hijo.kill("SIGKILL");
          } catch {}
        }, 3000).unref();
      });
    },
  };
}

function crearSesion(puerto, id, capacidades) {
  const base = `/session/${id}`;
  const p = (metodo, ruta, cuerpo, espera) => pedir(puerto, metodo, base + ruta, cuerpo, espera);
  const ref = (e) => (typeof e === "string" ? e : e[ELEMENTO]);

  const s = {
    id,
    capacidades,
    ventanas: () => p("GET", "/window/handles"),
    ventanaActual: () => p("GET", "/window"),
    cambiarA: (handle) => p("POST", "/window", { handle }),
    cerrarVentana: () => p("DELETE", "/window"),
    titulo: () => p("GET", "/title"),
    direccion: () => p("GET", "/url"),
    buscar: (css) => p("POST", "/element", { using: "css selector", value: css }),
    buscarTodos: (css) => p("POST", "/elements", { using: "css selector", value: css }),
    pulsar: (e) => p("POST", `/element/${ref(e)}/click`, {}),
    escribir: (e, texto) => p("POST", `/element/${ref(e)}/value`, { text: String(texto) }),
    vaciar: (e) => p("POST", `/element/${ref(e)}/clear`, {}),
    texto: (e) => p("GET", `/element/${ref(e)}/text`),
    propiedad: (e, nombre) => p("GET", `/element/${ref(e)}/property/${encodeURIComponent(nombre)}`),
    atributo: (e, nombre) => p("GET", `/element/${ref(e)}/attribute/${encodeURIComponent(nombre)}`),
    ejecutar: (script, args = []) => p("POST", "/execute/sync", { script, args }),
    ejecutarAsync: (script, args = []) => p("POST", "/execute/async", { script, args }),
    textoAlerta: () => p("GET", "/alert/text"),
    aceptarAlerta: () => p("POST", "/alert/accept", {}),
    descartarAlerta: () => p("POST", "/alert/dismiss", {}),
    // A PNG of the current view (or of one element), written to `archivo`.
    async captura(archivo, elemento = null) {
      const b64 = elemento
        ? await p("GET", `/element/${ref(elemento)}/screenshot`)
        : await p("GET", "/screenshot");
      const png = Buffer.from(b64, "base64");
      if (archivo) fs.writeFileSync(archivo, png);
      return png;
    },
    // Selects by CSS the element whose text contains `texto`.
    async buscarConTexto(css, texto) {
      for (const e of await s.buscarTodos(css)) {
        if ((await s.texto(e)).includes(texto)) return e;
      }
      return null;
    },
    // Waits until `funcion` answers something truthy; its last failure or
    // answer is reported when the time runs out.
    async esperarA(funcion, { espera = 30000, paso = 200, que = "the condition" } = {}) {
      const fin = Date.now() + espera;
      let ultimo;
      for (;;) {
        try {
          ultimo = await funcion();
          if (ultimo) return ultimo;
        } catch (e) {
          ultimo = e;
        }
        if (Date.now() > fin) {
          throw new Error(`timed out waiting for ${que}; last: ${ultimo instanceof Error ? ultimo.message : JSON.stringify(ultimo)}`);
        }
        await esperar(paso);
      }
    },
    // Waits for a script's answer to be truthy, in the current view.
    esperarGuion: (script, opciones = {}) =>
      s.esperarA(() => s.ejecutar(script), { que: script, ...opciones }),
    cerrar: () => p("DELETE", "", undefined, 30000),
  };
  return s;
}

module.exports = { iniciarDriver, ErrorWebDriver, ELEMENTO, puertoLibre };
