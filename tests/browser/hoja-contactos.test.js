// A contact sheet of every quib, drawn by the pages' own scripts in Debian's
// chromium and saved as a PNG for a person to look at: the six basic styles
// in the fifteen moods, the costumes, the premium figures in three moods and
// the VIP figures. The test checks that every tile shows something and that
// drawing raised no error.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { servirPaginas, abrirNavegador, carpetaSalida } = require("./lib/navegador");

// The sheet page: one 84 × 84 canvas a tile, as the panel's style grid uses,
// each scaled by the device pixel ratio (at most 2) and drawn once.
const HOJA = `<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Hoja de contactos</title>
<style>
  body { margin: 12px; background: #1d2233; color: #cfd6ea; font: 11px system-ui, sans-serif; }
  h2 { font-size: 13px; margin: 14px 0 6px; color: #fff; }
  .fila { display: flex; gap: 4px; margin-bottom: 4px; align-items: flex-end; }
  .nombre { width: 64px; font-weight: 600; align-self: center; }
  figure { margin: 0; width: 84px; text-align: center; }
  canvas { width: 84px; height: 84px; display: block; background: #262c40; border-radius: 8px; }
  figcaption { height: 14px; overflow: hidden; white-space: nowrap; }
</style></head>
<body>
<div id="hoja"></div>
<script src="dibujo.js"></script>
<script src="nube.js"></script>
<script>
  const hoja = document.getElementById("hoja");
  const mosaicos = [];
  function seccion(titulo) {
    const h = document.createElement("h2");
    h.textContent = titulo;
    hoja.appendChild(h);
  }
  function fila(nombre, celdas) {
    const f = document.createElement("div");
    f.className = "fila";
    const n = document.createElement("div");
    n.className = "nombre";
    n.textContent = nombre;
    f.appendChild(n);
    for (const c of celdas) {
      const fig = document.createElement("figure");
      const cv = document.createElement("canvas");
      const pie = document.createElement("figcaption");
      pie.textContent = c.pie;
      fig.append(cv, pie);
      f.appendChild(fig);
      mosaicos.push({ cv, o: c.o });
    }
    hoja.appendChild(f);
  }
  const animos = Object.keys(QuibDibujo.ANIMOS);
  const basicos = ESTILOS.slice(0, 6);
  seccion("Básicos × ánimos");
  for (const [, nombre] of basicos) {
    fila(nombre, animos.map((animo) => ({ pie: animo, o: { estilo: nombre, animo, t: 0.8 } })));
  }
  seccion("Disfraces");
  fila("Mochi", ["ninguno", "santa", "reno", "fiesta", "flores"].map((d) => ({ pie: d, o: { estilo: "Mochi", disfraz: d, t: 0.8 } })));
  fila("Otros", [
    { pie: "Perla reno", o: { estilo: "Perla", disfraz: "reno", animo: "feliz", t: 0.8 } },
    { pie: "Sol santa zzz", o: { estilo: "Sol", disfraz: "santa", animo: "dormido", t: 0.8 } },
    { pie: "Pixel flores", o: { estilo: "Pixel", disfraz: "flores", animo: "amor", t: 0.8 } },
    { pie: "Bit fiesta", o: { estilo: "Bit", disfraz: "fiesta", animo: "celebracion", t: 0.8 } },
    { pie: "Lila santa", o: { estilo: "Lila", disfraz: "santa", animo: "triste", t: 0.8 } },
    { pie: "Nova santa", o: { estilo: "Nova", disfraz: "santa", t: 0.8 } },
  ]);
  seccion("Premium en tres ánimos");
  for (const animo of ["neutral", "alerta", "amor"]) {
    fila(animo, ESTILOS.slice(6, 12).map(([, nombre]) => ({ pie: nombre, o: { estilo: nombre, animo, t: 0.8 } })));
  }
  seccion("VIP");
  fila("oro", ESTILOS.slice(12).map(([, nombre]) => ({ pie: nombre, o: { estilo: nombre, animo: "triste", t: 2.3 } })));

  const d = Math.min(2, window.devicePixelRatio || 1);
  for (const { cv, o } of mosaicos) {
    cv.width = cv.clientWidth * d;
    cv.height = cv.clientHeight * d;
    const ctx = cv.getContext("2d");
    ctx.setTransform(d, 0, 0, d, 0, 0);
    dibujarQuibCualquiera(ctx, cv.clientWidth / 2, cv.clientHeight / 2 + 2, 24, o);
  }

  // How many pixels of each tile the drawing covered.
  window.cubiertos = mosaicos.map(({ cv, o }) => {
    const datos = cv.getContext("2d").getImageData(0, 0, cv.width, cv.height).data;
    let n = 0;
    for (let i = 3; i < datos.length; i += 4) if (datos[i] > 40) n++;
    return { estilo: o.estilo, animo: o.animo, disfraz: o.disfraz, fraccion: n / (cv.width * cv.height) };
  });
</script>
</body></html>`;

let paginas, navegador;

test.before(async () => {
  paginas = await servirPaginas({}, { "/hoja-contactos.html": HOJA, "/favicon.ico": "" });
  navegador = await abrirNavegador();
});

test.after(async () => {
  await navegador?.close();
  await paginas?.cerrar();
});

test("the contact sheet shows every style, mood and costume", async () => {
  const pagina = await navegador.newPage({ viewport: { width: 1400, height: 900 }, deviceScaleFactor: 2 });
  const errores = [];
  pagina.on("pageerror", (e) => errores.push(String(e)));
  pagina.on("console", (m) => {
    if (m.type() === "error") errores.push(m.text());
  });
  await pagina.goto(paginas.url + "/hoja-contactos.html");
  const cubiertos = await pagina.waitForFunction(() => window.cubiertos).then((h) => h.jsonValue());
  assert.deepEqual(errores, []);
  // 6 × 15 basic tiles, 11 costume tiles, 18 premium and 6 VIP.
  assert.equal(cubiertos.length, 90 + 11 + 18 + 6);
  for (const c of cubiertos) assert.ok(c.fraccion > 0.2, `${c.estilo} ${c.animo} ${c.disfraz}: ${c.fraccion}`);

  const archivo = path.join(carpetaSalida("dibujo"), "hoja-contactos.png");
  await pagina.screenshot({ path: archivo, fullPage: true });
  const png = fs.readFileSync(archivo);
  assert.equal(png.subarray(1, 4).toString(), "PNG");
  assert.ok(png.length > 100_000, `${png.length} bytes`);
  await pagina.close();
});

test("the gold queen's hair: the lower piece cancels where it overlaps the ellipse", async () => {
  const pagina = await navegador.newPage();
  await pagina.goto(paginas.url + "/hoja-contactos.html");
  const dentro = await pagina.evaluate(() => {
    const cv = document.createElement("canvas");
    cv.width = cv.height = 240;
    const ctx = cv.getContext("2d");
    // The hair is the figure's second fill, after the gold halo.
    const original = ctx.fill.bind(ctx);
    let n = 0;
    let resultado = null;
    ctx.fill = (...args) => {
      n++;
      if (n === 2) {
        const p = (dx, dy) => ctx.isPointInPath(120 + dx, 134 + dy);
        resultado = { lado: [p(55, 30), p(-55, 30)], pelo: [p(0, -75), p(0, 77)] };
      }
      return original(...args);
    };
    QuibPremium.vLuna(ctx, 0);
    return resultado;
  });
  assert.deepEqual(dentro, { lado: [false, false], pelo: [true, true] });
  await pagina.close();
});
