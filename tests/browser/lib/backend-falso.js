// The floating page's backend, scripted on top of stub-backend.js: a queue of
// rows that the next poll answers, and a delivered-mark that can be made to
// fail once, so that a failed mark or a burst of 120 rows can be produced.
//
//   const b = await backendFalso();
//   b.pendientes.push(fila, ...)      rows the next GET /rest/v1/mensajes answers
//   b.fallarMarca = true              the next PATCH answers 500
//   b.peticiones                      [{metodo, ruta, cuerpo, cabeceras}]
//   b.reiniciar(); await b.cerrar();
"use strict";

const { stubBackend } = require("./stub-backend");

const FALLO = { status: 500, cuerpo: { message: "fallo de prueba" } };

async function backendFalso() {
  const stub = await stubBackend();
  const estado = {
    url: stub.url,
    pendientes: [],
    fallarMarca: false,
    fallarConsulta: false,
    get peticiones() {
      return stub.peticiones;
    },
    reiniciar() {
      stub.reiniciar();
      this.pendientes = [];
      this.fallarMarca = false;
      this.fallarConsulta = false;
      instalarRutas();
    },
    cerrar: () => stub.cerrar(),
  };

  function instalarRutas() {
    stub.ruta("GET /rest/v1/mensajes", () => {
      if (estado.fallarConsulta) return FALLO;
      const filas = estado.pendientes;
      estado.pendientes = [];
      return { cuerpo: filas };
    });
    stub.ruta("PATCH /rest/v1/mensajes", () => {
      if (!estado.fallarMarca) return { status: 204 };
      estado.fallarMarca = false;
      return FALLO;
    });
    stub.ruta("POST /auth/v1/token", {
      cuerpo: {
        access_token: "acceso-renovado",
        refresh_token: "renovacion-2",
        expires_in: 3600,
        user: { id: "u-yo", email: "yo@example.com" },
      },
    });
  }

  instalarRutas();
  return estado;
}

module.exports = { backendFalso };
