// nube.js — the pages' access to the backend, the version constants, and the
// style catalogue with the drawing dispatcher shared by both pages.

// ---- cloud client (Nube, VERSION_APP, URL_VERSION, mayor) ----

// The pages' version, the same as the application configuration's (the build
// replaces this literal with the project's version).
const VERSION_APP = "0.1.2";

// Address of the version document that the update check fetches itself (a
// build-time setting: the build replaces this literal).
const URL_VERSION = "http://127.0.0.1:54321/version-windows.json";

// The pages' only road to the backend. Each page builds its own Nube; the two
// share the stored session record and the lock under which it is renewed.
const Nube = (() => {
  // Base address and publishable key of the backend project (build-time
  // settings: the build replaces these literals).
  const URL_BASE = "http://127.0.0.1:54321";
  const CLAVE = "sb_publishable_tembrel_local_dev_key_000000000";
  // Local-storage key of the session record.
  const LLAVE = "tembrel.sesion";
  // How long a request may wait for the head of its answer.
  const LIMITE_MS = 15000;
  // A session with this much time left, or less, is renewed before the next
  // authorised request.
  const MARGEN_MS = 60000;
  const SIN_CONEXION = "Sin conexión con el servidor.";
  const SIN_SESION = "No ha iniciado sesión.";

  // An optional argument counts as given unless it is absent, null or empty.
  const conValor = (v) => v !== undefined && v !== null && v !== "";

  // The session record the page holds, or null.
  let sesion = null;
  // Counts every time the page drops its session or takes up another one
  // (sign-out, a restore, a sign-in). A renewal remembers the count it started
  // under, so that an answer arriving after the user signed out, deleted the
  // account or signed in again cannot bring the old session back.
  let vez = 0;

  function leer() {
    const texto = localStorage.getItem(LLAVE);
    if (texto === null) return null;
    try {
      return JSON.parse(texto);
    } catch (_) {
      return null;
    }
  }

  function restaurar() {
    sesion = leer();
    vez++;
    return sesion !== null;
  }

  function salir() {
    sesion = null;
    vez++;
    localStorage.removeItem(LLAVE);
  }

  // Turns an authentication answer into the held and stored session. An
  // answer without a token (a sign-up that must confirm its address first)
  // changes nothing.
  function guardarSesion(r) {
    if (!r || !r.access_token) return false;
    if (!r.user || typeof r.user !== "object") {
      throw new Error("El servidor respondió sin los datos del usuario.");
    }
    const registro = {
      access: r.access_token,
      refresh: r.refresh_token,
      uid: r.user.id,
      email: r.user.email || "",
      expira: Date.now() + r.expires_in * 1000,
    };
    sesion = registro;
    localStorage.setItem(LLAVE, JSON.stringify(registro));
    return true;
  }

  // Opens a session from a sign-in or sign-up answer: a renewal still under
  // way for the session held before must not replace it.
  function abrirSesion(r) {
    const abierta = guardarSesion(r);
    if (abierta) vez++;
    return abierta;
  }

  // Both pages renew one chain of refresh tokens: the service ends the whole
  // session when a token two rotations old comes back. So renewals run one at
  // a time across the pages of the origin, and each starts from the record as
  // stored at that moment, not from the page's own copy.
  const CERROJO = "tembrel.sesion";
  let cola = Promise.resolve();

  // Runs fn alone: under the origin's lock when the engine has Web Locks,
  // else in turn with the other renewals of this page.
  function aSolas(fn) {
    const cerrojos = typeof navigator !== "undefined" && navigator.locks;
    if (cerrojos && typeof cerrojos.request === "function") {
      return cerrojos.request(CERROJO, { mode: "exclusive" }, fn);
    }
    const turno = cola.then(fn);
    cola = turno.catch(() => {});
    return turno;
  }

  // Brings the held session in line with the stored one: when the other page
  // renewed this user's session, its record is taken up; when it signed out,
  // the page holds nothing either. Another user's record is left to the
  // page's own restore.
  function alinear() {
    if (sesion === null) return;
    const guardada = leer();
    if (guardada === null || typeof guardada !== "object") {
      sesion = null;
      vez++;
    } else if (guardada.uid === sesion.uid && guardada.refresh !== sesion.refresh) {
      sesion = guardada;
    }
  }

  const venceProno = () => sesion !== null && !(sesion.expira - Date.now() > MARGEN_MS);

  // Renews on demand only, just before an authorised request; no timer does.
  async function refrescarSiHaceFalta() {
    if (!venceProno()) return;
    await aSolas(async () => {
      alinear();
      if (!venceProno()) return;
      const desde = vez;
      const origen = sesion.refresh;
      const r = await pedir(
        "POST",
        "/auth/v1/token?grant_type=refresh_token",
        { refresh_token: origen },
        { auth: false },
      );
      if (vez !== desde) return;
      // Stored only while the record is still the one this renewal started
      // from: a sign-out or a sign-in in either page since then wins.
      const guardada = leer();
      if (guardada !== null && typeof guardada === "object" && guardada.refresh === origen) {
        guardarSesion(r);
      } else {
        alinear();
      }
    });
  }

  // Sets a header so that a later one replaces an earlier one of the same
  // name, whatever the letter case.
  function poner(cabeceras, nombre, valor) {
    for (const previo of Object.keys(cabeceras)) {
      if (previo !== nombre && previo.toLowerCase() === nombre.toLowerCase()) {
        delete cabeceras[previo];
      }
    }
    cabeceras[nombre] = valor;
  }

  async function pedir(metodo, ruta, cuerpo, { auth = true, extra = {} } = {}) {
    if (auth) await refrescarSiHaceFalta();

    const cabeceras = {};
    poner(cabeceras, "apikey", CLAVE);
    poner(cabeceras, "Content-Type", "application/json");
    for (const nombre of Object.keys(extra)) poner(cabeceras, nombre, extra[nombre]);
    if (auth && sesion !== null) poner(cabeceras, "Authorization", "Bearer " + sesion.access);

    const opciones = { method: metodo, headers: cabeceras };
    if (cuerpo !== undefined) opciones.body = JSON.stringify(cuerpo);

    // The time limit starts only now, after any renewal, which had its own,
    // and covers the wait for the answer's head, not the reading of its body.
    const control = new AbortController();
    opciones.signal = control.signal;
    const temporizador = setTimeout(() => control.abort(), LIMITE_MS);
    let respuesta;
    try {
      respuesta = await fetch(URL_BASE + ruta, opciones);
    } catch (_) {
      throw new Error(SIN_CONEXION);
    } finally {
      clearTimeout(temporizador);
    }

    const texto = await respuesta.text();
    let datos = null;
    if (texto !== "") {
      try {
        datos = JSON.parse(texto);
      } catch (_) {
        datos = null;
      }
    }
    if (respuesta.status < 200 || respuesta.status > 299) {
      // The status goes with the sentence, for callers that act on a refusal.
      const error = new Error(traducir(datos, respuesta.status));
      error.estado = respuesta.status;
      throw error;
    }
    return datos;
  }

  // Sentences for the service's texts, in the order they are tried; the first
  // that matches gives the text for the user, which may depend on the raw
  // text. Anything else passes unchanged. The service's texts about a token
  // give sentences that speak of the session, so that the panel still knows
  // a lost session by its message.
  const contiene = (...partes) => (t) => partes.every((p) => t.includes(p));
  const REGLAS_ERROR = [
    [contiene("invalid login"), "Correo o contraseña incorrectos."],
    [contiene("not confirmed"), "Falta confirmar su correo. Abra el enlace que le enviamos."],
    [contiene("rate limit"), "Demasiados intentos. Espere unos minutos."],
    // "Password cannot be longer than 72 characters" would otherwise read as
    // a password too short.
    [contiene("password", "longer than"), "La contraseña es muy larga (máximo 72 caracteres)."],
    [contiene("password", "characters"), "La contraseña es muy corta (mínimo 6 caracteres)."],
    [
      contiene("password", "at least one character of each"),
      (crudo) => {
        const grupos = /of each:\s*(.*?)\.?\s*$/i.exec(crudo);
        return grupos && grupos[1]
          ? "La contraseña debe tener al menos un carácter de cada grupo: " + grupos[1] + "."
          : "La contraseña debe combinar letras, números y símbolos.";
      },
    ],
    // A password found among leaked ones.
    [contiene("password", "weak"), "Esa contraseña es demasiado débil o conocida. Elija otra."],
    [contiene("unable to validate email"), "El correo no es válido. Escríbalo como nombre@empresa.com."],
    [contiene("already registered"), "Ya existe una cuenta con ese correo. Entre con su contraseña."],
    [contiene("signups not allowed"), "Por ahora no se pueden crear cuentas nuevas."],
    [
      contiene("for security purposes"),
      (crudo) => {
        const segundos = /after (\d+) second/i.exec(crudo);
        return segundos
          ? "Por seguridad, espere " + segundos[1] + " segundos antes de intentarlo otra vez."
          : "Por seguridad, espere un momento antes de intentarlo otra vez.";
      },
    ],
    [contiene("concurrent token refresh"), "Su sesión se está renovando en otra ventana. Intente otra vez."],
    [contiene("refresh token"), "Su sesión terminó. Entre otra vez."],
    [contiene("refresh_token"), "Su sesión terminó. Entre otra vez."],
    [contiene("jwt expired"), "Su sesión expiró. Entre otra vez."],
    [contiene("jwt"), "Su sesión no es válida. Entre otra vez."],
    [contiene("no suitable key"), "El servidor no pudo comprobar su acceso. Intente más tarde."],
    [contiene("unsupported encoding algorithm"), "El servidor no pudo comprobar su acceso. Intente más tarde."],
    [contiene("user is banned"), "Esta cuenta está suspendida."],
    [
      contiene("row-level security", '"mensajes"'),
      "No se pudo enviar: esa persona ya no está en su sedeta.",
    ],
    [contiene("row-level security"), "El servidor no permitió ese cambio."],
    [contiene("permission denied"), "No tiene permiso para hacer eso."],
    [contiene("api key"), "El servidor no reconoce la clave de este programa. Instale la versión más reciente."],
    [contiene("database unavailable"), "El servidor no está disponible. Intente en unos minutos."],
    [contiene("database client error"), "El servidor no está disponible. Intente en unos minutos."],
    [contiene("database error"), "El servidor tuvo un problema. Intente más tarde."],
  ];

  function traducir(datos, estado) {
    let crudo = "";
    if (datos !== null && typeof datos === "object") {
      for (const miembro of ["msg", "message", "error_description", "error"]) {
        const valor = datos[miembro];
        if (typeof valor === "string" && valor !== "") {
          crudo = valor;
          break;
        }
      }
    }
    if (crudo === "") crudo = "Error " + estado;
    const minusculas = crudo.toLowerCase();
    for (const [coincide, frase] of REGLAS_ERROR) {
      if (coincide(minusculas)) return typeof frase === "function" ? frase(crudo) : frase;
    }
    return crudo;
  }

  return {
    restaurar,
    salir,
    get sesion() {
      return sesion;
    },

    async entrar(correo, clave) {
      const r = await pedir(
        "POST",
        "/auth/v1/token?grant_type=password",
        { email: correo, password: clave },
        { auth: false },
      );
      abrirSesion(r);
    },

    async registrar(correo, clave, nombre) {
      const r = await pedir(
        "POST",
        "/auth/v1/signup",
        { email: correo, password: clave, data: { nombre } },
        { auth: false },
      );
      return abrirSesion(r);
    },

    // Nobody writes a profile while signed out; without a session there is no
    // id to write it under, so the call refuses like enviar.
    async guardarPerfil(nombre, estilo, disfraz, radar) {
      if (sesion === null) throw new Error(SIN_SESION);
      return pedir(
        "POST",
        "/rest/v1/perfiles?on_conflict=id",
        { id: sesion.uid, nombre, estilo, disfraz, radar },
        { extra: { Prefer: "resolution=merge-duplicates,return=minimal" } },
      );
    },

    unirse(codigo, area) {
      return pedir("POST", "/rest/v1/rpc/unirse_sedeta", { p_codigo: codigo, p_area: area });
    },

    crearSedeta(codigo, nombre) {
      return pedir("POST", "/rest/v1/rpc/crear_sedeta", { p_codigo: codigo, p_nombre: nombre });
    },

    // The session goes only once the service has deleted the account.
    async eliminarCuenta() {
      await pedir("POST", "/rest/v1/rpc/eliminar_mi_cuenta", {});
      salir();
    },

    aprobar(sedeta, usuario) {
      return pedir("POST", "/rest/v1/rpc/aprobar_miembro", { p_sedeta: sedeta, p_usuario: usuario });
    },

    miembros() {
      return pedir(
        "GET",
        "/rest/v1/miembros?select=sedeta_id,usuario_id,area,rol,estado," +
          "perfiles(nombre,estilo,disfraz,radar),sedetas(codigo,nombre,hora_inicio,hora_fin)",
      );
    },

    async enviar(destino, tipo, texto, efecto, sedeta) {
      if (sesion === null) throw new Error(SIN_SESION);
      const fila = { de: sesion.uid, para: destino, tipo, texto };
      if (conValor(efecto)) fila.efecto = efecto;
      if (conValor(sedeta)) fila.sedeta_id = sedeta;
      return pedir("POST", "/rest/v1/mensajes", fila, { extra: { Prefer: "return=minimal" } });
    },

    async pendientes() {
      if (sesion === null) return [];
      return pedir(
        "GET",
        "/rest/v1/mensajes?para=eq." +
          sesion.uid +
          "&entregado=eq.false&order=id.asc&limit=50" +
          "&select=id,de,sedeta_id,tipo,texto,efecto,cita," +
          "perfiles!mensajes_de_fkey(nombre,estilo,disfraz,radar),sedetas(codigo)",
      );
    },

    async marcarEntregados(ids) {
      if (sesion === null || !ids || ids.length === 0) return null;
      return pedir(
        "PATCH",
        "/rest/v1/mensajes?id=in.(" + ids.join(",") + ")&para=eq." + sesion.uid,
        { entregado: true },
        { extra: { Prefer: "return=minimal" } },
      );
    },
  };
})();

