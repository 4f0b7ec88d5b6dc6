// quib.js — the floating page: the user's quib idling at the screen's edge,
// and the visits of colleagues' notices, polled from the backend every 3 s.

const CLAVE_HISTORIAL = "tembrel.historial";
const CLAVE_PERFIL = "tembrel.perfil";
const CLAVE_LATIDO = "tembrel.latido";
const CLAVE_ERROR = "tembrel.errorQuib";
const CLAVE_RECIBIDOS = "tembrel.recibidos";
const MAX_HISTORIAL = 300;
// The ids of the notices received are remembered per user, the latest this
// many for each, for this many users at most.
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

function historial() {
  const h = leerJSON(CLAVE_HISTORIAL);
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
  for (const viejo of usuarios.slice(0, Math.max(0, usuarios.length - MAX_USUARIOS))) delete todos[viejo];
  localStorage.setItem(CLAVE_RECIBIDOS, JSON.stringify(todos));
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
      efectos.push({
        x: Math.random(),
        v: 0.15 + 0.25 * Math.random(),
        f: Math.random(),
        e,
        fuente: FUENTES_PARTICULA[Math.floor(Math.random() * FUENTES_PARTICULA.length)],
      });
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
  const h = historial();
  h.push(entrada);
  localStorage.setItem(CLAVE_HISTORIAL, JSON.stringify(h.slice(-MAX_HISTORIAL)));

  canal.postMessage({ tipo: "historial" });
  despertar();
}

