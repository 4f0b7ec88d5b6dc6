// What the two pages show can be read: the floating page's bubble shows only
// whole lines of a long notice, and emoji draw in colour from the colour
// emoji font in the bubble and in the panel's history, with digits and
// letters in the text font. Pixels are read from screenshots of Debian's
// chromium.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { servirPaginas, abrirNavegador, carpetaSalida } = require("./lib/navegador");
const { marcoFalso } = require("./lib/marco-falso");
const { backendFalso } = require("./lib/backend-falso");
const { abrirPuesto, EXTRA_PANEL } = require("./lib/panel");
const { contarPixeles } = require("./lib/pixeles");
const { cajaDeTexto, anchosDeTexto } = require("../lib/medidas-texto");
const { SESION } = require("./lib/datos");

let backend, paginas, navegador, salida;

test.before(async () => {
  backend = await backendFalso();
  paginas = await servirPaginas({ urlBase: backend.url }, EXTRA_PANEL);
  navegador = await abrirNavegador();
  salida = carpetaSalida("lectura");
});

test.after(async () => {
  await navegador?.close();
  await paginas?.cerrar();
  await backend?.cerrar();
});

// The floating page showing one notice from `nombre` with `texto`, its
// bubble fully faded in.
async function conNotas(nombre, texto) {
  backend.reiniciar();
  backend.pendientes.push({
    id: 1,
    de: "u-otro",
    sedeta_id: 1,
    tipo: "mensaje",
    texto,
    efecto: null,
    cita: null,
    perfiles: { nombre, estilo: "Pixel", disfraz: "ninguno", radar: "todos" },
    sedetas: { codigo: "OFI1" },
  });
  const contexto = await navegador.newContext({ viewport: { width: 300, height: 340 } });
  await contexto.addInitScript(marcoFalso, {});
  await contexto.addInitScript((s) => {
    if (!sessionStorage.getItem("precargado")) {
      sessionStorage.setItem("precargado", "1");
      localStorage.setItem("tembrel.sesion", JSON.stringify(s));
    }
  }, SESION);
  const pagina = await contexto.newPage();
  await pagina.goto(paginas.url + "/quib.html");
  await pagina.waitForFunction(() => {
    const b = document.getElementById("burbuja");
    const e = getComputedStyle(b);
    return b.classList.contains("on") && e.opacity === "1" && e.transform === "none";
  });
  return { contexto, pagina };
}

// Where the bubble clips its content, and every line box of its text.
function medirBurbuja(pagina) {
  return pagina.evaluate(() => {
    const b = document.getElementById("burbuja");
    const e = getComputedStyle(b);
    const caja = b.getBoundingClientRect();
    const borde = (lado) => parseFloat(e[`border${lado}Width`]);
    const relleno = (lado) => parseFloat(e[`padding${lado}`]);
    const recorte = {
      top: caja.top + borde("Top"),
      bottom: caja.bottom - borde("Bottom"),
      left: caja.left + borde("Left") + relleno("Left"),
      right: caja.right - borde("Right") - relleno("Right"),
    };
    const lineas = [];
    const caminante = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
    for (let n = caminante.nextNode(); n; n = caminante.nextNode()) {
      const rango = document.createRange();
      rango.selectNodeContents(n);
      for (const r of rango.getClientRects()) lineas.push({ top: r.top, bottom: r.bottom, left: r.left, right: r.right });
    }
    const contenido = caja.height - borde("Top") - borde("Bottom") - relleno("Top") - relleno("Bottom");
    return { caja: { top: caja.top, bottom: caja.bottom, left: caja.left, right: caja.right }, recorte, lineas, contenido };
  });
}

