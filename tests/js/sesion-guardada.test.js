// tools/sesion_guardada.sh, which tells tools/run.sh whether the program
// will start signed in, on storage files made as the web engine makes them
// (a SQLite table ItemTable of keys and values). The end-to-end scenario
// asks it of the real program's storage too.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, spawnSync } = require("node:child_process");

const GUION = path.resolve(__dirname, "../../tools/sesion_guardada.sh");

function carpetaCon(sql) {
  const datos = fs.mkdtempSync(path.join(os.tmpdir(), "tembrel-sesion-"));
  const dir = path.join(datos, "local.sedeta.quib.windows", "localstorage");
  fs.mkdirSync(dir, { recursive: true });
  const archivo = path.join(dir, "tembrel_app_0.localstorage");
  if (typeof sql === "string") {
    const r = spawnSync("sqlite3", [archivo, "create table ItemTable (key text unique on conflict replace, value blob not null on conflict fail);" + sql]);
    assert.equal(r.status, 0, String(r.stderr));
  } else if (sql) {
    fs.writeFileSync(archivo, sql);
  }
  return datos;
}

const guardada = (datos) => spawnSync("bash", [GUION], { env: { ...process.env, XDG_DATA_HOME: datos } }).status;

test("a stored session is told from none", { skip: spawnSync("sh", ["-c", "command -v sqlite3"]).status !== 0 && "sqlite3 is not installed" }, () => {
  const casos = [
    ["a stored session", "insert into ItemTable values ('tembrel.perfil', x'7b7d'), ('tembrel.sesion', x'7b7d');", 0],
    ["other keys only (signed out)", "insert into ItemTable values ('tembrel.perfil', x'7b7d'), ('tembrel.historial.u-1', x'5b5d');", 1],
    ["no storage file yet", null, 1],
    ["a file that is not a database", Buffer.from("no es una base de datos"), 1],
  ];
  for (const [nombre, sql, esperado] of casos) {
    const datos = carpetaCon(sql);
    try {
      assert.equal(guardada(datos), esperado, nombre);
    } finally {
      fs.rmSync(datos, { recursive: true, force: true });
    }
  }
  assert.equal(guardada(path.join(os.tmpdir(), "tembrel-no-existe-" + process.pid)), 1, "no data folder");
});

test("a session that stands only in the write-ahead log of a storage still open is read", { skip: spawnSync("sh", ["-c", "command -v sqlite3"]).status !== 0 && "sqlite3 is not installed" }, async () => {
  const datos = carpetaCon("pragma journal_mode = wal;");
  const archivo = path.join(datos, "local.sedeta.quib.windows", "localstorage", "tembrel_app_0.localstorage");
  // The engine holds its storage open; until a checkpoint its writes are in
  // the log beside the file.
  const abierta = spawn("sqlite3", [archivo], { stdio: ["pipe", "pipe", "inherit"] });
  try {
    abierta.stdin.write("insert into ItemTable values ('tembrel.sesion', x'7b7d'); select 'listo';\n");
    await new Promise((r) => abierta.stdout.once("data", r));
    assert.ok(fs.existsSync(archivo + "-wal"));
    assert.equal(guardada(datos), 0);
  } finally {
    abierta.stdin.end();
    await new Promise((r) => abierta.once("exit", r));
    fs.rmSync(datos, { recursive: true, force: true });
  }
});
