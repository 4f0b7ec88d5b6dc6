// The data the page tests share: a stored session of the user "u-yo", valid
// for an hour from the test's start, and the member rows a backend answers.
"use strict";

const SESION = {
  access: "acceso-1",
  refresh: "renovacion-1",
  uid: "u-yo",
  email: "yo@example.com",
  expira: Date.now() + 3600 * 1000,
};

const SEDETA = { codigo: "OFI1", nombre: "Oficina", hora_inicio: "09:00", hora_fin: "18:00" };

function fila(usuario, extra = {}) {
  return {
    sedeta_id: 1,
    usuario_id: usuario,
    area: "Ventas",
    rol: "miembro",
    estado: "aprobado",
    perfiles: { nombre: "Nombre de " + usuario, estilo: "Perla", disfraz: "ninguno", radar: "todos" },
    sedetas: SEDETA,
    ...extra,
  };
}

module.exports = { SESION, SEDETA, fila };
