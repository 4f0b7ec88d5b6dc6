// The cloud client of web/nube.js against the local service over real HTTP
// (node's own fetch, real timers): accounts, sessions and their renewal, every
// operation from joining a sedeta to deleting the account, and the texts the
// user sees when something goes wrong. The service and its PostgreSQL are
// throw-away instances started for this file.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { crearPagina } = require("./lib/pagina");
const { iniciarServicio: arrancar } = require("../lib/servicio");

function unico(prefijo) {
  return `${prefijo}-${process.pid}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

async function rechazo(promesa) {
  try {
    await promesa;
  } catch (e) {
    return e;
  }
  assert.fail("se esperaba un fallo");
}

test("cloud client against the local service", async (t) => {
  const srv = await arrancar();
  t.after(() => srv.detener());

  // A page with nube.js pointed at the service, recording the paths it asks
  // and the bearer token each request carried.
  function pagina(opciones = {}) {
    const rutas = [];
    const portadores = [];
    const p = crearPagina({
      reloj: false,
      ajustes: { urlBase: srv.url, clave: srv.clave },
      almacen: opciones.almacen,
      fetch: (url, init) => {
        rutas.push(String(url).slice(srv.url.length));
        const cabeceras = new Headers(init && init.headers);
        portadores.push((cabeceras.get("authorization") || "").replace(/^Bearer /, ""));
        return fetch(url, init);
      },
    });
    p.cargar("nube.js");
    return { p, Nube: p.global("Nube"), rutas, portadores, ls: p.localStorage };
  }

  const clave = "clave-segura-1";
  const ana = { correo: unico("ana") + "@prueba.mx", ...pagina() };
  const beto = { correo: unico("beto") + "@prueba.mx", ...pagina() };
  // Join codes are 4 to 20 letters or digits.
  const codigo = ("OFI" + process.pid.toString(36) + Math.random().toString(36).slice(2, 10)).toUpperCase().slice(0, 20);
  let sedeta = null;

  await t.test("sign-up opens a session at once and stores it", async () => {
    for (const [u, nombre] of [[ana, "Ana"], [beto, "Beto"]]) {
      assert.equal(await u.Nube.registrar(u.correo, clave, nombre), true);
      assert.equal(u.Nube.sesion.email, u.correo);
      assert.match(u.Nube.sesion.uid, /\S/);
      assert.ok(u.Nube.sesion.expira > Date.now() + 60_000);
      assert.deepEqual(Object.keys(JSON.parse(u.ls.getItem("tembrel.sesion"))), ["access", "refresh", "uid", "email", "expira"]);
    }
    assert.notEqual(ana.Nube.sesion.uid, beto.Nube.sesion.uid);
  });

  await t.test("sign-in on another page opens the same user's session", async () => {
    const otra = pagina();
    assert.equal(await otra.Nube.entrar(ana.correo, clave), undefined);
    assert.equal(otra.Nube.sesion.uid, ana.Nube.sesion.uid);
    assert.notEqual(otra.Nube.sesion.access, "");
  });

  await t.test("the user's texts for a wrong password, a short password and a taken address", async () => {
    const otra = pagina();
    assert.equal((await rechazo(otra.Nube.entrar(ana.correo, "otra-clave"))).message, "Correo o contraseña incorrectos.");
    assert.equal((await rechazo(otra.Nube.entrar(unico("nadie") + "@prueba.mx", clave))).message, "Correo o contraseña incorrectos.");
    assert.equal(
      (await rechazo(otra.Nube.registrar(unico("corta") + "@prueba.mx", "12345", "Corta"))).message,
      "La contraseña es muy corta (mínimo 6 caracteres).",
    );
    assert.equal((await rechazo(otra.Nube.registrar(ana.correo, clave, "Ana"))).message, "Ya existe una cuenta con ese correo. Entre con su contraseña.");
    assert.equal(otra.Nube.sesion, null);
    assert.equal(otra.ls.getItem("tembrel.sesion"), null);
  });

  await t.test("profiles are written under the session's id", async () => {
    assert.equal(await ana.Nube.guardarPerfil("Ana", "Pixel", "ninguno", "todos"), null);
    assert.equal(await beto.Nube.guardarPerfil("Beto", "Nova Oro", "santa", "todos"), null);
    // Writing it again updates the same row.
    assert.equal(await beto.Nube.guardarPerfil("Beto", "Nova Oro", "reno", "todos"), null);
  });

  await t.test("a sedeta is created, joined and the request approved", async () => {
    await ana.Nube.crearSedeta(codigo, "Oficina de prueba");
    let filas = await ana.Nube.miembros();
    const propia = filas.find((f) => f.usuario_id === ana.Nube.sesion.uid);
    assert.equal(propia.rol, "admin");
    assert.equal(propia.estado, "aprobado");
    assert.equal(propia.sedetas.codigo, codigo);
    assert.equal(propia.sedetas.nombre, "Oficina de prueba");
    sedeta = propia.sedeta_id;

    await beto.Nube.unirse(codigo, "Ventas");
    const pedida = (await beto.Nube.miembros()).find((f) => f.usuario_id === beto.Nube.sesion.uid);
    assert.equal(pedida.estado, "pendiente");
    assert.equal(pedida.area, "Ventas");

    filas = await ana.Nube.miembros();
    const solicitud = filas.find((f) => f.usuario_id === beto.Nube.sesion.uid);
    assert.equal(solicitud.estado, "pendiente", "the admin sees the request");
    assert.equal(solicitud.perfiles.nombre, "Beto");

    await ana.Nube.aprobar(String(solicitud.sedeta_id), String(solicitud.usuario_id));
    filas = await beto.Nube.miembros();
    assert.equal(filas.find((f) => f.usuario_id === beto.Nube.sesion.uid).estado, "aprobado");
    assert.equal(filas.find((f) => f.usuario_id === ana.Nube.sesion.uid).perfiles.nombre, "Ana");
  });

  await t.test("a procedure's refusal reaches the user as the service's own text", async () => {
    const e = await rechazo(beto.Nube.unirse("NOEXISTE" + Date.now().toString(36).toUpperCase(), ""));
    assert.match(e.message, /\S/);
    assert.doesNotMatch(e.message, /^Error \d+$/, "a sentence, not a bare status");
  });

  await t.test("notices are sent, fetched oldest first and marked delivered", async () => {
    const beto_uid = beto.Nube.sesion.uid;
    assert.equal(await ana.Nube.enviar(beto_uid, "regalo", "Globos", "globos", sedeta), null);
    assert.equal(await ana.Nube.enviar(beto_uid, "mensaje", "hola Beto", null, null), null);
    assert.deepEqual([...(await ana.Nube.pendientes())], [], "nobody wrote to Ana");

    const filas = await beto.Nube.pendientes();
    assert.equal(filas.length, 2);
    const [globos, hola] = filas;
    assert.ok(globos.id < hola.id);
    assert.equal(globos.de, ana.Nube.sesion.uid);
    assert.equal(globos.tipo, "regalo");
    assert.equal(globos.texto, "Globos");
    assert.equal(globos.efecto, "globos");
    assert.equal(globos.perfiles.nombre, "Ana");
    assert.equal(globos.perfiles.estilo, "Pixel");
    assert.equal(globos.sedetas.codigo, codigo);
    assert.equal(hola.efecto, null);
    assert.equal(hola.sedetas, null);
    assert.equal("para" in globos || "entregado" in globos, false);

    assert.equal(await beto.Nube.marcarEntregados(filas.map((f) => f.id)), null);
    assert.deepEqual([...(await beto.Nube.pendientes())], []);
  });

  await t.test("a poll takes the 50 oldest, the rest come once those are delivered", async () => {
    const beto_uid = beto.Nube.sesion.uid;
    for (let i = 0; i < 52; i++) await ana.Nube.enviar(beto_uid, "mensaje", "aviso " + i, null, sedeta);
    const primeros = await beto.Nube.pendientes();
    assert.equal(primeros.length, 50);
    assert.deepEqual([...primeros.map((f) => f.texto)], Array.from({ length: 50 }, (_, i) => "aviso " + i));
    // Ana can't mark Beto's notices delivered: the request names her as recipient.
    await ana.Nube.marcarEntregados(primeros.map((f) => f.id));
    assert.equal((await beto.Nube.pendientes()).length, 50);
    await beto.Nube.marcarEntregados(primeros.map((f) => f.id));
    const resto = await beto.Nube.pendientes();
    assert.deepEqual([...resto.map((f) => f.texto)], ["aviso 50", "aviso 51"]);
    await beto.Nube.marcarEntregados(resto.map((f) => f.id));
  });

  await t.test("a session near its end is renewed before the call, and the other page takes it up", async () => {
    const vieja = JSON.parse(ana.ls.getItem("tembrel.sesion"));
    // Both pages of one origin share the storage.
    const flotante = pagina({ almacen: ana.ls });
    ana.ls.setItem("tembrel.sesion", JSON.stringify({ ...vieja, expira: Date.now() + 30_000 }));
    assert.equal(ana.Nube.restaurar(), true);
    ana.rutas.length = 0;
    ana.portadores.length = 0;
    const filas = await ana.Nube.miembros();
    assert.ok(filas.length >= 2);
    assert.deepEqual(ana.rutas.map((r) => r.split("?")[0]), ["/auth/v1/token", "/rest/v1/miembros"]);
    const nueva = JSON.parse(ana.ls.getItem("tembrel.sesion"));
    // The renewal happened: the refresh token was spent for a new one, and the
    // call went out with the access token the renewal answered. (An access
    // token minted in the same second as the old one may equal it.)
    assert.notEqual(nueva.refresh, vieja.refresh);
    assert.equal(ana.portadores[1], nueva.access);
    assert.equal(nueva.uid, vieja.uid);
    assert.ok(nueva.expira > Date.now() + 60_000);
    assert.deepEqual({ ...ana.Nube.sesion }, nueva);

    assert.equal(flotante.Nube.restaurar(), true);
    assert.deepEqual([...(await flotante.Nube.pendientes())], []);
    assert.deepEqual(flotante.rutas.map((r) => r.split("?")[0]), ["/rest/v1/mensajes"], "no renewal needed");
  });

  await t.test("a token the service refuses gives a text the panel reads as a lost session", async () => {
    const otra = pagina({ almacen: { "tembrel.sesion": JSON.stringify({ ...ana.Nube.sesion, access: "no.es.jwt" }) } });
    otra.Nube.restaurar();
    const e = await rechazo(otra.Nube.miembros());
    assert.match(e.message, /sesi|jwt|token/i);
  });

  await t.test("deleting the account drops the session; the address no longer signs in", async () => {
    assert.equal(await beto.Nube.eliminarCuenta(), undefined);
    assert.equal(beto.Nube.sesion, null);
    assert.equal(beto.ls.getItem("tembrel.sesion"), null);
    assert.equal((await rechazo(beto.Nube.entrar(beto.correo, clave))).message, "Correo o contraseña incorrectos.");
    const filas = await ana.Nube.miembros();
    assert.equal(filas.some((f) => f.usuario_id !== ana.Nube.sesion.uid), false, "Beto's membership went with him");
  });

  await t.test("with the service stopped every call reads as no connection, and works once it is back", async () => {
    await srv.parar();
    assert.equal((await rechazo(ana.Nube.miembros())).message, "Sin conexión con el servidor.");
    assert.equal((await rechazo(pagina().Nube.entrar(ana.correo, clave))).message, "Sin conexión con el servidor.");
    assert.notEqual(ana.Nube.sesion, null, "the session stays");
    await srv.arrancar();
    assert.ok((await ana.Nube.miembros()).length >= 1);
  });
});

test("with e-mail confirmation on, a sign-up opens no session until the address is confirmed", async (t) => {
  const srv = await arrancar({ confirmarCorreo: true });
  t.after(() => srv.detener());
  const p = crearPagina({ reloj: false, ajustes: { urlBase: srv.url, clave: srv.clave }, fetch });
  p.cargar("nube.js");
  const Nube = p.global("Nube");
  const correo = unico("carla") + "@prueba.mx";
  assert.equal(await Nube.registrar(correo, "clave-segura-2", "Carla"), false);
  assert.equal(Nube.sesion, null);
  assert.equal(p.localStorage.getItem("tembrel.sesion"), null);
  assert.equal(
    (await rechazo(Nube.entrar(correo, "clave-segura-2"))).message,
    "Falta confirmar su correo. Abra el enlace que le enviamos.",
  );
  await srv.sql(`update auth.users set email_confirmed_at = now() where email = '${correo}'`);
  await Nube.entrar(correo, "clave-segura-2");
  assert.equal(Nube.sesion.email, correo);
});
