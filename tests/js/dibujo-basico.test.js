// The style catalogue, the dispatcher, the basic quib and its costumes,
// drawn into a recording context.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { cargarDibujo } = require("./lib/cargar-dibujo");
const { contextoGrabador } = require("./lib/contexto-grabador");

const { QuibDibujo, ESTILOS, clave_estilo, dibujarQuibCualquiera } = cargarDibujo();
const { ANIMOS } = QuibDibujo;

const BASICOS = ["pixel", "perla", "mochi", "bit", "lila", "sol"];
const NOMBRES = { pixel: "Pixel", perla: "Perla", mochi: "Mochi", bit: "Bit", lila: "Lila", sol: "Sol" };
const ANIMOS_TODOS = Object.keys(ANIMOS);
const DISFRACES = ["ninguno", "santa", "reno", "fiesta", "flores"];
const ALEGRES = ["feliz", "amor", "celebracion", "viaje"];

// The floating window's quib: a 300 × 340 canvas, R = 62 at (222, 248).
const CX = 222;
const CY = 248;
const R = 62;
const S = 2 * R;
const r = 0.06 * S;

const cerca = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;
const rgba = (c, a) => `rgba(${c[0]},${c[1]},${c[2]},${a})`;

function dibujar(o, { ancho = 300, alto = 340, cx = CX, cy = CY, radio = R } = {}) {
  const ctx = contextoGrabador({ ancho, alto });
  dibujarQuibCualquiera(ctx, cx, cy, radio, o);
  return ctx;
}

// The strokes of the neon ring are the only ones of width 0.13 R.
function anillo(ctx, radio = R) {
  return ctx.llamadas("stroke").filter((l) => cerca(l.estado.lineWidth, 0.13 * radio));
}

// The fill that follows each call named `op`, with that call's arguments.
function rellenosTras(ctx, op) {
  const salida = [];
  let args = null;
  for (const l of ctx.registro) {
    if (l.op === op) args = l.args;
    else if (l.op === "beginPath") args = null;
    else if ((l.op === "fill" || l.op === "stroke") && args) {
      salida.push({ args, op: l.op, estado: l.estado });
      args = null;
    }
  }
  return salida;
}

// The oval eyes: ellipses centred near (cx ± 0.15 s, cy − 0.07 s).
function ojosOvales(ctx) {
  return rellenosTras(ctx, "ellipse").filter(
    ({ args: [x, y] }) => Math.abs(Math.abs(x - CX) - 0.15 * S) < 0.03 * S && Math.abs(y - (CY - 0.07 * S)) < 0.05 * S
  );
}

function blancos(ctx) {
  return ctx.llamadas("fill").filter((l) => l.estado.fillStyle === "#fff");
}

test("ESTILOS lists the eighteen styles in order and clave_estilo finds their keys", () => {
  assert.deepEqual(
    Array.from(ESTILOS, (p) => [...p]),
    [
      ["pixel", "Pixel"], ["perla", "Perla"], ["mochi", "Mochi"], ["bit", "Bit"], ["lila", "Lila"], ["sol", "Sol"],
      ["nova", "Nova"], ["atlas", "Atlas"], ["luna", "Luna"], ["leo", "Leo"], ["pipo", "Pipo"], ["zorro", "Zorro"],
      ["vNova", "Nova Oro"], ["vAtlas", "Atlas Oro"], ["vLuna", "Luna Reina"], ["vLeo", "Leo Rey"],
      ["vPipo", "Pipo Real"], ["vZorro", "Zorro Dorado"],
    ]
  );
  const casos = [
    ["Nova Oro", "vNova"], ["NOVA ORO", "vNova"], ["nova oro", "vNova"], ["Zorro Dorado", "vZorro"],
    ["Luna Reina", "vLuna"], ["pixel", "pixel"], ["Pixel", "pixel"], ["nova", "nova"], ["MOCHI", "mochi"],
    ["vNova", "pixel"], ["", "pixel"], [undefined, "pixel"], [null, "pixel"], [" Sol", "pixel"],
    ["Sol ", "pixel"], ["Nube", "pixel"], [42, "pixel"],
  ];
  for (const [nombre, clave] of casos) assert.equal(clave_estilo(nombre), clave, String(nombre));
});

