// The premium and VIP figures, drawn into a recording context.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { cargarDibujo } = require("./lib/cargar-dibujo");
const { contextoGrabador, INICIAL } = require("./lib/contexto-grabador");

const { QuibDibujo, QuibPremium, dibujarQuibCualquiera } = cargarDibujo();
const { ANIMOS } = QuibDibujo;

const PREMIUM = ["nova", "atlas", "luna", "leo", "pipo", "zorro"];
const VIP = ["vNova", "vAtlas", "vLuna", "vLeo", "vPipo", "vZorro"];
const VIP_NOMBRES = { vNova: "Nova Oro", vAtlas: "Atlas Oro", vLuna: "Luna Reina", vLeo: "Leo Rey", vPipo: "Pipo Real", vZorro: "Zorro Dorado" };
const AZUL = [77, 191, 255];
const ROJO = [242, 38, 31];

const cerca = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;
const rgba = (c, a) => `rgba(${c[0]},${c[1]},${c[2]},${a})`;

function figura(clave, t, color = AZUL) {
  const ctx = contextoGrabador({ ancho: 240, alto: 240 });
  if (clave[0] === "v") QuibPremium[clave](ctx, t);
  else QuibPremium[clave](ctx, color, t);
  return ctx;
}

// What a painting call shows: the arguments of the path or rectangle behind
// it and the state fields that matter for that kind of paint. A shadow
// colour matters only while a shadow is cast.
function visible(ctx) {
  const salida = [];
  let camino = [];
  for (const l of ctx.registro) {
    if (l.op === "beginPath") camino = [];
    else if (!l.estado && l.op !== "set") camino.push([l.op, l.args]);
    if (!l.estado || l.op === "clip") continue;
    const e = l.estado;
    const pinta = l.op.startsWith("fill") ? e.fillStyle : e.strokeStyle;
    const v = {
      op: l.op,
      args: l.args,
      camino: camino.slice(),
      pinta: typeof pinta === "string" ? pinta : { tipo: pinta.tipo, args: pinta.args, paradas: pinta.paradas },
      alfa: e.globalAlpha,
      blur: e.shadowBlur,
      sombra: e.shadowBlur > 0 ? e.shadowColor : null,
      transform: e.transform,
    };
    if (l.op === "stroke") Object.assign(v, { ancho: e.lineWidth, cap: e.lineCap, join: e.lineJoin });
    salida.push(JSON.stringify(v));
  }
  return salida;
}

test("QuibPremium offers the twelve figures and nothing else, in order", () => {
  assert.deepEqual(Object.keys(QuibPremium), [...PREMIUM, ...VIP]);
  for (const k of [...PREMIUM, ...VIP]) assert.equal(typeof QuibPremium[k], "function");
});

test("each figure leaves the paint settings of its last layers, its shadow blur at 0", () => {
  const gemas = ["#ff4d6d", "#4dc3ff", "#7dff9a"];
  const azul = rgba(AZUL, 1);
  const def = INICIAL;
  // [fillStyle (a text, or "gradient"), strokeStyle, lineWidth, shadowColor]
  const esperado = {
    nova: ["#0D1221", azul, 2, "rgba(255,89,153,1)"],
    atlas: ["#0D1221", rgba(AZUL, 0.9), 2.4, azul],
    luna: ["rgba(190,120,110,.55)", def.strokeStyle, def.lineWidth, def.shadowColor],
    leo: ["rgba(60,40,40,.18)", def.strokeStyle, def.lineWidth, def.shadowColor],
    pipo: ["#3a2418", def.strokeStyle, def.lineWidth, def.shadowColor],
    zorro: ["#2b1a1a", def.strokeStyle, def.lineWidth, def.shadowColor],
    vNova: ["#fff4c0", "#ffe08a", 1.8, gemas[2]],
    vAtlas: ["gradient", "#ffe08a", 2.4, "#4dc3ff"],
    vLuna: ["#fff4c0", def.strokeStyle, def.lineWidth, gemas[0]],
    vLeo: ["#fff4c0", def.strokeStyle, def.lineWidth, gemas[1]],
    vPipo: ["#fff4c0", def.strokeStyle, def.lineWidth, gemas[2]],
    vZorro: ["gradient", def.strokeStyle, def.lineWidth, "#ff4d6d"],
  };
  for (const [clave, [relleno, trazo, ancho, sombra]] of Object.entries(esperado)) {
    for (const t of [0, 1.9]) {
      const ctx = figura(clave, t);
      const e = ctx.estado();
      if (relleno === "gradient") assert.equal(e.fillStyle.tipo, "radial", clave);
      else assert.equal(e.fillStyle, relleno, clave);
      assert.equal(e.strokeStyle, trazo, clave);
      assert.equal(e.lineWidth, ancho, clave);
      assert.equal(e.shadowColor, sombra, clave);
      assert.equal(e.shadowBlur, 0, clave);
      // Everything else comes back as it was: the routines save and restore.
      assert.deepEqual(e.transform, [1, 0, 0, 1, 0, 0], clave);
      assert.equal(e.globalAlpha, 1, clave);
      assert.equal(e.recortes, 0, clave);
      assert.equal(ctx.profundidad(), 0, clave);
      assert.equal(ctx.restoresSobrantes, 0, clave);
    }
  }
});