test("a long notice shows whole lines only, inside the bubble's size", async () => {
  const palabras = "Recuerden traer el informe trimestral a la reunión de las diez en la sala grande ";
  const casos = [
    ["Ana", palabras.repeat(4).slice(0, 280)],
    ["Ana María Fernanda de los Ángeles Gutiérrez Villaseñor del Valle", palabras.repeat(4).slice(0, 280)],
    ["Ana", "x".repeat(280)],
  ];
  for (const [i, [nombre, texto]] of casos.entries()) {
    const { contexto, pagina } = await conNotas(nombre, texto);
    try {
      const m = await medirBurbuja(pagina);
      const cuadro = JSON.stringify(m);
      // The size and look the bubble always had: 150 px of content at most.
      assert.ok(m.contenido <= 150 + 0.5, cuadro);
      assert.ok(m.caja.bottom - m.caja.top <= 170 + 0.5, cuadro);
      // Every line is wholly inside the clip or wholly out of it.
      const dentro = m.lineas.filter((l) => l.bottom <= m.recorte.bottom + 0.5);
      const fuera = m.lineas.filter((l) => l.top >= m.recorte.bottom - 0.5);
      assert.equal(dentro.length + fuera.length, m.lineas.length, `a line crosses the bubble's edge: ${cuadro}`);
      assert.ok(fuera.length > 0, "the notice is longer than the bubble");
      assert.ok(dentro.length >= 5, cuadro);
      for (const l of dentro) assert.ok(l.right <= m.recorte.right + 0.5 && l.left >= m.recorte.left - 0.5, `a line leaves the sides: ${cuadro}`);
      // And what is painted agrees: no light text pixel in the strip below
      // the last line, down to the bubble's rounded edge.
      const ultima = Math.max(...dentro.map((l) => l.bottom));
      const franja = { x: m.recorte.left, y: ultima + 1, width: m.recorte.right - m.recorte.left, height: m.caja.bottom - ultima - 1 };
      const pixeles = await contarPixeles(pagina, await pagina.screenshot({ clip: franja }));
      assert.equal(pixeles.claros, 0, `text painted below the last whole line: ${JSON.stringify(franja)}`);
      await pagina.screenshot({ path: path.join(salida, `burbuja-larga-${i + 1}.png`) });
    } finally {
      await contexto.close();
    }
  }
});

test("emoji draw in colour in the bubble and in Historial; digits and letters keep the text font", async () => {
  const TRISTE = "😢😢😢";
  const { contexto, pagina } = await conNotas("Ana", `${TRISTE} 12 de mayo`);
  try {
    const caja = await pagina.evaluate(cajaDeTexto, ["#burbuja", TRISTE]);
    const pixeles = await contarPixeles(pagina, await pagina.screenshot({ clip: caja }));
    assert.ok(pixeles.color > pixeles.total * 0.15, `the bubble's emoji in colour: ${JSON.stringify(pixeles)}`);
    const [con, sin] = await pagina.evaluate(anchosDeTexto, ["#burbuja"]);
    assert.equal(con, sin);
    await pagina.screenshot({ path: path.join(salida, "burbuja-emoji.png") });
  } finally {
    await contexto.close();
  }

  const puesto = await abrirPuesto(navegador, paginas.url);
  try {
    backend.reiniciar();
    const historial = [{ id: 1, de: "Ana", estilo: "Pixel", texto: `${TRISTE} 12 de mayo`, efecto: null, cuando: Date.now(), sedeta: null }];
    const p = await puesto.abrir({ almacen: { "tembrel.sesion": SESION, "tembrel.historial.u-yo": historial } });
    await p.pagina.waitForFunction(() => !document.getElementById("app").hidden);
    await p.pagina.click('#tabs button[data-t="his"]');
    const caja = await p.pagina.evaluate(cajaDeTexto, ["#his .msg", TRISTE]);
    const pixeles = await contarPixeles(p.pagina, await p.pagina.screenshot({ clip: caja }));
    assert.ok(pixeles.color > pixeles.total * 0.15, `the history's emoji in colour: ${JSON.stringify(pixeles)}`);
    const [con, sin] = await p.pagina.evaluate(anchosDeTexto, ["#his .msg"]);
    assert.equal(con, sin);
  } finally {
    await puesto.cerrar();
  }
});