test("every drawing leaves the context's state as it found it", () => {
  // A caller's state that differs from the defaults in every field a quib
  // touches, under a transform of its own.
  const preparar = (ctx) => {
    ctx.setTransform(2, 0, 0, 2, 5, 7);
    ctx.fillStyle = "#123456";
    ctx.strokeStyle = "#654321";
    ctx.lineWidth = 3;
    ctx.lineCap = "square";
    ctx.lineJoin = "bevel";
    ctx.shadowColor = "#abcdef";
    ctx.shadowBlur = 2;
    ctx.globalAlpha = 0.7;
    ctx.font = "12px serif";
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
  };
  const llamadas = [];
  for (const estilo of [...BASICOS.map((k) => NOMBRES[k]), ...ESTILOS.slice(6).map((p) => p[1])]) {
    for (const animo of ANIMOS_TODOS) {
      for (const disfraz of DISFRACES) {
        if (disfraz !== "ninguno" && !BASICOS.includes(clave_estilo(estilo))) continue;
        llamadas.push({ estilo, animo, disfraz, t: 1.234, activo: animo === "feliz" });
      }
    }
  }
  for (const o of llamadas) {
    const ctx = contextoGrabador();
    preparar(ctx);
    const antes = ctx.estado();
    dibujarQuibCualquiera(ctx, CX, CY, R, o);
    assert.deepEqual(ctx.estado(), antes, JSON.stringify(o));
    assert.equal(ctx.profundidad(), 0, JSON.stringify(o));
    assert.equal(ctx.restoresSobrantes, 0, JSON.stringify(o));
    assert.equal(ctx.llamadas("save").length, ctx.llamadas("restore").length);
  }
  // drawQuib on its own, called as the module exposes it.
  for (const estilo of BASICOS) {
    const ctx = contextoGrabador({ ancho: 0, alto: 0 });
    preparar(ctx);
    const antes = ctx.estado();
    QuibDibujo.drawQuib(ctx, 40, 40, 30, { estilo, animo: "dormido", t: 2, disfraz: "reno" });
    assert.deepEqual(ctx.estado(), antes);
    assert.equal(ctx.profundidad(), 0);
  }
  // An empty options record draws the neutral pixel quib.
  const vacio = dibujar({});
  assert.equal(vacio.llamadas("fill")[1].estado.fillStyle.args[1], CY - R);
  assert.equal(anillo(vacio)[0].estado.strokeStyle, rgba(ANIMOS.neutral.c, 0.95));
});

test("halo and ring keep inside the free room of the floating window", () => {
  for (const t of [0, 0.3, 0.45, 1, 2.7]) {
    for (const activo of [true, false]) {
      const ctx = dibujar({ estilo: "Pixel", t, activo });
      const [halo] = ctx.llamadas("createRadialGradient");
      // libre = min(222, 248, 300 − 222, 340 − 248) = 78, so the halo ends at 77.
      assert.deepEqual(halo.args, [CX, CY, 0.8 * R, CX, CY, 77]);
      const disco = ctx.llamadas("arc")[0];
      assert.deepEqual(disco.args.slice(0, 3), [CX, CY, 77]);
      // The glow is capped by the free room at every pulse.
      const aro = anillo(ctx);
      assert.equal(aro.length, 2);
      for (const l of aro) {
        assert.ok(cerca(l.estado.shadowBlur, 4.9625), String(l.estado.shadowBlur));
        assert.equal(l.estado.shadowColor, rgba(ANIMOS.neutral.c, 1));
        assert.equal(l.estado.strokeStyle, rgba(ANIMOS.neutral.c, 0.95));
      }
    }
  }
  // The white core follows the two glowing strokes, without shadow.
  const ctx = dibujar({ estilo: "Sol" });
  const trazos = ctx.llamadas("stroke");
  const ultimo = trazos[trazos.length - 1];
  assert.equal(ultimo.estado.shadowBlur, 0);
  assert.equal(ultimo.estado.strokeStyle, "rgba(255,255,255,0.8)");
  assert.ok(cerca(ultimo.estado.lineWidth, Math.max(1, 0.035 * R)));
  assert.ok(trazos.indexOf(anillo(ctx)[1]) === trazos.length - 2);
  // A small quib's core is never thinner than one pixel.
  const chico = dibujar({ estilo: "Sol" }, { radio: 10 });
  assert.equal(chico.llamadas("stroke").at(-1).estado.lineWidth, 1);
});