test("a premium figure takes the mood only in the layers that carry its colour", () => {
  // Painting calls that may change with the colour, besides the halo (the
  // first) and the outline's two glowing strokes (before its white core).
  const mas = { nova: 4, atlas: 4, luna: 0, leo: 0, pipo: 0, zorro: 0 };
  for (const clave of PREMIUM) {
    for (const t of [0, 2.2]) {
      const a = visible(figura(clave, t, AZUL));
      const b = visible(figura(clave, t, ROJO));
      assert.equal(a.length, b.length, clave);
      const distintos = [];
      a.forEach((x, i) => {
        if (x === b[i]) return;
        distintos.push(i);
        // Only the colour differs, never the shapes.
        assert.equal(x.split("77,191,255").join("242,38,31"), b[i], `${clave} ${i}`);
      });
      assert.ok(distintos.includes(0), `${clave}: halo`);
      for (const i of [a.length - 3, a.length - 2]) assert.ok(distintos.includes(i), `${clave}: outline`);
      assert.ok(!distintos.includes(a.length - 1), `${clave}: the white core`);
      assert.equal(distintos.length, 3 + mas[clave], `${clave}: ${distintos}`);
    }
  }
  // Nova's heart stays pink whatever the mood.
  const corazon = (c) => figura("nova", 0, c).llamadas("fill").find((l) => l.estado.shadowBlur === 12);
  assert.equal(corazon(AZUL).estado.fillStyle, "rgba(255,89,153,0.95)");
  assert.equal(corazon(ROJO).estado.fillStyle, "rgba(255,89,153,0.95)");
  // Atlas's grille bars always run from dy 26 to dy 36.
  const ctx = figura("atlas", 0, ROJO);
  const barras = ctx.registro.filter((l, i) => l.op === "moveTo" && l.args[1] === 156 && ctx.registro[i + 1].op === "lineTo");
  assert.deepEqual(
    barras.map((l) => [l.args, ctx.registro[ctx.registro.indexOf(l) + 1].args]),
    [-2, -1, 0, 1, 2].map((i) => [[120 + 9 * i, 156], [120 + 9 * i, 166]])
  );
});

test("the dispatcher places a figure's design square on the quib", () => {
  const ctx = contextoGrabador();
  dibujarQuibCualquiera(ctx, 150, 170, 75, { estilo: "Luna", animo: "triste", t: 0 });
  const s = 150 / 150;
  const [halo] = ctx.llamadas("fill");
  assert.deepEqual(halo.estado.transform, [s, 0, 0, s, 150 - 120 * s, 170 - 122 * s]);
  assert.equal(halo.estado.fillStyle.paradas[0][1], rgba(ANIMOS.triste.c, 0.3));
  // R = 62: 150 units are 124 px, the design point (120, 122) lands on the centre.
  const chico = contextoGrabador();
  dibujarQuibCualquiera(chico, 222, 248, 62, { estilo: "Pipo", animo: "feliz" });
  const [a, , , d, e, f] = chico.llamadas("fill")[0].estado.transform;
  assert.ok(cerca(a, 124 / 150) && cerca(d, 124 / 150));
  assert.ok(cerca(e + 120 * a, 222) && cerca(f + 122 * d, 248));
  // A mood outside the table gives neutral's colour.
  for (const animo of ["furioso", "", undefined, "constructor", "__proto__"]) {
    const otro = contextoGrabador();
    dibujarQuibCualquiera(otro, 150, 170, 75, { estilo: "Luna", animo });
    assert.equal(otro.llamadas("fill")[0].estado.fillStyle.paradas[0][1], rgba(ANIMOS.neutral.c, 0.3), String(animo));
  }
});