// Whether the dotted version text a is greater than b, compared number by
// number ("0.1.10" is greater than "0.1.9"). A part that is not a whole
// decimal number counts as 0, and so does a missing one.
function mayor(a, b) {
  if (typeof a !== "string" || typeof b !== "string") {
    throw new TypeError("Una versión debe ser un texto.");
  }
  const numeros = (v) => v.split(".").map((p) => (/^\s*\d+\s*$/.test(p) ? Number(p) : 0));
  const x = numeros(a);
  const y = numeros(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const m = x[i] || 0;
    const n = y[i] || 0;
    if (m !== n) return m > n;
  }
  return false;
}
// ---- end of cloud client ----

// ---- style catalogue and dispatcher (ESTILOS, clave_estilo, dibujarQuibCualquiera) ----
// Pairs of drawing key and display name, in the order of the panel's grid.
// The backend stores the display name; drawing uses the key.
const ESTILOS = Object.freeze(
  [
    ["pixel", "Pixel"],
    ["perla", "Perla"],
    ["mochi", "Mochi"],
    ["bit", "Bit"],
    ["lila", "Lila"],
    ["sol", "Sol"],
    ["nova", "Nova"],
    ["atlas", "Atlas"],
    ["luna", "Luna"],
    ["leo", "Leo"],
    ["pipo", "Pipo"],
    ["zorro", "Zorro"],
    ["vNova", "Nova Oro"],
    ["vAtlas", "Atlas Oro"],
    ["vLuna", "Luna Reina"],
    ["vLeo", "Leo Rey"],
    ["vPipo", "Pipo Real"],
    ["vZorro", "Zorro Dorado"],
  ].map((par) => Object.freeze(par))
);

