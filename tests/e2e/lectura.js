// What the real program's two pages show can be read, in WebKitGTK itself:
// the floating window's bubble shows only whole lines of a long notice, and
// emoji draw in colour in both windows with digits and letters in the text
// font. Pixels are read from the driver's screenshots. No backend is needed:
// the notices are handed to the floating page as a poll would.
//
// Run by CTest (tests/e2e/CMakeLists.txt). Exit 77 = skipped.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

const { iniciarEscritorio } = require("./lib/escritorio");
const { abrirPrograma } = require("./lib/programa");
const { cajaDeTexto, anchosDeTexto, guion } = require("../lib/medidas-texto");

const PROGRAMA = process.env.TEMBREL_PROGRAMA;
const SALIDA = process.env.TEMBREL_SALIDA || path.join(os.tmpdir(), "tembrel-lectura");

function saltar(razon) {
  console.log(`SKIP: ${razon}`);
  process.exit(77);
}

// Counts, in the current view, the coloured and the light pixels of a PNG
// (a screenshot of that view, cut to `caja` in CSS pixels).
const CONTAR = `
  const [datos, caja, escala] = arguments;
  const listo = arguments[arguments.length - 1];
  const imagen = new Image();
  imagen.onload = () => {
    const lienzo = document.createElement("canvas");
    lienzo.width = Math.max(1, Math.round(caja.width * escala));
    lienzo.height = Math.max(1, Math.round(caja.height * escala));
    const ctx = lienzo.getContext("2d");
    ctx.drawImage(imagen, -Math.round(caja.x * escala), -Math.round(caja.y * escala));
    const d = ctx.getImageData(0, 0, lienzo.width, lienzo.height).data;
    let color = 0, claros = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (Math.max(d[i], d[i + 1], d[i + 2]) - Math.min(d[i], d[i + 1], d[i + 2]) > 60) color++;
      if (d[i] > 170 && d[i + 1] > 170 && d[i + 2] > 170) claros++;
    }
    listo({ total: d.length / 4, color, claros });
  };
  imagen.onerror = () => listo({ error: "the screenshot did not decode" });
  imagen.src = "data:image/png;base64," + datos;
`;

async function pixeles(s, caja) {
  const png = await s.captura(null);
  const escala = await s.ejecutar("return window.devicePixelRatio || 1");
  const r = await s.ejecutarAsync(CONTAR, [png.toString("base64"), caja, escala]);
  if (r.error) throw new Error(r.error);
  return r;
}

function fila(texto, nombre = "Ana") {
  return {
    id: Date.now(),
    de: "u-otro",
    sedeta_id: 1,
    tipo: "mensaje",
    texto,
    efecto: null,
    cita: null,
    perfiles: { nombre, estilo: "Pixel", disfraz: "ninguno", radar: "todos" },
    sedetas: { codigo: "OFI1" },
  };
}

