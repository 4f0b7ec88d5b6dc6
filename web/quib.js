// quib.js — the floating page: the user's quib idling at the screen's edge,
// and the visits of colleagues' notices, polled from the backend every 3 s.

// Each account's history is kept under this prefix and its user id; the
// key without an id held, before, one list for whoever used the computer.
const PREFIJO_HISTORIAL = "tembrel.historial.";
const CLAVE_HISTORIAL_VIEJA = "tembrel.historial";
const CLAVE_PERFIL = "tembrel.perfil";
const CLAVE_LATIDO = "tembrel.latido";
const CLAVE_ERROR = "tembrel.errorQuib";
const CLAVE_RECIBIDOS = "tembrel.recibidos";
const MAX_HISTORIAL = 300;
// The ids of the notices received are remembered per user, the latest this
// many for each, for this many users at most; the users whose ids are
// remembered are those whose history is kept.
const MAX_RECIBIDOS = 300;
const MAX_USUARIOS = 8;
const PARTICULAS = 28;
// The particles' fonts, whole pixels from 18 to 32: the engine keeps a font
// for every size it is given, so the sizes come from this set and not from
// a continuum, which would add new fonts with every visit.
const FUENTES_PARTICULA = Array.from({ length: 15 }, (_, i) => 18 + i + "px serif");

// Effect key to the emoji its particles show; any other key shows a party popper.
const EMOJI = {
  globos: "🎈",
  flores: "💐",
  regalo: "🎁",
  confeti: "🎊",
  pastel: "🎂",
  navidad: "🎄",
  muertos: "🌼",
  biblia: "📖",
  amigo: "🤝",
  padre: "👔",
  madre: "🌷",
};
const EMOJI_OTRO = "🎉";

const cv = document.getElementById("cv");
const ctx = cv.getContext("2d");
const burbuja = document.getElementById("burbuja");
const contador = document.getElementById("n");
const marco = window.__SHELL__;
const canal = new BroadcastChannel("tembrel");

let visita = null;
let t0 = 0;
let sinLeer = 0;
let efectos = [];
let ocupado = false;

// Seconds on the page clock, the same clock as the animation frames.
function ahora() {
  return performance.now() / 1000;
}

// A stored value that is absent, null or not JSON reads as nothing, so a
// damaged key never stops the page.
function leerJSON(clave) {
  try {
    return JSON.parse(localStorage.getItem(clave));
  } catch (e) {
    return null;
  }
}

// The stored profile copy, from which the idle quib is drawn. It is parsed
// again only when its text or the session's user has changed; a copy that
// names another user than the one signed in is not this user's and reads as
// none (a copy without a user counts as the current user's).
let perfilLeido = { texto: undefined, uid: undefined, valor: {} };

function perfil() {
  let texto = null;
  try {
    texto = localStorage.getItem(CLAVE_PERFIL);
  } catch (e) {
    // Unreadable storage reads as no copy.
  }
  const uid = Nube.sesion ? Nube.sesion.uid : null;
  if (texto === perfilLeido.texto && uid === perfilLeido.uid) return perfilLeido.valor;
  let p = null;
  try {
    p = JSON.parse(texto);
  } catch (e) {
    p = null;
  }
  if (p === null || typeof p !== "object" || Array.isArray(p)) p = {};
  if (p.uid !== undefined && p.uid !== null && (uid === null || String(p.uid) !== String(uid))) p = {};
  perfilLeido = { texto, uid, valor: p };
  return p;
}

// The user id of the session the page holds, as text, or null.
function uidSesion() {
  const s = Nube.sesion;
  return s !== null && typeof s === "object" && s.uid !== undefined && s.uid !== null ? String(s.uid) : null;
}

const claveHistorial = (uid) => PREFIJO_HISTORIAL + uid;

// The history of one account (the one signed in, by default), oldest first.
function historial(uid = uidSesion()) {
  if (uid === null) return [];
  const h = leerJSON(claveHistorial(uid));
  return Array.isArray(h) ? h : [];
}

// User id to the ids of the notices this page has shown and stored, oldest
// first, as decimal texts.
function recibidos() {
  const r = leerJSON(CLAVE_RECIBIDOS);
  return r !== null && typeof r === "object" && !Array.isArray(r) ? r : {};
}

