// A scripted HTTP stand-in for the backend, for page tests that need answers
// the real service does not give on demand: a slow answer, answers out of
// order, hostile texts, a particular error body. Every request is recorded.
//
//   const b = await stubBackend();
//   b.ruta("GET /rest/v1/miembros", (pet) => ({ status: 200, cuerpo: [...], demora: 300 }));
//   b.ruta("POST /auth/v1/token", { status: 400, cuerpo: { msg: "Invalid login credentials" } });
//   b.peticiones        [{metodo, ruta, cuerpo, cabeceras}]
//   b.de("POST /rest/v1/mensajes")   the recorded requests of one route
//   b.reiniciar(); await b.cerrar();
//
// A route is "METHOD /path" and matches any request of that method whose path
// (before "?") is exactly that path. Its answer is an object or a function of
// the request returning one (or a promise of one): status (200), cuerpo (a
// value sent as JSON, or a string sent as it is, or undefined for no body)
// demora (milliseconds before the answer) and retenerCuerpo (a promise: the
// status and headers go out at once, the body once it settles). Unknown
// routes answer 404.
"use strict";

const http = require("node:http");

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "apikey, authorization, content-type, prefer",
  "Access-Control-Allow-Methods": "GET, POST, PATCH, OPTIONS",
};

function stubBackend() {
  const rutas = new Map();
  const estado = {
    peticiones: [],
    ruta(clave, respuesta) {
      rutas.set(clave, respuesta);
    },
    de(clave) {
      return this.peticiones.filter((p) => p.metodo + " " + p.ruta.split("?")[0] === clave);
    },
    reiniciar() {
      rutas.clear();
      this.peticiones = [];
    },
  };

  const servidor = http.createServer((req, res) => {
    let texto = "";
    req.setEncoding("utf8");
    req.on("data", (c) => (texto += c));
    req.on("end", async () => {
      if (req.method === "OPTIONS") {
        res.writeHead(204, CORS);
        return res.end();
      }
      let cuerpo = null;
      try {
        cuerpo = texto ? JSON.parse(texto) : null;
      } catch (_) {
        cuerpo = texto;
      }
      const peticion = { metodo: req.method, ruta: req.url, cuerpo, cabeceras: req.headers };
      estado.peticiones.push(peticion);
      const clave = req.method + " " + req.url.split("?")[0];
      let respuesta = rutas.get(clave);
      if (respuesta === undefined) respuesta = { status: 404, cuerpo: { message: "ruta desconocida " + clave } };
      if (typeof respuesta === "function") respuesta = await respuesta(peticion);
      const { status = 200, cuerpo: salida, demora = 0, tipo, retenerCuerpo } = respuesta;
      const enviar = async () => {
        if (res.destroyed) return;
        // no-store: the browser's cache would otherwise hold a second request
        // for the same address until the first one's answer is complete.
        const cabeceras = { ...CORS, "Content-Type": tipo || "application/json", "Cache-Control": "no-store" };
        res.writeHead(status, cabeceras);
        if (retenerCuerpo) {
          res.flushHeaders();
          await retenerCuerpo;
        }
        if (salida === undefined) return res.end();
        res.end(typeof salida === "string" ? salida : JSON.stringify(salida));
      };
      if (demora > 0) setTimeout(enviar, demora);
      else enviar();
    });
  });

  return new Promise((resolve) => {
    servidor.listen(0, "127.0.0.1", () => {
      estado.url = `http://127.0.0.1:${servidor.address().port}`;
      estado.cerrar = () =>
        new Promise((r) => {
          servidor.closeAllConnections();
          servidor.close(() => r());
        });
      resolve(estado);
    });
  });
}

module.exports = { stubBackend };
