// Reads the pixels of a screenshot in the page itself (the browser decodes
// the PNG): how many pixels of it are coloured, and how many bright.
//
//   const png = await pagina.screenshot({ clip });
//   const { total, color, claros } = await contarPixeles(pagina, png);
//
// A pixel is coloured when its channels differ by more than 60 (a grey, a
// white or a black one is not), bright when all its channels exceed 170.
"use strict";

function contarPixeles(pagina, png) {
  return pagina.evaluate(async (datos) => {
    const imagen = new Image();
    imagen.src = "data:image/png;base64," + datos;
    await imagen.decode();
    const lienzo = document.createElement("canvas");
    lienzo.width = imagen.naturalWidth;
    lienzo.height = imagen.naturalHeight;
    const ctx = lienzo.getContext("2d");
    ctx.drawImage(imagen, 0, 0);
    const { data } = ctx.getImageData(0, 0, lienzo.width, lienzo.height);
    let color = 0;
    let claros = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (Math.max(r, g, b) - Math.min(r, g, b) > 60) color++;
      if (r > 170 && g > 170 && b > 170) claros++;
    }
    return { total: data.length / 4, color, claros };
  }, Buffer.from(png).toString("base64"));
}

module.exports = { contarPixeles };