function idsRecibidos(todos, uid) {
  const lista = Object.prototype.hasOwnProperty.call(todos, uid) ? todos[uid] : null;
  return Array.isArray(lista) ? lista : [];
}

// Adds an id to the user's memory; the user becomes the latest one.
function recordar(uid, id) {
  const todos = recibidos();
  const lista = idsRecibidos(todos, uid).concat(String(id)).slice(-MAX_RECIBIDOS);
  delete todos[uid];
  todos[uid] = lista;
  const usuarios = Object.keys(todos);
  const olvidados = usuarios.slice(0, Math.max(0, usuarios.length - MAX_USUARIOS));
  for (const viejo of olvidados) delete todos[viejo];
  localStorage.setItem(CLAVE_RECIBIDOS, JSON.stringify(todos));
  // A history goes with its account's received ids, so that what is kept is
  // bounded by the number of users remembered.
  for (const viejo of olvidados) localStorage.removeItem(claveHistorial(viejo));
}

// The one list that an earlier version kept for whoever used the computer is
// shared out once: an entry goes to the account whose received ids hold its
// id (a notice has one recipient); what no account is known to have received
// is shown to nobody and goes. A failure leaves the list for the next start.
function repartirHistorialViejo() {
  try {
    if (localStorage.getItem(CLAVE_HISTORIAL_VIEJA) === null) return;
    const vieja = leerJSON(CLAVE_HISTORIAL_VIEJA);
    if (Array.isArray(vieja)) {
      const duenos = new Map();
      for (const [uid, ids] of Object.entries(recibidos())) {
        if (!Array.isArray(ids)) continue;
        for (const id of ids) duenos.set(String(id), duenos.has(String(id)) && duenos.get(String(id)) !== uid ? null : uid);
      }
      const porCuenta = new Map();
      for (const e of vieja) {
        const uid = e !== null && typeof e === "object" ? duenos.get(String(e.id)) : undefined;
        if (!uid) continue;
        if (!porCuenta.has(uid)) porCuenta.set(uid, []);
        porCuenta.get(uid).push(e);
      }
      for (const [uid, entradas] of porCuenta) {
        const propias = historial(uid);
        const ya = new Set(propias.map((e) => String(e && e.id)));
        const lista = entradas.filter((e) => !ya.has(String(e.id))).concat(propias);
        localStorage.setItem(claveHistorial(uid), JSON.stringify(lista.slice(-MAX_HISTORIAL)));
      }
    }
    localStorage.removeItem(CLAVE_HISTORIAL_VIEJA);
  } catch (e) {
    // Storage refused: the list stays, shown to nobody, until a later start.
  }
}

