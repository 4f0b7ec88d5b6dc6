// app.js — the panel page: the access screen, the five tabs of the
// application screen, the update check and the diagnostic of the floating
// window. It reaches the backend only through Nube (nube.js) and draws every
// quib through dibujarQuibCualquiera.
"use strict";

// ---- tables ----

// Costume keys in the order the Mi quib select offers them.
const DISFRACES = ["ninguno", "santa", "reno", "fiesta", "flores"];

// The destellos as [key, label]. Every emoji is one code point outside the
// Basic Multilingual Plane, so emoji and space take three UTF-16 units and the
// name begins at the fourth; a notice without words is sent with that name.
const EFECTOS = [
  ["globos", "🎈 Globos"],
  ["flores", "💐 Flores"],
  ["regalo", "🎁 Regalo"],
  ["confeti", "🎊 Confeti"],
  ["pastel", "🎂 Pastel"],
  ["navidad", "🎄 Navidad"],
  ["muertos", "🌼 Muertos"],
  ["biblia", "📖 Biblia"],
  ["amigo", "🤝 Amigo"],
  ["padre", "👔 Padre"],
  ["madre", "🌷 Madre"],
];

const RADARES = ["todos", "sedeta", "nadie"];

const CLAVE_PERFIL = "tembrel.perfil";
// Each account's history, under this prefix and its user id (the floating
// page writes it), and the ids each account received.
const PREFIJO_HISTORIAL = "tembrel.historial.";
const CLAVE_RECIBIDOS = "tembrel.recibidos";
const CLAVE_LATIDO = "tembrel.latido";
const CLAVE_ERROR = "tembrel.errorQuib";

const MAX_TEXTO = 280;

const VERDE = "#9ff0c0";
const ROJO = "#ffb4bd";
const SUFIJO_ACTUALIZACION = " · actualización disponible";

// ---- page state ----

const canal = new BroadcastChannel("tembrel");
// Membership rows of the last load that answered, and the user's own row.
let filas = [];
let yo = null;
// Whose rows and header the page holds: another user's are never shown.
let datosDe = null;
let modoRegistro = false;
// Drawing settings of the canvases the tabs create: one {estilo, disfraz} per
// colleague row of Compañeros, in row order.
const lienzos = { com: [] };

// Loads may overlap (two quick presses, an action while the start-up load is
// still waiting). Each load takes a number when it starts, and an answer is
// applied only when no load that started later has been applied already, so
// an old answer arriving last cannot bring back old rows.
let cargasEmpezadas = 0;
let cargaAplicada = 0;
// The load under way, if any: a load that nobody's action asked for joins it
// rather than sending a second request.
let cargaEnCurso = null;

// Saves of Mi quib run one after another, in the order they were pressed, so
// that the backend and the local copy end with the same, last choice.
let colaGuardar = Promise.resolve();

// ---- helpers ----

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => Array.from(document.querySelectorAll(selector));