test("a canvas without a layout size sets no free-room limit", () => {
  // The ring's glow follows the pulse: R × 0.3975 at t = 0, R × 0.5970536
  // at t = 0.4, near the beat's peak.
  for (const [t, k] of [[0, 0.3975], [0.4, 0.5970536]]) {
    const ctx = dibujar({ estilo: "Mochi", t }, { ancho: 0, alto: 0 });
    assert.ok(cerca(ctx.llamadas("createRadialGradient")[0].args[5], 1.9 * R));
    for (const l of anillo(ctx)) assert.ok(cerca(l.estado.shadowBlur, R * k, 1e-5), `t=${t}: ${l.estado.shadowBlur}`);
  }
  // Near the canvas edge the halo never shrinks below 1.15 R.
  const borde = dibujar({ estilo: "Bit" }, { cx: 30, cy: 30 });
  assert.ok(cerca(borde.llamadas("createRadialGradient")[0].args[5], 1.15 * R));
  for (const l of anillo(borde)) assert.equal(l.estado.shadowBlur, 0);
});

test("the pulse: constant when the quib is idle, beating while a visit shows", () => {
  const alfas = (o) => {
    const ctx = dibujar(o, { ancho: 0, alto: 0 });
    return ctx.llamadas("fill")[0].estado.fillStyle.paradas;
  };
  for (const t of [0, 0.2, 0.9, 3]) {
    assert.deepEqual(alfas({ estilo: "Perla", t, activo: false }), [
      [0, rgba(ANIMOS.neutral.c, 0.19)],
      [0.45, rgba(ANIMOS.neutral.c, 0.19 * 0.5)],
      [0.75, rgba(ANIMOS.neutral.c, 0.38 * 0.5 * 0.14)],
      [1, rgba(ANIMOS.neutral.c, 0)],
    ]);
    assert.equal(alfas({ estilo: "Perla", t, activo: false, animo: "dormido" })[0][1], rgba(ANIMOS.dormido.c, 0.06));
    // Idle, the glow does not pulse either.
    const ctx = dibujar({ estilo: "Perla", t, activo: false }, { ancho: 0, alto: 0 });
    for (const l of anillo(ctx)) assert.ok(cerca(l.estado.shadowBlur, R * (0.15 + 0.45 * 0.5)));
  }
  // Active (the dispatcher's default): 0.55 at t = 0, 1 at the beat's peak.
  const [, a0] = alfas({ estilo: "Perla", t: 0 })[0];
  assert.equal(a0, rgba(ANIMOS.neutral.c, 0.38 * 0.55));
  const [, a1] = alfas({ estilo: "Perla", t: Math.PI / 7 })[0];
  assert.equal(a1, rgba(ANIMOS.neutral.c, 0.38));
});

test("the body of each style", () => {
  const esperado = {
    pixel: ["#ffffff", "#cfd3dc"],
    mochi: ["#FFF2DE", "#FFCCAD"],
    bit: ["#ADF5D9", "#57C4AB"],
    lila: ["#E6D9FF", "#9E80EB"],
    sol: ["#FFF2A6", "#FFB838"],
  };
  for (const estilo of BASICOS) {
    const ctx = dibujar({ estilo: NOMBRES[estilo], animo: "triste" });
    const cuerpo = ctx.llamadas("fill")[1].estado.fillStyle;
    if (estilo === "perla") {
      assert.equal(cuerpo, "#ffffff");
      const tinte = ctx.llamadas("fill")[2].estado.fillStyle;
      assert.deepEqual(tinte.args, [CX, CY, 0.15 * R, CX, CY, R]);
      assert.deepEqual(tinte.paradas, [[0, "rgba(255,255,255,0)"], [1, rgba(ANIMOS.triste.c, 0.3)]]);
    } else {
      assert.deepEqual(cuerpo.args, [0, CY - R, 0, CY + R]);
      assert.deepEqual(cuerpo.paradas, [[0, esperado[estilo][0]], [1, esperado[estilo][1]]]);
    }
  }
  // The pixel quib's dark screen with its glow in the mood colour.
  const ctx = dibujar({ estilo: "Pixel", animo: "alerta" });
  const pantalla = ctx.llamadas("roundRect")[0].args;
  [CX - 0.37 * S, CY - 0.27 * S, 0.74 * S, 0.54 * S, 0.18 * S].forEach((v, i) => assert.ok(cerca(pantalla[i], v)));
  const [, , pant, brillo] = ctx.llamadas("fill");
  assert.equal(pant.estado.fillStyle, "#0D1221");
  assert.deepEqual(brillo.estado.fillStyle.paradas, [[0, rgba(ANIMOS.alerta.c, 0.2)], [1, rgba(ANIMOS.alerta.c, 0)]]);
});