test("a style whose figure is missing draws nothing", () => {
  const pagina = cargarDibujo();
  pagina.ejecutar("delete QuibPremium.leo; delete QuibPremium.vLeo;");
  for (const estilo of ["Leo", "Leo Rey"]) {
    const ctx = contextoGrabador();
    pagina.dibujarQuibCualquiera(ctx, 100, 100, 40, { estilo, animo: "feliz" });
    assert.deepEqual(ctx.registro, [], estilo);
  }
});

test("a VIP figure is the same picture whatever the mood, costume or activity", () => {
  for (const clave of VIP) {
    const base = contextoGrabador();
    dibujarQuibCualquiera(base, 150, 170, 62, { estilo: VIP_NOMBRES[clave], t: 1.7 });
    const firma = JSON.stringify(base.registro);
    for (const [animo, disfraz, activo] of [["triste", "santa", false], ["alerta", "reno", true], ["amor", "ninguno", false], ["xyz", "flores", true]]) {
      const ctx = contextoGrabador();
      dibujarQuibCualquiera(ctx, 150, 170, 62, { estilo: VIP_NOMBRES[clave], animo, disfraz, activo, t: 1.7 });
      assert.equal(JSON.stringify(ctx.registro), firma, `${clave} ${animo}`);
    }
    // The figure drawn is the one of its key, in the design square.
    const directa = contextoGrabador();
    directa.translate(150 - 120 * (124 / 150), 170 - 122 * (124 / 150));
    directa.scale(124 / 150, 124 / 150);
    QuibPremium[clave](directa, 1.7);
    assert.deepEqual(visible(directa), visible(base), clave);
  }
});

test("the outline pulses between blur 21.2 and 26", () => {
  const desenfoques = (clave, t) =>
    figura(clave, t).llamadas("stroke").filter((l) => l.estado.lineWidth === 7).map((l) => l.estado.shadowBlur);
  for (const clave of PREMIUM) {
    for (const [t, blur] of [[0, 21.2], [Math.PI / 4.8, 26], [Math.PI / 2.4, 21.2]]) {
      const b = desenfoques(clave, t);
      assert.equal(b.length, 2, clave);
      for (const x of b) assert.ok(cerca(x, blur, 1e-9), `${clave} t=${t}: ${x}`);
    }
    // The white core has no shadow and follows the two glowing strokes.
    const ultimo = figura(clave, 0).llamadas("stroke").at(-1).estado;
    assert.equal(ultimo.shadowBlur, 0);
    assert.equal(ultimo.lineWidth, 2);
    assert.equal(ultimo.strokeStyle, "rgba(255,255,255,.85)");
    assert.equal(ultimo.lineJoin, "round");
  }
  // The gold outline: 24.4 at t = 0, 30 at its strongest.
  for (const clave of VIP) {
    for (const [t, blur] of [[0, 24.4], [Math.PI / 4, 30]]) {
      const b = figura(clave, t).llamadas("stroke").filter((l) => l.estado.lineWidth === 8).map((l) => l.estado.shadowBlur);
      assert.equal(b.length, 2, clave);
      for (const x of b) assert.ok(cerca(x, blur, 1e-9), `${clave} t=${t}: ${x}`);
    }
  }
});

