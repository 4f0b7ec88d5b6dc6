// Shared by the page tests: serves web/ from a local origin and drives
// Debian's chromium through playwright-core (no browser download).
//
//   const { servirPaginas, abrirNavegador } = require("./lib/navegador");
//   const srv = await servirPaginas({ urlBase: "http://127.0.0.1:PORT" });
//   const nav = await abrirNavegador();
//   const page = await nav.newPage();
//   await page.addInitScript(marcoFalso);     // stand-in for the shell object
//   await page.goto(srv.url + "/quib.html");
//   ...
//   await nav.close(); await srv.cerrar();
"use strict";

const http = require("node:http");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");

const WEB = path.resolve(__dirname, "../../../web");

const { AJUSTES, sustituir } = require("../../lib/ajustes-nube");

const TIPOS = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".json": "application/json",
  ".png": "image/png",
};

// Serves the files of web/ on 127.0.0.1 at a free port. `ajustes` may give
// urlBase, clave and urlVersion; `extra` maps a path to a string or a
// function(req, res) for test-only routes.
function servirPaginas(ajustes = {}, extra = {}) {
  const servidor = http.createServer((req, res) => {
    const ruta = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (extra[ruta] !== undefined) {
      const e = extra[ruta];
      if (typeof e === "function") return e(req, res);
      res.writeHead(200, { "Content-Type": TIPOS[path.extname(ruta)] || "text/plain" });
      return res.end(e);
    }
    const nombre = ruta === "/" ? "index.html" : ruta.slice(1);
    if (nombre.includes("/") || nombre.includes("..")) {
      res.writeHead(404);
      return res.end();
    }
    const archivo = path.join(WEB, nombre);
    fs.readFile(archivo, "utf8", (err, texto) => {
      if (err) {
        res.writeHead(404);
        return res.end();
      }
      res.writeHead(200, {
        "Content-Type": TIPOS[path.extname(nombre)] || "application/octet-stream",
        "Cache-Control": "no-store",
      });
      res.end(nombre === "nube.js" ? sustituir(texto, ajustes) : texto);
    });
  });
  return new Promise((resolve) => {
    servidor.listen(0, "127.0.0.1", () => {
      const { port } = servidor.address();
      resolve({
        url: `http://127.0.0.1:${port}`,
        cerrar: () => new Promise((r) => servidor.close(() => r())),
        servidor,
      });
    });
  });
}

// Launches Debian's chromium headless with the flags this closed network needs.
async function abrirNavegador(opciones = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-dev-shm-usage",
    ],
    ...opciones,
  });
}

// Where tests leave screenshots and pictures for a person to look at.
function carpetaSalida(sub) {
  const base = process.env.TEMBREL_BUILD_DIR || path.resolve(__dirname, "../../../build");
  const dir = path.join(base, "salida-pruebas", sub);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

module.exports = { servirPaginas, abrirNavegador, carpetaSalida, AJUSTES, WEB };
