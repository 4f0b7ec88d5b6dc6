// A throw-away local service for tests: its own PostgreSQL cluster in a
// temporary folder, the migrations applied, and the built `tembrel-servicio`
// on a free port of 127.0.0.1.
//
//   const { iniciarServicio } = require("../lib/servicio");
//   const srv = await iniciarServicio({ confirmarCorreo: true });
//   // srv.url      "http://127.0.0.1:PORT" (no trailing slash)
//   // srv.clave    the publishable key to send as "apikey"
//   // srv.secreto  the JWT secret (to forge tokens in tests)
//   // await srv.sql("update auth.users set email_confirmed_at = now()")  -> psql's text output
//   // await srv.sqlJson("select id, texto from mensajes")                -> array of row objects
//   // await srv.parar();  await srv.arrancar();   stop / start again on the same port
//   //   (also named pausar() / reanudar()), for "lost connection" cases
//   // await srv.detener()  stops the service and destroys the cluster
//
// Options (all optional): confirmarCorreo (false), limiteAcceso and
// limiteRenovacion (10000 per ventanaLimite seconds, so tests are not
// throttled unless they ask), ventanaLimite (300), intervaloReuso (10),
// duracionToken (3600), maxCuerpo (bytes), espera and esperaInactiva
// (seconds), documentoVersion (path of the version document), entorno (more
// TEMBREL_* variables), puerto (a fixed port instead of a free one),
// descriptores (the service's descriptor limit, soft and hard), cpus (the
// processors it may run on, as taskset takes them: "0" or "0-1").
//
// The binary is looked up in $TEMBREL_BUILD_DIR/servicio/local/, else in the
// newest build*/servicio/local/ of the tree. A watchdog removes the service
// and the cluster if the test process dies without calling detener().
"use strict";

const { spawn, execFile, spawnSync } = require("node:child_process");
const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");

const RAIZ = path.resolve(__dirname, "../..");
const PG = path.join(RAIZ, "tools/pg_temporal.sh");
const APLICAR = path.join(RAIZ, "servicio/sql/aplicar.sh");
const CLAVE = "sb_publishable_tembrel_local_dev_key_000000000";
const PUERTO_PG = 5432;

function binario() {
  const candidatos = [];
  if (process.env.TEMBREL_BUILD_DIR) {
    candidatos.push(path.join(process.env.TEMBREL_BUILD_DIR, "servicio/local/tembrel-servicio"));
  } else {
    for (const d of fs.readdirSync(RAIZ)) {
      if (d.startsWith("build")) candidatos.push(path.join(RAIZ, d, "servicio/local/tembrel-servicio"));
    }
  }
  const existentes = candidatos
    .filter((f) => fs.existsSync(f))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs);
  if (!existentes.length) {
    const e = new Error("ENOENT: tembrel-servicio is not built (looked in " + candidatos.join(", ") + ")");
    e.code = "ENOENT";
    throw e;
  }
  return existentes[0];
}

function ejecutar(programa, args, opciones) {
  return new Promise((resolve, reject) => {
    execFile(programa, args, { maxBuffer: 64 * 1024 * 1024, ...opciones }, (error, stdout, stderr) => {
      if (error) {
        error.message += "\n" + stderr;
        reject(error);
      } else {
        resolve(stdout);
      }
    });
  });
}