test("eyes blink every 3.6 s; the oval highlight stays whole", () => {
  // Nova's eyes: r = 6.5, so the half-width is 5.2 and the half-height 7.475.
  const ojos = (t) => {
    const ctx = figura("nova", t);
    const rellenos = [];
    let ultimo = null;
    for (const l of ctx.registro) {
      if (l.op === "ellipse" || l.op === "arc") ultimo = l;
      if (l.op === "fill" && ultimo && cerca(ultimo.args[2], 5.2)) rellenos.push({ elipse: ultimo.args, brillo: null });
      if (l.op === "fill" && ultimo && ultimo.op === "arc" && cerca(ultimo.args[2], 0.3 * 5.2) && rellenos.length) {
        rellenos.at(-1).brillo = { args: ultimo.args, color: l.estado.fillStyle };
      }
    }
    return rellenos;
  };
  const alto = 1.15 * 6.5;
  // Eye centres [left x, left y, right x, right y]: both drift sideways
  // together by up to 1.2 and bob by up to 0.8, two radians apart.
  const centros = {
    0: [97, 119.326823, 143, 120.673177],
    0.07: [97.058776, 119.416176, 143.058776, 120.740293],
    3.6: [97.698797, 120.699745, 143.698797, 119.356215],
    7.27: [95.8841, 119.350407, 141.8841, 120.694909],
  };
  for (const [t, k] of [[0, 1], [0.07, 0.1], [3.67, 0.1], [7.27, 0.1], [0.035, 0.5], [0.14, 1], [0.2, 1], [3.59, 1], [3.6, 1]]) {
    const o = ojos(t);
    assert.equal(o.length, 2, `t=${t}`);
    for (const { elipse, brillo } of o) {
      assert.ok(cerca(elipse[3], Math.max(0.5, alto * k), 1e-6), `t=${t}: ${elipse[3]}`);
      // The highlight keeps its size and moves with the half-height.
      assert.equal(brillo.color, "#fff");
      assert.ok(cerca(brillo.args[2], 0.3 * 5.2));
      assert.ok(cerca(brillo.args[1], elipse[1] - 0.4 * alto * k, 1e-6));
      assert.ok(cerca(brillo.args[0], elipse[0] + 0.3 * 5.2));
    }
    if (centros[t]) {
      const [xi, yi, xd, yd] = centros[t];
      assert.ok(cerca(o[0].elipse[0], xi, 1e-6) && cerca(o[0].elipse[1], yi, 1e-6), `t=${t}: ${o[0].elipse}`);
      assert.ok(cerca(o[1].elipse[0], xd, 1e-6) && cerca(o[1].elipse[1], yd, 1e-6), `t=${t}: ${o[1].elipse}`);
    }
  }
  // LED eyes are blocks without a highlight.
  for (const [t, k] of [[0, 1], [0.07, 0.1]]) {
    const ctx = figura("atlas", t);
    const bloques = ctx.llamadas("fillRect");
    assert.equal(bloques.length, 2);
    for (const b of bloques) {
      assert.ok(cerca(b.args[2], 2 * 0.8 * 7) && cerca(b.args[3], 2 * 1.15 * 7 * k, 1e-6));
    }
    assert.equal(ctx.llamadas("fill").filter((l) => l.estado.fillStyle === "#fff").length, 0);
  }
});

test("the calm smile breathes with t and never changes with the mood", () => {
  // Pipo's mouth, 16 wide at (120, 154): its control point sinks 4.48 below
  // the line, 0.48 more or less at the deepest and flattest, every 3.70 s.
  for (const [t, y] of [[0, 158.48], [0.924, 158.96], [1.848, 158.48], [2.772, 158]]) {
    for (const color of [AZUL, ROJO]) {
      const [cx, cy, x, yFin] = figura("pipo", t, color).llamadas("quadraticCurveTo").at(-1).args;
      assert.ok(cerca(cx, 120) && cerca(x, 126.4) && cerca(yFin, 154), `t=${t}`);
      assert.ok(cerca(cy, y, 1e-5), `t=${t}: ${cy}`);
    }
  }
});

