// Measures of text that run inside a page, shared by the tests that drive
// chromium (playwright: `pagina.evaluate(f, argumentos)`) and the real
// program (WebDriver: `sesion.ejecutar(guion(f), argumentos)`). Each takes
// its arguments as one array.
"use strict";

// The rectangle, in the view's CSS pixels, where `texto` of the element
// `selector` is drawn; null when it is not there.
function cajaDeTexto([selector, texto]) {
  const e = document.querySelector(selector);
  const caminante = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  for (let n = caminante.nextNode(); n; n = caminante.nextNode()) {
    const i = n.data.indexOf(texto);
    if (i < 0) continue;
    const rango = document.createRange();
    rango.setStart(n, i);
    rango.setEnd(n, i + texto.length);
    const r = rango.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }
  return null;
}

// The width of digits and letters in the element `selector`'s font, and in
// the text fonts alone.
function anchosDeTexto([selector]) {
  const e = document.querySelector(selector);
  const medir = (familia) => {
    const span = document.createElement("span");
    span.textContent = "0123456789 Tembrel ñá";
    span.style.font = getComputedStyle(e).font;
    if (familia) span.style.fontFamily = familia;
    document.body.appendChild(span);
    const ancho = span.getBoundingClientRect().width;
    span.remove();
    return ancho;
  };
  return [medir(null), medir('"Segoe UI", system-ui, sans-serif')];
}

// A WebDriver script body that runs `f` on the script's arguments.
const guion = (f) => `return (${f})(Array.from(arguments));`;

module.exports = { cajaDeTexto, anchosDeTexto, guion };