// One poll. Rows are shown and stored before they are marked delivered: if
// the mark fails they come again, which is better than losing them. A row
// this user has already received is not shown or stored again, but it goes
// into the mark with the others until a mark succeeds.
async function consultar() {
  if (ocupado || !Nube.sesion) return;
  ocupado = true;
  try {
    const uid = Nube.sesion.uid;
    const filas = await Nube.pendientes();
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

// ---- what the idle picture looks like, in numbers ----
// At rest the loop draws only when the idle quib would look different. To
// know when, it draws the same picture into a stand-in context that paints
// nothing and keeps, in canvas pixels, the numbers that place what a real
// context would paint (path points, radii, line widths, shadow blurs, and
// each shape's opacity weighed by its size), and the texts that say how it
// is painted (the operations, colours and gradient stops). Two measures
// with the same texts differ by the largest change of one of their numbers;
// measures with different texts (a blink hiding a highlight, another colour)
// differ without bound.

function nuevaMedida() {
  return { numeros: [], textos: [] };
}

function diferencia(a, b) {
  const na = a.numeros;
  const nb = b.numeros;
  const ta = a.textos;
  const tb = b.textos;
  if (na.length !== nb.length || ta.length !== tb.length) return Infinity;
  for (let i = 0; i < ta.length; i++) if (ta[i] !== tb[i]) return Infinity;
  let mayor = 0;
  for (let i = 0; i < na.length; i++) {
    const d = Math.abs(na[i] - nb[i]);
    if (d > mayor) mayor = d;
  }
  return mayor;
}

// The drawing state that save and restore keep.
function fotoMedidor(ctx, m, r) {
  return {
    m,
    r,
    fillStyle: ctx.fillStyle,
    strokeStyle: ctx.strokeStyle,
    lineWidth: ctx.lineWidth,
    lineCap: ctx.lineCap,
    lineJoin: ctx.lineJoin,
    miterLimit: ctx.miterLimit,
    shadowBlur: ctx.shadowBlur,
    shadowColor: ctx.shadowColor,
    shadowOffsetX: ctx.shadowOffsetX,
    shadowOffsetY: ctx.shadowOffsetY,
    globalAlpha: ctx.globalAlpha,
    globalCompositeOperation: ctx.globalCompositeOperation,
    font: ctx.font,
    textAlign: ctx.textAlign,
    textBaseline: ctx.textBaseline,
  };
}

const ESTADO_INICIAL_MEDIDOR = fotoMedidor(
  {
    fillStyle: "#000000",
    strokeStyle: "#000000",
    lineWidth: 1,
    lineCap: "butt",
    lineJoin: "miter",
    miterLimit: 10,
    shadowBlur: 0,
    shadowColor: "rgba(0, 0, 0, 0)",
    shadowOffsetX: 0,
    shadowOffsetY: 0,
    globalAlpha: 1,
    globalCompositeOperation: "source-over",
    font: "10px sans-serif",
    textAlign: "start",
    textBaseline: "alphabetic",
  },
  null,
  null,
);

// The stand-in context. `empezar(medida, W, H, d)` starts a measure of a
// drawing on a canvas laid out W × H with the transform scaled by d.
function crearMedidor() {
  // The transform, and its scale for lengths.
  let a = 1;
  let b = 0;
  let c = 0;
  let d = 1;
  let e = 0;
  let f = 0;
  let escala = 1;
  // The box of the current path, and that of the clip, in canvas pixels.
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let recorte = [-Infinity, -Infinity, Infinity, Infinity];
  const pila = [];
  let numeros = [];
  let textos = [];
  const lienzo = { clientWidth: 0, clientHeight: 0, width: 0, height: 0 };
  const ctx = { canvas: lienzo };

  const fijar = (A, B, C, D, E, F) => {
    a = A;
    b = B;
    c = C;
    d = D;
    e = E;
    f = F;
    escala = Math.sqrt(Math.abs(a * d - b * c));
  };
  const componer = (A, B, C, D, E, F) =>
    fijar(a * A + c * B, b * A + d * B, a * C + c * D, b * C + d * D, a * E + c * F + e, b * E + d * F + f);
  const vaciarCaja = () => {
    x0 = Infinity;
    y0 = Infinity;
    x1 = -Infinity;
    y1 = -Infinity;
  };
  const abarcar = (X, Y, r) => {
    if (X - r < x0) x0 = X - r;
    if (Y - r < y0) y0 = Y - r;
    if (X + r > x1) x1 = X + r;
    if (Y + r > y1) y1 = Y + r;
  };
  const punto = (x, y) => {
    const X = a * x + c * y + e;
    const Y = b * x + d * y + f;
    numeros.push(X, Y);
    abarcar(X, Y, 0);
  };
  const redondo = (x, y, r) => {
    const X = a * x + c * y + e;
    const Y = b * x + d * y + f;
    numeros.push(X, Y, r);
    abarcar(X, Y, r);
  };
  const rectangulo = (x, y, w, h) => {
    punto(x, y);
    punto(x + w, y);
    punto(x, y + h);
    punto(x + w, y + h);
  };
  // A linear gradient's place counts only where the part of the canvas that
  // a paint can touch (the path's box within the clip, zx0 … zy1) reaches
  // into it: a part wholly before its start or past its end shows only that
  // end's colour (a shine band outside its figure).
  const lineal = (g, zx0, zy0, zx1, zy1) => {
    const [gx0, gy0, gx1, gy1] = g.args;
    const X0 = a * gx0 + c * gy0 + e;
    const Y0 = b * gx0 + d * gy0 + f;
    const X1 = a * gx1 + c * gy1 + e;
    const Y1 = b * gx1 + d * gy1 + f;
    const ux = X1 - X0;
    const uy = Y1 - Y0;
    const largo2 = ux * ux + uy * uy;
    if (largo2 > 0 && zx0 <= zx1 && zy0 <= zy1) {
      const p00 = ((zx0 - X0) * ux + (zy0 - Y0) * uy) / largo2;
      const p10 = ((zx1 - X0) * ux + (zy0 - Y0) * uy) / largo2;
      const p01 = ((zx0 - X0) * ux + (zy1 - Y0) * uy) / largo2;
      const p11 = ((zx1 - X0) * ux + (zy1 - Y0) * uy) / largo2;
      if (Math.max(p00, p10, p01, p11) <= 0) {
        textos.push("inicio");
        return;
      }
      if (Math.min(p00, p10, p01, p11) >= 1) {
        textos.push("fin");
        return;
      }
    }
    numeros.push(X0, Y0, X1, Y1);
  };
  const pintar = (op, s, trazo) => {
    const zx0 = Math.max(x0, recorte[0]);
    const zy0 = Math.max(y0, recorte[1]);
    const zx1 = Math.min(x1, recorte[2]);
    const zy1 = Math.min(y1, recorte[3]);
    textos.push(op, ctx.shadowColor, ctx.globalCompositeOperation);
    if (typeof s !== "object" || s === null) {
      textos.push(s);
    } else {
      textos.push(s.tipo);
      for (const [desde, color] of s.paradas) textos.push(desde, color);
      if (s.tipo === "lineal") lineal(s, zx0, zy0, zx1, zy1);
      else {
        const [gx0, gy0, r0, gx1, gy1, r1] = s.args;
        numeros.push(a * gx0 + c * gy0 + e, b * gx0 + d * gy0 + f, r0 * escala);
        numeros.push(a * gx1 + c * gy1 + e, b * gx1 + d * gy1 + f, r1 * escala);
      }
    }
    if (trazo) {
      textos.push(ctx.lineCap, ctx.lineJoin);
      numeros.push(ctx.lineWidth * escala);
    }
    const ancho = zx1 > zx0 ? zx1 - zx0 : 0;
    const alto = zy1 > zy0 ? zy1 - zy0 : 0;
    // Shadows are not scaled by the transform: their blur is in canvas pixels.
    numeros.push(ctx.shadowBlur, ctx.shadowOffsetX, ctx.shadowOffsetY);
    // An opacity change counts as far as an edge would move for the same
    // change of the whole picture: over a box w × h, that is the opacity
    // times w·h / (2 (w + h)) (for a disc, times half its radius).
    numeros.push(ancho + alto > 0 ? (ctx.globalAlpha * ancho * alto) / (2 * (ancho + alto)) : 0);
  };
  const restaurar = (foto) => {
    ctx.fillStyle = foto.fillStyle;
    ctx.strokeStyle = foto.strokeStyle;
    ctx.lineWidth = foto.lineWidth;
    ctx.lineCap = foto.lineCap;
    ctx.lineJoin = foto.lineJoin;
    ctx.miterLimit = foto.miterLimit;
    ctx.shadowBlur = foto.shadowBlur;
    ctx.shadowColor = foto.shadowColor;
    ctx.shadowOffsetX = foto.shadowOffsetX;
    ctx.shadowOffsetY = foto.shadowOffsetY;
    ctx.globalAlpha = foto.globalAlpha;
    ctx.globalCompositeOperation = foto.globalCompositeOperation;
    ctx.font = foto.font;
    ctx.textAlign = foto.textAlign;
    ctx.textBaseline = foto.textBaseline;
  };
  const gradiente = (tipo, args) => {
    const paradas = [];
    return { tipo, args, paradas, addColorStop: (desde, color) => paradas.push([desde, color]) };
  };

  restaurar(ESTADO_INICIAL_MEDIDOR);
  Object.assign(ctx, {
    empezar(destino, W, H, escalaLienzo) {
      numeros = destino.numeros;
      textos = destino.textos;
      numeros.length = 0;
      textos.length = 0;
      pila.length = 0;
      restaurar(ESTADO_INICIAL_MEDIDOR);
      lienzo.clientWidth = W;
      lienzo.clientHeight = H;
      lienzo.width = Math.round(W * escalaLienzo);
      lienzo.height = Math.round(H * escalaLienzo);
      fijar(escalaLienzo, 0, 0, escalaLienzo, 0, 0);
      vaciarCaja();
      recorte = [-Infinity, -Infinity, Infinity, Infinity];
    },
    save: () => pila.push(fotoMedidor(ctx, [a, b, c, d, e, f], recorte)),
    restore() {
      const foto = pila.pop();
      if (!foto) return;
      restaurar(foto);
      fijar(...foto.m);
      recorte = foto.r;
    },
    translate: (x, y) => componer(1, 0, 0, 1, x, y),
    scale: (x, y) => componer(x, 0, 0, y, 0, 0),
    rotate: (g) => componer(Math.cos(g), Math.sin(g), -Math.sin(g), Math.cos(g), 0, 0),
    transform: componer,
    setTransform: fijar,
    resetTransform: () => fijar(1, 0, 0, 1, 0, 0),
    beginPath() {
      textos.push("(");
      vaciarCaja();
    },
    closePath: () => textos.push(")"),
    moveTo(x, y) {
      textos.push("M");
      punto(x, y);
    },
    lineTo(x, y) {
      textos.push("L");
      punto(x, y);
    },
    quadraticCurveTo(cx, cy, x, y) {
      textos.push("Q");
      punto(cx, cy);
      punto(x, y);
    },
    bezierCurveTo(ax, ay, bx, by, x, y) {
      textos.push("C");
      punto(ax, ay);
      punto(bx, by);
      punto(x, y);
    },
    arcTo(ax, ay, bx, by, r) {
      textos.push("T");
      punto(ax, ay);
      punto(bx, by);
      numeros.push(r * escala);
    },
    // Angles count as the distance their end travels along the rim.
    arc(x, y, r, a0, a1, antihorario) {
      textos.push(antihorario ? "a" : "A");
      const R = r * escala;
      redondo(x, y, R);
      numeros.push(a0 * R, a1 * R);
    },
    ellipse(x, y, rx, ry, giro, a0, a1, antihorario) {
      textos.push(antihorario ? "e" : "E");
      const R = Math.max(rx, ry) * escala;
      redondo(x, y, R);
      numeros.push(rx * escala, ry * escala, giro * R, a0 * R, a1 * R);
    },
    rect(x, y, w, h) {
      textos.push("R");
      rectangulo(x, y, w, h);
    },
    roundRect(x, y, w, h, r) {
      textos.push("RR");
      rectangulo(x, y, w, h);
      numeros.push(Number(r) * escala);
    },
    fill: () => pintar("f", ctx.fillStyle, false),
    stroke: () => pintar("s", ctx.strokeStyle, true),
    clip() {
      textos.push("clip");
      const [rx0, ry0, rx1, ry1] = recorte;
      recorte = [Math.max(x0, rx0), Math.max(y0, ry0), Math.min(x1, rx1), Math.min(y1, ry1)];
    },
    fillRect(x, y, w, h) {
      vaciarCaja();
      rectangulo(x, y, w, h);
      pintar("fr", ctx.fillStyle, false);
    },
    fillText(texto, x, y) {
      textos.push("t", String(texto), ctx.font, ctx.textAlign, ctx.textBaseline);
      vaciarCaja();
      punto(x, y);
      pintar("ft", ctx.fillStyle, false);
    },
    createLinearGradient: (...args) => gradiente("lineal", args),
    createRadialGradient: (...args) => gradiente("radial", args),
    measureText: (texto) => ({ width: String(texto).length }),
  });
  return ctx;
}

// ---- the frame loop ----
// Visits, particles and the first frames after a change (of the idle
// quib's profile, of the counter, of the canvas's size) are drawn at every
// animation frame. At rest a frame is drawn only when, by the next frame,
// some part of the idle picture would have moved half a canvas pixel or more
// since the last frame drawn; a move that no frame can spread (a blink
// starting) is drawn at its first frame. The loop measures the idle picture
// at the coming frame times, picks the frame to draw and sleeps on a timer
// until just before it.
const UMBRAL = 0.5;
const CUADROS_TRAS_CAMBIO = 10;
// Frames searched at most; with nothing to draw by then the search goes on
// from there.
const HORIZONTE = 60;

const medidor = crearMedidor();
let intervalo = 1000 / 60;
let pedido = null;
let temporizador = null;
let anterior = null;
let plenos = CUADROS_TRAS_CAMBIO;
let firma = "";
let reposo = null;
let objetivo = null;
// The measure of the idle picture last drawn, and two for the search.
const medidas = [nuevaMedida(), nuevaMedida(), nuevaMedida()];

// The idle quib as it would be drawn at `ms`, measured into `medida`.
function medirReposo(ms, medida) {
  medidor.empezar(medida, reposo.W, reposo.H, reposo.d);
  dibujarQuibCualquiera(medidor, reposo.W - 78, reposo.H - 92, 62, {
    estilo: reposo.estilo,
    animo: "neutral",
    disfraz: reposo.disfraz,
    t: ms / 1000,
    activo: false,
  });
  return medida;
}

// The next frame to draw after the one drawn at `desde`, or, when none
// within the horizon, the horizon to search on from. Every coming frame is
// measured: a move may turn back within a few frames (the hop of the party
// hat, the pulse of a glow), so none can be stepped over. The answer keeps
// the measure of its frame, which stands for that frame's picture when the
// frame comes when it was expected.
function buscar(desde) {
  let previa = 0;
  for (let j = 1; j <= HORIZONTE; j++) {
    const esta = previa === 1 ? 2 : 1;
    const ms = desde + j * intervalo;
    medirReposo(ms, medidas[esta]);
    if (diferencia(medidas[0], medidas[esta]) >= UMBRAL) {
      // A move that no frame could spread (a blink starting) is drawn at
      // its first frame rather than after a needless one before it.
      if (j === 1 || diferencia(medidas[previa], medidas[esta]) >= UMBRAL) return { ms, dibujar: true, medida: esta };
      return { ms: ms - intervalo, dibujar: true, medida: previa };
    }
    previa = esta;
  }
  return { ms: desde + HORIZONTE * intervalo, dibujar: false, medida: previa };
}

// Something the picture shows has changed: the next frames are drawn in full.
function cambio() {
  plenos = CUADROS_TRAS_CAMBIO;
  objetivo = null;
}

// Brings the loop back from its sleep at once, for a change it cannot see
// coming (a notice, a click, a new profile or size).
function despertar() {
  cambio();
  if (temporizador !== null) {
    clearTimeout(temporizador);
    temporizador = null;
  }
  if (pedido === null) pedido = requestAnimationFrame(cuadro);
}

// Gives up the frame already asked for and wakes by a timer just before the
// frame to draw, unless that frame is the next one or nearly.
function dormir() {
  const espera = objetivo.ms - 0.75 * intervalo - performance.now();
  if (espera <= 0.5 * intervalo) return;
  cancelAnimationFrame(pedido);
  pedido = null;
  anterior = null;
  temporizador = setTimeout(() => {
    temporizador = null;
    if (pedido === null) pedido = requestAnimationFrame(cuadro);
  }, espera);
}

// The time between animation frames, from frames that followed one another.
function medirIntervalo(ms) {
  if (anterior !== null) {
    const paso = ms - anterior;
    if (paso > 1 && paso < 2.5 * intervalo) {
      intervalo = Math.min(1000 / 20, Math.max(1000 / 240, intervalo + 0.2 * (paso - intervalo)));
    }
  }
  anterior = ms;
}

function cuadro(ms) {
  // Asked for first, so that a failure later in this frame does not stop
  // the loop; given up below when the loop sleeps.
  pedido = requestAnimationFrame(cuadro);
  medirIntervalo(ms);
  const t = ms / 1000;
  const d = Math.min(2, window.devicePixelRatio || 1);
  const W = cv.clientWidth;
  const H = cv.clientHeight;

  if (visita && t > visita.hasta) {
    visita = null;
    burbuja.classList.remove("on");
    efectos = [];
    cambio();
  }

  let q = visita;
  if (!visita) {
    const p = perfil();
    q = { estilo: p.estilo || "Pixel", disfraz: p.disfraz || "ninguno", animo: "neutral" };
  }
  const enReposo = !visita && efectos.length === 0;
  if (enReposo) {
    const { estilo, disfraz } = q;
    const clave = estilo + "\n" + disfraz + "\n" + W + "\n" + H + "\n" + d;
    if (clave !== firma) {
      firma = clave;
      reposo = { estilo, disfraz, W, H, d };
      cambio();
    }
    if (plenos === 0 && objetivo !== null) {
      if (ms < objetivo.ms - 0.5 * intervalo) {
        dormir();
        return;
      }
      if (!objetivo.dibujar) {
        objetivo = buscar(ms);
        dormir();
        return;
      }
    }
  } else {
    firma = "";
  }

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
  if (visita) {
    const u = t - t0;
    k = 1 + 0.12 * Math.exp(-4 * u) * Math.sin(20 * u);
  }
  dibujarQuibCualquiera(ctx, W - 78, H - 92, 62 * k, {
    estilo: q.estilo,
    animo: q.animo,
    disfraz: q.disfraz,
    t,
    activo: visita !== null,
  });

  for (const e of efectos) {
    const fase = (((e.f + t * e.v) % 1) + 1) % 1;
    ctx.font = e.fuente;
    ctx.globalAlpha = Math.sin(Math.PI * fase);
    ctx.fillText(e.e, e.x * W, H * (1 - fase));
  }
  ctx.globalAlpha = 1;

  if (!enReposo) return;
  if (plenos > 0) {
    plenos -= 1;
    if (plenos > 0) return;
  }
  if (objetivo !== null && Math.abs(ms - objetivo.ms) < 0.25 * intervalo) {
    const i = objetivo.medida;
    [medidas[0], medidas[i]] = [medidas[i], medidas[0]];
  } else {
    medirReposo(ms, medidas[0]);
  }
  objetivo = buscar(ms);
  dormir();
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
  despertar();
  mostrarPanel();
});

recolocar();
setTimeout(recolocar, 1500);

// Another user's session may make the stored profile copy another user's:
// the loop looks at it again at once.
canal.onmessage = (ev) => {
  if (ev.data && ev.data.tipo === "sesion") {
    if (Nube.restaurar()) consultar();
    despertar();
  }
};

// The panel's "sesion" message may arrive before its write of the session
// record has reached this page's storage; the storage event comes once it has.
window.addEventListener("storage", (ev) => {
  if (ev.key === "tembrel.sesion" || ev.key === null) {
    if (Nube.restaurar()) consultar();
  }
  if (ev.key === "tembrel.sesion" || ev.key === CLAVE_PERFIL || ev.key === null) despertar();
});

window.addEventListener("resize", despertar);

if (Nube.restaurar()) {
  consultar();
} else {
  setTimeout(mostrarPanel, 600);
}

setInterval(consultar, 3000);

pedido = requestAnimationFrame(cuadro);