// Turns a stored display name into a drawing key. Only display names are
// compared (a VIP key such as "vNova" matches nothing), without trimming;
// anything unknown draws as the pixel quib.
function clave_estilo(nombre) {
  if (nombre === undefined || nombre === null) return "pixel";
  const buscado = String(nombre).toLowerCase();
  for (const [clave, visible] of ESTILOS) {
    if (visible.toLowerCase() === buscado) return clave;
  }
  return "pixel";
}

// Draws a quib of any style centred on (cx, cy) with body radius R, in the
// canvas element's CSS pixels, and leaves the context's state as found.
// Costume and `activo` reach only the basic quib; a premium figure takes the
// mood as a colour, a VIP figure takes neither.
function dibujarQuibCualquiera(ctx, cx, cy, R, opciones) {
  const o = opciones || {};
  const clave = clave_estilo(o.estilo);
  const animo = o.animo == null ? "neutral" : o.animo;
  const t = o.t == null ? 0 : o.t;
  if (clave === "pixel" || clave === "perla" || clave === "mochi" || clave === "bit" || clave === "lila" || clave === "sol") {
    QuibDibujo.drawQuib(ctx, cx, cy, R, {
      estilo: clave,
      animo,
      t,
      activo: o.activo == null ? true : o.activo,
      disfraz: o.disfraz == null ? "ninguno" : o.disfraz,
    });
    return;
  }
  const figura = Object.prototype.hasOwnProperty.call(QuibPremium, clave) ? QuibPremium[clave] : null;
  if (typeof figura !== "function") return;
  // The figure's 240 × 240 design square, whose point (120, 122) is the
  // quib's centre and in which 150 units make the body's diameter.
  const s = (2 * R) / 150;
  ctx.save();
  try {
    ctx.translate(cx - 120 * s, cy - 122 * s);
    ctx.scale(s, s);
    if (clave[0] === "v") {
      figura(ctx, t);
    } else {
      const animos = QuibDibujo.ANIMOS;
      const color = typeof animo === "string" && Object.prototype.hasOwnProperty.call(animos, animo) ? animos[animo].c : animos.neutral.c;
      figura(ctx, color, t);
    }
  } finally {
    ctx.restore();
  }
}
// ---- drawing a quib only when its picture changes ----
// Both pages keep a quib's picture on its canvas until it would look
// different: at rest a canvas is drawn again only once some part of its
// picture has moved half a device pixel or more since it was drawn, and at
// most 20 times a second. The drawing itself says how far its picture moves
// between two times (QuibDibujo.cambio, cambioPremium), without drawing;
// whatever is drawn is drawn as it always was, from the frame's own time.
const MOVIMIENTO_VISIBLE = 0.5;
const REPOSO_MIN_MS = 50;
// How far ahead a plan looks; with no change by then it looks on from there.
const PLAN_HORIZONTE_MS = 4000;

