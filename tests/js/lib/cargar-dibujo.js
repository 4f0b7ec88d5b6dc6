// Loads the drawing scripts into a fresh script context, as a page would:
// dibujo.js whole, then only the style catalogue of nube.js (the cloud
// client around it needs a browser and is tested on its own).
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const WEB = path.resolve(__dirname, "../../../web");

function seccionCatalogo() {
  const texto = fs.readFileSync(path.join(WEB, "nube.js"), "utf8");
  const inicio = texto.indexOf("// ---- style catalogue and dispatcher");
  const fin = texto.indexOf("// ---- end of style catalogue ----");
  if (inicio < 0 || fin < 0) throw new Error("nube.js has lost the style catalogue's markers");
  return texto.slice(inicio, fin);
}

function cargarDibujo() {
  const contexto = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(WEB, "dibujo.js"), "utf8"), contexto, { filename: "dibujo.js" });
  vm.runInContext(seccionCatalogo(), contexto, { filename: "nube.js" });
  const leer = (nombre) => vm.runInContext(nombre, contexto);
  return {
    QuibDibujo: leer("QuibDibujo"),
    QuibPremium: leer("QuibPremium"),
    ESTILOS: leer("ESTILOS"),
    clave_estilo: leer("clave_estilo"),
    dibujarQuibCualquiera: leer("dibujarQuibCualquiera"),
    // Runs a piece of code inside the page context, for tests that need a
    // page in an unusual state.
    ejecutar: leer,
  };
}

module.exports = { cargarDibujo };