function esc(s) {
  return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// Shows and stores one message row. A failure here (local storage refusing
// the history, say) is left to the caller, so that the whole answer is
// neither marked delivered nor lost.
function recibir(m) {
  const p = m.perfiles || {};
  const texto = m.texto || "";
  const animo = QuibDibujo.detectar(texto);
  const segundos = Math.min(14, 5 + texto.length / 14);
  visita = {
    estilo: p.estilo || "Pixel",
    disfraz: p.disfraz || "ninguno",
    animo,
    hasta: ahora() + segundos,
  };
  t0 = ahora();

  const nombre = p.nombre || "Alguien";
  burbuja.innerHTML = "<b>" + esc(nombre) + "</b>" + esc(texto);
  burbuja.classList.add("on");

  if (m.efecto) {
    const e = Object.prototype.hasOwnProperty.call(EMOJI, m.efecto) ? EMOJI[m.efecto] : EMOJI_OTRO;
    efectos = [];
    for (let i = 0; i < PARTICULAS; i++) {
      const x = Math.random();
      const v = 0.15 + 0.25 * Math.random();
      const f = Math.random();
      // The font is written once, not at every frame.
      const fuente = FUENTES_PARTICULA[Math.floor(Math.random() * FUENTES_PARTICULA.length)];
      efectos.push({ x, v, f, e, fuente });
    }
  }

  sinLeer += 1;
  contador.textContent = String(sinLeer);
  contador.style.display = "block";

  const entrada = { id: m.id, de: nombre };
  if (m.perfiles) entrada.estilo = m.perfiles.estilo;
  entrada.texto = m.texto === undefined ? null : m.texto;
  entrada.efecto = m.efecto === undefined ? null : m.efecto;
  entrada.cuando = Date.now();
  entrada.sedeta = m.sedetas && m.sedetas.codigo !== undefined ? m.sedetas.codigo : null;
  const uid = uidSesion();
  if (uid !== null) {
    const h = historial(uid);
    h.push(entrada);
    localStorage.setItem(claveHistorial(uid), JSON.stringify(h.slice(-MAX_HISTORIAL)));
  }

  canal.postMessage({ tipo: "historial" });
  despertar();
}

// One poll. Rows are shown and stored before they are marked delivered: if
// the mark fails they come again, which is better than losing them. A row
// this user has already received is not shown or stored again, but it goes
// into the mark with the others until a mark succeeds. An answer that comes
// once another account (or none) holds the page is not this account's: it is
// neither shown, stored nor marked, and comes again at its owner's next poll.
async function consultar() {
  if (ocupado || !Nube.sesion) return;
  ocupado = true;
  try {
    const uid = Nube.sesion.uid;
    const filas = await Nube.pendientes();
    if (uidSesion() !== String(uid)) return;
    if (Array.isArray(filas) && filas.length > 0) {
      const vistos = new Set(idsRecibidos(recibidos(), uid));
      for (const m of filas) {
        if (vistos.has(String(m.id))) continue;
        recibir(m);
        recordar(uid, m.id);
        vistos.add(String(m.id));
      }
      await Nube.marcarEntregados(filas.map((m) => m.id));
    }
  } catch (e) {
    // A failed poll shows nothing; the next tick tries again.
  } finally {
    ocupado = false;
  }
}

// ---- the frame loop ----
// Where the quib stands: its centre this far from the window's right and
// bottom edges, and its body radius (a visit's bounce scales the radius).
const SITIO = Object.freeze({ derecha: 78, abajo: 92, radio: 62 });

// A visit and its particles are drawn at every frame. At rest the idle quib
// is drawn when what it shows has changed (its profile, the canvas's size or
// ratio, the end of a visit), and otherwise only once its picture has moved
// visibly since it was drawn, at most 20 times a second (`planear`); the
// loop sleeps in between. Every frame drawn is drawn from its own time.
const reposo = crearPlan();
let cambiado = true;
// The canvas as the current frame found it.
const vista = { W: 0, H: 0, d: 1 };
// The options of the quib drawn, filled in at every frame drawn.
const opciones = { estilo: "Pixel", animo: "neutral", disfraz: "ninguno", t: 0, activo: false };

const enVisita = () => visita !== null || efectos.length > 0;

// The page's state at frame `ms`: the visit's end, the idle quib's profile
// and the canvas's size.
function actualizar(ms) {
  vista.d = Math.min(2, window.devicePixelRatio || 1);
  vista.W = cv.clientWidth;
  vista.H = cv.clientHeight;
  if (visita && ms / 1000 > visita.hasta) {
    visita = null;
    burbuja.classList.remove("on");
    efectos = [];
    cambiado = true;
  }
  if (visita) return;
  const p = perfil();
  const { W, H, d } = vista;
  const estilo = p.estilo || "Pixel";
  const disfraz = p.disfraz || "ninguno";
  if (ajustarPlan(reposo, estilo, disfraz, "neutral", false, W, H, W - SITIO.derecha, H - SITIO.abajo, SITIO.radio, d)) {
    cambiado = true;
  }
  // A backing store of another size holds no picture of this one.
  if (cv.width !== Math.round(W * d) || cv.height !== Math.round(H * d)) cambiado = true;
}

function dibujar(ms) {
  const t = ms / 1000;
  const { W, H, d } = vista;
  // Both sides are compared: the default backing store is 300 × 150, which
  // already matches the window's width at a ratio of 1.
  const ancho = Math.round(W * d);
  const alto = Math.round(H * d);
  if (cv.width !== ancho || cv.height !== alto) {
    cv.width = ancho;
    cv.height = alto;
  }
  ctx.setTransform(d, 0, 0, d, 0, 0);
  ctx.clearRect(0, 0, W, H);

  let k = 1;
  opciones.t = t;
  if (visita) {
    const u = t - t0;
    k = 1 + 0.12 * Math.exp(-4 * u) * Math.sin(20 * u);
    opciones.estilo = visita.estilo;
    opciones.animo = visita.animo;
    opciones.disfraz = visita.disfraz;
    opciones.activo = true;
  } else {
    opciones.estilo = reposo.estilo;
    opciones.animo = "neutral";
    opciones.disfraz = reposo.disfraz;
    opciones.activo = false;
  }
  dibujarQuibCualquiera(ctx, W - SITIO.derecha, H - SITIO.abajo, SITIO.radio * k, opciones);

  for (const e of efectos) {
    const fase = (((e.f + t * e.v) % 1) + 1) % 1;
    ctx.font = e.fuente;
    ctx.globalAlpha = Math.sin(Math.PI * fase);
    ctx.fillText(e.e, e.x * W, H * (1 - fase));
  }
  ctx.globalAlpha = 1;
}

// One animation frame: answers the time of the next frame the page needs.
function cuadro(ms) {
  actualizar(ms);
  if (enVisita() || tocaDibujar(reposo, cambiado, ms, reloj.intervalo)) {
    dibujar(ms);
    cambiado = false;
    if (!enVisita()) dibujadoEn(reposo, ms, reloj.intervalo);
  }
  return enVisita() ? ms : reposo.proximo;
}

const reloj = crearReloj(cuadro);

// Brings the loop back from its sleep at once, for a change it cannot see
// coming (a notice, a new profile, size or session).
function despertar() {
  reloj.despertar();
}

async function mostrarPanel() {
  const w = await marco.find_window("panel");
  if (!w) return;
  // Issued one after another without waiting: a failure of one is recorded
  // by the rejection recorder and does not hold back the others.
  marco.show_window(w);
  marco.unminimize_window(w);
  marco.focus_window(w);
}

function recolocar() {
  try {
    marco.invoke_command("colocar_quib");
  } catch (e) {
    // No shell object: nothing to place.
  }
}

function guardar(clave, valor) {
  try {
    localStorage.setItem(clave, valor);
  } catch (e) {
    // The heartbeat and the error record are best effort.
  }
}

window.addEventListener("error", (ev) => {
  const archivo = String(ev.filename || "").split("/").pop();
  guardar(CLAVE_ERROR, ev.message + " (" + archivo + ":" + ev.lineno + ")");
});

window.addEventListener("unhandledrejection", (ev) => {
  guardar(CLAVE_ERROR, "promesa: " + String(ev.reason));
});

setInterval(() => guardar(CLAVE_LATIDO, String(Date.now())), 1000);

cv.addEventListener("click", () => {
  sinLeer = 0;
  contador.style.display = "none";
  mostrarPanel();
});

recolocar();
setTimeout(recolocar, 1500);

// The account whose notices the page shows. The counter, the visit and its
// bubble are that account's: when another account, or none, takes its place
// they go at once.
let cuenta = null;

function olvidarCuenta() {
  sinLeer = 0;
  contador.textContent = "";
  contador.style.display = "none";
  visita = null;
  efectos = [];
  burbuja.classList.remove("on");
  burbuja.textContent = "";
}

// Takes up the stored session: polls at once when there is one. Another
// user's session may also make the stored profile copy another user's: the
// loop looks at it again at once.
function seguirSesion() {
  const hay = Nube.restaurar();
  if (uidSesion() !== cuenta) {
    cuenta = uidSesion();
    olvidarCuenta();
  }
  if (hay) consultar();
  despertar();
}

canal.onmessage = (ev) => {
  if (ev.data && ev.data.tipo === "sesion") seguirSesion();
};

// The panel's "sesion" message may arrive before its write of the session
// record has reached this page's storage; the storage event comes once it has.
window.addEventListener("storage", (ev) => {
  if (ev.key === "tembrel.sesion" || ev.key === null) seguirSesion();
  else if (ev.key === CLAVE_PERFIL) despertar();
});

window.addEventListener("resize", despertar);

repartirHistorialViejo();
if (Nube.restaurar()) {
  cuenta = uidSesion();
  consultar();
} else {
  setTimeout(mostrarPanel, 600);
}

setInterval(consultar, 3000);

reloj.despertar();