test("the blink closes oval eyes to 8 % and hides their highlights; arcs and hearts stay", () => {
  const altura = (t, estilo = "Perla", animo = "neutral") =>
    ojosOvales(dibujar({ estilo, animo, t })).map((o) => o.args[3]);
  // At t = 3.77 (phase 0.07) the eye is 8 % of its height (2.2 r on perla).
  for (const h of altura(3.77)) assert.ok(cerca(h, (0.08 * 2.2 * r) / 2, 1e-9), String(h));
  for (const h of altura(0)) assert.ok(cerca(h, (2.2 * r) / 2));
  for (const h of altura(3.7 + 0.14)) assert.ok(cerca(h, (2.2 * r) / 2, 1e-9));
  // Bit's tall eyes, halfway through the closing.
  for (const h of altura(3.7 + 0.035, "Bit")) assert.ok(cerca(h, (0.5 * 2.7 * r) / 2, 1e-9));
  // The highlights and the hunger dot hide while the eye is below 60 %.
  const puntos = (t, animo) => blancos(dibujar({ estilo: "Mochi", animo, t })).length;
  assert.equal(puntos(0, "neutral"), 2);
  assert.equal(puntos(0, "hambre"), 4);
  for (const fase of [0.03, 0.07, 0.11]) {
    assert.equal(puntos(3.7 + fase, "neutral"), 0, String(fase));
    assert.equal(puntos(3.7 + fase, "hambre"), 0, String(fase));
  }
  assert.equal(puntos(3.7 + 0.15, "neutral"), 2);
  // No highlight on the eyes of the tired and the sick.
  assert.equal(puntos(0, "cansado"), 0);
  assert.equal(puntos(0, "enfermo"), 0);
  // Arcs keep their height through the blink; hearts keep their size.
  for (const t of [3.77, 0.5]) {
    const o1 = Math.sin(1.7 * t);
    const o2 = Math.sin(2.6 * t + 1.3);
    const arcos = dibujar({ estilo: "Lila", animo: "feliz", t }).llamadas("quadraticCurveTo").slice(0, 2);
    arcos.forEach((q, i) => {
      const l = i === 0 ? -1 : 1;
      const mx = 0.004 * S * Math.sin(0.9 * t + 2.1);
      const my = 0.004 * S * o2;
      const ey = CY - 0.07 * S + my;
      assert.ok(cerca(q.args[0], CX + 0.15 * l * S + mx));
      assert.ok(cerca(q.args[1], ey - (1.3 + 0.16 * o1 + 0.06 * l * o2) * r, 1e-9));
    });
    const corazones = dibujar({ estilo: "Lila", animo: "amor", t }).llamadas("bezierCurveTo");
    const w = 1.5 * r * (1 + 0.1 * o1);
    assert.ok(cerca(corazones[1].args[5] - corazones[0].args[5], 0.35 * w + 0.42 * w, 1e-9));
  }
});

test("oval eyes take the mood's factors", () => {
  const t = 0;
  const o1 = 0;
  const o3 = Math.sin(2.1);
  const factores = {
    neutral: [1, 1, 0], sorprendido: [1.35 + 0.04 * o1, 1.3 + 0.05 * o1, 0], triste: [1, 0.75, 0.3],
    enfermo: [1, 0.55, 0.2], cansado: [1, 0.4 + 0.12 * o3, 0.35], enojado: [1, 0.72, 0.1], estresado: [1.25, 1.3, 0],
    hambre: [1, 1, 0],
  };
  for (const [animo, [fw, fh, dy]] of Object.entries(factores)) {
    const ojos = ojosOvales(dibujar({ estilo: "Sol", animo, t }));
    assert.equal(ojos.length, 2, animo);
    for (const { args } of ojos) {
      assert.ok(cerca(args[2], (1.5 * r * fw) / 2, 1e-9), animo);
      assert.ok(cerca(args[3], (1.9 * r * fh) / 2, 1e-9), animo);
    }
    // dy shifts the eye down from its centre; t = 0 has no tremor.
    if (animo !== "estresado" && animo !== "hambre") {
      const my = 0.004 * S * Math.sin(1.3);
      assert.ok(cerca(ojos[0].args[1], CY - 0.07 * S + my + dy * r, 1e-9), animo);
    }
  }
});