async function iniciarServicio(opciones = {}) {
  const programa = binario();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tembrel-srv-"));
  const entornoPg = { ...process.env, PGHOST: dir, PGPORT: String(PUERTO_PG), PGUSER: "postgres", PGDATABASE: "postgres" };

  // Cleans up after a test process that ends without detener().
  const guardian = spawn(
    "bash",
    [
      "-c",
      'while kill -0 "$1" 2>/dev/null; do sleep 1; done; ' +
        '[ -f "$2/servicio.pid" ] && kill "$(cat "$2/servicio.pid")" 2>/dev/null; ' +
        'bash "$3" destroy "$2" >/dev/null 2>&1',
      "guardian",
      String(process.pid),
      dir,
      PG,
    ],
    { detached: true, stdio: "ignore" },
  );
  guardian.unref();

  try {
    await ejecutar("bash", [PG, "start", dir, String(PUERTO_PG)]);
    await ejecutar("bash", [APLICAR, "--local"], { env: entornoPg });
  } catch (e) {
    spawnSync("bash", [PG, "destroy", dir]);
    try {
      process.kill(guardian.pid);
    } catch {}
    throw e;
  }

  const secreto = crypto.randomBytes(32).toString("hex");
  const entorno = {
    ...process.env,
    TEMBREL_BD: `host=${dir} port=${PUERTO_PG} dbname=postgres user=authenticator`,
    TEMBREL_SECRETO_JWT: secreto,
    TEMBREL_CLAVE_PUBLICABLE: CLAVE,
    TEMBREL_CONFIRMAR_CORREO: opciones.confirmarCorreo ? "si" : "no",
    TEMBREL_LIMITE_ACCESO: String(opciones.limiteAcceso ?? 10000),
    TEMBREL_LIMITE_RENOVACION: String(opciones.limiteRenovacion ?? 10000),
    TEMBREL_VENTANA_LIMITE: String(opciones.ventanaLimite ?? 300),
    TEMBREL_INTERVALO_REUSO: String(opciones.intervaloReuso ?? 10),
    TEMBREL_DURACION_TOKEN: String(opciones.duracionToken ?? 3600),
    TEMBREL_DOCUMENTO_VERSION: opciones.documentoVersion ?? path.join(RAIZ, "servicio/local/version-windows.json"),
    TEMBREL_HILOS: String(opciones.hilos ?? 4),
  };
  delete entorno.TEMBREL_AJUSTES;
  if (opciones.maxCuerpo) entorno.TEMBREL_MAX_CUERPO = String(opciones.maxCuerpo);
  if (opciones.espera) entorno.TEMBREL_ESPERA = String(opciones.espera);
  if (opciones.esperaInactiva) entorno.TEMBREL_ESPERA_INACTIVA = String(opciones.esperaInactiva);
  Object.assign(entorno, opciones.entorno || {});

  let hijo = null;
  // A fixed port when the caller needs one (a program built against it), else free.
  let puerto = opciones.puerto ?? 0;
  let registro = "";

  function arrancar() {
    if (hijo) return Promise.resolve();
    return new Promise((resolve, reject) => {
      // The limits go on the service itself: bash sets them, then becomes it.
      let orden = [programa, []];
      if (opciones.descriptores || opciones.cpus) {
        const previo = opciones.descriptores ? `ulimit -n ${Number(opciones.descriptores)} && ` : "";
        const fijar = opciones.cpus ? `taskset -c ${JSON.stringify(String(opciones.cpus))} ` : "";
        orden = ["bash", ["-c", `${previo}exec ${fijar}"$0"`, programa]];
      }
      const p = spawn(orden[0], orden[1], {
        env: { ...entorno, TEMBREL_ESCUCHA: `127.0.0.1:${puerto}` },
        stdio: ["ignore", "pipe", "pipe"],
      });
      hijo = p;
      fs.writeFileSync(path.join(dir, "servicio.pid"), String(p.pid));
      p.stderr.on("data", (d) => {
        registro = (registro + d).slice(-20000);
      });
      const lineas = readline.createInterface({ input: p.stdout });
      let listo = false;
      lineas.on("line", (l) => {
        const m = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(l);
        if (m && !listo) {
          listo = true;
          puerto = Number(m[1]);
          resolve();
        }
      });
      p.on("exit", (codigo, senal) => {
        if (hijo === p) hijo = null;
        if (!listo) reject(new Error(`tembrel-servicio ended before listening (${codigo ?? senal}):\n${registro}`));
      });
    });
  }

  function parar() {
    const p = hijo;
    if (!p) return Promise.resolve();
    return new Promise((resolve) => {
      p.once("exit", () => resolve());
      p.kill("SIGTERM");
      setTimeout(() => {
        if (hijo === p) p.kill("SIGKILL");
      }, 5000).unref();
    });
  }

  let detenido = false;
  function limpiarYa() {
    if (detenido) return;
    detenido = true;
    if (hijo) {
      try {
        hijo.kill("SIGKILL");
      } catch {}
    }
    spawnSync("bash", [PG, "destroy", dir]);
    try {
      process.kill(guardian.pid);
    } catch {}
  }
  process.once("exit", limpiarYa);

  try {
    await arrancar();
  } catch (e) {
    limpiarYa();
    throw e;
  }

  const psql = (texto) =>
    ejecutar("psql", ["-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", texto], { env: entornoPg });

  return {
    url: `http://127.0.0.1:${puerto}`,
    clave: CLAVE,
    secreto,
    get puerto() {
      return puerto;
    },
    pg: { host: dir, port: PUERTO_PG },
    registro: () => registro,
    sql: async (texto) => (await psql(texto)).trim(),
    sqlJson: async (consulta) =>
      JSON.parse((await psql(`select coalesce(json_agg(t), '[]'::json) from (${consulta}) t`)).trim()),
    arrancar,
    parar,
    reanudar: arrancar,
    pausar: parar,
    detener: async () => {
      await parar();
      process.removeListener("exit", limpiarYa);
      limpiarYa();
    },
  };
}

module.exports = { iniciarServicio, CLAVE, binario };
