// A scripted stand-in for the backend's HTTP interface, for page tests that
// must produce answers the real service would not give on demand (a failed
// mark, a burst of 120 rows, a stalled poll). It records every request.
//
//   const b = await backendFalso();
//   b.pendientes.push(fila, ...)      rows the next GET /rest/v1/mensajes answers
//   b.fallarMarca = true              the next PATCH answers 500
//   b.peticiones                      [{metodo, ruta, cuerpo, cabeceras}]
//   b.reiniciar(); await b.cerrar();
"use strict";

const http = require("node:http");

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "apikey, authorization, content-type, prefer",
  "Access-Control-Allow-Methods": "GET, POST, PATCH, OPTIONS",
};

function backendFalso() {
  const estado = {
    pendientes: [],
    peticiones: [],
    fallarMarca: false,
    fallarConsulta: false,
    reiniciar() {
      this.pendientes = [];
      this.peticiones = [];
      this.fallarMarca = false;
      this.fallarConsulta = false;
    },
  };

  const servidor = http.createServer((req, res) => {
    let cuerpo = "";
    req.on("data", (c) => (cuerpo += c));
    req.on("end", () => {
      if (req.method === "OPTIONS") {
        res.writeHead(204, CORS);
        return res.end();
      }
      estado.peticiones.push({
        metodo: req.method,
        ruta: req.url,
        cuerpo: cuerpo ? JSON.parse(cuerpo) : null,
        cabeceras: req.headers,
      });
      const json = (status, valor) => {
        res.writeHead(status, { ...CORS, "Content-Type": "application/json" });
        res.end(valor === undefined ? "" : JSON.stringify(valor));
      };
      if (req.method === "GET" && req.url.startsWith("/rest/v1/mensajes?")) {
        if (estado.fallarConsulta) return json(500, { message: "fallo de prueba" });
        const filas = estado.pendientes;
        estado.pendientes = [];
        return json(200, filas);
      }
      if (req.method === "PATCH" && req.url.startsWith("/rest/v1/mensajes?")) {
        if (estado.fallarMarca) {
          estado.fallarMarca = false;
          return json(500, { message: "fallo de prueba" });
        }
        res.writeHead(204, CORS);
        return res.end();
      }
      if (req.method === "POST" && req.url.startsWith("/auth/v1/token")) {
        return json(200, {
          access_token: "acceso-renovado",
          refresh_token: "renovacion-2",
          expires_in: 3600,
          user: { id: "u-yo", email: "yo@example.com" },
        });
      }
      json(404, { message: "ruta desconocida" });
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

module.exports = { backendFalso };