// The plan of one canvas: what it shows and when it was drawn. `estilo` (a
// display name), `disfraz`, `animo` and `activo` as the dispatcher is given
// them; `clave` the style's drawing key.
function crearPlan() {
  return {
    estilo: undefined,
    clave: "pixel",
    disfraz: "ninguno",
    animo: "neutral",
    activo: true,
    W: 0,
    H: 0,
    cx: 0,
    cy: 0,
    R: 0,
    d: 1,
    dibujado: -Infinity,
    proximo: -Infinity,
    cambia: true,
  };
}

// Sets what a plan's canvas shows; answers whether that changed.
function ajustarPlan(p, estilo, disfraz, animo, activo, W, H, cx, cy, R, d) {
  const igual =
    p.estilo === estilo && p.disfraz === disfraz && p.animo === animo && p.activo === activo &&
    p.W === W && p.H === H && p.cx === cx && p.cy === cy && p.R === R && p.d === d;
  if (igual) return false;
  if (p.estilo !== estilo) p.clave = clave_estilo(estilo);
  p.estilo = estilo;
  p.disfraz = disfraz;
  p.animo = animo;
  p.activo = activo;
  p.W = W;
  p.H = H;
  p.cx = cx;
  p.cy = cy;
  p.R = R;
  p.d = d;
  return true;
}

