// Requests as the pages' request helper sends them: "apikey", then
// "Content-Type: application/json" on every request, then "Prefer" when
// given, then the bearer token when a session is held.
"use strict";

const net = require("node:net");

async function pedir(srv, metodo, ruta, { cuerpo, token, prefer, cabeceras, senal } = {}) {
  const h = { apikey: srv.clave, "Content-Type": "application/json" };
  if (prefer) h.Prefer = prefer;
  if (token) h.Authorization = "Bearer " + token;
  Object.assign(h, cabeceras || {});
  const r = await fetch(srv.url + ruta, {
    method: metodo,
    headers: h,
    body: cuerpo === undefined ? undefined : typeof cuerpo === "string" ? cuerpo : JSON.stringify(cuerpo),
    signal: senal,
  });
  const texto = await r.text();
  let json = null;
  try {
    json = texto ? JSON.parse(texto) : null;
  } catch {}
  return { status: r.status, headers: r.headers, texto, json };
}

// Signs a new user up (confirmation off) and answers the session fields.
async function registrar(srv, correo, clave = "clave-segura", nombre = "Alguien") {
  const r = await pedir(srv, "POST", "/auth/v1/signup", { cuerpo: { email: correo, password: clave, data: { nombre } } });
  if (r.status !== 200 || !r.json.access_token) throw new Error("sign-up failed: " + r.status + " " + r.texto);
  return { token: r.json.access_token, refresh: r.json.refresh_token, uid: r.json.user.id, correo };
}

// Raw bytes over TCP, for what fetch will not send; answers what the server
// sent back before closing (or until `ms` passed).
function crudo(srv, bytes, { ms = 5000, terminar = true } = {}) {
  return new Promise((resolve, reject) => {
    const { port } = new URL(srv.url);
    const s = net.connect(Number(port), "127.0.0.1");
    let recibido = "";
    const inicio = Date.now();
    const reloj = setTimeout(() => {
      s.destroy();
      resolve({ recibido, cerrado: false, ms: Date.now() - inicio });
    }, ms);
    s.on("data", (d) => (recibido += d));
    s.on("error", () => {});
    s.on("close", () => {
      clearTimeout(reloj);
      resolve({ recibido, cerrado: true, ms: Date.now() - inicio });
    });
    s.on("connect", () => {
      s.write(bytes);
      if (terminar) s.end();
    });
  });
}

function unico(prefijo) {
  return `${prefijo}${process.pid}${Date.now().toString(36)}${Math.random().toString(36).slice(2, 7)}`;
}

// Until `ruta` answers 200: after a column is added, the service reads its
// catalogue again once a request names what it lacks.
async function hastaQueLoVea(srv, ruta, token) {
  const limite = Date.now() + 30000;
  while ((await pedir(srv, "GET", ruta, { token })).status !== 200) {
    if (Date.now() >= limite) throw new Error(`the service never saw what ${ruta} names`);
    await pedir(srv, "GET", "/rest/v1/no_existe", { token });
    await new Promise((r) => setTimeout(r, 100));
  }
}

module.exports = { pedir, registrar, crudo, unico, hastaQueLoVea };
