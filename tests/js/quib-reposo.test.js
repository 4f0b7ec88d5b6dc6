// The floating page's frame loop at rest, without a browser: the page under
// node with animation frames at 60 Hz on a fake clock and a recording canvas.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { crearQuibEnNode } = require("./lib/quib-en-node");
const { contextoGrabador } = require("./lib/contexto-grabador");
const { huella, desplazamiento } = require("./lib/huella");

const SESION = { access: "a", refresh: "r", uid: "u-yo", email: "yo@example.com", expira: 1_700_000_000_000 + 3600e3 };

// Follows the idle quib for `segundos` of page time: which frames were
// drawn and whether each is call for call the frame due at its time; at
// every frame not drawn, how far the picture on screen (the last drawn) was
// from the one due, once the 20-a-second limit no longer held it back; and
// the shortest time between two frames drawn.
async function seguir(q, { estilo, disfraz }, segundos, escala = 1) {
  const dibujar = q.global("dibujarQuibCualquiera");
  const sitio = q.global("SITIO");
  const cambioQuib = q.global("cambioQuib");
  const plan = q.global("reposo");
  const d = Math.min(2, escala);
  const due = (ms) => {
    const g = contextoGrabador({ ancho: 300, alto: 340 });
    g.setTransform(d, 0, 0, d, 0, 0);
    g.clearRect(0, 0, 300, 340);
    dibujar(g, 300 - sitio.derecha, 340 - sitio.abajo, sitio.radio, { estilo, animo: "neutral", disfraz, t: ms / 1000, activo: false });
    g.globalAlpha = 1;
    return g.registro;
  };
  const r = { cuadros: 0, dibujados: 0, distintos: 0, peorHueco: 0, menorPaso: Infinity, quietos: 0 };
  let mostrada = null;
  let cuando = null;
  q.alCuadro = (ms, dibujado) => {
    r.cuadros += 1;
    const registro = due(ms);
    const esta = huella(registro);
    if (dibujado) {
      r.dibujados += 1;
      if (JSON.stringify(q.grabador.registro) !== JSON.stringify(registro)) r.distintos += 1;
      if (cuando !== null) {
        r.menorPaso = Math.min(r.menorPaso, ms - cuando);
        // Drawn although, by the drawing's own measure, nothing had moved
        // half a pixel.
        if (cambioQuib(plan, cuando / 1000, ms / 1000) < 0.5) r.quietos += 1;
      }
      mostrada = esta;
      cuando = ms;
    } else if (mostrada !== null && ms - cuando >= 50) {
      r.peorHueco = Math.max(r.peorHueco, desplazamiento(mostrada, esta));
    }
  };
  await q.avanzar(segundos * 1000);
  q.alCuadro = null;
  return r;
}

test("at rest a frame is drawn, at most 20 a second, only once the idle picture has moved half a device pixel, and then exactly as before", async () => {
  // [style, costume, device pixel ratio, most frames drawn per second]
  const casos = [
    ["Pixel", "ninguno", 1, 6],
    ["Lila", "ninguno", 2, 10],
    ["Mochi", "santa", 1, 20],
    ["Sol", "fiesta", 2, 20],
    ["Pixel", "reno", 1, 20],
    ["Nova", "ninguno", 1, 20],
    ["Nova Oro", "ninguno", 2, 20],
  ];
  for (const [estilo, disfraz, escala, tope] of casos) {
    const q = crearQuibEnNode({ perfil: { estilo, disfraz }, sesion: SESION, escala });
    await q.avanzar(1000);
    // 4 s hold a blink of either family (every 3.7 s and every 3.6 s).
    const r = await seguir(q, { estilo, disfraz }, 4, escala);
    const caso = `${estilo}/${disfraz} at ${escala}`;
    assert.equal(r.distintos, 0, `${caso}: a drawn frame differs from the frame due at its time`);
    assert.ok(r.peorHueco < 0.5, `${caso}: the picture on screen was ${r.peorHueco} px from the one due`);
    assert.ok(r.menorPaso >= 49, `${caso}: two frames drawn ${r.menorPaso} ms apart`);
    assert.equal(r.quietos, 0, `${caso}: frames drawn with nothing moved`);
    assert.ok(r.dibujados / 4 <= tope, `${caso}: ${r.dibujados / 4} frames a second at rest`);
    assert.ok(r.dibujados > 0);
  }
});

