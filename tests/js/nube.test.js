// The cloud client of web/nube.js in an imitation page: the session and its
// storage, the request helper (headers, renewal, time limit, error texts) and
// the request of every operation, against a recording fetch and a clock that
// moves only when the test says so.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { crearPagina, AJUSTES } = require("./lib/pagina");

const BASE = AJUSTES.urlBase;
const CLAVE = AJUSTES.clave;
const INICIO = 1_700_000_000_000;

function registro({ access = "a1", refresh = "r1", uid = "u-1", email = "ana@x.mx", expira = INICIO + 3_600_000 } = {}) {
  return { access, refresh, uid, email, expira };
}

function respuestaAuth({ access = "a2", refresh = "r2", id = "u-1", email = "ana@x.mx", expires_in = 3600 } = {}) {
  return { access_token: access, token_type: "bearer", expires_in, refresh_token: refresh, user: { id, email } };
}

// A page with nube.js loaded; `guardada` is the stored session record, if any,
// and `restaurada` whether the page has already restored it.
function abrir({ guardada, restaurada = true, almacen = {}, ajustes } = {}) {
  const inicial = { ...almacen };
  if (guardada) inicial["tembrel.sesion"] = JSON.stringify(guardada);
  const p = crearPagina({ inicio: INICIO, almacen: inicial, ajustes });
  p.cargar("nube.js");
  const Nube = p.global("Nube");
  if (guardada && restaurada) assert.equal(Nube.restaurar(), true);
  return { p, Nube, red: p.red, reloj: p.reloj, ls: p.localStorage };
}

function guardada(ls) {
  const t = ls.getItem("tembrel.sesion");
  return t === null ? null : JSON.parse(t);
}

// Answers every request at once: renewals with `renovacion`, the rest with `resto`.
function contestar(red, { renovacion = respuestaAuth(), resto = { estado: 200, cuerpo: "" } } = {}) {
  red.manejador = (pet) =>
    pet.ruta === "/auth/v1/token?grant_type=refresh_token" ? { estado: 200, cuerpo: renovacion } : resto;
}

async function rechazo(promesa) {
  try {
    await promesa;
  } catch (e) {
    return e;
  }
  assert.fail("se esperaba un fallo");
}

test("the source holds the three build-time literals the build replaces", () => {
  const fuente = require("node:fs").readFileSync(require("node:path").join(__dirname, "../../web/nube.js"), "utf8");
  for (const valor of Object.values(AJUSTES)) {
    assert.equal(fuente.split(JSON.stringify(valor)).length - 1, 1, valor);
  }
  assert.match(CLAVE, /^sb_publishable_[A-Za-z0-9_]{31}$/);
  assert.equal(CLAVE.length, 46);
});

test("top-level names are shared with later scripts of the page", () => {
  const { p } = abrir();
  assert.equal(p.global("VERSION_APP"), "0.1.2");
  assert.equal(p.global("URL_VERSION"), AJUSTES.urlVersion);
  assert.equal(p.evaluar("typeof Nube.restaurar + typeof mayor"), "functionfunction");
  // The private state stays private.
  assert.equal(p.evaluar("typeof URL_BASE + typeof CLAVE + typeof pedir"), "undefinedundefinedundefined");
  assert.deepEqual(Object.keys(p.global("Nube")), [
    "restaurar", "salir", "sesion", "entrar", "registrar", "guardarPerfil", "unirse", "crearSedeta",
    "eliminarCuenta", "aprobar", "miembros", "enviar", "pendientes", "marcarEntregados",
  ]);
});

test("build-time settings given to the page are the addresses it uses", async () => {
  const { Nube, red } = abrir({ ajustes: { urlBase: "https://proyecto.example.co", clave: "sb_publishable_" + "x".repeat(31) } });
  contestar(red);
  await Nube.miembros();
  assert.ok(red.ultima.url.startsWith("https://proyecto.example.co/rest/v1/miembros?"));
  assert.equal(red.ultima.cabecera("apikey"), "sb_publishable_" + "x".repeat(31));
});