test("brows: the angry ones fall inward, the worried ones rise", () => {
  const lw = 0.035 * S;
  const cejas = (animo, t = 0) =>
    rellenosTras(dibujar({ estilo: "Perla", animo, t }), "lineTo")
      .filter((l) => cerca(l.estado.lineWidth, 0.85 * lw))
      .map((l) => l.args);
  const movs = (animo, t = 0) => {
    const ctx = dibujar({ estilo: "Perla", animo, t });
    const out = [];
    ctx.registro.forEach((l, i) => {
      if (l.op === "moveTo" && ctx.registro[i + 1].op === "lineTo" && ctx.registro[i + 2].op === "stroke" &&
          cerca(ctx.registro[i + 2].estado.lineWidth, 0.85 * lw)) {
        out.push([l.args, ctx.registro[i + 1].args]);
      }
    });
    return out;
  };
  assert.equal(cejas("neutral").length, 0);
  assert.equal(cejas("feliz").length, 0);
  const my = 0.004 * S * Math.sin(1.3);
  const ey = CY - 0.07 * S + my;
  const mx = 0.004 * S * Math.sin(2.1);
  for (const [animo, fuera, dentro] of [["enojado", 2.68, 1.53], ["triste", 1.8, 2.5], ["enfermo", 1.8, 2.5], ["alerta", 2.5, 1.8]]) {
    const lineas = movs(animo);
    assert.equal(lineas.length, 2, animo);
    lineas.forEach(([ext, int], i) => {
      const l = i === 0 ? -1 : 1;
      const ex = CX + 0.15 * l * S + mx;
      assert.ok(cerca(ext[0], ex + 1.1 * l * r, 1e-9), animo);
      assert.ok(cerca((ey - ext[1]) / r, fuera, 1e-9), `${animo} outer ${(ey - ext[1]) / r}`);
      assert.ok(cerca(int[0], ex - 1.1 * l * r, 1e-9), animo);
      assert.ok(cerca((ey - int[1]) / r, dentro, 1e-9), `${animo} inner ${(ey - int[1]) / r}`);
    });
  }
  // Worried brows tremble, their two ends moving in opposite directions.
  const t = 0.3;
  const o1 = Math.sin(1.7 * t);
  const eyT = CY - 0.07 * S + 0.004 * S * Math.sin(2.6 * t + 1.3);
  movs("preocupado", t).forEach(([ext, int], i) => {
    const l = i === 0 ? -1 : 1;
    const tem = 0.12 * r * Math.sin(7 * t + l);
    const sube = 0.18 * r * o1 * 0.5;
    assert.ok(cerca(ext[1], eyT - 1.8 * r - tem - sube, 1e-9));
    assert.ok(cerca(int[1], eyT - 2.5 * r + tem - sube, 1e-9));
  });
  // Sad brows do not tremble and rise with the full slow wave.
  movs("triste", t).forEach(([ext, int]) => {
    const sube = 0.18 * r * o1;
    assert.ok(cerca(ext[1], eyT - 1.8 * r - sube, 1e-9));
    assert.ok(cerca(int[1], eyT - 2.5 * r - sube, 1e-9));
  });
});