test("the gold shine and the sparkles follow t", () => {
  const banda = (clave, t) =>
    figura(clave, t).llamadas("createLinearGradient").filter((l) => l.args[1] === 0 && l.args[3] === 0 && cerca(l.args[2] - l.args[0], 68)).map((l) => (l.args[0] + l.args[2]) / 2);
  for (const clave of VIP) {
    const centros = banda(clave, 0);
    assert.ok(centros.length >= 1, clave);
    for (const c of centros) assert.ok(cerca(c, -136), clave);
    for (const c of banda(clave, 2.5)) assert.ok(cerca(c, 120, 1e-9), clave);
    for (const c of banda(clave, 5)) assert.ok(cerca(c, -136, 1e-9), clave);
    for (const [t, x] of [[1, -33.6], [4, 273.6], [6, -33.6]]) {
      for (const c of banda(clave, t)) assert.ok(cerca(c, x, 1e-9), `${clave} t=${t}: ${c}`);
    }
  }
  // Shines: body on nova, atlas and pipo; hair on luna; face on zorro;
  // only the crown on leo. Every shine lies on the same band.
  const brillos = { vNova: 2, vAtlas: 1, vLuna: 2, vLeo: 1, vPipo: 2, vZorro: 1 };
  for (const [clave, n] of Object.entries(brillos)) assert.equal(banda(clave, 1.3).length, n, clave);
  // What each shine is clipped to: the first call of the clip's path.
  const recortes = (clave) => {
    const ctx = figura(clave, 1.3);
    const salida = [];
    let camino = [];
    for (const l of ctx.registro) {
      if (l.op === "beginPath") camino = [];
      else if (l.op === "clip") salida.push(camino[0]);
      else if (!l.estado && l.op !== "set") camino.push([l.op, l.args]);
    }
    return salida;
  };
  const pie = (y) => ["moveTo", [120 - 27, y]];
  assert.deepEqual(recortes("vNova"), [["roundRect", [54, 82, 132, 112, 46]], pie(82)]);
  assert.deepEqual(recortes("vAtlas"), [["moveTo", [76, 76]]]);
  assert.deepEqual(recortes("vLuna"), [["ellipse", [120, 130, 72, 78, 0, 0, 2 * Math.PI]], ["moveTo", [95, 88]]]);
  assert.deepEqual(recortes("vLeo"), [["moveTo", [91, 80]]]);
  assert.deepEqual(recortes("vPipo"), [["ellipse", [120, 136, 68, 60, 0, 0, 2 * Math.PI]], ["moveTo", [99, 86]]]);
  // The fox clips twice to its face: the pale part, then the shine.
  assert.deepEqual(recortes("vZorro"), [["moveTo", [52, 122]], ["moveTo", [52, 122]]]);
  // The shine is clipped and turned about (120, 120).
  const ctx = figura("vPipo", 2.5);
  const relleno = ctx.llamadas("fillRect")[0];
  assert.deepEqual(relleno.args, [-60, -60, 360, 360]);
  assert.equal(relleno.estado.recortes, 1);
  const [a, b] = relleno.estado.transform;
  assert.ok(cerca(Math.atan2(b, a), -0.35));

  // Seven sparkles whose size and alpha follow their phase.
  const chispas = (clave, t) => figura(clave, t).llamadas("fill").filter((l) => l.estado.fillStyle === "#fff3b8");
  const alfas = {
    0: [0, 0.434288, 0.782391, 0.975227, 0.974527, 0.78043, 0.431456],
    0.8: [0.904827, 0.999956, 0.896641, 0.615386, 0.212007, 0.233445, 0.63257],
    3.3: [0.99889, 0.920232, 0.658952, 0.266902, 0.178115, 0.587785, 0.880808],
  };
  for (const [t, esperadas] of Object.entries(alfas)) {
    const c = chispas("vAtlas", Number(t));
    assert.equal(c.length, 7);
    c.forEach((l, i) => {
      assert.ok(cerca(l.estado.globalAlpha, esperadas[i], 1e-6), `t=${t} i=${i}: ${l.estado.globalAlpha}`);
      assert.equal(l.estado.shadowBlur, 10);
      assert.equal(l.estado.shadowColor, "#ffd04a");
    });
  }
  const c0 = chispas("vLuna", 0);
  assert.equal(c0[0].estado.globalAlpha, 0);
  assert.ok(c0[3].estado.globalAlpha > 0.97);
});

test("crowns carry their jewels in order and a cream ball on each point", () => {
  const orden = { vNova: ["#ff4d6d", "#4dc3ff", "#7dff9a"], vPipo: ["#ff4d6d", "#4dc3ff", "#7dff9a"], vLuna: ["#4dc3ff", "#7dff9a", "#ff4d6d"], vLeo: ["#7dff9a", "#ff4d6d", "#4dc3ff"] };
  for (const clave of VIP) {
    const ctx = figura(clave, 0.4);
    let arco = null;
    const joyas = [];
    const bolas = [];
    for (const l of ctx.registro) {
      if (l.op === "beginPath") arco = null;
      if (l.op === "arc") arco = l.args;
      if (l.op === "fill" && arco && arco[2] === 3.4) joyas.push(l.estado.shadowColor);
      if (l.op === "fill" && arco && arco[2] === 2.6) bolas.push(l.estado.fillStyle);
    }
    assert.deepEqual(joyas, orden[clave] || [], clave);
    assert.deepEqual(bolas, orden[clave] ? ["#fff4c0", "#fff4c0", "#fff4c0"] : [], clave);
  }
});

test("vNova's visor glint is a pill and vAtlas's crest lies under the outline", () => {
  const nova = figura("vNova", 0);
  assert.ok(nova.llamadas("roundRect").some((l) => JSON.stringify(l.args) === JSON.stringify([72, 105, 96, 14, 12])));
  const atlas = figura("vAtlas", 0);
  const cresta = atlas.registro.findIndex((l) => l.op === "moveTo" && l.args[0] === 106 && l.args[1] === 76);
  const aro = atlas.registro.findIndex((l) => l.op === "stroke" && l.estado.lineWidth === 8);
  assert.ok(cresta > 0 && aro > cresta);
});