test.describe("headers", () => {
  test("signed out: apikey and Content-Type only, no renewal", async () => {
    const { Nube, red } = abrir();
    contestar(red);
    await Nube.miembros();
    assert.equal(red.peticiones.length, 1);
    const pet = red.ultima;
    assert.deepEqual(pet.cabeceras, [
      ["apikey", CLAVE],
      ["Content-Type", "application/json"],
    ]);
    assert.equal(pet.metodo, "GET");
    assert.equal(pet.cuerpo, undefined);
  });

  test("signed out: the procedures go out anonymously, without a renewal", async () => {
    const { Nube, red } = abrir();
    contestar(red);
    await Nube.unirse("ABC", "");
    await Nube.eliminarCuenta();
    assert.equal(red.peticiones.length, 2);
    for (const pet of red.peticiones) assert.deepEqual(pet.nombres(), ["apikey", "content-type"]);
  });

  test("signed in: apikey, Content-Type, the extra header, then the bearer token", async () => {
    const { Nube, red } = abrir({ guardada: registro() });
    contestar(red);
    await Nube.guardarPerfil("Ana", "Pixel", "ninguno", "todos");
    assert.equal(red.peticiones.length, 1);
    assert.deepEqual(red.ultima.cabeceras, [
      ["apikey", CLAVE],
      ["Content-Type", "application/json"],
      ["Prefer", "resolution=merge-duplicates,return=minimal"],
      ["Authorization", "Bearer a1"],
    ]);
  });

  test("the authentication calls never carry the bearer token", async () => {
    const { Nube, red } = abrir({ guardada: registro() });
    contestar(red, { resto: { estado: 200, cuerpo: respuestaAuth() } });
    await Nube.entrar("ana@x.mx", "secreto");
    await Nube.registrar("ana@x.mx", "secreto", "Ana");
    for (const pet of red.peticiones) assert.deepEqual(pet.nombres(), ["apikey", "content-type"]);
  });
});