// How far the plan's picture at ta lies from the one at tb (seconds), in
// device pixels.
function cambioQuib(p, ta, tb) {
  const c = p.clave;
  if (c === "pixel" || c === "perla" || c === "mochi" || c === "bit" || c === "lila" || c === "sol") {
    return QuibDibujo.cambio(p.W, p.H, p.cx, p.cy, p.R, c, p.animo, p.activo, p.disfraz, p.d, ta, tb);
  }
  return cambioPremium(c, ((2 * p.R) / 150) * p.d, ta, tb);
}

// After the plan's canvas was drawn at `p.dibujado` (ms), finds the first
// frame, stepping by `paso` ms from `desde`, at which its picture has moved
// visibly, and no sooner than REPOSO_MIN_MS after the drawn frame:
// `p.proximo` is that frame's time and `p.cambia` true; when there is none
// within the horizon, `p.proximo` is the horizon and `p.cambia` false.
function planear(p, desde, paso) {
  const ta = p.dibujado / 1000;
  const primero = p.dibujado + REPOSO_MIN_MS - 1;
  let ms = desde + paso;
  while (ms < primero) ms += paso;
  const fin = desde + PLAN_HORIZONTE_MS;
  for (; ms <= fin; ms += paso) {
    if (cambioQuib(p, ta, ms / 1000) >= MOVIMIENTO_VISIBLE) {
      p.proximo = ms;
      p.cambia = true;
      return;
    }
  }
  p.proximo = fin;
  p.cambia = false;
}