async function main() {
  if (process.env.TEMBREL_AUTOMATIZACION !== "ON") saltar("the program was built without TEMBREL_AUTOMATION");
  if (!PROGRAMA || !fs.existsSync(PROGRAMA)) saltar(`the program is not built (${PROGRAMA})`);
  for (const p of ["WebKitWebDriver", "Xvfb", "xcompmgr", "trayer"]) {
    if (spawnSync("sh", ["-c", `command -v ${p}`]).status !== 0) saltar(`${p} is not installed`);
  }
  fs.rmSync(SALIDA, { recursive: true, force: true });
  fs.mkdirSync(SALIDA, { recursive: true });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "tembrel-lectura-"));
  const escritorio = await iniciarEscritorio(path.join(tmp, "escritorio"));
  let p;
  try {
    p = await abrirPrograma({ nombre: "lectura", binario: PROGRAMA, entorno: escritorio.usuario("lectura"), salida: SALIDA });

    // The bubble of a 280-character notice, with a name of one line and of two.
    const texto = "Recuerden traer el informe trimestral a la reunión de las diez en la sala grande ".repeat(4).slice(0, 280);
    for (const nombre of ["Ana", "Ana María Fernanda de los Ángeles Gutiérrez Villaseñor del Valle"]) {
      const s = await p.quib();
      await s.ejecutar("recibir(arguments[0])", [fila(texto, nombre)]);
      await s.esperarGuion(
        "const e = getComputedStyle(document.getElementById('burbuja')); return e.opacity === '1' && e.transform === 'none'",
        { que: "the bubble faded in" },
      );
      const m = await s.ejecutar(`
        const b = document.getElementById("burbuja");
        const e = getComputedStyle(b);
        const c = b.getBoundingClientRect();
        const abajo = c.bottom - parseFloat(e.borderBottomWidth);
        const izquierda = c.left + parseFloat(e.paddingLeft), derecha = c.right - parseFloat(e.paddingRight);
        const lineas = [];
        const caminante = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
        for (let n = caminante.nextNode(); n; n = caminante.nextNode()) {
          const r = document.createRange();
          r.selectNodeContents(n);
          for (const l of r.getClientRects()) lineas.push([l.top, l.bottom, l.left, l.right]);
        }
        const contenido = c.height - parseFloat(e.borderTopWidth) - parseFloat(e.borderBottomWidth)
          - parseFloat(e.paddingTop) - parseFloat(e.paddingBottom);
        return { abajo, izquierda, derecha, fondo: c.bottom, lineas, contenido };`);
      const cuadro = JSON.stringify(m);
      assert.ok(m.contenido <= 150.5, cuadro);
      const dentro = m.lineas.filter(([, bottom]) => bottom <= m.abajo + 0.5);
      const fuera = m.lineas.filter(([top]) => top >= m.abajo - 0.5);
      assert.equal(dentro.length + fuera.length, m.lineas.length, `a line crosses the bubble's edge: ${cuadro}`);
      assert.ok(fuera.length > 0 && dentro.length >= 5, cuadro);
      const ultima = Math.max(...dentro.map(([, bottom]) => bottom));
      const franja = { x: m.izquierda, y: ultima + 1, width: m.derecha - m.izquierda, height: m.fondo - ultima - 1 };
      const px = await pixeles(s, franja);
      assert.equal(px.claros, 0, `text painted below the last whole line: ${JSON.stringify(px)}`);
      await s.captura(path.join(SALIDA, `burbuja-${nombre.length}.png`));
      console.log(`ok - the bubble shows whole lines (name of ${nombre.length} characters)`);
    }

    // Emoji in colour in the bubble, and in the panel's notice line.
    const TRISTE = "😢😢😢";
    let s = await p.quib();
    await s.ejecutar("recibir(arguments[0])", [fila(`${TRISTE} 12 de mayo`)]);
    await s.esperarGuion("return document.getElementById('burbuja').textContent.includes('12 de mayo')", { que: "the notice shown" });
    await s.esperarGuion("return getComputedStyle(document.getElementById('burbuja')).opacity === '1'", { que: "the bubble faded in" });
    let caja = await s.ejecutar(guion(cajaDeTexto), ["#burbuja", TRISTE]);
    let px = await pixeles(s, caja);
    assert.ok(px.color > px.total * 0.15, `the bubble's emoji in colour: ${JSON.stringify(px)}`);
    let [con, sin] = await s.ejecutar(guion(anchosDeTexto), ["#burbuja"]);
    assert.equal(con, sin, "digits and letters in the text font");
    await s.captura(path.join(SALIDA, "burbuja-emoji.png"));
    console.log("ok - the bubble's emoji in colour");

    s = await p.panel();
    await s.esperarGuion("return !document.getElementById('acceso').hidden", { que: "the access screen" });
    await s.ejecutar("document.getElementById('aviso').textContent = arguments[0]", [`${TRISTE} 12 de mayo`]);
    caja = await s.ejecutar(guion(cajaDeTexto), ["#aviso", TRISTE]);
    px = await pixeles(s, caja);
    assert.ok(px.color > px.total * 0.15, `the panel's emoji in colour: ${JSON.stringify(px)}`);
    [con, sin] = await s.ejecutar(guion(anchosDeTexto), ["#aviso"]);
    assert.equal(con, sin, "digits and letters in the text font");
    await s.captura(path.join(SALIDA, "panel-emoji.png"));
    console.log("ok - the panel's emoji in colour");
  } finally {
    if (p) await p.cerrar();
    await escritorio.parar();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(e);
    process.exit(1);
  },
);