test.describe("renewal", () => {
  test("exactly 60,000 ms left: renewed first, the call carries the new token", async () => {
    const { Nube, red, ls } = abrir({ guardada: registro({ expira: INICIO + 60_000 }) });
    contestar(red, { renovacion: respuestaAuth({ access: "a2", refresh: "r2", expires_in: 3600 }), resto: { estado: 200, cuerpo: [] } });
    assert.deepEqual(await Nube.miembros().then((x) => [...x]), []);
    assert.equal(red.peticiones.length, 2);
    const [ren, pet] = red.peticiones;
    assert.equal(ren.metodo, "POST");
    assert.equal(ren.url, BASE + "/auth/v1/token?grant_type=refresh_token");
    assert.deepEqual(ren.cabeceras, [
      ["apikey", CLAVE],
      ["Content-Type", "application/json"],
    ]);
    assert.equal(ren.cuerpo, '{"refresh_token":"r1"}');
    assert.equal(pet.cabecera("Authorization"), "Bearer a2");
    const nuevo = registro({ access: "a2", refresh: "r2", expira: INICIO + 3_600_000 });
    assert.equal(ls.getItem("tembrel.sesion"), JSON.stringify(nuevo));
    assert.deepEqual({ ...Nube.sesion }, nuevo);
  });

  test("60,001 ms left: not renewed", async () => {
    const { Nube, red } = abrir({ guardada: registro({ expira: INICIO + 60_001 }) });
    contestar(red);
    await Nube.miembros();
    assert.equal(red.peticiones.length, 1);
    assert.equal(red.ultima.cabecera("Authorization"), "Bearer a1");
  });

  test("an expired stored session restores and is renewed on the first call", async () => {
    const { Nube, red, ls } = abrir({ guardada: registro({ expira: INICIO - 5_000 }), restaurada: false });
    assert.equal(Nube.restaurar(), true);
    assert.equal(red.peticiones.length, 0, "restoring sends nothing");
    contestar(red);
    await Nube.pendientes();
    assert.equal(red.peticiones.length, 2);
    assert.equal(red.peticiones[0].ruta, "/auth/v1/token?grant_type=refresh_token");
    assert.equal(red.peticiones[1].cabecera("Authorization"), "Bearer a2");
    assert.equal(guardada(ls).access, "a2");
  });

  test("a refused renewal fails the call with its text, sends nothing more and is tried again", async () => {
    const antes = registro({ expira: INICIO + 1_000 });
    const { Nube, red, ls } = abrir({ guardada: antes });
    contestar(red, { renovacion: { code: 400, error_code: "refresh_token_already_used", msg: "Invalid Refresh Token: Already Used" } });
    red.manejador = ((m) => (pet) => {
      const r = m(pet);
      return pet.ruta.startsWith("/auth/") ? { estado: 400, cuerpo: r.cuerpo } : r;
    })(red.manejador);
    const e = await rechazo(Nube.enviar("u-2", "mensaje", "hola"));
    assert.equal(e.message, "Su sesión terminó. Entre otra vez.");
    assert.equal(red.peticiones.length, 1);
    assert.deepEqual({ ...Nube.sesion }, antes);
    assert.equal(ls.getItem("tembrel.sesion"), JSON.stringify(antes));
    await rechazo(Nube.miembros());
    assert.equal(red.peticiones.length, 2);
    assert.equal(red.peticiones[1].ruta, "/auth/v1/token?grant_type=refresh_token");
  });

  test("a renewal with no connection fails the call with the connection text", async () => {
    const { Nube, red } = abrir({ guardada: registro({ expira: INICIO }) });
    red.manejador = () => "fallo";
    assert.equal((await rechazo(Nube.pendientes())).message, "Sin conexión con el servidor.");
    assert.equal(red.peticiones.length, 1);
  });

  test("a renewal answer without access_token changes nothing and the call goes on with the old token", async () => {
    const antes = registro({ expira: INICIO + 30_000 });
    const { Nube, red, ls } = abrir({ guardada: antes });
    contestar(red, { renovacion: { user: { id: "u-1" } } });
    await Nube.miembros();
    assert.equal(red.peticiones.length, 2);
    assert.equal(red.peticiones[1].cabecera("Authorization"), "Bearer a1");
    assert.equal(ls.getItem("tembrel.sesion"), JSON.stringify(antes));
  });

  // A renewal answer that comes back after the page dropped or replaced its
  // session must not sign the old session back in.
  for (const [caso, entretanto, esperado] of [
    ["sign-out", ({ Nube }) => Nube.salir(), null],
    [
      "restore that finds nothing (the other page signed out)",
      ({ Nube, ls }) => {
        ls.removeItem("tembrel.sesion");
        assert.equal(Nube.restaurar(), false);
      },
      null,
    ],
    [
      "sign-in as someone else",
      async ({ Nube, red }) => {
        const entrar = Nube.entrar("beto@x.mx", "secreto");
        (await red.esperar(2)).responder(200, respuestaAuth({ access: "b1", refresh: "rb", id: "u-9", email: "beto@x.mx" }));
        await entrar;
      },
      "u-9",
    ],
  ]) {
    test(`a renewal answer arriving after a ${caso} changes nothing`, async () => {
      const { Nube, red, ls, p } = abrir({ guardada: registro({ expira: INICIO + 10_000 }) });
      const llamada = Nube.miembros();
      const renovacion = await red.esperar(1);
      await entretanto({ Nube, red, ls, p });
      const guardadoAntes = ls.getItem("tembrel.sesion");
      const sesionAntes = Nube.sesion;
      renovacion.responder(200, respuestaAuth({ access: "a2", refresh: "r2" }));
      const pet = await red.esperar(red.peticiones.length + 1);
      assert.equal(Nube.sesion, sesionAntes);
      assert.equal(ls.getItem("tembrel.sesion"), guardadoAntes);
      if (esperado === null) {
        assert.equal(Nube.sesion, null);
        assert.equal(guardadoAntes, null);
        assert.equal(pet.cabecera("Authorization"), null, "the call goes out without the dropped token");
      } else {
        assert.equal(Nube.sesion.uid, esperado);
        assert.equal(guardada(ls).uid, esperado);
      }
      pet.responder(200, []);
      await llamada;
    });
  }

  test("two calls that both need a renewal send one; the second waits for it and goes with its token", async () => {
    const { Nube, red, ls } = abrir({ guardada: registro({ expira: INICIO + 10_000 }) });
    const una = Nube.miembros();
    const otra = Nube.pendientes();
    const ren = await red.esperar(1);
    assert.equal(ren.cuerpo, '{"refresh_token":"r1"}');
    ren.responder(200, respuestaAuth({ access: "a2", refresh: "r2" }));
    await red.esperar(3);
    for (const pet of red.peticiones.slice(1)) pet.responder(200, []);
    await Promise.all([una, otra]);
    assert.equal(red.peticiones.length, 3);
    assert.deepEqual(red.peticiones.slice(1).map((p) => p.cabecera("Authorization")), ["Bearer a2", "Bearer a2"]);
    assert.equal(guardada(ls).refresh, "r2");
  });

  test("a renewal that fails does not hold back the next call's own renewal", async () => {
    const { Nube, red } = abrir({ guardada: registro({ expira: INICIO + 10_000 }) });
    const una = Nube.miembros();
    const otra = Nube.pendientes();
    (await red.esperar(1)).responder(400, { msg: "Invalid Refresh Token: Refresh Token Not Found" });
    assert.equal((await rechazo(una)).message, "Su sesión terminó. Entre otra vez.");
    const segunda = await red.esperar(2);
    assert.equal(segunda.ruta, "/auth/v1/token?grant_type=refresh_token");
    segunda.responder(200, respuestaAuth({ access: "a3", refresh: "r3" }));
    (await red.esperar(3)).responder(200, []);
    await otra;
    assert.equal(red.peticiones[2].cabecera("Authorization"), "Bearer a3");
  });
});