// Whether a plan's canvas is drawn at frame `ms`: when what it shows has
// changed, or when its planned frame has come and the picture has indeed
// moved by then (a frame may come a little sooner than planned). Otherwise,
// once the planned time has come, it plans again from this frame.
function tocaDibujar(p, cambiado, ms, paso) {
  if (cambiado) return true;
  if (ms < p.proximo - 0.5 * paso) return false;
  if (p.cambia && ms - p.dibujado >= REPOSO_MIN_MS - 1 && cambioQuib(p, p.dibujado / 1000, ms / 1000) >= MOVIMIENTO_VISIBLE) {
    return true;
  }
  planear(p, ms, paso);
  return false;
}

// The plan's canvas was drawn at frame `ms`: plans its next one.
function dibujadoEn(p, ms, paso) {
  p.dibujado = ms;
  planear(p, ms, paso);
}

// The animation frames of a page that draws only when its picture changes.
// `alCuadro(ms)` runs at a frame and answers the time (ms) of the next frame
// it needs: at most one frame away to go on at every frame, Infinity for
// none until `despertar()`. Between frames far apart the page gives up its
// animation frame and sleeps on a timer until just before the one it needs.
// The next frame is asked for before `alCuadro` runs, so that a failure in
// one frame cannot stop the loop.
function crearReloj(alCuadro) {
  const reloj = { intervalo: 1000 / 60, despertar };
  let pedido = null;
  let temporizador = null;
  let anterior = null;

  function cuadro(ms) {
    pedido = requestAnimationFrame(cuadro);
    // The time between frames, from frames that followed one another.
    if (anterior !== null) {
      const paso = ms - anterior;
      const i = reloj.intervalo;
      if (paso > 1 && paso < 2.5 * i) reloj.intervalo = Math.min(1000 / 20, Math.max(1000 / 240, i + 0.2 * (paso - i)));
    }
    anterior = ms;
    const siguiente = alCuadro(ms);
    const espera = siguiente - 0.75 * reloj.intervalo - performance.now();
    if (espera <= 0.5 * reloj.intervalo) return;
    cancelAnimationFrame(pedido);
    pedido = null;
    anterior = null;
    if (siguiente !== Infinity) temporizador = setTimeout(alDespertar, espera);
  }

  function alDespertar() {
    temporizador = null;
    if (pedido === null) pedido = requestAnimationFrame(cuadro);
  }

  function despertar() {
    if (temporizador !== null) {
      clearTimeout(temporizador);
      temporizador = null;
    }
    if (pedido === null) pedido = requestAnimationFrame(cuadro);
  }

  return reloj;
}
// ---- end of style catalogue ----