test("visits and particles draw every frame; the first frame after the visit is drawn, then the rest resumes", async () => {
  const q = crearQuibEnNode({ sesion: SESION });
  await q.avanzar(1000);
  q.evaluar(`recibir({ id: 1, texto: "", efecto: "globos", perfiles: { nombre: "Ana", estilo: "Nube", disfraz: "santa" }, sedetas: null })`);
  const cuadros = [];
  q.alCuadro = (ms, dibujado) => cuadros.push({ ms, dibujado, visita: q.evaluar("visita !== null || efectos.length > 0") });
  await q.avanzar(7000);
  const enVisita = cuadros.filter((c) => c.visita);
  assert.ok(enVisita.length >= 0.95 * 60 * 5, `${enVisita.length} frames of the 5 s visit`);
  assert.ok(enVisita.every((c) => c.dibujado), "a frame of the visit was not drawn");
  const fin = cuadros.findIndex((c) => !c.visita);
  assert.ok(cuadros[fin].dibujado, "the first frame after the visit is drawn");
  const despues = cuadros.slice(fin + 1);
  assert.ok(despues.filter((c) => c.dibujado).length < despues.length / 6, "the rest resumes after the visit");
});

test("a new profile and a new size are drawn at the next frame, however long the rest; a click draws nothing", async () => {
  const q = crearQuibEnNode({ perfil: { estilo: "Pixel" }, sesion: SESION });
  q.evaluar(`
    var __dibujos = [];
    const __dibujar = dibujarQuibCualquiera;
    dibujarQuibCualquiera = function (c, x, y, R, o) {
      if (c === cv.getContext("2d")) __dibujos.push(o.estilo + "/" + o.disfraz + "@" + c.canvas.clientWidth);
      return __dibujar(c, x, y, R, o);
    };`);
  await q.avanzar(2000);
  // Each change comes while the loop sleeps, right after a drawn frame.
  const tras = async (cambiar) => {
    let n = 0;
    while (q.esperandoCuadro() && n++ < 600) await q.avanzar(1000 / 60);
    cambiar();
    const antes = q.dibujados;
    await q.avanzar(1000 / 60);
    return q.dibujados - antes;
  };
  assert.equal(
    await tras(() => {
      q.localStorage.setItem("tembrel.perfil", JSON.stringify({ estilo: "Nova", disfraz: "reno" }));
      q.evento("storage", { key: "tembrel.perfil" });
    }),
    1,
  );
  assert.equal(q.evaluar("__dibujos.at(-1)"), "Nova/reno@300");
  // The counter it hides is not on the canvas.
  assert.equal(await tras(() => q.clic()), 0);
  assert.equal(
    await tras(() => {
      q.cv.clientWidth = 320;
      q.evento("resize");
    }),
    1,
  );
  assert.equal(q.evaluar("__dibujos.at(-1)"), "Nova/reno@320");
  assert.deepEqual([q.cv.width, q.cv.height], [320, 340]);
});

test("the stored profile is parsed once, not at every frame, and again when its text changes", async () => {
  const q = crearQuibEnNode({ perfil: { estilo: "Mochi", disfraz: "flores" }, sesion: SESION });
  q.evaluar(`
    var __lecturas = 0;
    const __parse = JSON.parse;
    JSON.parse = function (texto, ...resto) {
      if (texto === localStorage.getItem("tembrel.perfil")) __lecturas++;
      return __parse.call(JSON, texto, ...resto);
    };`);
  await q.avanzar(3000);
  assert.ok(q.dibujados > 30);
  assert.equal(q.evaluar("__lecturas"), 1);
  q.localStorage.setItem("tembrel.perfil", JSON.stringify({ estilo: "Sol" }));
  q.evento("storage", { key: "tembrel.perfil" });
  await q.avanzar(1000);
  assert.equal(q.evaluar("__lecturas"), 2);
  assert.equal(q.evaluar("perfil().estilo"), "Sol");
});

test("a profile copy of another user is not drawn; one without a user, or of the user signed in, is", async () => {
  // [the copy's uid, the session's user, the style drawn]
  const casos = [
    [undefined, "u-yo", "Luna"],
    ["u-yo", "u-yo", "Luna"],
    ["u-otro", "u-yo", "Pixel"],
    [null, "u-yo", "Luna"],
    ["u-otro", null, "Pixel"],
  ];
  for (const [uid, usuario, estilo] of casos) {
    const copia = { nombre: "Bea", estilo: "Luna", disfraz: "santa", radar: "todos" };
    if (uid !== undefined) copia.uid = uid;
    const q = crearQuibEnNode({ perfil: copia, sesion: usuario ? { ...SESION, uid: usuario } : null });
    await q.avanzar(500);
    assert.equal(q.evaluar("perfil().estilo || 'Pixel'"), estilo, `copy of ${uid}, session of ${usuario}`);
  }

  // The panel signs another user in: the copy it left is that user's no more.
  const q = crearQuibEnNode({ perfil: { estilo: "Luna", uid: "u-yo" }, sesion: SESION });
  await q.avanzar(500);
  assert.equal(q.evaluar("perfil().estilo"), "Luna");
  q.localStorage.setItem("tembrel.sesion", JSON.stringify({ ...SESION, uid: "u-nuevo" }));
  q.evento("storage", { key: "tembrel.sesion" });
  await q.avanzar(100);
  assert.equal(q.evaluar("perfil().estilo"), undefined);
});
