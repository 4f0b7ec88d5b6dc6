// nube.js — the pages' access to the backend, the version constants, and the
// style catalogue with the drawing dispatcher shared by both pages.

// ---- cloud client (Nube, VERSION_APP, URL_VERSION, mayor) ----
const VERSION_APP = "0.1.2";
const URL_VERSION = "http://127.0.0.1:54321/version-windows.json";
const Nube = (() => {
  const URL_BASE = "http://127.0.0.1:54321";
  const CLAVE = "sb_publishable_tembrel_local_dev_key_000000000";
  const LLAVE = "tembrel.sesion";
  return {};
})();
// ---- end of cloud client ----

// ---- style catalogue and dispatcher (ESTILOS, clave_estilo, dibujarQuibCualquiera) ----
// ---- end of style catalogue ----
