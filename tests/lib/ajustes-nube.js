// The literals the build replaces in web/nube.js (the service's address, its
// public key, the update record's address). Tests that serve or load the
// pages replace them the same way, to point the pages at a service of their
// own.
"use strict";

const AJUSTES = {
  urlBase: "http://127.0.0.1:54321",
  clave: "sb_publishable_tembrel_local_dev_key_000000000",
  urlVersion: "http://127.0.0.1:54321/version-windows.json",
};

// nube.js's text with each literal that `ajustes` gives otherwise replaced.
function sustituir(texto, ajustes) {
  let salida = texto;
  for (const k of Object.keys(AJUSTES)) {
    if (ajustes[k] !== undefined && ajustes[k] !== AJUSTES[k]) {
      salida = salida.split(JSON.stringify(AJUSTES[k])).join(JSON.stringify(ajustes[k]));
    }
  }
  return salida;
}

module.exports = { AJUSTES, sustituir };