test("pixel: its face glows in the mood colour, with no cheeks, nose or highlights", () => {
  for (const animo of ANIMOS_TODOS) {
    const ctx = dibujar({ estilo: "Pixel", animo, t: 0.5 });
    const color = rgba(ANIMOS[animo].c, 1);
    const rellenos = ctx.llamadas("fill");
    assert.ok(!rellenos.some((l) => typeof l.estado.fillStyle === "string" && l.estado.fillStyle.startsWith("rgba(255,115,128")), animo);
    assert.ok(!rellenos.some((l) => l.estado.globalAlpha === 0.55), animo);
    // The only white on a pixel face is the hunger dot.
    assert.equal(blancos(ctx).length, animo === "hambre" ? 2 : 0, animo);
    // The face's strokes: ink and glow in the mood colour.
    const cara = ctx.llamadas("stroke").filter((l) => l.estado.lineCap === "round" && !anillo(ctx).includes(l));
    for (const l of cara) {
      if (l.estado.strokeStyle === "#FFE666") continue;
      assert.equal(l.estado.strokeStyle, color, animo);
      assert.equal(l.estado.shadowColor, color, animo);
      assert.ok(cerca(l.estado.shadowBlur, 1.6 * r), animo);
    }
  }
  // Tear, sparkles and sweat never glow, while the mouth after them does.
  for (const animo of ["triste", "celebracion", "estresado"]) {
    const ctx = dibujar({ estilo: "Pixel", animo, t: 0.5 });
    const sinSombra = [...ctx.llamadas("fill"), ...ctx.llamadas("stroke")].filter(
      (l) => /^rgba\((89,166,255|150,215,255)/.test(l.estado.fillStyle) || l.estado.strokeStyle === "#FFE666"
    );
    assert.ok(sinSombra.length > 0, animo);
    for (const l of sinSombra) assert.equal(l.estado.shadowBlur, 0, animo);
    const boca = ctx.registro.filter((l) => (l.op === "fill" || l.op === "stroke") && l.estado.lineCap === "round").at(-1);
    assert.ok(cerca(boca.estado.shadowBlur, 1.6 * r), animo);
  }
});

test("cheeks: perla only in the cheerful moods, the others always, never on pixel", () => {
  const mejillas = (estilo, animo) =>
    dibujar({ estilo, animo }).llamadas("fill").filter((l) => typeof l.estado.fillStyle === "string" && l.estado.fillStyle.startsWith("rgba(255,115,128,"));
  for (const animo of ANIMOS_TODOS) {
    const alegre = ALEGRES.includes(animo);
    assert.equal(mejillas("Pixel", animo).length, 0);
    assert.equal(mejillas("Perla", animo).length, alegre ? 2 : 0, animo);
    for (const estilo of ["Mochi", "Bit", "Lila", "Sol"]) {
      const m = mejillas(estilo, animo);
      assert.equal(m.length, 2, `${estilo} ${animo}`);
      for (const l of m) assert.equal(l.estado.fillStyle, `rgba(255,115,128,${alegre ? 0.55 : 0.3})`);
    }
  }
  // Only perla and mochi have a nose, in the ink at alpha 0.55.
  for (const estilo of BASICOS) {
    const narices = dibujar({ estilo: NOMBRES[estilo] }).llamadas("fill").filter((l) => l.estado.globalAlpha === 0.55);
    assert.equal(narices.length, estilo === "perla" || estilo === "mochi" ? 1 : 0, estilo);
    for (const l of narices) assert.equal(l.estado.fillStyle, "#3D211F");
  }
});

test("amor: hearts in #F2385F, on pixel in the mood colour with its glow", () => {
  for (const estilo of BASICOS) {
    const ctx = dibujar({ estilo: NOMBRES[estilo], animo: "amor", t: 0.7 });
    const corazones = rellenosTras(ctx, "bezierCurveTo").filter((l) => l.op === "fill");
    assert.equal(corazones.length, 2, estilo);
    for (const l of corazones) {
      if (estilo === "pixel") {
        assert.equal(l.estado.fillStyle, rgba(ANIMOS.amor.c, 1));
        assert.ok(cerca(l.estado.shadowBlur, 1.6 * r));
      } else {
        assert.equal(l.estado.fillStyle, "#F2385F", estilo);
      }
    }
    assert.equal(ojosOvales(ctx).length, 0);
  }
});

test("the sleeping face: still eyes, a small ring for a mouth, letters over the costume", () => {
  for (const t of [0, 1.3]) {
    const ctx = dibujar({ estilo: "Mochi", animo: "dormido", t, disfraz: "santa" });
    const curvas = ctx.llamadas("quadraticCurveTo").slice(0, 2);
    // The closed eyes do not wander with t.
    assert.deepEqual(curvas.map((q) => q.args), [
      [CX - 0.15 * S, CY - 0.05 * S + 1.1 * r, CX - 0.15 * S + r, CY - 0.05 * S],
      [CX + 0.15 * S, CY - 0.05 * S + 1.1 * r, CX + 0.15 * S + r, CY - 0.05 * S],
    ]);
    const boca = rellenosTras(ctx, "ellipse").find((l) => l.op === "stroke");
    assert.deepEqual(boca.args.slice(0, 4), [CX, CY + 0.16 * S, 0.025 * S, 0.022 * S]);
    assert.ok(cerca(boca.estado.lineWidth, 0.8 * 0.035 * S));
    // Three "z" letters, after every fill of the hat.
    const letras = ctx.llamadas("fillText");
    assert.equal(letras.length, 3);
    const ultimoGorro = ctx.registro.map((l) => l.estado && l.estado.fillStyle).lastIndexOf("#F7F3EE");
    assert.ok(ultimoGorro > 0);
    assert.ok(ctx.registro.indexOf(letras[0]) > ultimoGorro);
    letras.forEach((l, i) => {
      const f = (((0.5 * t + i / 3) % 1) + 1) % 1;
      assert.equal(l.args[0], "z");
      assert.ok(cerca(l.args[1], CX + R * (0.75 + 0.5 * f)));
      assert.ok(cerca(l.args[2], CY - R * (0.6 + 0.9 * f)));
      assert.ok(cerca(l.estado.globalAlpha, Math.sin(Math.PI * f)));
      assert.equal(l.estado.font, "700 19.84px Sora, sans-serif");
      assert.equal(l.estado.fillStyle, "rgba(200,210,240,0.9)");
      assert.equal(l.estado.textAlign, "start");
      assert.equal(l.estado.textBaseline, "alphabetic");
    });
  }
  // The sleeping eyes are closed arcs, never ovals.
  assert.equal(ojosOvales(dibujar({ estilo: "Perla", animo: "dormido" })).length, 0);
  // Only the sleeping mood has letters.
  for (const animo of ANIMOS_TODOS) {
    if (animo !== "dormido") assert.equal(dibujar({ estilo: "Sol", animo }).llamadas("fillText").length, 0);
  }
});

test("every mood draws its own mouth", () => {
  // Each mood's drawing differs from every other's at one t.
  const firmas = new Map();
  for (const animo of ANIMOS_TODOS) {
    const ctx = dibujar({ estilo: "Sol", animo, t: 0.8 });
    firmas.set(animo, JSON.stringify(ctx.registro.filter((l) => l.op !== "set").map((l) => [l.op, l.args])));
  }
  assert.equal(new Set(firmas.values()).size, ANIMOS_TODOS.length);
  // The angry mouth: clenched teeth in a rounded box with three bars.
  const ctx = dibujar({ estilo: "Sol", animo: "enojado", t: 0 });
  const w = 0.18 * S;
  const mx = 0.004 * S * Math.sin(2.1);
  const X = CX + 0.4 * mx;
  const Y = CY + 0.16 * S + 0.004 * S * Math.sin(1.3);
  const caja = ctx.llamadas("roundRect").at(-1).args;
  [X - 0.42 * w, Y - 0.012 * S, 0.84 * w, 0.05 * S, 0.018 * S].forEach((v, i) => assert.ok(cerca(caja[i], v)));
  const barras = ctx.llamadas("moveTo").slice(-3).map((l) => l.args[0]);
  barras.forEach((x, i) => assert.ok(cerca(x, X - 0.42 * w + (0.84 * w * (i + 1)) / 4)));
  // The yawn opens and closes with t.
  const bostezo = (t) => rellenosTras(dibujar({ estilo: "Sol", animo: "cansado", t }), "ellipse").at(-1).args[3];
  assert.ok(cerca(bostezo(0), 0.015 * S));
  assert.ok(cerca(bostezo(Math.PI / 1.1), 0.05 * S));
});

test("costumes: only on the basic styles, over the ring, with their motion", () => {
  const colores = (ctx) => ctx.registro.filter((l) => l.estado).map((l) => [l.estado.fillStyle, l.estado.strokeStyle]).flat();
  // Premium and VIP figures never wear a costume.
  for (const estilo of ["Nova", "Luna", "Zorro", "Nova Oro", "Luna Reina"]) {
    const bare = JSON.stringify(dibujar({ estilo, t: 1 }).registro);
    for (const disfraz of DISFRACES) assert.equal(JSON.stringify(dibujar({ estilo, disfraz, t: 1 }).registro), bare, `${estilo} ${disfraz}`);
  }
  // An unknown costume, or none, adds nothing.
  const desnudo = JSON.stringify(dibujar({ estilo: "Perla", t: 1 }).registro);
  for (const disfraz of ["", "ninguno", "pirata", "constructor", null]) {
    assert.equal(JSON.stringify(dibujar({ estilo: "Perla", disfraz, t: 1 }).registro), desnudo, String(disfraz));
  }
  // The hat is drawn after the ring's last stroke.
  const mochi = dibujar({ estilo: "Mochi", disfraz: "santa", t: 0 });
  const finAnillo = mochi.registro.lastIndexOf(mochi.llamadas("stroke").find((l) => l.estado.strokeStyle === "rgba(255,255,255,0.8)"));
  const ala = mochi.registro.findIndex((l) => l.estado && l.estado.fillStyle === "#F7F3EE");
  assert.ok(ala > finAnillo);
  // At t = 0: the hat turned by −0.22 at (cx − 0.05 R, cy − 0.8 R), its tip at (0.55 R, −0.9 R).
  assert.deepEqual(mochi.llamadas("translate")[0].args, [CX - 0.05 * R, CY - 0.8 * R]);
  assert.ok(cerca(mochi.llamadas("rotate")[0].args[0], -0.22));
  const punta = mochi.llamadas("quadraticCurveTo").find((q) => cerca(q.args[3], -0.9 * R));
  assert.ok(cerca(punta.args[2], 0.55 * R));
  // Reindeer on perla: antlers and a red nose glowing 0.3 R at t = 0.
  const reno = dibujar({ estilo: "Perla", disfraz: "reno", t: 0 });
  const nariz = reno.llamadas("fill").find((l) => l.estado.fillStyle === "#FF3B3B");
  assert.ok(cerca(nariz.estado.shadowBlur, 0.3 * R));
  assert.equal(nariz.estado.shadowColor, "#FF3B3B");
  assert.equal(reno.llamadas("stroke").filter((l) => l.estado.strokeStyle === "#9A6438").length, 6);
  // The reindeer's nose is drawn over perla's own nose, and larger.
  const narizPerla = reno.registro.findIndex((l) => l.estado && l.estado.globalAlpha === 0.55);
  assert.ok(reno.registro.indexOf(nariz) > narizPerla);
  assert.ok(colores(reno).includes("rgba(255,255,255,0.7)"));
  // The party hat stands at cy − 0.86 R, turned by 0.28, and only ever hops up.
  for (let t = 0; t < 4; t += 0.05) {
    const fiesta = dibujar({ estilo: "Bit", disfraz: "fiesta", t });
    const [x, y] = fiesta.llamadas("translate")[0].args;
    assert.ok(cerca(x, CX + 0.18 * R));
    assert.ok(y <= CY - 0.86 * R + 1e-9);
    assert.ok(y >= CY - 0.91 * R - 1e-9);
    if (t === 0) {
      assert.ok(cerca(y, CY - 0.86 * R));
      assert.ok(cerca(fiesta.llamadas("rotate")[0].args[0], 0.28));
    }
    assert.equal(fiesta.llamadas("clip").length, 1);
  }
  // Flowers: the middle flower's heart at (cx, cy − 1.04 R + 0.03 R sin 2) at t = 0.
  const flores = dibujar({ estilo: "Lila", disfraz: "flores", t: 0 });
  const corazones = rellenosTras(flores, "arc").filter((l) => l.estado.fillStyle === "#FFF4C2");
  assert.equal(corazones.length, 5);
  assert.ok(cerca(corazones[2].args[0], CX, 1e-9));
  assert.ok(cerca(corazones[2].args[1], CY - 1.04 * R + 0.03 * R * Math.sin(2), 1e-9));
  assert.ok(cerca(corazones[2].args[2], 0.28 * 0.2 * R));
  assert.equal(flores.llamadas("ellipse").filter((l) => cerca(l.args[2], 0.45 * 0.16 * R) || cerca(l.args[2], 0.45 * 0.2 * R)).length, 25);
});