// Markup-safe text for element content and double-quoted attributes.
function esc(valor) {
  if (valor === null || valor === undefined) return "";
  return String(valor)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

// A value of a backend row as plain text; absent and null give "".
const aTexto = (valor) => (valor === null || valor === undefined ? "" : String(valor));

const uidPropio = () => (Nube.sesion ? Nube.sesion.uid : undefined);

// The stored copy of a profile as it is, or null when there is none.
function copiaGuardada() {
  try {
    const valor = JSON.parse(localStorage.getItem(CLAVE_PERFIL));
    return valor !== null && typeof valor === "object" && !Array.isArray(valor) ? valor : null;
  } catch (_) {
    return null;
  }
}

const esDeOtro = (copia) => copia.uid !== undefined && copia.uid !== null && copia.uid !== uidPropio();

// The signed-in user's copy of the profile. The copy carries its owner's id:
// another user's copy is never this user's. A copy without an owner, left by
// an earlier version, counts as this user's until a load rewrites it.
function perfil() {
  const copia = copiaGuardada();
  return copia === null || esDeOtro(copia) ? {} : copia;
}

function guardarLocal(campos) {
  localStorage.setItem(CLAVE_PERFIL, JSON.stringify(Object.assign(perfil(), campos, { uid: uidPropio() })));
}

// After a sign-in or a sign-up the copy of somebody else goes: another
// user's, and on a new account any copy at all, since none can be its own.
function soltarCopiaAjena(cuentaNueva) {
  const copia = copiaGuardada();
  if (copia !== null && (cuentaNueva || esDeOtro(copia))) localStorage.removeItem(CLAVE_PERFIL);
}

function mostrar(pantalla) {
  $("#acceso").hidden = pantalla !== "acceso";
  $("#app").hidden = pantalla !== "app";
}

// Shows a text in a status line; an empty colour leaves the line's own.
function ponerEstado(linea, mensaje, color) {
  linea.textContent = mensaje;
  linea.style.color = color || "";
}

const avisar = (mensaje, color) => ponerEstado($("#aviso"), mensaje, color);

// Status lines speak of what the user just did; once the user changes it,
// the line goes.
function limpiarAlCambiar(elementos, linea) {
  for (const e of elementos) {
    e.addEventListener(e.tagName === "SELECT" ? "change" : "input", () => ponerEstado(vigente(linea), "", ""));
  }
}

// A tab that is drawn again by a background load keeps what was typed in it
// (below); the handlers of the earlier drawing that still wait for an answer
// write into the new drawing's elements, which this map leads them to.
const sucesores = new WeakMap();
function vigente(elemento) {
  let e = elemento;
  while (sucesores.has(e)) e = sucesores.get(e);
  return e;
}

// ---- access screen ----

function modo(registro) {
  modoRegistro = Boolean(registro);
  $("#tIn").classList.toggle("on", !modoRegistro);
  $("#tReg").classList.toggle("on", modoRegistro);
  $("#nom").hidden = !modoRegistro;
  $("#ir").textContent = modoRegistro ? "Crear cuenta" : "Entrar";
  avisar("");
}

async function entrarORegistrar() {
  avisar("");
  const correo = $("#cor").value.trim();
  const clave = $("#cla").value;
  const nombre = $("#nom").value.trim();
  const registro = modoRegistro;
  if (correo === "" || clave === "" || (registro && nombre === "")) {
    avisar("Complete todos los campos.", ROJO);
    return;
  }
  try {
    if (registro) {
      const abierta = await Nube.registrar(correo, clave, nombre);
      if (!abierta) {
        modo(false);
        avisar("Cuenta creada. Confirme su correo y luego entre.", VERDE);
        return;
      }
    } else {
      await Nube.entrar(correo, clave);
    }
    soltarCopiaAjena(registro);
    // What was typed has served: nothing of it waits in the hidden screen.
    vaciarAcceso("");
    canal.postMessage({ tipo: "sesion" });
    await iniciar();
  } catch (e) {
    avisar(e.message, ROJO);
  }
}

// The access screen's fields hold `correo` in the e-mail and nothing else.
function vaciarAcceso(correo) {
  $("#nom").value = "";
  $("#cor").value = correo;
  $("#cla").value = "";
}

// Back to the access screen after the session was dropped, in sign-in mode
// whichever mode opened the session. Nothing the page held of the account
// that left stays; the access screen offers its e-mail (`correo`, empty after
// a deletion) and neither its password nor its name to whoever uses the
// computer next.
function alAcceso(correo) {
  olvidarDatos();
  vaciarAcceso(correo);
  modo(false);
  mostrar("acceso");
}

const correoPropio = () => (Nube.sesion ? aTexto(Nube.sesion.email) : "");

// ---- member data and header ----

// Loads the rows and sets the header; answers whether the rows differ from
// those of the previous load.
function cargar() {
  const carga = cargarFilas();
  cargaEnCurso = carga;
  const soltar = () => {
    if (cargaEnCurso === carga) cargaEnCurso = null;
  };
  carga.then(soltar, soltar);
  return carga;
}

async function cargarFilas() {
  const turno = ++cargasEmpezadas;
  const de = uidPropio();
  const respuesta = await Nube.miembros();
  // An answer for the user signed in before is not this user's.
  if (turno < cargaAplicada || de !== uidPropio()) return false;
  cargaAplicada = turno;

  const nuevas = Array.isArray(respuesta) ? respuesta.filter((f) => f !== null && typeof f === "object") : [];
  const cambio = JSON.stringify(nuevas) !== JSON.stringify(filas);
  filas = nuevas;
  const sesion = Nube.sesion;
  yo = (sesion && filas.find((f) => f.usuario_id === sesion.uid)) || null;

  const p = yo && yo.perfiles;
  if (p && typeof p === "object") {
    guardarLocal({
      nombre: p.nombre ?? null,
      estilo: p.estilo ?? null,
      disfraz: p.disfraz ?? null,
      radar: p.radar ?? null,
    });
  }

  $("#quien").textContent = aTexto(perfil().nombre) || (sesion ? aTexto(sesion.email) : "");

  const sedeta = (yo && yo.sedetas) || {};
  let donde;
  if (!yo) donde = "Sin sedeta";
  else if (yo.estado === "pendiente") donde = "Solicitud pendiente: " + aTexto(sedeta.nombre);
  else donde = aTexto(sedeta.nombre) + " · " + (aTexto(yo.area) || "General");
  $("#donde").textContent = donde;
  return cambio;
}

// The member data changes at the backend without this page's doing (an
// approval, a request, a colleague who left), so it is loaded again whenever
// the window is shown again and whenever Compañeros or Sedeta is chosen; no
// timer. A failure shows nothing: the rows of the last load stay. When the
// rows changed, the tab that shows them is drawn again. `nueva` asks for a
// load that starts now, for news that a load under way may predate.
async function recargarEnFondo({ nueva = false } = {}) {
  if (Nube.sesion === null || $("#app").hidden) return;
  let cambio;
  try {
    cambio = await (nueva ? cargar() : cargaEnCurso || cargar());
  } catch (_) {
    return;
  }
  const boton = $("#tabs button.on");
  const clave = boton ? boton.dataset.t : null;
  if (cambio && (clave === "com" || clave === "sede") && !$("#app").hidden) redibujarConservando(clave);
}

// Draws a tab again keeping the values of its fields, its status lines and
// the focus: the user did not ask for this drawing.
function redibujarConservando(clave) {
  const seccion = $("#" + clave);
  const antes = Array.from(seccion.querySelectorAll("[id]"));
  const foco = document.activeElement;
  pintar(clave);
  for (const viejo of antes) {
    const nuevo = seccion.querySelector("#" + CSS.escape(viejo.id));
    if (!nuevo || nuevo.tagName !== viejo.tagName) continue;
    sucesores.set(viejo, nuevo);
    if (viejo.matches("input, select, textarea")) {
      nuevo.value = viejo.value;
    } else if (viejo.children.length === 0) {
      nuevo.textContent = viejo.textContent;
      nuevo.style.color = viejo.style.color;
    }
    if (viejo === foco) {
      nuevo.focus();
      if (viejo.tagName === "INPUT") {
        try {
          nuevo.setSelectionRange(viejo.selectionStart, viejo.selectionEnd, viejo.selectionDirection);
        } catch (_) {
          // a field without a caret
        }
      }
    }
  }
}

// ---- tabs ----

function pintar(clave) {
  const renderers = { com: pCompaneros, sede: pSedeta, quib: pQuib, his: pHistorial, cta: pCuenta };
  renderers[clave]();
}

async function refrescar(clave) {
  await cargar();
  pintar(clave);
}

function elegirPestana(boton, { recargar = true } = {}) {
  const clave = boton.dataset.t;
  for (const b of $$("#tabs button")) b.classList.toggle("on", b === boton);
  for (const s of $$("#app main > section")) s.hidden = s.id !== clave;
  pintar(clave);
  if (recargar && (clave === "com" || clave === "sede")) recargarEnFondo();
}

// Whether a failed load means that the session is gone (an expired or
// refused token, a renewal that failed).
const esDeSesion = (error) => /sesi|jwt|token/i.test(String(error && error.message));

// What the page holds of an account: the rows, the header, the drawings of
// the tabs. Without them the header is as at load.
function olvidarDatos() {
  datosDe = null;
  filas = [];
  yo = null;
  lienzos.com = [];
  $("#quien").textContent = "—";
  $("#donde").textContent = "—";
  for (const s of $$("#app main > section")) s.innerHTML = "";
}

// What the page holds of another user goes before this user's screen shows.
function olvidarOtroUsuario() {
  if (datosDe === uidPropio()) return;
  olvidarDatos();
  datosDe = uidPropio();
}

async function iniciar() {
  olvidarOtroUsuario();
  mostrar("app");
  const sesion = Nube.sesion;
  try {
    await cargar();
  } catch (e) {
    if (esDeSesion(e)) {
      // Only the session this entry started with is dropped: when the user
      // has meanwhile signed out, or in as somebody else, that was announced
      // already and the newer entry owns the screen.
      const actual = Nube.sesion;
      if (actual !== null && sesion !== null && actual.uid === sesion.uid) {
        const correo = correoPropio();
        Nube.salir();
        canal.postMessage({ tipo: "sesion" });
        alAcceso(correo);
      }
      return;
    }
    // Any other failure (no connection, a server error) leaves the previous
    // rows and header; the user may still move around the tabs.
  }
  // Compañeros, as a click would open it, from the rows just loaded.
  elegirPestana($('#tabs button[data-t="com"]'), { recargar: false });
  buscarActualizacion(false);
}

// ---- frame loop ----

// Each canvas keeps its picture until it would look different, by the same
// rule as the floating page's idle quib (nube.js, `planear`): it is drawn
// when what it shows changes (style, costume, size, ratio, a backing store
// set back) and otherwise only once its picture has moved visibly since it
// was drawn, at most 20 times a second. While the page is hidden nothing is
// drawn and the loop sleeps; a change of the page's content, of its size or
// of its visibility wakes it.
const lienzosPagina = document.getElementsByTagName("canvas");
const planes = new WeakMap();
const pantallaApp = document.getElementById("app");
const pantallaAcceso = document.getElementById("acceso");
const seccionCom = document.getElementById("com");
const seccionQuib = document.getElementById("quib");
// What the canvas being looked at shows (set by `queMuestra`), and the
// options it is drawn with; a field that holds nothing is left undefined,
// so that the dispatcher's default applies to it.
const muestra = { estilo: undefined, disfraz: undefined, animo: "feliz" };
const opcionesLienzo = { estilo: undefined, disfraz: undefined, animo: "feliz", t: 0 };

const sinVacio = (v) => (v === null || v === undefined || v === "" ? undefined : v);

// Sets `muestra` for a canvas of the frame loop; false for a canvas that is
// not drawn (the header of the screen not showing).
function queMuestra(lienzo, p) {
  muestra.animo = "feliz";
  muestra.disfraz = undefined;
  if (lienzo.id === "cvYo") {
    if (pantallaApp.hidden) return false;
    muestra.estilo = p.estilo || "Pixel";
    muestra.disfraz = sinVacio(p.disfraz);
    return true;
  }
  if (lienzo.id === "cvLogo") {
    if (pantallaAcceso.hidden) return false;
    muestra.estilo = "Pixel";
    return true;
  }
  if (lienzo.hasAttribute("data-i") && seccionCom.contains(lienzo)) {
    const ajustes = lienzos.com[Number(lienzo.dataset.i)] || {};
    muestra.estilo = sinVacio(ajustes.estilo);
    muestra.disfraz = sinVacio(ajustes.disfraz);
    muestra.animo = "neutral";
    return true;
  }
  if (lienzo.hasAttribute("data-k") && seccionQuib.contains(lienzo)) {
    muestra.estilo = nombreDeClave(lienzo.dataset.k);
    return true;
  }
  return false;
}

// The display name of a style key, or undefined.
function nombreDeClave(clave) {
  for (let i = 0; i < ESTILOS.length; i++) if (ESTILOS[i][0] === clave) return ESTILOS[i][1];
  return undefined;
}

// Draws one quib filling a canvas as its plan holds it. The backing store
// follows the displayed size times the device-pixel ratio (at most 2) in
// both directions.
function dibujarLienzo(lienzo, plan, t) {
  const { W, H, d } = plan;
  const ancho = Math.round(W * d);
  const alto = Math.round(H * d);
  if (lienzo.width !== ancho || lienzo.height !== alto) {
    lienzo.width = ancho;
    lienzo.height = alto;
  }
  const ctx = lienzo.getContext("2d");
  ctx.setTransform(d, 0, 0, d, 0, 0);
  ctx.clearRect(0, 0, W, H);
  opcionesLienzo.estilo = plan.estilo;
  opcionesLienzo.disfraz = plan.disfraz;
  opcionesLienzo.animo = plan.animo;
  opcionesLienzo.t = t;
  dibujarQuibCualquiera(ctx, plan.cx, plan.cy, plan.R, opcionesLienzo);
}

// One animation frame: draws the canvases whose picture is due and answers
// the time of the next frame the page needs.
function cuadro(ms) {
  if (document.visibilityState === "hidden") return Infinity;
  const paso = relojPanel.intervalo;
  const d = Math.min(window.devicePixelRatio || 1, 2);
  const p = perfil();
  let siguiente = Infinity;
  // One canvas that fails to draw must not blank the others; the first
  // failure is still reported once the frame is done.
  let fallo = null;
  for (let i = 0; i < lienzosPagina.length; i++) {
    const lienzo = lienzosPagina[i];
    if (!queMuestra(lienzo, p)) continue;
    const W = lienzo.clientWidth;
    // A canvas that is not laid out (in a hidden section) is not drawn.
    if (W === 0) continue;
    const H = lienzo.clientHeight;
    let plan = planes.get(lienzo);
    if (plan === undefined) {
      plan = crearPlan();
      planes.set(lienzo, plan);
    }
    let cambiado = ajustarPlan(plan, muestra.estilo, muestra.disfraz, muestra.animo, true, W, H, W / 2, H / 2, 0.3 * Math.min(W, H), d);
    if (lienzo.width !== Math.round(W * d) || lienzo.height !== Math.round(H * d)) cambiado = true;
    if (tocaDibujar(plan, cambiado, ms, paso)) {
      try {
        dibujarLienzo(lienzo, plan, ms / 1000);
      } catch (e) {
        fallo = fallo || e;
      }
      dibujadoEn(plan, ms, paso);
    }
    if (plan.proximo < siguiente) siguiente = plan.proximo;
  }
  if (fallo) throw fallo;
  return siguiente;
}

const relojPanel = crearReloj(cuadro);
const despertarLienzos = () => relojPanel.despertar();
new MutationObserver(despertarLienzos).observe(document.body, { subtree: true, childList: true, attributes: true });
window.addEventListener("resize", despertarLienzos);
document.addEventListener("visibilitychange", despertarLienzos);
window.addEventListener("storage", despertarLienzos);

// ---- Compañeros ----

function pCompaneros() {
  const seccion = $("#com");
  lienzos.com = [];
  if (!yo || yo.estado !== "aprobado") {
    seccion.innerHTML =
      "<p>" +
      (yo
        ? "Su solicitud espera la aprobación del administrador."
        : "Aún no pertenece a una sedeta. Cree una o únase con un código en la pestaña Sedeta.") +
      "</p>";
    return;
  }
  const uid = uidPropio();
  const sedeta = yo.sedeta_id;
  const colegas = filas.filter((f) => f.sedeta_id === sedeta && f.estado === "aprobado" && f.usuario_id !== uid);
  lienzos.com = colegas.map((f) => ({
    estilo: (f.perfiles && f.perfiles.estilo) ?? null,
    disfraz: (f.perfiles && f.perfiles.disfraz) ?? null,
  }));

  const opciones = EFECTOS.map(([k, l]) => `<option value="${esc(k)}">${esc(l)}</option>`).join("");
  const tarjetas = colegas.length
    ? colegas
        .map(
          (f, i) =>
            `<div class="fila"><canvas data-i="${i}"></canvas>` +
            `<div><b>${esc(f.perfiles && f.perfiles.nombre)}</b><br><small>${esc(aTexto(f.area) || "General")}</small></div>` +
            `<button class="b" data-u="${esc(f.usuario_id)}">Enviar</button></div>`,
        )
        .join("")
    : "<p>Todavía no hay compañeros aprobados.</p>";
  seccion.innerHTML =
    "<h2>Enviar un mensaje</h2>" +
    `<input id="txt" type="text" maxlength="${MAX_TEXTO}" placeholder="Escriba un mensaje breve…">` +
    `<small id="quedan" class="quedan">${MAX_TEXTO} / ${MAX_TEXTO}</small>` +
    `<select id="efe"><option value="">Sin destello</option>${opciones}</select>` +
    '<div id="rs" class="nota"></div>' +
    `<h2>Su sedeta (${colegas.length})</h2>` +
    tarjetas;

  // The handlers keep the elements of this drawing: an answer that arrives
  // after the tab was drawn again writes into the old, detached drawing and
  // never into what the user is typing now.
  const campo = seccion.querySelector("#txt");
  const efe = seccion.querySelector("#efe");
  const linea = seccion.querySelector("#rs");
  campo.addEventListener("input", () => contarQuedan(campo));
  limpiarAlCambiar([campo, efe], linea);
  for (const boton of seccion.querySelectorAll("button[data-u]")) {
    boton.addEventListener("click", () => enviarA(boton.dataset.u, sedeta, campo, efe, linea));
  }
}

// Shows, beside the notice field, how many characters it still takes, so
// that a cut at the limit is never silent.
function contarQuedan(campo) {
  const quedan = campo.nextElementSibling;
  const libres = MAX_TEXTO - campo.value.length;
  quedan.textContent = libres + " / " + MAX_TEXTO;
  quedan.style.color = libres > 0 ? "" : ROJO;
}

async function enviarA(destino, sedeta, campoPulsado, efe, lineaPulsada) {
  const escrito = campoPulsado.value;
  const mensaje = escrito.trim();
  const efecto = efe.value || null;
  if (mensaje === "" && efecto === null) {
    ponerEstado(lineaPulsada, "Escriba un mensaje o elija un destello.", "");
    return;
  }
  const tipo = efecto ? "regalo" : "mensaje";
  const par = EFECTOS.find(([k]) => k === efecto);
  const enviado = mensaje || (par ? par[1].slice(3) : "");
  try {
    await Nube.enviar(destino, tipo, enviado, efecto, sedeta);
    const campo = vigente(campoPulsado);
    ponerEstado(vigente(lineaPulsada), "Enviado.", VERDE);
    // Text typed after the press is the next notice: only what was sent goes.
    if (campo.value === escrito) {
      campo.value = "";
      contarQuedan(campo);
    }
  } catch (e) {
    ponerEstado(vigente(lineaPulsada), e.message, ROJO);
    // Refused by the backend's rules: the colleague is no longer one, which
    // the rows will now tell.
    if (e.estado === 403) recargarEnFondo({ nueva: true });
  }
}

// ---- Sedeta ----

function pSedeta() {
  const seccion = $("#sede");
  const uid = uidPropio();
  const administradas = new Set(
    filas.filter((f) => f.usuario_id === uid && f.rol === "admin" && f.estado === "aprobado").map((f) => f.sedeta_id),
  );
  const pendientes = filas.filter((f) => f.estado === "pendiente" && administradas.has(f.sedeta_id));

  let html;
  if (!yo) {
    html =
      "<h2>Unirse con un código</h2>" +
      '<input id="cod" type="text" placeholder="Código de sedeta">' +
      '<input id="are" type="text" placeholder="Su área (opcional)">' +
      '<button id="un" class="b">Solicitar entrar</button>' +
      "<h2>Crear mi sedeta</h2>" +
      '<input id="cn" type="text" placeholder="Nombre de la sedeta">' +
      '<input id="cc" type="text" placeholder="Código (letras y números)">' +
      '<button id="cr" class="b sec">Crear sedeta</button>' +
      '<div id="aviso2" class="nota"></div>';
  } else {
    const s = yo.sedetas || {};
    html =
      `<div class="fila"><div><b>${esc(s.nombre)}</b><br><small>` +
      `Código ${esc(s.codigo)} · horario ${esc(s.hora_inicio)} a ${esc(s.hora_fin)} · ${esc(yo.rol)}` +
      "</small></div></div>";
  }
  if (pendientes.length) {
    html +=
      "<h2>Solicitudes pendientes</h2>" +
      pendientes
        .map(
          (f) =>
            `<div class="fila"><div><b>${esc(f.perfiles && f.perfiles.nombre)}</b><br>` +
            `<small>${esc(aTexto(f.area) || "General")}</small></div>` +
            `<button class="b" data-o="${esc(f.sedeta_id)}" data-u="${esc(f.usuario_id)}">Aprobar</button></div>`,
        )
        .join("");
  }
  seccion.innerHTML = html;

  const linea = seccion.querySelector("#aviso2");
  const un = seccion.querySelector("#un");
  if (un) {
    const cod = seccion.querySelector("#cod");
    const are = seccion.querySelector("#are");
    un.addEventListener("click", () =>
      accionSedeta(
        () => Nube.unirse(vigente(cod).value.trim(), vigente(are).value.trim()),
        (m) => ponerEstado(vigente(linea), m, ""),
      ),
    );
    const cn = seccion.querySelector("#cn");
    const cc = seccion.querySelector("#cc");
    seccion
      .querySelector("#cr")
      .addEventListener("click", () =>
        accionSedeta(
          () => Nube.crearSedeta(vigente(cc).value.trim(), vigente(cn).value.trim()),
          (m) => ponerEstado(vigente(linea), m, ""),
        ),
      );
    limpiarAlCambiar([cod, are, cn, cc], linea);
  }
  for (const boton of seccion.querySelectorAll("button[data-o]")) {
    boton.addEventListener("click", () =>
      accionSedeta(
        () => Nube.aprobar(boton.dataset.o, boton.dataset.u),
        (m) => alert(m),
      ),
    );
  }
}

async function accionSedeta(accion, fallo) {
  try {
    await accion();
    await refrescar("sede");
  } catch (e) {
    fallo(e.message);
  }
}

// ---- Mi quib ----

function pQuib() {
  const seccion = $("#quib");
  const p = perfil();
  const marcada = clave_estilo(p.estilo);
  const radar = p.radar || "todos";
  const tiles = ESTILOS.map(
    ([clave, nombre]) =>
      `<div class="est${clave === marcada ? " on" : ""}" data-e="${esc(nombre)}">` +
      `<canvas data-k="${esc(clave)}"></canvas><small>${esc(nombre)}</small></div>`,
  ).join("");
  const disfraces = DISFRACES.map(
    (d) => `<option value="${d}"${d === p.disfraz ? " selected" : ""}>${d}</option>`,
  ).join("");
  const radares = RADARES.map((r) => `<option value="${r}"${r === radar ? " selected" : ""}>${r}</option>`).join("");
  seccion.innerHTML =
    "<h2>Elija su quib</h2>" +
    `<div class="rejilla">${tiles}</div>` +
    `<h2>Disfraz</h2><select id="dis">${disfraces}</select>` +
    `<h2>Radar: quién puede verlo</h2><select id="rad">${radares}</select>` +
    '<button id="gp" class="b">Guardar</button>' +
    '<div id="rg" class="nota"></div>';

  const tejas = Array.from(seccion.querySelectorAll(".est"));
  const dis = seccion.querySelector("#dis");
  const rad = seccion.querySelector("#rad");
  const linea = seccion.querySelector("#rg");
  for (const teja of tejas) {
    teja.addEventListener("click", () => {
      for (const otra of tejas) otra.classList.toggle("on", otra === teja);
      ponerEstado(linea, "", "");
    });
  }
  limpiarAlCambiar([dis, rad], linea);
  const sesion = Nube.sesion;
  const nombre = aTexto(p.nombre) || (sesion ? sesion.email : undefined);
  seccion.querySelector("#gp").addEventListener("click", () => {
    const teja = tejas.find((t) => t.classList.contains("on"));
    const eleccion = { estilo: teja ? teja.dataset.e : "Pixel", disfraz: dis.value, radar: rad.value };
    const de = uidPropio();
    colaGuardar = colaGuardar.then(() => guardarQuib(de, nombre, eleccion, linea));
  });
}

// A save is the account's that pressed "Guardar": one still queued when that
// account has left is dropped, and an answer that comes after it left does
// not touch the next account's copy.
async function guardarQuib(de, nombre, { estilo, disfraz, radar }, linea) {
  if (de !== uidPropio()) return;
  try {
    await Nube.guardarPerfil(nombre, estilo, disfraz, radar);
    if (de !== uidPropio()) return;
    guardarLocal({ estilo, disfraz, radar });
    ponerEstado(linea, "Guardado.", "");
  } catch (e) {
    ponerEstado(linea, e.message, "");
  }
}

// ---- Historial ----

const claveHistorial = (uid) => PREFIJO_HISTORIAL + uid;

// The signed-in account's history; nobody else's is ever read here.
function historial() {
  const uid = uidPropio();
  if (uid === undefined || uid === null) return [];
  try {
    const lista = JSON.parse(localStorage.getItem(claveHistorial(uid)));
    return Array.isArray(lista) ? lista : [];
  } catch (_) {
    return [];
  }
}

function cuandoTexto(cuando) {
  const fecha = new Date(cuando);
  return Number.isNaN(fecha.getTime()) ? "" : fecha.toLocaleString("es-MX");
}

function pHistorial() {
  const lista = historial();
  $("#his").innerHTML = lista.length
    ? lista
        .slice()
        .reverse()
        .map((e) => {
          const entrada = e !== null && typeof e === "object" ? e : {};
          return (
            `<div class="msg"><b>${esc(entrada.de)}</b> <small>${esc(cuandoTexto(entrada.cuando))}</small>` +
            `<br>${esc(entrada.texto)}</div>`
          );
        })
        .join("")
    : "<p>Aún no ha recibido mensajes.</p>";
}

// ---- Cuenta ----

function pCuenta() {
  const seccion = $("#cta");
  const sesion = Nube.sesion;
  seccion.innerHTML =
    `<div class="fila"><div><b>${esc(sesion && sesion.email)}</b><br>` +
    `<small>Tembrel para Windows ${esc(VERSION_APP)}</small></div></div>` +
    '<button id="ver" class="b sec">Buscar actualización</button>' +
    '<div id="rv" class="nota"></div>' +
    '<button id="rec" class="b sec">Mostrar el quib en el borde de la pantalla</button>' +
    '<button id="sal" class="b sec">Cerrar sesión</button>' +
    '<button id="eli" class="b rojo">Eliminar mi cuenta</button>' +
    '<p class="nota">Mensajería informal: no está destinado a ser comunicación oficial ni comprobante. ' +
    "Los mensajes se borran solos en el servidor.</p>";
  seccion.querySelector("#ver").addEventListener("click", () => buscarActualizacion(true));
  seccion.querySelector("#rec").addEventListener("click", diagnostico);
  seccion.querySelector("#sal").addEventListener("click", cerrarSesion);
  seccion.querySelector("#eli").addEventListener("click", eliminarCuenta);
}

async function buscarActualizacion(manual) {
  const linea = $("#rv");
  try {
    const respuesta = await fetch(URL_VERSION, { cache: "no-store" });
    const documento = await respuesta.json();
    const nueva = mayor(documento.version, VERSION_APP);
    const mensaje = nueva
      ? "Hay una versión nueva (" + documento.version + "). Descárguela en " + aTexto(documento.descarga)
      : "Tiene la versión más reciente.";
    if (linea) {
      linea.textContent = mensaje;
    } else if (nueva) {
      // Two checks may both finish before the next load rewrites the header.
      const donde = $("#donde");
      if (!donde.textContent.endsWith(SUFIJO_ACTUALIZACION)) donde.textContent += SUFIJO_ACTUALIZACION;
    }
  } catch (_) {
    if (manual && linea) linea.textContent = "No se pudo consultar. Intente más tarde.";
  }
}

async function diagnostico() {
  const latido = Number(localStorage.getItem(CLAVE_LATIDO) ?? 0);
  const error = localStorage.getItem(CLAVE_ERROR) || "ninguno";
  const edad =
    Number.isFinite(latido) && latido !== 0
      ? Math.round((Date.now() - latido) / 1000) + " s"
      : "NUNCA (el quib no está ejecutando su código)";
  let respuesta;
  try {
    respuesta = String(await window.__SHELL__.invoke_command("colocar_quib"));
  } catch (e) {
    respuesta = "Error al llamar al programa: " + String(e);
  }
  alert(
    [
      "DIAGNÓSTICO Tembrel " + VERSION_APP,
      "",
      respuesta,
      "",
      "Último latido del quib: hace " + edad,
      "Error del quib: " + error,
    ].join("\n"),
  );
}

function cerrarSesion() {
  const correo = correoPropio();
  Nube.salir();
  canal.postMessage({ tipo: "sesion" });
  alAcceso(correo);
}

async function eliminarCuenta() {
  if (!confirm("Se borrará su cuenta y todo lo asociado. ¿Continuar?")) return;
  const uid = uidPropio();
  try {
    await Nube.eliminarCuenta();
  } catch (e) {
    alert(e.message);
    return;
  }
  borrarLocalDe(uid);
  canal.postMessage({ tipo: "sesion" });
  alAcceso("");
}

// What this computer keeps of an account that no longer exists goes: its
// history, its received ids and its profile copy.
function borrarLocalDe(uid) {
  if (uid === undefined || uid === null) return;
  try {
    localStorage.removeItem(claveHistorial(uid));
    const recibidos = JSON.parse(localStorage.getItem(CLAVE_RECIBIDOS));
    if (recibidos !== null && typeof recibidos === "object" && Object.prototype.hasOwnProperty.call(recibidos, uid)) {
      delete recibidos[uid];
      localStorage.setItem(CLAVE_RECIBIDOS, JSON.stringify(recibidos));
    }
  } catch (_) {
    // Unreadable ids are the floating page's to replace.
  }
  // A copy without owner, left by an earlier version, would count as the
  // next account's.
  const copia = copiaGuardada();
  if (copia !== null && (copia.uid === uid || copia.uid === undefined || copia.uid === null)) {
    localStorage.removeItem(CLAVE_PERFIL);
  }
}

// ---- start ----

canal.onmessage = (ev) => {
  if (ev.data && ev.data.tipo === "historial" && !$("#his").hidden) pHistorial();
};
// Local storage reaches the other window's page without any ordering against
// the channel: the "historial" message may arrive before the new entry can be
// read here. The storage event comes once the entry is readable, so the list
// is drawn again then too and never stays one notice behind.
window.addEventListener("storage", (ev) => {
  const uid = uidPropio();
  if (uid !== undefined && uid !== null && ev.key === claveHistorial(uid) && !$("#his").hidden) pHistorial();
});

$("#tIn").addEventListener("click", () => modo(false));
$("#tReg").addEventListener("click", () => modo(true));
$("#ir").addEventListener("click", entrarORegistrar);
// Enter in any field of the access screen does what its button does.
for (const campo of $$("#acceso input")) {
  campo.addEventListener("keydown", (ev) => {
    if (ev.key === "Enter" && !ev.isComposing) {
      ev.preventDefault();
      entrarORegistrar();
    }
  });
  campo.addEventListener("input", () => avisar(""));
}
// The page becomes visible when its window is shown again: the member data
// may have changed meanwhile.
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible") recargarEnFondo();
});
for (const boton of $$("#tabs button")) boton.addEventListener("click", () => elegirPestana(boton));

// The window is still hidden here: the page prepares whichever screen it will
// show and never shows its window itself.
modo(false);
relojPanel.despertar();
if (Nube.restaurar()) iniciar();
else mostrar("acceso");