test.describe("time limit and transport", () => {
  test("no head within 15,000 ms aborts the request", async () => {
    const { Nube, red, reloj } = abrir({ guardada: registro() });
    let fallo = null;
    const llamada = Nube.miembros().catch((e) => (fallo = e));
    const pet = await red.esperar(1);
    await reloj.avanzar(14_999);
    assert.equal(pet.estado, "esperando");
    assert.equal(fallo, null);
    await reloj.avanzar(1);
    await llamada;
    assert.equal(pet.estado, "abortada");
    assert.equal(fallo.message, "Sin conexión con el servidor.");
  });

  test("the call's own time limit starts after the renewal", async () => {
    const { Nube, red, reloj } = abrir({ guardada: registro({ expira: INICIO }) });
    const llamada = Nube.miembros();
    const ren = await red.esperar(1);
    await reloj.avanzar(14_000);
    ren.responder(200, respuestaAuth());
    const pet = await red.esperar(2);
    await reloj.avanzar(14_000);
    assert.equal(pet.estado, "esperando", "28 s in all, but only 14 s of its own");
    pet.responder(200, [{ rol: "admin" }]);
    assert.equal((await llamada)[0].rol, "admin");
  });

  test("a body that trickles in after a timely head is read to its end", async () => {
    const { Nube, red, reloj } = abrir({ guardada: registro() });
    const llamada = Nube.miembros();
    const pet = await red.esperar(1);
    await reloj.avanzar(1_000);
    let soltar;
    pet.responder(200, new Promise((r) => (soltar = r)));
    await reloj.avanzar(0);
    assert.equal(reloj.pendientes, 0, "the timer is cleared once the head is in");
    await reloj.avanzar(60_000);
    soltar('[{"rol":"miembro"}]');
    assert.equal((await llamada)[0].rol, "miembro");
  });

  test("every transport failure reads as no connection", async () => {
    for (const error of [new TypeError("fetch failed"), new TypeError("Failed to fetch"), new Error("ECONNREFUSED")]) {
      const { Nube, red, reloj } = abrir({ guardada: registro() });
      red.manejador = (pet) => void pet.fallar(error);
      assert.equal((await rechazo(Nube.miembros())).message, "Sin conexión con el servidor.");
      assert.equal(reloj.pendientes, 0, "the timer is cleared after a failure");
    }
    // A fetch that throws at once (an address the engine refuses) too.
    const p = crearPagina({ fetch: () => { throw new TypeError("Invalid URL"); } });
    p.cargar("nube.js");
    assert.equal((await rechazo(p.global("Nube").miembros())).message, "Sin conexión con el servidor.");
  });

  test("a failure while reading the body is the engine's own error", async () => {
    const { Nube, red } = abrir();
    red.manejador = () => ({ estado: 200, cuerpo: Promise.reject(new TypeError("terminated")) });
    assert.equal((await rechazo(Nube.miembros())).message, "terminated");
  });

  test("a 2xx answer with an empty or unparsable body gives null", async () => {
    for (const [estado, cuerpo] of [[200, ""], [204, undefined], [201, "no es JSON"], [200, "<html></html>"]]) {
      const { Nube, red } = abrir({ guardada: registro() });
      red.manejador = () => ({ estado, cuerpo });
      assert.equal(await Nube.miembros(), null, `${estado} ${cuerpo}`);
      assert.equal(await Nube.unirse("A", "B"), null);
    }
  });
});

test("error texts for the user", async () => {
  const CORTA = "La contraseña es muy corta (mínimo 6 caracteres).";
  const TERMINO = "Su sesión terminó. Entre otra vez.";
  const NO_DISPONIBLE = "El servidor no está disponible. Intente en unos minutos.";
  const CADA = "abcdefghijklmnopqrstuvwxyz, ABCDEFGHIJKLMNOPQRSTUVWXYZ, 0123456789";
  const casos = [
    // The four sentences every user meets, first.
    [400, { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" }, "Correo o contraseña incorrectos."],
    [400, { error: "invalid_grant", error_description: "Invalid Login Credentials" }, "Correo o contraseña incorrectos."],
    [400, { msg: "INVALID LOGIN and rate limit" }, "Correo o contraseña incorrectos."],
    [400, { code: 400, error_code: "email_not_confirmed", msg: "Email not confirmed" }, "Falta confirmar su correo. Abra el enlace que le enviamos."],
    [429, { msg: "Request rate limit reached" }, "Demasiados intentos. Espere unos minutos."],
    [429, { msg: "email rate limit exceeded" }, "Demasiados intentos. Espere unos minutos."],
    [400, { message: "Join rate limit reached: too many wrong codes. Try again in a few minutes.", code: "P0001" }, "Demasiados intentos. Espere unos minutos."],
    [429, undefined, "Error 429"],
    [422, { code: 422, error_code: "weak_password", msg: "Password should be at least 6 characters.", weak_password: { reasons: ["length"] } }, CORTA],
    [422, { code: "weak_password", message: "Password should be at least 6 characters.", weak_password: { reasons: ["length"] } }, CORTA],
    [422, { message: "Use 8 characters for your PASSWORD" }, CORTA],
    // The rest of the service's documented texts that the pages can meet.
    [400, { code: 400, error_code: "validation_failed", msg: "Password cannot be longer than 72 characters" }, "La contraseña es muy larga (máximo 72 caracteres)."],
    [
      422,
      { code: 422, error_code: "weak_password", msg: `Password should contain at least one character of each: ${CADA}.`, weak_password: { reasons: ["characters"] } },
      `La contraseña debe tener al menos un carácter de cada grupo: ${CADA}.`,
    ],
    [422, { code: "weak_password", message: `Password should contain at least one character of each: ${CADA}.` }, `La contraseña debe tener al menos un carácter de cada grupo: ${CADA}.`],
    [422, { msg: "Password should contain at least one character of each" }, "La contraseña debe combinar letras, números y símbolos."],
    [422, { msg: "Password is known to be weak and easy to guess, please choose a different one.", weak_password: { reasons: ["pwned"] } }, "Esa contraseña es demasiado débil o conocida. Elija otra."],
    [400, { code: 400, error_code: "validation_failed", msg: "Unable to validate email address: invalid format" }, "El correo no es válido. Escríbalo como nombre@empresa.com."],
    [422, { code: 422, error_code: "user_already_exists", msg: "User already registered" }, "Ya existe una cuenta con ese correo. Entre con su contraseña."],
    [422, { code: 422, error_code: "signup_disabled", msg: "Signups not allowed for this instance" }, "Por ahora no se pueden crear cuentas nuevas."],
    [429, { msg: "For security purposes, you can only request this after 5 seconds." }, "Por seguridad, espere 5 segundos antes de intentarlo otra vez."],
    [429, { msg: "For security purposes, you can only request this once every minute" }, "Por seguridad, espere un momento antes de intentarlo otra vez."],
    [400, { code: 400, error_code: "user_banned", msg: "User is banned" }, "Esta cuenta está suspendida."],
    [400, { code: 400, error_code: "refresh_token_not_found", msg: "Invalid Refresh Token: Refresh Token Not Found" }, TERMINO],
    [400, { code: 400, error_code: "session_expired", msg: "Invalid Refresh Token: Session Expired (Inactivity)" }, TERMINO],
    [400, { code: 400, error_code: "user_banned", msg: "Invalid Refresh Token: User Banned" }, TERMINO],
    [400, { error: "invalid_request", error_description: "refresh_token required" }, TERMINO],
    [409, { code: 409, error_code: "conflict", msg: "Too many concurrent token refresh requests on the same session or refresh token" }, "Su sesión se está renovando en otra ventana. Intente otra vez."],
    [401, { code: "PGRST303", details: null, hint: null, message: "JWT expired" }, "Su sesión expiró. Entre otra vez."],
    [401, { code: "PGRST301", details: null, hint: null, message: "JWT expired" }, "Su sesión expiró. Entre otra vez."],
    [401, { code: "PGRST301", message: "Expected 3 parts in JWT; got 1" }, "Su sesión no es válida. Entre otra vez."],
    [401, { code: "PGRST301", message: "JWT cryptographic operation failed" }, "Su sesión no es válida. Entre otra vez."],
    [401, { code: "PGRST303", message: "JWT not in audience" }, "Su sesión no es válida. Entre otra vez."],
    [401, { code: "PGRST301", message: "No suitable key or wrong key type" }, "El servidor no pudo comprobar su acceso. Intente más tarde."],
    [403, { code: "42501", details: null, hint: null, message: 'new row violates row-level security policy for table "mensajes"' }, "No se pudo enviar: esa persona ya no está en su sedeta."],
    [403, { code: "42501", message: 'new row violates row-level security policy for table "perfiles"' }, "El servidor no permitió ese cambio."],
    [403, { code: "42501", message: "permission denied for table mensajes" }, "No tiene permiso para hacer eso."],
    [401, { message: "Invalid API key", hint: "Double check your API key." }, "El servidor no reconoce la clave de este programa. Instale la versión más reciente."],
    [401, { message: "No API key found in request", hint: "No `apikey` request header or url param was found." }, "El servidor no reconoce la clave de este programa. Instale la versión más reciente."],
    [503, { code: 503, error_code: "unexpected_failure", msg: "Database unavailable", error_id: "x" }, NO_DISPONIBLE],
    [503, { code: "PGRST001", message: "Database client error. Retrying the connection." }, NO_DISPONIBLE],
    [500, { code: 500, error_code: "unexpected_failure", msg: "Database error", error_id: "x" }, "El servidor tuvo un problema. Intente más tarde."],
    // What no rule knows passes unchanged.
    [400, { msg: "Signup requires a valid password" }, "Signup requires a valid password"],
    [400, { msg: "", message: "Código inválido", code: "P0001" }, "Código inválido"],
    [400, { error: "c", error_description: "b", message: "a" }, "a"],
    [400, { error: "invalid_request", error_description: "" }, "invalid_request"],
    [502, "<html><body>Bad gateway</body></html>", "Error 502"],
    [500, { code: 500 }, "Error 500"],
    [404, ["no", "es", "objeto"], "Error 404"],
    [400, '"solo texto"', "Error 400"],
    [503, "", "Error 503"],
  ];
  // The panel knows a lost session by these words in the message: a
  // sentence must tell a lost session exactly when the service's text does.
  const deSesion = (t) => /sesi|jwt|token/i.test(t);
  for (const [estado, cuerpo, esperado] of casos) {
    const { Nube, red } = abrir();
    red.manejador = () => ({ estado, cuerpo });
    const e = await rechazo(Nube.miembros());
    assert.equal(e.message, esperado, JSON.stringify(cuerpo));
    assert.ok(e instanceof Error || e.constructor.name === "Error");
    assert.equal(e.estado, estado, "the refusal's status goes with the sentence");
    const crudo = cuerpo && typeof cuerpo === "object" ? cuerpo.msg || cuerpo.message || cuerpo.error_description || cuerpo.error || "" : "";
    assert.equal(deSesion(e.message), deSesion(crudo), `a lost session stays one: ${JSON.stringify(cuerpo)}`);
  }
});

test.describe("session record", () => {
  test("sign-in stores the record, members in order, email empty when absent", async () => {
    const { Nube, red, ls, reloj } = abrir();
    await reloj.avanzar(500);
    red.manejador = () => ({ estado: 200, cuerpo: { access_token: "t", refresh_token: "r", expires_in: 120, user: { id: "u-5" } } });
    assert.equal(await Nube.entrar("x@y.mx", "secreto"), undefined);
    assert.equal(ls.getItem("tembrel.sesion"), '{"access":"t","refresh":"r","uid":"u-5","email":"","expira":' + (INICIO + 500 + 120_000) + "}");
    assert.equal(Nube.sesion.uid, "u-5");
  });

  test("an answer without access_token leaves a session held before untouched", async () => {
    const antes = registro();
    const { Nube, red, ls } = abrir({ guardada: antes });
    red.manejador = () => ({ estado: 200, cuerpo: { id: "u-7", email: "nuevo@x.mx", confirmation_sent_at: "2026-01-01" } });
    assert.equal(await Nube.registrar("nuevo@x.mx", "secreto", "Nuevo"), false);
    assert.equal(await Nube.entrar("nuevo@x.mx", "secreto"), undefined);
    assert.deepEqual({ ...Nube.sesion }, antes);
    assert.equal(ls.getItem("tembrel.sesion"), JSON.stringify(antes));
  });

  test("an answer with a token but no user fails and stores nothing", async () => {
    const { Nube, red, ls } = abrir();
    red.manejador = () => ({ estado: 200, cuerpo: { access_token: "t", refresh_token: "r", expires_in: 3600 } });
    assert.equal((await rechazo(Nube.entrar("x@y.mx", "secreto"))).message, "El servidor respondió sin los datos del usuario.");
    assert.equal(Nube.sesion, null);
    assert.equal(ls.length, 0);
  });

  test("a sign-up that carries no session stores nothing", async () => {
    const { Nube, red, ls } = abrir();
    red.manejador = () => ({ estado: 200, cuerpo: { id: "u-7", email: "nuevo@x.mx" } });
    assert.equal(await Nube.registrar("nuevo@x.mx", "secreto", "Nuevo"), false);
    assert.equal(Nube.sesion, null);
    assert.equal(ls.length, 0);
  });

  test("restaurar takes the stored record whole, or drops the held one", () => {
    const { Nube, ls } = abrir({ guardada: registro({ expira: INICIO - 1 }) });
    assert.equal(Nube.sesion.access, "a1");
    ls.setItem("tembrel.sesion", JSON.stringify(registro({ access: "otro" })));
    assert.equal(Nube.restaurar(), true);
    assert.equal(Nube.sesion.access, "otro");
    ls.removeItem("tembrel.sesion");
    assert.equal(Nube.restaurar(), false);
    assert.equal(Nube.sesion, null);
    ls.setItem("tembrel.sesion", "{roto");
    assert.equal(Nube.restaurar(), false);
    assert.equal(ls.getItem("tembrel.sesion"), "{roto", "an unparsable record stays");
  });

  test("the session accessor cannot be written", () => {
    const { Nube, p } = abrir({ guardada: registro() });
    assert.throws(() => p.evaluar('"use strict"; Nube.sesion = null;'), { name: "TypeError" });
    assert.equal(Nube.sesion.uid, "u-1");
  });

  test("salir removes the session key only and sends nothing", () => {
    const { Nube, ls, red } = abrir({
      guardada: registro(),
      almacen: { "tembrel.perfil": '{"nombre":"Ana"}', "tembrel.historial": "[]", "tembrel.latido": "1", "tembrel.errorQuib": "x" },
    });
    Nube.salir();
    assert.equal(Nube.sesion, null);
    assert.deepEqual(ls.todo(), { "tembrel.perfil": '{"nombre":"Ana"}', "tembrel.historial": "[]", "tembrel.latido": "1", "tembrel.errorQuib": "x" });
    assert.equal(red.peticiones.length, 0);
  });
});

test.describe("operations", () => {
  const MIEMBROS =
    "/rest/v1/miembros?select=sedeta_id,usuario_id,area,rol,estado,perfiles(nombre,estilo,disfraz,radar),sedetas(codigo,nombre,hora_inicio,hora_fin)";
  const PENDIENTES =
    "/rest/v1/mensajes?para=eq.u-1&entregado=eq.false&order=id.asc&limit=50&select=id,de,sedeta_id,tipo,texto,efecto,cita,perfiles!mensajes_de_fkey(nombre,estilo,disfraz,radar),sedetas(codigo)";
  const casos = [
    ["entrar", (N) => N.entrar("ana@x.mx", "s3creto"), "POST", "/auth/v1/token?grant_type=password", '{"email":"ana@x.mx","password":"s3creto"}', null, false],
    ["registrar", (N) => N.registrar("ana@x.mx", "s3creto", "Ana"), "POST", "/auth/v1/signup", '{"email":"ana@x.mx","password":"s3creto","data":{"nombre":"Ana"}}', null, false],
    ["guardarPerfil", (N) => N.guardarPerfil("Ana", "Nova Oro", "santa", "sedeta"), "POST", "/rest/v1/perfiles?on_conflict=id", '{"id":"u-1","nombre":"Ana","estilo":"Nova Oro","disfraz":"santa","radar":"sedeta"}', "resolution=merge-duplicates,return=minimal", true],
    ["unirse", (N) => N.unirse("OFI-1", "Ventas"), "POST", "/rest/v1/rpc/unirse_sedeta", '{"p_codigo":"OFI-1","p_area":"Ventas"}', null, true],
    ["unirse without area", (N) => N.unirse("OFI-1", ""), "POST", "/rest/v1/rpc/unirse_sedeta", '{"p_codigo":"OFI-1","p_area":""}', null, true],
    ["crearSedeta", (N) => N.crearSedeta("OFI-1", "Oficina"), "POST", "/rest/v1/rpc/crear_sedeta", '{"p_codigo":"OFI-1","p_nombre":"Oficina"}', null, true],
    ["eliminarCuenta", (N) => N.eliminarCuenta(), "POST", "/rest/v1/rpc/eliminar_mi_cuenta", "{}", null, true],
    ["aprobar", (N) => N.aprobar("12", "u-2"), "POST", "/rest/v1/rpc/aprobar_miembro", '{"p_sedeta":"12","p_usuario":"u-2"}', null, true],
    ["miembros", (N) => N.miembros(), "GET", MIEMBROS, undefined, null, true],
    ["enviar plain", (N) => N.enviar("u-2", "mensaje", "hola"), "POST", "/rest/v1/mensajes", '{"de":"u-1","para":"u-2","tipo":"mensaje","texto":"hola"}', "return=minimal", true],
    ["enviar with null effect and sedeta", (N) => N.enviar("u-2", "mensaje", "hola", null, null), "POST", "/rest/v1/mensajes", '{"de":"u-1","para":"u-2","tipo":"mensaje","texto":"hola"}', "return=minimal", true],
    ["enviar with effect and sedeta", (N) => N.enviar("u-2", "regalo", "Globos", "globos", 12), "POST", "/rest/v1/mensajes", '{"de":"u-1","para":"u-2","tipo":"regalo","texto":"Globos","efecto":"globos","sedeta_id":12}', "return=minimal", true],
    ["enviar with sedeta only", (N) => N.enviar("u-2", "mensaje", "ya", undefined, "12"), "POST", "/rest/v1/mensajes", '{"de":"u-1","para":"u-2","tipo":"mensaje","texto":"ya","sedeta_id":"12"}', "return=minimal", true],
    ["pendientes", (N) => N.pendientes(), "GET", PENDIENTES, undefined, null, true],
    ["marcarEntregados", (N) => N.marcarEntregados([7, 8, 9]), "PATCH", "/rest/v1/mensajes?id=in.(7,8,9)&para=eq.u-1", '{"entregado":true}', "return=minimal", true],
  ];
  for (const [nombre, llamar, metodo, ruta, cuerpo, prefer, autorizada] of casos) {
    test(nombre, async () => {
      const { Nube, red } = abrir({ guardada: registro() });
      red.manejador = (pet) => ({ estado: 200, cuerpo: pet.ruta.startsWith("/auth/") ? respuestaAuth() : "" });
      await llamar(Nube);
      assert.equal(red.peticiones.length, 1);
      const pet = red.ultima;
      assert.equal(pet.metodo, metodo);
      assert.equal(pet.url, BASE + ruta);
      assert.equal(pet.cuerpo, cuerpo);
      assert.equal(pet.cabecera("Prefer"), prefer);
      assert.equal(pet.cabecera("Authorization"), autorizada ? "Bearer a1" : null);
    });
  }

  test("answers come back as parsed", async () => {
    const { Nube, red } = abrir({ guardada: registro() });
    const filas = [{ id: 7, de: "u-2", texto: "hola", perfiles: null, sedetas: { codigo: "OFI" } }];
    red.manejador = () => ({ estado: 200, cuerpo: filas });
    assert.deepEqual(JSON.parse(JSON.stringify(await Nube.pendientes())), filas);
    red.manejador = () => ({ estado: 200, cuerpo: 3 });
    assert.equal(await Nube.aprobar("1", "u-2"), 3);
  });

  test("registrar answers true and stores the session when the answer carries one", async () => {
    const { Nube, red, ls } = abrir();
    red.manejador = () => ({ estado: 200, cuerpo: respuestaAuth({ id: "u-3" }) });
    assert.equal(await Nube.registrar("ana@x.mx", "s3creto", "Ana"), true);
    assert.equal(guardada(ls).uid, "u-3");
  });

  test("guardarPerfil sends the session's uid whatever the profile copy holds", async () => {
    const { Nube, red } = abrir({ guardada: registro({ uid: "u-real" }), almacen: { "tembrel.perfil": '{"id":"u-falso"}' } });
    contestar(red);
    await Nube.guardarPerfil("Ana", "Pixel", "ninguno", "todos");
    assert.equal(red.ultima.json().id, "u-real");
  });

  test("eliminarCuenta drops the session only when the service deleted the account", async () => {
    const { Nube, red, ls } = abrir({ guardada: registro() });
    red.manejador = () => ({ estado: 401, cuerpo: { code: "42501", message: "permission denied for function eliminar_mi_cuenta" } });
    assert.equal((await rechazo(Nube.eliminarCuenta())).message, "No tiene permiso para hacer eso.");
    assert.equal(Nube.sesion.uid, "u-1");
    assert.notEqual(ls.getItem("tembrel.sesion"), null);
    red.manejador = () => ({ estado: 204 });
    assert.equal(await Nube.eliminarCuenta(), undefined);
    assert.equal(Nube.sesion, null);
    assert.equal(ls.getItem("tembrel.sesion"), null);
  });

  test("signed out: enviar fails, pendientes is empty, nothing is sent", async () => {
    const { Nube, red } = abrir();
    assert.equal((await rechazo(Nube.enviar("u-2", "mensaje", "hola"))).message, "No ha iniciado sesión.");
    assert.deepEqual([...(await Nube.pendientes())], []);
    assert.equal(await Nube.marcarEntregados([1, 2]), null);
    assert.equal((await rechazo(Nube.guardarPerfil("Ana", "Pixel", "ninguno", "todos"))).message, "No ha iniciado sesión.");
    assert.equal(red.peticiones.length, 0);
  });

  test("marcarEntregados of an empty list sends nothing", async () => {
    const { Nube, red } = abrir({ guardada: registro({ expira: INICIO }) });
    assert.equal(await Nube.marcarEntregados([]), null);
    assert.equal(red.peticiones.length, 0, "not even a renewal");
  });
});

test("mayor compares dotted versions number by number", () => {
  const { p } = abrir();
  const mayor = p.global("mayor");
  for (const [a, b, esperado] of [
    ["0.1.10", "0.1.2", true],
    ["0.1.2", "0.1.10", false],
    ["1.0", "1.0.0", false],
    ["1.0.0", "1.0", false],
    ["0.1.2.0", "0.1.2", false],
    ["0.1.2.1", "0.1.2", true],
    ["0.2", "0.1.9", true],
    ["0.1.3-beta", "0.1.2", false],
    ["0.1.2", "0.1.2", false],
    ["1", "0.9.9", true],
    [" 0 . 1 . 3 ", "0.1.2", true],
    ["0..3", "0.0.2", true],
    ["", "0", false],
    ["0.1.2", "0.1.1a", true],
    ["0.1.x", "0.1.0", false],
    ["2.0.0", "10.0.0", false],
  ]) {
    assert.equal(mayor(a, b), esperado, `${a} > ${b}`);
  }
  for (const malo of [undefined, null, 3, {}]) {
    assert.throws(() => mayor(malo, "0.1.2"));
    assert.throws(() => mayor("0.1.2", malo));
  }
});
