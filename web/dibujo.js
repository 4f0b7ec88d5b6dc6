// dibujo.js — mood detection and the drawing of every quib style.
//
// Every drawing here is a pure function of its arguments and of the time t
// (seconds on the animation-frame clock): nothing is remembered between
// frames, so two canvases drawn with the same t move in step. Each entry
// point leaves the context's drawing state as it found it.

// Adds a rounded rectangle to the current path. The canvas's own roundRect
// is used where the engine has it; older engines get the same shape from
// arcs, with the radius reduced to fit as the canvas would.
function rectRedondo(ctx, x, y, w, h, r) {
  if (typeof ctx.roundRect === "function") {
    ctx.roundRect(x, y, w, h, r);
    return;
  }
  const q = Math.max(0, Math.min(r, Math.abs(w) / 2, Math.abs(h) / 2));
  ctx.moveTo(x + q, y);
  ctx.arcTo(x + w, y, x + w, y + h, q);
  ctx.arcTo(x + w, y + h, x, y + h, q);
  ctx.arcTo(x, y + h, x, y, q);
  ctx.arcTo(x, y, x + w, y, q);
  ctx.closePath();
}

// ---- QuibDibujo: moods, the basic quib and its costumes ----
const QuibDibujo = (() => {
  const PI2 = Math.PI * 2;

  // The fifteen moods and their colours; `neutral` is the default of the
  // whole system. `dormido` has a drawing but no word rule.
  const ANIMOS = Object.freeze({
    neutral: Object.freeze({ c: Object.freeze([77, 191, 255]) }),
    feliz: Object.freeze({ c: Object.freeze([255, 158, 26]) }),
    amor: Object.freeze({ c: Object.freeze([255, 89, 153]) }),
    sorprendido: Object.freeze({ c: Object.freeze([166, 115, 255]) }),
    preocupado: Object.freeze({ c: Object.freeze([255, 115, 38]) }),
    triste: Object.freeze({ c: Object.freeze([102, 140, 242]) }),
    alerta: Object.freeze({ c: Object.freeze([242, 38, 31]) }),
    dormido: Object.freeze({ c: Object.freeze([158, 163, 180]) }),
    enfermo: Object.freeze({ c: Object.freeze([89, 191, 140]) }),
    cansado: Object.freeze({ c: Object.freeze([128, 153, 191]) }),
    enojado: Object.freeze({ c: Object.freeze([204, 26, 89]) }),
    celebracion: Object.freeze({ c: Object.freeze([255, 199, 26]) }),
    viaje: Object.freeze({ c: Object.freeze([26, 209, 204]) }),
    estresado: Object.freeze({ c: Object.freeze([199, 64, 217]) }),
    hambre: Object.freeze({ c: Object.freeze([191, 217, 51]) }),
  });

  function esAnimo(k) {
    return typeof k === "string" && Object.prototype.hasOwnProperty.call(ANIMOS, k);
  }

  // Word rules in priority order: the first pattern that hits decides.
  // Word patterns are lower-case ASCII without accents and are sought at the
  // start of a word; any other pattern (an emoji, "!!!") is sought anywhere.
  // Emoji are written as escapes so that no variation selector can slip in.
  const REGLAS = [
    ["alerta", ["urgente", "inmediato", "ya mismo", "ahora mismo", "emergencia", "asap",
      "lo antes posible", "critico", "!!!", "\u{1F6A8}"]],
    ["enfermo", ["me duele", "duele", "dolor", "enfermo", "enferma", "enfermedad", "malestar",
      "fiebre", "gripa", "gripe", "resfri", "tos ", "nausea", "mareo", "mareado", "migrana",
      "estomago", "panza", "infeccion", "covid", "alergia", "me siento mal", "no me siento bien",
      "cita medica", "al doctor", "al medico", "incapacidad",
      "\u{1F912}", "\u{1F915}", "\u{1F922}", "\u{1F927}"]],
    ["estresado", ["estres", "agobi", "saturad", "mucho trabajo", "mucha chamba",
      "demasiado trabajo", "carga de trabajo", "sobrecarga", "no me da tiempo", "no tengo tiempo",
      "sin tiempo", "hasta el cuello", "no puedo mas", "fecha limite", "deadline", "pendientes",
      "me rebasa", "muy ocupad", "demasiado ocupad", "a marchas forzadas", "cierre de mes",
      "\u{1F635}", "\u{1F92F}", "\u{1F630}"]],
    ["enojado", ["enoj", "molest", "furios", "coraje", "harto", "harta", "fastidi", "inaceptable",
      "rabia", "indignad", "no es posible", "ya basta", "que desastre",
      "\u{1F4A2}", "\u{1F621}", "\u{1F92C}"]],
    ["triste", ["triste", "lament", "lo siento", "perdon", "cancel", "perdimos", "mala noticia",
      "lloro", "llorar", "deprimid", "decepcion", "pesame", "fallecio", "murio", "me siento solo",
      "\u{1F622}", "\u{1F61E}", "\u{1F62D}"]],
    ["preocupado", ["problema", "error", "falla", "preocupa", "cuidado", "retraso", "no funciona",
      "atrasad", "riesgo", "duda", "no se pudo", "miedo", "nervios", "inquiet", "ansied", "ansios",
      "temo", "ojala no", "\u{1F61F}", "\u{1F627}"]],
    ["cansado", ["cansad", "cansancio", "sueno", "agotad", "desvelad", "bostez", "no dormi",
      "sin energia", "exhaust", "fatiga", "dormir", "me quedo dormid", "\u{1F971}", "\u{1F62A}"]],
    ["hambre", ["comer", "comida", "hambre", "almuerzo", "almorzar", "desayun", "cenar", "cena ",
      "taco", "pizza", "torta", "cafe", "botana", "hamburguesa", "restaurante", "antojo",
      "refrigerio", "lonche", "lunch", "vamos por", "pastel", "pan ",
      "\u{1F355}", "\u{1F32E}", "\u{1F354}", "\u{1F37D}", "\u{2615}"]],
    ["viaje", ["viaje", "viajar", "viajo", "vacacion", "aeropuerto", "vuelo", "avion", "playa",
      "hotel", "maleta", "pasaporte", "boleto", "descanso", "dias libres", "puente", "turismo",
      "paseo", "me voy de", "\u{2708}", "\u{1F3D6}", "\u{1F9F3}", "\u{1F334}"]],
    ["celebracion", ["felicidades", "felicitaciones", "enhorabuena", "celebr", "fiesta", "brindis",
      "brindemos", "cumpleanos", "cumple ", "aniversario", "ascenso", "lo logramos",
      "meta cumplida", "ganamos", "campeon", "victoria", "triunfo", "bravo",
      "\u{1F389}", "\u{1F38A}", "\u{1F973}", "\u{1F37E}", "\u{1F3C6}"]],
    ["amor", ["te quiero", "te amo", "abrazo", "carino", "mi vida", "corazon",
      "\u{2764}", "\u{1F60D}", "\u{1F970}", "\u{1F497}", "\u{1F495}"]],
    ["feliz", ["gracias", "genial", "excelente", "buen trabajo", "bien hecho", "vendimos", "bonito",
      "hermoso", "feliz", "contento", "alegr", "que bien", "me encanta", "perfecto", "buenos dias",
      "con gusto", "jaja", "jeje", "\u{1F60A}", "\u{1F604}", "\u{1F642}", "\u{1F600}"]],
    ["sorprendido", ["wow", "increible", "no puedo creer", "sorpresa", "en serio", "no manches",
      "que loco", "inesperad", "\u{1F62E}", "\u{1F632}", "\u{1F631}"]],
  ].map(([animo, patrones]) =>
    Object.freeze({
      animo,
      // Each pattern is classified once, here, so that detection itself is
      // only substring searches.
      patrones: Object.freeze(
        patrones.map((p) => Object.freeze({ texto: p, palabra: /^[a-z0-9 ]+$/.test(p) }))
      ),
    })
  );
  Object.freeze(REGLAS);

  // Reads a mood from the text of a notice. Lower-casing follows the Unicode
  // default case mapping (toLowerCase is locale-independent); the combining
  // marks that NFD splits off are dropped so that accents never matter.
  function detectar(txt) {
    const bajo = String(txt ?? "")
      .toLowerCase()
      .normalize("NFD")
      .replace(/[\u0300-\u036f]/g, "");
    const pal = " " + bajo.replace(/[^a-z0-9]+/g, " ").replace(/^ +| +$/g, "") + " ";
    for (const regla of REGLAS) {
      for (const p of regla.patrones) {
        if (p.palabra ? pal.includes(" " + p.texto) : bajo.includes(p.texto)) return regla.animo;
      }
    }
    return "neutral";
  }

  function rgba(c, a) {
    return "rgba(" + c[0] + "," + c[1] + "," + c[2] + "," + a + ")";
  }

  // A vertical gradient along the y axis of the current frame.
  function lin(ctx, y0, y1, a, b) {
    const g = ctx.createLinearGradient(0, y0, 0, y1);
    g.addColorStop(0, a);
    g.addColorStop(1, b);
    return g;
  }

  function disco(ctx, x, y, r) {
    ctx.beginPath();
    ctx.arc(x, y, r, 0, PI2);
    ctx.fill();
  }

  function elipse(ctx, x, y, rx, ry) {
    ctx.beginPath();
    ctx.ellipse(x, y, rx, ry, 0, 0, PI2);
  }

  function linea(ctx, x0, y0, x1, y1) {
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.stroke();
  }

  function fase1(x) {
    return ((x % 1) + 1) % 1;
  }

  // The neon ring's glow at pulse p, capped to the free room as drawn.
  function resplandor(R, p, tope) {
    return Math.max(0, Math.min(R * (0.15 + 0.45 * p), tope));
  }

  // How open the basic quib's eyes are: a blink every 3.7 s, 0.14 s long.
  function parpadeo(t) {
    const fase = ((t % 3.7) + 3.7) % 3.7;
    return fase < 0.14 ? Math.max(0.08, Math.abs(fase - 0.07) / 0.07) : 1;
  }

  // A font size in plain decimal form (never exponent notation).
  function decimal(n) {
    const txt = String(n);
    return /e/i.test(txt) ? n.toFixed(20).replace(/\.?0+$/, "") : txt;
  }

  function corazon(ctx, x, y, w) {
    ctx.beginPath();
    ctx.moveTo(x, y + 0.35 * w);
    ctx.bezierCurveTo(x - 0.9 * w, y - 0.25 * w, x - 0.45 * w, y - 0.95 * w, x, y - 0.42 * w);
    ctx.bezierCurveTo(x + 0.45 * w, y - 0.95 * w, x + 0.9 * w, y - 0.25 * w, x, y + 0.35 * w);
    ctx.fill();
  }

  // The teardrop shared by the tear and the sweat drop; `lado` is the
  // horizontal reach of its two side control points.
  function gota(ctx, gx, gy, s, lado, color) {
    ctx.save();
    ctx.shadowBlur = 0;
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.moveTo(gx, gy - 0.04 * s);
    ctx.quadraticCurveTo(gx + lado * s, gy + 0.02 * s, gx, gy + 0.028 * s);
    ctx.quadraticCurveTo(gx - lado * s, gy + 0.02 * s, gx, gy - 0.04 * s);
    ctx.fill();
    ctx.restore();
  }

  // Ink, eye size, cheeks and nose of each basic style. `mejillas` is
  // "siempre", "nunca" or "alegres" (only in the four cheerful moods).
  const ESTILO_CARA = {
    pixel: { tinta: null, W: 1.7, H: 2.2, mejillas: "nunca", nariz: false },
    perla: { tinta: "#3D211F", W: 1.7, H: 2.2, mejillas: "alegres", nariz: true },
    mochi: { tinta: "#3D211F", W: 1.7, H: 2.2, mejillas: "siempre", nariz: true },
    bit: { tinta: "#172B4D", W: 1.5, H: 2.7, mejillas: "siempre", nariz: false },
    lila: { tinta: "#33195F", W: 2.1, H: 2.1, mejillas: "siempre", nariz: false },
    sol: { tinta: "#3D211F", W: 1.5, H: 1.9, mejillas: "siempre", nariz: false },
  };

  const ALEGRES = new Set(["feliz", "amor", "celebracion", "viaje"]);

  // Brows: outer and inner height above the eye (in r), whether they
  // tremble, and how much the slow wave lifts them.
  const CEJAS = {
    preocupado: { A: 1.8, B: 2.5, tiembla: true, f: 0.5 },
    triste: { A: 1.8, B: 2.5, tiembla: false, f: 1 },
    enfermo: { A: 1.8, B: 2.5, tiembla: false, f: 1 },
    estresado: { A: 1.8, B: 2.5, tiembla: true, f: 0.5 },
    alerta: { A: 2.5, B: 1.8, tiembla: false, f: 0.5 },
    enojado: { A: 2.5 + 0.2 * 0.9, B: 1.8 - 0.3 * 0.9, tiembla: false, f: 0.5 },
  };

  // The oval eye of a mood: factors of width and height and a downward shift.
  function ojoOval(animo, o1, o3, r) {
    switch (animo) {
      case "sorprendido":
        return { fw: 1.35 + 0.04 * o1, fh: 1.3 + 0.05 * o1, dy: 0 };
      case "triste":
        return { fw: 1, fh: 0.75, dy: 0.3 * r };
      case "enfermo":
        return { fw: 1, fh: 0.55, dy: 0.2 * r };
      case "cansado":
        return { fw: 1, fh: 0.4 + 0.12 * o3, dy: 0.35 * r };
      case "enojado":
        return { fw: 1, fh: 0.72, dy: 0.1 * r };
      case "estresado":
        return { fw: 1.25, fh: 1.3, dy: 0 };
      default:
        return { fw: 1, fh: 1, dy: 0 };
    }
  }

  function boca(ctx, animo, X, Y, s, w, t, o1, o2, lw, tinta) {
    ctx.beginPath();
    switch (animo) {
      case "feliz": {
        const a = (0.6 + 0.04 * o1) * w;
        ctx.moveTo(X - a, Y - 0.02 * s);
        ctx.quadraticCurveTo(X, Y + (0.15 + 0.015 * o2) * s, X + a, Y - 0.02 * s);
        ctx.closePath();
        ctx.fill();
        return;
      }
      case "celebracion":
        ctx.moveTo(X - 0.75 * w, Y - 0.03 * s);
        ctx.quadraticCurveTo(X, Y + (0.2 + 0.03 * Math.abs(o1)) * s, X + 0.75 * w, Y - 0.03 * s);
        ctx.closePath();
        ctx.fill();
        ctx.fillStyle = "#FF7380";
        elipse(ctx, X + 0.02 * s * Math.sin(3 * t), Y + 0.065 * s, 0.18 * w, 0.02 * s);
        ctx.fill();
        ctx.fillStyle = tinta;
        return;
      case "hambre":
        ctx.moveTo(X - 0.6 * w, Y - 0.02 * s);
        ctx.quadraticCurveTo(X, Y + 0.17 * s, X + 0.6 * w, Y - 0.02 * s);
        ctx.closePath();
        ctx.fill();
        ctx.fillStyle = "#FF8089";
        elipse(ctx, X + 0.05 * s * Math.sin(3.2 * t), Y + 0.057 * s, 0.2 * w, 0.022 * s);
        ctx.fill();
        ctx.fillStyle = tinta;
        return;
      case "viaje":
        ctx.moveTo(X - 0.55 * w, Y - 0.005 * s);
        ctx.quadraticCurveTo(X, Y + (0.11 + 0.012 * o1) * s, X + 0.55 * w, Y - 0.005 * s);
        ctx.stroke();
        return;
      case "amor":
        ctx.moveTo(X - 0.55 * w, Y - 0.01 * s);
        ctx.quadraticCurveTo(X, Y + (0.09 + 0.01 * o1) * s, X + 0.55 * w, Y - 0.01 * s);
        ctx.stroke();
        return;
      case "sorprendido":
        ctx.ellipse(X, Y + 0.01 * s, 0.035 * s * (1 + 0.06 * o1), 0.045 * s * (1 + 0.06 * o1), 0, 0, PI2);
        ctx.fill();
        return;
      case "triste": {
        const q = 0.002 * s * Math.sin(6 * t);
        ctx.moveTo(X - 0.45 * w, Y + 0.04 * s + q);
        ctx.quadraticCurveTo(X, Y - 0.04 * s, X + 0.45 * w, Y + 0.04 * s - q);
        ctx.stroke();
        return;
      }
      case "preocupado":
        ctx.moveTo(X - 0.5 * w, Y + 0.01 * s);
        ctx.bezierCurveTo(X - 0.2 * w, Y - 0.04 * s, X + 0.2 * w, Y + 0.05 * s, X + 0.5 * w, Y);
        ctx.stroke();
        return;
      case "alerta":
        ctx.ellipse(X, Y + 0.01 * s, 0.08 * s, 0.03 * s, 0, 0, PI2);
        ctx.fill();
        return;
      case "cansado": {
        const b = Math.pow(Math.max(0, Math.sin(0.55 * t)), 3);
        ctx.ellipse(X, Y + 0.02 * s, (0.03 + 0.012 * b) * s, (0.015 + 0.035 * b) * s, 0, 0, PI2);
        ctx.stroke();
        return;
      }
      case "enfermo":
        for (let i = 0; i <= 6; i++) {
          const f = i / 6;
          const x = X - 0.5 * w + f * w;
          const y = Y + 0.012 * s + 0.018 * s * Math.sin(9 * f + 2.2 * t);
          if (i === 0) ctx.moveTo(x, y);
          else ctx.lineTo(x, y);
        }
        ctx.stroke();
        return;
      case "estresado":
        for (let i = 0; i <= 6; i++) {
          const f = i / 6;
          const x = X - 0.5 * w + f * w;
          const y = Y + 0.01 * s + (i % 2 === 1 ? 0.017 : -0.017) * s + 0.003 * s * Math.sin(14 * t + i);
          if (i === 0) ctx.moveTo(x, y);
          else ctx.lineTo(x, y);
        }
        ctx.stroke();
        return;
      case "enojado": {
        const x0 = X - 0.42 * w;
        const y0 = Y - 0.012 * s;
        const alto = 0.05 * s;
        ctx.lineWidth = 0.75 * lw;
        rectRedondo(ctx, x0, y0, 0.84 * w, alto, 0.018 * s);
        ctx.stroke();
        ctx.lineWidth = 0.5 * lw;
        const vibra = 0.002 * s * Math.sin(20 * t);
        ctx.beginPath();
        for (let i = 1; i <= 3; i++) {
          const x = x0 + (0.84 * w * i) / 4 + vibra;
          ctx.moveTo(x, y0);
          ctx.lineTo(x, y0 + alto);
        }
        ctx.stroke();
        ctx.lineWidth = lw;
        return;
      }
      default:
        // `neutral`, and any mood without a mouth of its own.
        ctx.moveTo(X - 0.45 * w, Y);
        ctx.quadraticCurveTo(X, Y + (0.07 + 0.012 * o1) * s, X + 0.45 * w, Y);
        ctx.stroke();
    }
  }

  function cara(ctx, cx, cy, s, o, col) {
    const { estilo, animo, t } = o;
    const e = ESTILO_CARA[estilo];
    const tinta = e.tinta || rgba(col, 1);
    const r = 0.06 * s;
    const lw = 0.035 * s;
    const w = 0.18 * s;
    const o1 = Math.sin(1.7 * t);
    const o2 = Math.sin(2.6 * t + 1.3);
    const o3 = Math.sin(0.9 * t + 2.1);
    const parp = parpadeo(t);
    const dormido = animo === "dormido";
    const mx = dormido ? 0 : 0.004 * s * o3;
    const my = dormido ? 0 : 0.004 * s * o2;

    ctx.save();
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.lineWidth = lw;
    ctx.strokeStyle = tinta;
    ctx.fillStyle = tinta;
    if (estilo === "pixel") {
      // The pixel quib's face glows in its mood colour.
      ctx.shadowColor = rgba(col, 1);
      ctx.shadowBlur = 1.6 * r;
    }

    if (e.mejillas === "siempre" || (e.mejillas === "alegres" && ALEGRES.has(animo))) {
      ctx.fillStyle = rgba([255, 115, 128], ALEGRES.has(animo) ? 0.55 : 0.3);
      elipse(ctx, cx - 0.26 * s, cy + 0.09 * s, 0.06 * s, 0.03 * s);
      ctx.fill();
      elipse(ctx, cx + 0.26 * s, cy + 0.09 * s, 0.06 * s, 0.03 * s);
      ctx.fill();
      ctx.fillStyle = tinta;
    }

    if (e.nariz) {
      ctx.globalAlpha = 0.55;
      elipse(ctx, cx + 0.5 * mx, cy + 0.04 * s + my, 0.025 * s, 0.016 * s);
      ctx.fill();
      ctx.globalAlpha = 1;
    }

    if (dormido) {
      for (const l of [-1, 1]) {
        const ex = cx + 0.15 * l * s;
        const ey = cy - 0.05 * s;
        ctx.beginPath();
        ctx.moveTo(ex - r, ey);
        ctx.quadraticCurveTo(ex, ey + 1.1 * r, ex + r, ey);
        ctx.stroke();
      }
      ctx.lineWidth = 0.8 * lw;
      elipse(ctx, cx, cy + 0.16 * s, 0.025 * s, 0.022 * s);
      ctx.stroke();
      ctx.restore();
      return;
    }

    const cejas = CEJAS[animo];
    for (const l of [-1, 1]) {
      let ex = cx + 0.15 * l * s + mx;
      let ey = cy - 0.07 * s + my;
      if (animo === "estresado") {
        ex += 0.004 * s * Math.sin(19 * t + l);
        ey += 0.003 * s * Math.sin(23 * t);
      } else if (animo === "hambre") {
        ey -= 0.012 * s;
        ex += 0.01 * s * Math.sin(1.3 * t);
      }

      if (animo === "feliz" || animo === "celebracion" || animo === "viaje") {
        const g = animo === "celebracion" ? 1.25 : 1;
        const h = animo === "viaje" ? 0.8 : 1;
        ctx.beginPath();
        ctx.moveTo(ex - g * r, ey + 0.4 * r);
        ctx.quadraticCurveTo(ex, ey - (1.3 * h + 0.16 * o1 + 0.06 * l * o2) * g * r, ex + g * r, ey + 0.4 * r);
        ctx.stroke();
      } else if (animo === "amor") {
        ctx.fillStyle = estilo === "pixel" ? tinta : "#F2385F";
        corazon(ctx, ex, ey, 1.5 * r * (1 + 0.1 * o1));
        ctx.fillStyle = tinta;
      } else {
        const m = ojoOval(animo, o1, o3, r);
        const W = e.W * r * m.fw;
        const H = e.H * r * m.fh * parp;
        elipse(ctx, ex, ey + m.dy, W / 2, Math.max(0.5, H / 2));
        ctx.fill();
        if (animo === "cansado") {
          ctx.lineWidth = 0.8 * lw;
          const yl = ey + m.dy - H / 2;
          linea(ctx, ex - 0.7 * W, yl, ex + 0.7 * W, yl);
          ctx.lineWidth = lw;
        }
        if (parp > 0.6) {
          ctx.fillStyle = "#fff";
          if (animo === "hambre") disco(ctx, ex - 0.3 * r, ey - 0.55 * r, 0.21 * r * (1 + 0.15 * o1));
          if (estilo !== "pixel" && animo !== "cansado" && animo !== "enfermo") {
            disco(ctx, ex + 0.25 * r, ey + m.dy - 0.5 * r, 0.3 * r);
          }
          ctx.fillStyle = tinta;
        }
      }

      if (cejas) {
        const tem = cejas.tiembla ? 0.12 * r * Math.sin(7 * t + l) : 0;
        const sube = 0.18 * r * o1 * cejas.f;
        ctx.lineWidth = 0.85 * lw;
        linea(ctx, ex + 1.1 * l * r, ey - cejas.A * r - tem - sube, ex - 1.1 * l * r, ey - cejas.B * r + tem - sube);
        ctx.lineWidth = lw;
      }
    }

    if (animo === "triste") {
      const a = fase1(0.5 * t);
      gota(ctx, cx - 0.19 * s, cy + 0.14 * a * s, s, 0.045, rgba([89, 166, 255], 1 - 0.8 * a));
    }

    if (animo === "celebracion") {
      ctx.save();
      ctx.shadowBlur = 0;
      ctx.strokeStyle = "#FFE666";
      ctx.lineWidth = 0.6 * lw;
      for (let i = 0; i < 2; i++) {
        const l = i === 0 ? -1 : 1;
        const x = cx + 0.33 * l * s;
        const y = cy - 0.2 * s;
        const brazo = (0.018 + 0.016 * Math.abs(Math.sin(2.2 * t + 1.7 * i))) * s;
        ctx.beginPath();
        ctx.moveTo(x - brazo, y);
        ctx.lineTo(x + brazo, y);
        ctx.moveTo(x, y - brazo);
        ctx.lineTo(x, y + brazo);
        ctx.stroke();
      }
      ctx.restore();
    }

    if (animo === "estresado") {
      const a = fase1(0.7 * t);
      gota(ctx, cx + 0.3 * s, cy - 0.12 * s + 0.1 * a * s, s, 0.04, rgba([150, 215, 255], 1 - 0.7 * a));
    }

    boca(ctx, animo, cx + 0.4 * mx, cy + 0.16 * s + my, s, w, t, o1, o2, lw, tinta);
    ctx.restore();
  }

  // Costumes, drawn over body, face and ring. Each one works in a frame of
  // its own, which the surrounding save/restore discards.
  const DISFRACES = {
    santa(ctx, cx, cy, R, t) {
      ctx.translate(cx - 0.05 * R, cy - 0.8 * R);
      ctx.rotate(-0.22 + 0.05 * Math.sin(2 * t));
      const sw = 0.08 * R * Math.sin(2.4 * t);
      ctx.beginPath();
      ctx.moveTo(-0.66 * R, 0);
      ctx.quadraticCurveTo(-0.3 * R, -1.05 * R, 0.55 * R + sw, -0.9 * R);
      ctx.quadraticCurveTo(0.35 * R, -0.4 * R, 0.66 * R, 0);
      ctx.closePath();
      ctx.fillStyle = lin(ctx, -R, 0, "#F0414B", "#A3161F");
      ctx.fill();
      ctx.fillStyle = "#F7F3EE";
      ctx.beginPath();
      rectRedondo(ctx, -0.74 * R, -0.13 * R, 1.48 * R, 0.28 * R, 0.14 * R);
      ctx.fill();
      disco(ctx, 0.57 * R + sw, -0.9 * R, 0.15 * R);
    },
    reno(ctx, cx, cy, R, t, s) {
      ctx.strokeStyle = "#9A6438";
      ctx.lineCap = "round";
      ctx.lineWidth = 0.1 * R;
      for (const l of [-1, 1]) {
        ctx.save();
        ctx.translate(cx + 0.38 * l * R, cy - 0.82 * R);
        ctx.rotate(l * (0.15 + 0.05 * Math.sin(3 * t + l)));
        ctx.scale(l, 1);
        ctx.beginPath();
        ctx.moveTo(0, 0);
        ctx.quadraticCurveTo(0.1 * R, -0.4 * R, 0.32 * R, -0.62 * R);
        ctx.stroke();
        linea(ctx, 0.08 * R, -0.28 * R, -0.15 * R, -0.45 * R);
        linea(ctx, 0.2 * R, -0.48 * R, 0.05 * R, -0.72 * R);
        ctx.restore();
      }
      ctx.fillStyle = "#FF3B3B";
      ctx.shadowColor = "#FF3B3B";
      ctx.shadowBlur = R * (0.3 + 0.25 * Math.abs(Math.sin(3 * t)));
      disco(ctx, cx, cy + 0.05 * s, 0.065 * s);
      ctx.shadowBlur = 0;
      ctx.fillStyle = "rgba(255,255,255,0.7)";
      disco(ctx, cx - 0.02 * s, cy + 0.035 * s, 0.018 * s);
    },
    fiesta(ctx, cx, cy, R, t) {
      ctx.translate(cx + 0.18 * R, cy - 0.86 * R - 0.05 * R * Math.abs(Math.sin(3 * t)));
      ctx.rotate(0.28 + 0.05 * Math.sin(2 * t));
      ctx.beginPath();
      ctx.moveTo(-0.38 * R, 0);
      ctx.lineTo(0, -R);
      ctx.lineTo(0.38 * R, 0);
      ctx.closePath();
      ctx.fillStyle = lin(ctx, -R, 0, "#FFE07A", "#F59E0B");
      ctx.fill();
      ctx.save();
      ctx.clip();
      ctx.strokeStyle = "#FF5999";
      ctx.lineWidth = 0.09 * R;
      for (let i = -3; i <= 2; i++) linea(ctx, -0.5 * R, 0.3 * i * R, 0.5 * R, 0.3 * i * R - 0.35 * R);
      ctx.restore();
      ctx.fillStyle = "#A673FF";
      disco(ctx, 0, -R, 0.13 * R);
    },
    flores(ctx, cx, cy, R, t) {
      const colores = ["#FF7EB6", "#FFD25A", "#B794F6", "#7EE0C3", "#FF9F6B"];
      for (let i = 0; i < 5; i++) {
        const a = ((-150 + 30 * i) * Math.PI) / 180;
        const fx = cx + 1.04 * R * Math.cos(a);
        const fy = cy + 1.04 * R * Math.sin(a) + 0.03 * R * Math.sin(3 * t + i);
        const fr = (i === 2 ? 0.2 : 0.16) * R;
        ctx.fillStyle = colores[i];
        for (let p = 0; p < 5; p++) {
          const pa = (PI2 * p) / 5 + 0.4 * t;
          ctx.beginPath();
          ctx.ellipse(fx + 0.55 * fr * Math.cos(pa), fy + 0.55 * fr * Math.sin(pa), 0.45 * fr, 0.3 * fr, pa, 0, PI2);
          ctx.fill();
        }
        ctx.fillStyle = "#FFF4C2";
        disco(ctx, fx, fy, 0.28 * fr);
      }
    },
  };

  function disfraz(ctx, cx, cy, R, d, t, s) {
    if (typeof d !== "string" || !Object.prototype.hasOwnProperty.call(DISFRACES, d)) return;
    ctx.save();
    try {
      DISFRACES[d](ctx, cx, cy, R, t, s);
    } finally {
      ctx.restore();
    }
  }

  const CUERPO = {
    pixel: ["#ffffff", "#cfd3dc"],
    perla: null,
    mochi: ["#FFF2DE", "#FFCCAD"],
    bit: ["#ADF5D9", "#57C4AB"],
    lila: ["#E6D9FF", "#9E80EB"],
    sol: ["#FFF2A6", "#FFB838"],
  };

  function drawQuib(ctx, cx, cy, R, o) {
    o = o || {};
    const t = Number(o.t) || 0;
    const estilo = Object.prototype.hasOwnProperty.call(ESTILO_CARA, o.estilo) ? o.estilo : "pixel";
    // No caller passes a mood outside the table; should one arrive, the quib
    // is drawn as neutral rather than failing on a missing colour.
    const animo = esAnimo(o.animo) ? o.animo : "neutral";
    const col = ANIMOS[animo].c;
    const s = 2 * R;
    const pulso = o.activo ? 0.55 + 0.45 * Math.abs(Math.sin(3.5 * t)) : 0.5;

    const lienzo = ctx.canvas;
    const cw = lienzo && lienzo.clientWidth;
    const libre = cw ? Math.min(cx, cy, cw - cx, lienzo.clientHeight - cy) : 1e9;

    ctx.save();
    try {
      // Halo: it fades out before the canvas edge so that the edge never
      // visibly cuts it, but never shrinks below 1.15 R.
      const RH = Math.max(1.15 * R, Math.min(1.9 * R, libre - 1));
      const k = animo === "dormido" ? 0.12 : 0.38;
      const halo = ctx.createRadialGradient(cx, cy, 0.8 * R, cx, cy, RH);
      halo.addColorStop(0, rgba(col, k * pulso));
      halo.addColorStop(0.45, rgba(col, k * pulso * 0.5));
      halo.addColorStop(0.75, rgba(col, k * pulso * 0.14));
      halo.addColorStop(1, rgba(col, 0));
      ctx.fillStyle = halo;
      disco(ctx, cx, cy, RH);

      const cuerpo = CUERPO[estilo];
      ctx.fillStyle = cuerpo ? lin(ctx, cy - R, cy + R, cuerpo[0], cuerpo[1]) : "#ffffff";
      disco(ctx, cx, cy, R);
      if (estilo === "pixel") {
        ctx.fillStyle = "#0D1221";
        ctx.beginPath();
        rectRedondo(ctx, cx - 0.37 * s, cy - 0.27 * s, 0.74 * s, 0.54 * s, 0.18 * s);
        ctx.fill();
        const brillo = ctx.createRadialGradient(cx, cy, 0, cx, cy, 0.4 * s);
        brillo.addColorStop(0, rgba(col, 0.2));
        brillo.addColorStop(1, rgba(col, 0));
        ctx.fillStyle = brillo;
        ctx.fill();
      } else if (estilo === "perla") {
        const tinte = ctx.createRadialGradient(cx, cy, 0.15 * R, cx, cy, R);
        tinte.addColorStop(0, "rgba(255,255,255,0)");
        tinte.addColorStop(1, rgba(col, 0.3));
        ctx.fillStyle = tinte;
        disco(ctx, cx, cy, R);
      }

      cara(ctx, cx, cy, s, { estilo, animo, t }, col);

      // Neon ring; the cap on its glow keeps the glow inside the free room.
      const rA = 1.06 * R;
      ctx.beginPath();
      ctx.arc(cx, cy, rA, 0, PI2);
      ctx.lineWidth = 0.13 * R;
      ctx.strokeStyle = rgba(col, 0.95);
      ctx.shadowColor = rgba(col, 1);
      ctx.shadowBlur = resplandor(R, pulso, (libre - rA - 0.07 * R) / 1.6);
      ctx.stroke();
      ctx.stroke();
      ctx.shadowBlur = 0;
      ctx.lineWidth = Math.max(1, 0.035 * R);
      ctx.strokeStyle = "rgba(255,255,255,0.8)";
      ctx.stroke();
    } finally {
      ctx.restore();
    }

    if (o.disfraz && o.disfraz !== "ninguno") disfraz(ctx, cx, cy, R, o.disfraz, t, s);

    if (animo === "dormido") {
      ctx.save();
      try {
        ctx.fillStyle = "rgba(200,210,240,0.9)";
        ctx.font = "700 " + decimal(0.32 * R) + "px Sora, sans-serif";
        ctx.textAlign = "start";
        ctx.textBaseline = "alphabetic";
        for (let i = 0; i < 3; i++) {
          const f = fase1(0.5 * t + i / 3);
          ctx.globalAlpha = Math.sin(Math.PI * f);
          ctx.fillText("z", cx + R * (0.75 + 0.5 * f), cy - R * (0.6 + 0.9 * f));
        }
      } finally {
        ctx.restore();
      }
    }
  }

  // ---- what moves, and how far ----
  // At rest a page draws a quib again only once its picture has moved
  // enough to be seen. The drawing above knows what moves in it, with what
  // period and how far; `cambio` answers, without drawing, how far the
  // picture drawn at ta lies from the one drawn at tb, in device pixels (d
  // per CSS pixel): the largest move of a path point, radius or line width,
  // or the largest change of a shadow's blur (in device pixels already), an
  // opacity change counting as far as an edge would move for the same change
  // of ink (over a disc, times half its radius). A turn of a costume counts
  // as the arc its farthest point travels. Infinity when the two pictures
  // differ by more than a move (a highlight shown in one only), and for the
  // moods whose motion is not described here: those are drawn at every
  // frame a page allows.

  // The costume's move, in CSS pixels.
  function cambioDisfraz(d, R, ta, tb) {
    switch (d) {
      case "santa": {
        // The hat turns about its brim and its tip swings; no point of it
        // lies farther than 1.12 R from the turn's centre.
        const giro = 0.05 * Math.abs(Math.sin(2 * tb) - Math.sin(2 * ta));
        return 1.12 * R * giro + 0.08 * R * Math.abs(Math.sin(2.4 * tb) - Math.sin(2.4 * ta));
      }
      case "reno": {
        let mayor = 0;
        for (let l = -1; l <= 1; l += 2) {
          const giro = 0.05 * Math.abs(Math.sin(3 * tb + l) - Math.sin(3 * ta + l));
          if (giro > mayor) mayor = giro;
        }
        return 0.73 * R * mayor;
      }
      case "fiesta": {
        // The hat hops and turns; its stripes reach 1.35 R from its brim.
        const salto = 0.05 * R * Math.abs(Math.abs(Math.sin(3 * tb)) - Math.abs(Math.sin(3 * ta)));
        return salto + 1.35 * R * 0.05 * Math.abs(Math.sin(2 * tb) - Math.sin(2 * ta));
      }
      case "flores": {
        let bote = 0;
        for (let i = 0; i < 5; i++) {
          const b = Math.abs(Math.sin(3 * tb + i) - Math.sin(3 * ta + i));
          if (b > bote) bote = b;
        }
        // Each petal turns about its flower, 0.11 R at most from its centre.
        return 0.03 * R * bote + 0.11 * R * 0.4 * Math.abs(tb - ta);
      }
      default:
        return 0;
    }
  }

  // The reindeer's nose glow, a shadow blur: already in device pixels.
  function brilloDisfraz(d, R, ta, tb) {
    if (d !== "reno") return 0;
    return 0.25 * R * Math.abs(Math.abs(Math.sin(3 * tb)) - Math.abs(Math.sin(3 * ta)));
  }

  // The face's move in CSS pixels; `feliz` and `neutral` are described.
  function cambioCara(estilo, animo, s, ta, tb) {
    const e = ESTILO_CARA[estilo];
    const r = 0.06 * s;
    const w = 0.18 * s;
    const o1 = Math.sin(1.7 * tb) - Math.sin(1.7 * ta);
    const o2a = Math.sin(2.6 * ta + 1.3);
    const o2b = Math.sin(2.6 * tb + 1.3);
    const mx = 0.004 * s * Math.abs(Math.sin(0.9 * tb + 2.1) - Math.sin(0.9 * ta + 2.1));
    const my = 0.004 * s * (o2b - o2a);
    let mayor = Math.max(mx, Math.abs(my));
    if (animo === "feliz") {
      // Arched eyes, whose top control point also breathes; the open smile.
      for (let l = -1; l <= 1; l += 2) {
        const arco = Math.abs(my - r * (0.16 * o1 + 0.06 * l * (o2b - o2a)));
        if (arco > mayor) mayor = arco;
      }
      const borde = 0.4 * mx + 0.04 * w * Math.abs(o1);
      const fondo = Math.abs(my + 0.015 * s * (o2b - o2a));
      return Math.max(mayor, borde, fondo);
    }
    // Neutral: oval eyes that blink, their highlight hidden while nearly
    // shut, and the slow wave of the mouth.
    const pa = parpadeo(ta);
    const pb = parpadeo(tb);
    if (estilo !== "pixel" && pa > 0.6 !== pb > 0.6) return Infinity;
    const alto = Math.abs(Math.max(0.5, (e.H * r * pb) / 2) - Math.max(0.5, (e.H * r * pa) / 2));
    const boca = Math.abs(my + 0.012 * s * o1);
    return Math.max(mayor, alto, boca);
  }

  // The quib drawn at (cx, cy) with radius R on a canvas laid out W × H (0
  // when unknown), with the style key, mood, `activo` and costume given.
  function cambio(W, H, cx, cy, R, estiloDado, animoDado, activo, disfraz, d, ta, tb) {
    const estilo = Object.prototype.hasOwnProperty.call(ESTILO_CARA, estiloDado) ? estiloDado : "pixel";
    const animo = esAnimo(animoDado) ? animoDado : "neutral";
    if (animo !== "neutral" && animo !== "feliz") return Infinity;
    if (ta === tb) return 0;
    const s = 2 * R;
    let forma = cambioCara(estilo, animo, s, ta, tb);
    let sombra = 0;
    if (activo) {
      // The halo's strongest stop and the ring's glow follow the pulse.
      const pa = 0.55 + 0.45 * Math.abs(Math.sin(3.5 * ta));
      const pb = 0.55 + 0.45 * Math.abs(Math.sin(3.5 * tb));
      const libre = W ? Math.min(cx, cy, W - cx, H - cy) : 1e9;
      const RH = Math.max(1.15 * R, Math.min(1.9 * R, libre - 1));
      forma = Math.max(forma, 0.38 * Math.abs(pb - pa) * (RH / 2));
      const tope = (libre - 1.06 * R - 0.07 * R) / 1.6;
      sombra = Math.abs(resplandor(R, pb, tope) - resplandor(R, pa, tope));
    }
    if (typeof disfraz === "string" && Object.prototype.hasOwnProperty.call(DISFRACES, disfraz)) {
      forma = Math.max(forma, cambioDisfraz(disfraz, R, ta, tb));
      sombra = Math.max(sombra, brilloDisfraz(disfraz, R, ta, tb));
    }
    return Math.max(forma * d, sombra);
  }

  return { ANIMOS, detectar, drawQuib, cambio };
})();
// ---- end of QuibDibujo ----

// ---- QuibPremium: premium and VIP figures ----
// Each figure draws itself in a 240 × 240 design square (the dispatcher maps
// it onto the quib) from its own centre (X, Y); every coordinate below is
// written as an offset from that centre. A figure leaves the paint settings
// of its last layers behind, so its caller saves and restores around it.
const { QuibPremium, cambioPremium } = (() => {
  const PI2 = Math.PI * 2;

  function rgba(c, a) {
    return "rgba(" + c[0] + "," + c[1] + "," + c[2] + "," + a + ")";
  }

  // ---- routines shared by the premium and VIP figures ----

  function halo(ctx, cx, cy, r, col) {
    const g = ctx.createRadialGradient(cx, cy, 0.5 * r, cx, cy, 1.35 * r);
    g.addColorStop(0, rgba(col, 0.3));
    g.addColorStop(1, rgba(col, 0));
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(cx, cy, 1.35 * r, 0, PI2);
    ctx.fill();
  }

  // The glowing outline, stroked twice for a deeper glow, then a white core.
  function contorno(ctx, trazado, col, t) {
    const p = 0.6 + 0.4 * Math.abs(Math.sin(2.4 * t));
    ctx.save();
    ctx.lineJoin = "round";
    ctx.strokeStyle = rgba(col, 0.9);
    ctx.lineWidth = 7;
    ctx.shadowColor = rgba(col, 1);
    ctx.shadowBlur = 14 + 12 * p;
    trazado();
    ctx.stroke();
    ctx.stroke();
    ctx.shadowBlur = 0;
    ctx.lineWidth = 2;
    ctx.strokeStyle = "rgba(255,255,255,.85)";
    trazado();
    ctx.stroke();
    ctx.restore();
  }

  // Begins a path holding one rounded rectangle.
  function rr(ctx, x, y, w, h, r) {
    ctx.beginPath();
    rectRedondo(ctx, x, y, w, h, r);
  }

  // The pair of eyes: they blink once every 3.6 s and drift together.
  function apertura(t) {
    const fase = ((t % 3.6) + 3.6) % 3.6;
    return fase < 0.14 ? Math.max(0.1, Math.abs(fase - 0.07) / 0.07) : 1;
  }

  function ojos(ctx, cx, cy, sep, r, t, kind, color) {
    const k = apertura(t);
    ctx.save();
    ctx.fillStyle = color;
    for (const l of [-1, 1]) {
      const x = cx + l * sep + 1.2 * Math.sin(0.7 * t);
      const y = cy + 0.8 * Math.sin(2.6 * t + l);
      const w = 0.8 * r;
      const h = 1.15 * r * k;
      if (kind === "led") {
        ctx.fillRect(x - w, y - h, 2 * w, 2 * h);
      } else {
        ctx.fillStyle = color;
        ctx.beginPath();
        ctx.ellipse(x, y, w, Math.max(0.5, h), 0, 0, PI2);
        ctx.fill();
        // The highlight stays whole while the eye closes.
        ctx.fillStyle = "#fff";
        ctx.beginPath();
        ctx.arc(x + 0.3 * w, y - 0.4 * h, 0.3 * w, 0, PI2);
        ctx.fill();
      }
    }
    ctx.restore();
  }

  // The calm smile, which deepens and flattens slowly.
  function boca(ctx, cx, cy, w, t, color) {
    const b = 0.03 * w * Math.sin(1.7 * t);
    ctx.save();
    ctx.strokeStyle = color;
    ctx.lineWidth = 0.14 * w;
    ctx.lineCap = "round";
    ctx.beginPath();
    ctx.moveTo(cx - 0.4 * w, cy);
    ctx.quadraticCurveTo(cx, cy + 0.28 * w + b, cx + 0.4 * w, cy);
    ctx.stroke();
    ctx.restore();
  }

  function mejillas(ctx, cx, cy, sep, r, a) {
    ctx.save();
    ctx.fillStyle = rgba([255, 110, 130], a);
    for (const s of [-1, 1]) {
      ctx.beginPath();
      ctx.ellipse(cx + s * sep, cy, r, 0.55 * r, 0, 0, PI2);
      ctx.fill();
    }
    ctx.restore();
  }

  // Small path helpers for the figure tables.
  function disco(ctx, x, y, r, color) {
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.arc(x, y, r, 0, PI2);
    ctx.fill();
  }

  function elipse(ctx, x, y, rx, ry, color) {
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.ellipse(x, y, rx, ry, 0, 0, PI2);
    ctx.fill();
  }

  function vertical(ctx, X, y0, y1, a, b) {
    const g = ctx.createLinearGradient(X, y0, X, y1);
    g.addColorStop(0, a);
    g.addColorStop(1, b);
    return g;
  }

  function triangulo(ctx, p) {
    ctx.beginPath();
    ctx.moveTo(p[0], p[1]);
    ctx.lineTo(p[2], p[3]);
    ctx.lineTo(p[4], p[5]);
    ctx.closePath();
  }

  // A brow: a small bar in a frame moved to (x, y) and turned by a.
  function ceja(ctx, x, y, a) {
    ctx.save();
    ctx.translate(x, y);
    ctx.rotate(a);
    ctx.fillRect(-12, -3, 24, 5);
    ctx.restore();
  }

  function pestanas(ctx, X, Y, color, ancho) {
    ctx.strokeStyle = color;
    ctx.lineWidth = ancho;
    ctx.beginPath();
    for (const s of [-1, 1]) {
      for (let k = 0; k < 3; k++) {
        ctx.moveTo(X + s * (30 + 3 * k), Y - 14 - k);
        ctx.lineTo(X + s * (36 + 4 * k), Y - 19 - 2 * k);
      }
    }
    ctx.stroke();
  }

  // The octagonal body shared by both male robots.
  function octagono(ctx, X, Y) {
    ctx.beginPath();
    ctx.moveTo(X - 44, Y - 58);
    ctx.lineTo(X + 44, Y - 58);
    ctx.lineTo(X + 66, Y - 36);
    ctx.lineTo(X + 66, Y + 30);
    ctx.lineTo(X + 36, Y + 64);
    ctx.lineTo(X - 36, Y + 64);
    ctx.lineTo(X - 66, Y + 30);
    ctx.lineTo(X - 66, Y - 36);
    ctx.closePath();
  }

  // The fox's face, `h` being the chin's depth.
  function caraZorro(ctx, X, Y, h) {
    ctx.beginPath();
    ctx.moveTo(X - 68, Y - 14);
    ctx.quadraticCurveTo(X - 60, Y - 52, X, Y - 52);
    ctx.quadraticCurveTo(X + 60, Y - 52, X + 68, Y - 14);
    ctx.quadraticCurveTo(X + 62, Y + 38, X, Y + h);
    ctx.quadraticCurveTo(X - 62, Y + 38, X - 68, Y - 14);
  }

  // The pale cheeks and chin of the fox, clipped to its face.
  function blancoZorro(ctx, X, Y, forma, color) {
    ctx.save();
    forma();
    ctx.clip();
    ctx.beginPath();
    ctx.moveTo(X - 70, Y + 8);
    ctx.quadraticCurveTo(X - 20, Y + 8, X, Y + 34);
    ctx.quadraticCurveTo(X + 20, Y + 8, X + 70, Y + 8);
    ctx.lineTo(X + 70, Y + 90);
    ctx.lineTo(X - 70, Y + 90);
    ctx.fillStyle = color;
    ctx.fill();
    ctx.restore();
  }

  // A man's face, `b` being the depth of the chin line.
  function caraHombre(ctx, X, Y, b) {
    ctx.beginPath();
    ctx.moveTo(X - 54, Y - 18);
    ctx.lineTo(X - 54, Y + 22);
    ctx.quadraticCurveTo(X - 52, Y + 62, X - 18, Y + b);
    ctx.lineTo(X + 18, Y + b);
    ctx.quadraticCurveTo(X + 52, Y + 62, X + 54, Y + 22);
    ctx.lineTo(X + 54, Y - 18);
    ctx.quadraticCurveTo(X + 52, Y - 54, X, Y - 54);
    ctx.quadraticCurveTo(X - 52, Y - 54, X - 54, Y - 18);
  }

  // A man's hair: `h` holds the heights above the centre of the crown's
  // control point, the crown, the temples' control point, the parting's ends
  // and the parting's control point.
  function peloHombre(ctx, X, Y, h) {
    ctx.beginPath();
    ctx.moveTo(X - 58, Y - 8);
    ctx.quadraticCurveTo(X - 64, Y - h[0], X, Y - h[1]);
    ctx.quadraticCurveTo(X + 64, Y - h[0], X + 58, Y - 8);
    ctx.quadraticCurveTo(X + 50, Y - h[2], X + 30, Y - h[3]);
    ctx.quadraticCurveTo(X, Y - h[4], X - 30, Y - h[3]);
    ctx.quadraticCurveTo(X - 50, Y - h[2], X - 58, Y - 8);
  }

  // A woman's face; `e` shifts its lower half and `a` its top curve.
  function caraMujer(ctx, X, Y, y0, e, a) {
    ctx.beginPath();
    ctx.moveTo(X - 50, Y + y0);
    ctx.bezierCurveTo(X - 54, Y + 34 + e, X - 30, Y + 66 + e, X, Y + 68 + e);
    ctx.bezierCurveTo(X + 30, Y + 66 + e, X + 54, Y + 34 + e, X + 50, Y + y0);
    ctx.bezierCurveTo(X + 48, Y - a, X - 48, Y - a, X - 50, Y + y0);
  }

  function flequillo(ctx, X, Y, y0) {
    ctx.beginPath();
    ctx.moveTo(X - 54, Y + y0);
    ctx.quadraticCurveTo(X - 40, Y + y0 - 52, X + 4, Y - 58);
    ctx.quadraticCurveTo(X + 44, Y - 52, X + 54, Y + y0);
    ctx.quadraticCurveTo(X + 30, Y - 40, X + 4, Y - 34);
    ctx.quadraticCurveTo(X - 24, Y - 36, X - 54, Y + y0);
  }

  // ---- premium figures: the mood reaches them only as a colour ----

  function nova(ctx, c, t) {
    const X = 120, Y = 128;
    const forma = () => rr(ctx, X - 66, Y - 52, 132, 112, 46);
    halo(ctx, X, Y, 86, c);
    ctx.strokeStyle = "#d9deef";
    ctx.lineWidth = 4;
    ctx.beginPath();
    ctx.moveTo(X, Y - 62);
    ctx.lineTo(X, Y - 82);
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(X, Y - 76);
    ctx.bezierCurveTo(X - 14, Y - 96, X - 26, Y - 78, X, Y - 58);
    ctx.bezierCurveTo(X + 26, Y - 78, X + 14, Y - 96, X, Y - 76);
    ctx.fillStyle = rgba([255, 89, 153], 0.95);
    ctx.shadowColor = "rgba(255,89,153,1)";
    ctx.shadowBlur = 12;
    ctx.fill();
    ctx.shadowBlur = 0;
    for (const s of [-1, 1]) {
      disco(ctx, X + 74 * s, Y + 2, 17, rgba([255, 110, 170], 1));
      disco(ctx, X + 74 * s, Y + 2, 9, "#ffd0e4");
    }
    forma();
    ctx.fillStyle = vertical(ctx, X, Y - 52, Y + 60, "#ffffff", "#e6e9f5");
    ctx.fill();
    rr(ctx, X - 50, Y - 30, 100, 56, 26);
    ctx.fillStyle = "#0D1221";
    ctx.fill();
    const tono = rgba(c, 1);
    ojos(ctx, X, Y - 8, 23, 6.5, t, "oval", tono);
    pestanas(ctx, X, Y, tono, 2);
    boca(ctx, X, Y + 14, 22, t, tono);
    mejillas(ctx, X, Y + 22, 36, 8, 0.45);
    contorno(ctx, forma, c, t);
  }

  function atlas(ctx, c, t) {
    const X = 120, Y = 130;
    const forma = () => octagono(ctx, X, Y);
    halo(ctx, X, Y, 86, c);
    ctx.strokeStyle = "#cfd5e8";
    ctx.lineWidth = 5;
    ctx.beginPath();
    ctx.moveTo(X, Y - 60);
    ctx.lineTo(X, Y - 80);
    ctx.stroke();
    ctx.shadowColor = rgba(c, 1);
    ctx.shadowBlur = 10;
    disco(ctx, X, Y - 84, 6, rgba(c, 1));
    ctx.shadowBlur = 0;
    for (const s of [-1, 1]) {
      rr(ctx, X + 72 * s - 8, Y - 14, 16, 34, 5);
      ctx.fillStyle = "#8f97b3";
      ctx.fill();
      disco(ctx, X + 72 * s, Y + 3, 4, "#cfd5e8");
    }
    forma();
    ctx.fillStyle = vertical(ctx, X, Y - 58, Y + 64, "#e4e8f4", "#aeb6cf");
    ctx.fill();
    rr(ctx, X - 52, Y - 34, 104, 44, 10);
    ctx.fillStyle = "#0D1221";
    ctx.fill();
    ojos(ctx, X, Y - 12, 25, 7, t, "led", rgba(c, 1));
    rr(ctx, X - 26, Y + 22, 52, 22, 6);
    ctx.fillStyle = "#0D1221";
    ctx.fill();
    ctx.strokeStyle = rgba(c, 0.9);
    ctx.lineWidth = 2.4;
    ctx.beginPath();
    for (let i = -2; i <= 2; i++) {
      ctx.moveTo(X + 9 * i, Y + 26);
      ctx.lineTo(X + 9 * i, Y + 36);
    }
    ctx.stroke();
    contorno(ctx, forma, c, t);
  }

  function luna(ctx, c, t) {
    const X = 120, Y = 128;
    const forma = () => caraMujer(ctx, X, Y, -16, 0, 52);
    halo(ctx, X, Y, 86, c);
    elipse(ctx, X, Y - 4, 70, 76, "#5b3a8e");
    ctx.beginPath();
    ctx.moveTo(X - 70, Y);
    ctx.quadraticCurveTo(X - 78, Y + 70, X - 50, Y + 78);
    ctx.lineTo(X + 50, Y + 78);
    ctx.quadraticCurveTo(X + 78, Y + 70, X + 70, Y);
    ctx.fill();
    forma();
    ctx.fillStyle = vertical(ctx, X, Y - 50, Y + 68, "#ffe3d2", "#f6bfa3");
    ctx.fill();
    flequillo(ctx, X, Y, -14);
    ctx.fillStyle = "#6d46a8";
    ctx.fill();
    for (const s of [-1, 1]) elipse(ctx, X + 52 * s, Y + 6, 6, 10, "#f6bfa3");
    ojos(ctx, X, Y + 2, 22, 6, t, "oval", "#3a1d4d");
    elipse(ctx, X, Y + 22, 3.2, 2.2, "rgba(190,120,110,.55)");
    boca(ctx, X, Y + 36, 20, t, "#c4506a");
    mejillas(ctx, X, Y + 26, 32, 9, 0.45);
    contorno(ctx, forma, c, t);
  }

  function leo(ctx, c, t) {
    const X = 120, Y = 130;
    const forma = () => caraHombre(ctx, X, Y, 70);
    halo(ctx, X, Y, 86, c);
    for (const s of [-1, 1]) elipse(ctx, X + 56 * s, Y + 4, 8, 13, "#e8b896");
    forma();
    ctx.fillStyle = vertical(ctx, X, Y - 50, Y + 70, "#f3cdb0", "#dca680");
    ctx.fill();
    peloHombre(ctx, X, Y, [64, 66, 38, 36, 46]);
    ctx.fillStyle = "#2c2230";
    ctx.fill();
    ctx.fillStyle = "rgba(60,40,40,.5)";
    for (const s of [-1, 1]) ceja(ctx, X + 22 * s, Y - 14, 0.05 * s);
    ojos(ctx, X, Y + 2, 22, 6, t, "oval", "#2a1d1d");
    elipse(ctx, X, Y + 22, 4, 2.6, "rgba(150,90,70,.5)");
    boca(ctx, X, Y + 38, 22, t, "#9a4a40");
    ctx.beginPath();
    ctx.moveTo(X - 40, Y + 36);
    ctx.quadraticCurveTo(X, Y + 84, X + 40, Y + 36);
    ctx.quadraticCurveTo(X, Y + 62, X - 40, Y + 36);
    ctx.fillStyle = "rgba(60,40,40,.18)";
    ctx.fill();
    contorno(ctx, forma, c, t);
  }

  function pipo(ctx, c, t) {
    const X = 120, Y = 132;
    const forma = () => {
      ctx.beginPath();
      ctx.ellipse(X, Y, 68, 60, 0, 0, PI2);
    };
    halo(ctx, X, Y, 86, c);
    for (const s of [-1, 1]) {
      disco(ctx, X + 52 * s, Y - 52, 24, "#b9825a");
      disco(ctx, X + 52 * s, Y - 52, 12, "#f1c9a6");
    }
    forma();
    ctx.fillStyle = vertical(ctx, X, Y - 60, Y + 60, "#d9a073", "#b9825a");
    ctx.fill();
    elipse(ctx, X, Y + 24, 28, 20, "#f1c9a6");
    elipse(ctx, X, Y + 13, 8, 5.5, "#3a2418");
    ojos(ctx, X, Y - 6, 26, 6.5, t, "oval", "#2a1810");
    boca(ctx, X, Y + 22, 16, t, "#3a2418");
    mejillas(ctx, X, Y + 8, 44, 8, 0.4);
    contorno(ctx, forma, c, t);
  }

  function zorro(ctx, c, t) {
    const X = 120, Y = 132;
    const forma = () => caraZorro(ctx, X, Y, 70);
    halo(ctx, X, Y, 86, c);
    for (const s of [-1, 1]) {
      triangulo(ctx, [X + 20 * s, Y - 44, X + 64 * s, Y - 96, X + 66 * s, Y - 20]);
      ctx.fillStyle = "#e8793a";
      ctx.fill();
      triangulo(ctx, [X + 34 * s, Y - 46, X + 58 * s, Y - 80, X + 58 * s, Y - 30]);
      ctx.fillStyle = "#3a2a2a";
      ctx.fill();
    }
    forma();
    ctx.fillStyle = "#f08a42";
    ctx.fill();
    blancoZorro(ctx, X, Y, forma, "#fff3e4");
    elipse(ctx, X, Y + 40, 8, 5.5, "#2b1a1a");
    ojos(ctx, X, Y - 8, 28, 6, t, "oval", "#2b1a1a");
    boca(ctx, X, Y + 48, 14, t, "#2b1a1a");
    contorno(ctx, forma, c, t);
  }

  // ---- gold routines of the VIP figures ----

  const LED = "#ffe08a";
  const JOYAS = ["#ff4d6d", "#4dc3ff", "#7dff9a"];

  function oroG(ctx, x0, y0, x1, y1) {
    const g = ctx.createLinearGradient(x0, y0, x1, y1);
    g.addColorStop(0, "#fff6bf");
    g.addColorStop(0.25, "#ffd75e");
    g.addColorStop(0.55, "#e2a11c");
    g.addColorStop(0.8, "#b5730d");
    g.addColorStop(1, "#f3c040");
    return g;
  }

  function oroOscuro(ctx, y0, y1) {
    const g = ctx.createLinearGradient(0, y0, 0, y1);
    g.addColorStop(0, "#d9a124");
    g.addColorStop(1, "#8d5a08");
    return g;
  }

  // A white band that sweeps across the clipped shape once every 5 s; its
  // place depends on t alone, so every shine of one figure lies on one band.
  function bandaOro(t) {
    return -40 + 320 * (((0.32 * t) % 1.6) - 0.3);
  }

  function brilloOro(ctx, trazado, t) {
    ctx.save();
    trazado();
    ctx.clip();
    const x = bandaOro(t);
    const g = ctx.createLinearGradient(x - 34, 0, x + 34, 0);
    g.addColorStop(0, "rgba(255,255,255,0)");
    g.addColorStop(0.5, "rgba(255,255,255,.55)");
    g.addColorStop(1, "rgba(255,255,255,0)");
    ctx.translate(120, 120);
    ctx.rotate(-0.35);
    ctx.translate(-120, -120);
    ctx.fillStyle = g;
    ctx.fillRect(-60, -60, 360, 360);
    ctx.restore();
  }

  // Seven twinkling sparkles on an ellipse around the figure. They share
  // one saved state: only their alpha differs, and one save/restore instead
  // of seven keeps the frame cheaper without changing the picture.
  function chispasOro(ctx, t, cx, cy, R) {
    ctx.save();
    ctx.fillStyle = "#fff3b8";
    ctx.shadowColor = "#ffd04a";
    ctx.shadowBlur = 10;
    for (let i = 0; i < 7; i++) {
      const f = (((0.45 * t + 0.143 * i) % 1) + 1) % 1;
      const a = 2.4 * i + 1;
      const d = R * (0.95 + 0.022 * ((37 * i) % 10));
      const x = cx + d * Math.cos(a);
      const y = cy + 0.9 * d * Math.sin(a);
      const q = 3 + 5 * Math.sin(Math.PI * f);
      ctx.globalAlpha = Math.sin(Math.PI * f);
      ctx.beginPath();
      ctx.moveTo(x, y - 1.6 * q);
      ctx.quadraticCurveTo(x, y, x + 1.6 * q, y);
      ctx.quadraticCurveTo(x, y, x, y + 1.6 * q);
      ctx.quadraticCurveTo(x, y, x - 1.6 * q, y);
      ctx.quadraticCurveTo(x, y, x, y - 1.6 * q);
      ctx.fill();
    }
    ctx.restore();
  }

  function gema(ctx, x, y, r, color) {
    const g = ctx.createRadialGradient(x - 0.3 * r, y - 0.3 * r, 0.1 * r, x, y, r);
    g.addColorStop(0, "#fff");
    g.addColorStop(0.35, color);
    g.addColorStop(1, "rgba(0,0,0,.55)");
    ctx.fillStyle = g;
    ctx.shadowColor = color;
    ctx.shadowBlur = 6;
    ctx.beginPath();
    ctx.arc(x, y, r, 0, PI2);
    ctx.fill();
    ctx.shadowBlur = 0;
  }

  function corona(ctx, cx, y, w, h, t, gemas) {
    const trazo = () => {
      ctx.beginPath();
      ctx.moveTo(cx - w / 2, y);
      ctx.lineTo(cx - w / 2 - 4, y - 0.75 * h);
      ctx.lineTo(cx - 0.25 * w, y - 0.4 * h);
      ctx.lineTo(cx, y - h);
      ctx.lineTo(cx + 0.25 * w, y - 0.4 * h);
      ctx.lineTo(cx + w / 2 + 4, y - 0.75 * h);
      ctx.lineTo(cx + w / 2, y);
      ctx.closePath();
    };
    ctx.save();
    trazo();
    ctx.fillStyle = oroG(ctx, cx - w / 2, y - h, cx + w / 2, y);
    ctx.fill();
    ctx.lineWidth = 1.6;
    ctx.strokeStyle = "#8d5a08";
    ctx.stroke();
    brilloOro(ctx, trazo, t);
    ctx.restore();
    [-0.34, 0, 0.34].forEach((k, i) => gema(ctx, cx + k * w, y - 0.18 * h, 3.4, JOYAS[(i + gemas) % 3]));
    disco(ctx, cx - w / 2 - 4, y - 0.75 * h, 2.6, "#fff4c0");
    disco(ctx, cx, y - h, 2.6, "#fff4c0");
    disco(ctx, cx + w / 2 + 4, y - 0.75 * h, 2.6, "#fff4c0");
  }

  function aroOro(ctx, trazado, t) {
    const p = 0.6 + 0.4 * Math.abs(Math.sin(2 * t));
    ctx.save();
    ctx.lineJoin = "round";
    ctx.shadowColor = "rgba(255,196,50,1)";
    ctx.shadowBlur = 16 + 14 * p;
    ctx.lineWidth = 8;
    ctx.strokeStyle = oroG(ctx, 0, 0, 240, 240);
    trazado();
    ctx.stroke();
    ctx.stroke();
    ctx.shadowBlur = 0;
    ctx.lineWidth = 2.4;
    ctx.strokeStyle = "rgba(255,252,225,.95)";
    trazado();
    ctx.stroke();
    ctx.restore();
  }

  function haloOro(ctx, cx, cy, r) {
    const g = ctx.createRadialGradient(cx, cy, 0.45 * r, cx, cy, 1.4 * r);
    g.addColorStop(0, "rgba(255,200,60,.34)");
    g.addColorStop(1, "rgba(255,200,60,0)");
    ctx.fillStyle = g;
    ctx.beginPath();
    ctx.arc(cx, cy, 1.4 * r, 0, PI2);
    ctx.fill();
  }

  // ---- VIP figures: gold, the same whatever the mood ----

  function vNova(ctx, t) {
    const X = 120, Y = 132;
    const forma = () => rr(ctx, X - 66, Y - 50, 132, 112, 46);
    haloOro(ctx, X, Y, 86);
    for (const s of [-1, 1]) {
      disco(ctx, X + 74 * s, Y + 4, 17, oroG(ctx, X + 60 * s, Y - 20, X + 90 * s, Y + 24));
      gema(ctx, X + 74 * s, Y + 4, 7, "#ff5d8f");
    }
    forma();
    ctx.fillStyle = oroG(ctx, X - 66, Y - 50, X + 66, Y + 62);
    ctx.fill();
    brilloOro(ctx, forma, t);
    rr(ctx, X - 52, Y - 30, 104, 58, 28);
    ctx.fillStyle = vertical(ctx, X, Y - 30, Y + 28, "#2a2112", "#0e0a05");
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.strokeStyle = "rgba(255,224,138,.7)";
    ctx.stroke();
    rr(ctx, X - 48, Y - 27, 96, 14, 12);
    ctx.fillStyle = "rgba(255,255,255,.1)";
    ctx.fill();
    ojos(ctx, X, Y - 8, 24, 6.5, t, "oval", LED);
    pestanas(ctx, X, Y, LED, 1.8);
    boca(ctx, X, Y + 13, 22, t, LED);
    corona(ctx, X, Y - 50, 54, 26, t, 0);
    aroOro(ctx, forma, t);
    chispasOro(ctx, t, X, Y, 84);
  }

  function vAtlas(ctx, t) {
    const X = 120, Y = 134;
    const forma = () => octagono(ctx, X, Y);
    haloOro(ctx, X, Y, 86);
    for (const s of [-1, 1]) {
      rr(ctx, X + 72 * s - 9, Y - 14, 18, 36, 5);
      ctx.fillStyle = oroOscuro(ctx, Y - 14, Y + 20);
      ctx.fill();
      disco(ctx, X + 72 * s, Y + 4, 4, "#fff0b0");
    }
    ctx.beginPath();
    ctx.moveTo(X - 14, Y - 58);
    ctx.lineTo(X - 8, Y - 80);
    ctx.lineTo(X + 8, Y - 80);
    ctx.lineTo(X + 14, Y - 58);
    ctx.closePath();
    ctx.fillStyle = oroG(ctx, X - 12, Y - 80, X + 12, Y - 56);
    ctx.fill();
    ctx.lineWidth = 1.4;
    ctx.strokeStyle = "#8d5a08";
    ctx.stroke();
    forma();
    ctx.fillStyle = oroG(ctx, X - 66, Y - 58, X + 66, Y + 64);
    ctx.fill();
    brilloOro(ctx, forma, t);
    rr(ctx, X - 54, Y - 34, 108, 46, 10);
    ctx.fillStyle = vertical(ctx, X, Y - 34, Y + 12, "#2a2112", "#0c0804");
    ctx.fill();
    ctx.lineWidth = 2;
    ctx.strokeStyle = "rgba(255,224,138,.75)";
    ctx.stroke();
    ojos(ctx, X, Y - 12, 26, 7, t, "led", LED);
    rr(ctx, X - 28, Y + 22, 56, 24, 6);
    ctx.fillStyle = "#0c0804";
    ctx.fill();
    ctx.strokeStyle = LED;
    ctx.lineWidth = 2.4;
    ctx.beginPath();
    for (let i = -2; i <= 2; i++) {
      ctx.moveTo(X + 10 * i, Y + 26);
      ctx.lineTo(X + 10 * i, Y + 38);
    }
    ctx.stroke();
    gema(ctx, X, Y - 46, 4.2, "#4dc3ff");
    aroOro(ctx, forma, t);
    chispasOro(ctx, t, X, Y, 84);
  }

  function vLuna(ctx, t) {
    const X = 120, Y = 134;
    const forma = () => caraMujer(ctx, X, Y, -14, 2, 50);
    // The hair is one path: the ellipse runs clockwise and the lower piece
    // the other way round, so under the non-zero rule their overlap cancels
    // and the gold below the brow line is only a rim around the face.
    const pelo = () => {
      ctx.beginPath();
      ctx.ellipse(X, Y - 4, 72, 78, 0, 0, PI2);
      ctx.moveTo(X - 70, Y);
      ctx.quadraticCurveTo(X - 80, Y + 72, X - 50, Y + 80);
      ctx.lineTo(X + 50, Y + 80);
      ctx.quadraticCurveTo(X + 80, Y + 72, X + 70, Y);
    };
    haloOro(ctx, X, Y, 86);
    pelo();
    ctx.fillStyle = oroG(ctx, X - 70, Y - 70, X + 70, Y + 80);
    ctx.fill();
    forma();
    ctx.fillStyle = vertical(ctx, X, Y - 50, Y + 70, "#fff0e2", "#f4c4a8");
    ctx.fill();
    flequillo(ctx, X, Y, -12);
    ctx.fillStyle = oroG(ctx, X - 56, Y - 60, X + 56, Y - 10);
    ctx.fill();
    brilloOro(ctx, pelo, t);
    for (const s of [-1, 1]) gema(ctx, X + 54 * s, Y + 16, 4.4, "#fff1a8");
    ojos(ctx, X, Y + 3, 22, 6, t, "oval", "#3a1d0a");
    elipse(ctx, X, Y + 22, 3.2, 2.2, "rgba(190,120,100,.55)");
    boca(ctx, X, Y + 37, 20, t, "#c4506a");
    mejillas(ctx, X, Y + 27, 32, 9, 0.42);
    corona(ctx, X, Y - 46, 50, 24, t, 1);
    aroOro(ctx, forma, t);
    chispasOro(ctx, t, X, Y, 86);
  }

  function vLeo(ctx, t) {
    const X = 120, Y = 134;
    const forma = () => caraHombre(ctx, X, Y, 72);
    haloOro(ctx, X, Y, 86);
    for (const s of [-1, 1]) elipse(ctx, X + 56 * s, Y + 4, 8, 13, "#e8b896");
    forma();
    ctx.fillStyle = vertical(ctx, X, Y - 50, Y + 70, "#f6d2b6", "#dca680");
    ctx.fill();
    ctx.beginPath();
    ctx.moveTo(X - 52, Y + 14);
    ctx.quadraticCurveTo(X - 50, Y + 64, X - 18, Y + 72);
    ctx.lineTo(X + 18, Y + 72);
    ctx.quadraticCurveTo(X + 50, Y + 64, X + 52, Y + 14);
    ctx.quadraticCurveTo(X + 40, Y + 34, X + 22, Y + 30);
    ctx.quadraticCurveTo(X, Y + 24, X - 22, Y + 30);
    ctx.quadraticCurveTo(X - 40, Y + 34, X - 52, Y + 14);
    ctx.fillStyle = oroG(ctx, X - 50, Y + 20, X + 50, Y + 72);
    ctx.fill();
    peloHombre(ctx, X, Y, [62, 62, 36, 34, 44]);
    ctx.fillStyle = oroG(ctx, X - 60, Y - 66, X + 60, Y - 10);
    ctx.fill();
    ctx.fillStyle = "rgba(90,60,20,.6)";
    for (const s of [-1, 1]) ceja(ctx, X + 22 * s, Y - 12, 0.05 * s);
    ojos(ctx, X, Y + 3, 22, 6, t, "oval", "#2a1d0d");
    elipse(ctx, X, Y + 22, 4, 2.6, "rgba(150,90,70,.5)");
    boca(ctx, X, Y + 40, 22, t, "#7a3a30");
    corona(ctx, X, Y - 54, 58, 28, t, 2);
    aroOro(ctx, forma, t);
    chispasOro(ctx, t, X, Y, 86);
  }

  function vPipo(ctx, t) {
    const X = 120, Y = 136;
    const forma = () => {
      ctx.beginPath();
      ctx.ellipse(X, Y, 68, 60, 0, 0, PI2);
    };
    haloOro(ctx, X, Y, 86);
    for (const s of [-1, 1]) {
      disco(ctx, X + 54 * s, Y - 50, 24, oroG(ctx, X + 30 * s, Y - 80, X + 74 * s, Y - 30));
      disco(ctx, X + 54 * s, Y - 50, 12, "#fff0b8");
    }
    forma();
    ctx.fillStyle = oroG(ctx, X - 68, Y - 60, X + 68, Y + 60);
    ctx.fill();
    brilloOro(ctx, forma, t);
    elipse(ctx, X, Y + 24, 28, 20, "#fff3c6");
    elipse(ctx, X, Y + 13, 8, 5.5, "#3a2408");
    ojos(ctx, X, Y - 6, 26, 6.5, t, "oval", "#2a1808");
    boca(ctx, X, Y + 23, 16, t, "#3a2408");
    mejillas(ctx, X, Y + 8, 44, 8, 0.35);
    corona(ctx, X, Y - 50, 42, 22, t, 0);
    aroOro(ctx, forma, t);
    chispasOro(ctx, t, X, Y, 86);
  }

  function vZorro(ctx, t) {
    const X = 120, Y = 136;
    const forma = () => caraZorro(ctx, X, Y, 72);
    haloOro(ctx, X, Y, 86);
    for (const s of [-1, 1]) {
      triangulo(ctx, [X + 20 * s, Y - 44, X + 64 * s, Y - 98, X + 66 * s, Y - 20]);
      ctx.fillStyle = oroG(ctx, X + 20 * s, Y - 100, X + 66 * s, Y - 20);
      ctx.fill();
      triangulo(ctx, [X + 34 * s, Y - 46, X + 58 * s, Y - 80, X + 58 * s, Y - 30]);
      ctx.fillStyle = "#6b4208";
      ctx.fill();
    }
    forma();
    ctx.fillStyle = oroG(ctx, X - 68, Y - 52, X + 68, Y + 60);
    ctx.fill();
    blancoZorro(ctx, X, Y, forma, "#fff6d6");
    brilloOro(ctx, forma, t);
    elipse(ctx, X, Y + 42, 8, 5.5, "#2b1a05");
    ojos(ctx, X, Y - 8, 28, 6, t, "oval", "#2b1a05");
    boca(ctx, X, Y + 50, 14, t, "#2b1a05");
    gema(ctx, X, Y - 36, 4.6, "#ff4d6d");
    aroOro(ctx, forma, t);
    chispasOro(ctx, t, X, Y, 86);
  }

  // ---- what moves, and how far (as QuibDibujo.cambio) ----
  // Per figure: the eyes' size r and kind, the mouth's width w (0: no
  // moving mouth), whether it is gold (a pulsing gold ring and sparkles,
  // else the glowing outline), and the box, in the design square, that holds
  // every shape its shine band paints (none: no shine).
  const MOVIMIENTO = {
    nova: { r: 6.5, led: false, w: 22, oro: false, brillo: null },
    atlas: { r: 7, led: true, w: 0, oro: false, brillo: null },
    luna: { r: 6, led: false, w: 20, oro: false, brillo: null },
    leo: { r: 6, led: false, w: 22, oro: false, brillo: null },
    pipo: { r: 6.5, led: false, w: 16, oro: false, brillo: null },
    zorro: { r: 6, led: false, w: 14, oro: false, brillo: null },
    vNova: { r: 6.5, led: false, w: 22, oro: true, brillo: [54, 56, 186, 194] },
    vAtlas: { r: 7, led: true, w: 0, oro: true, brillo: [54, 76, 186, 198] },
    vLuna: { r: 6, led: false, w: 20, oro: true, brillo: [40, 52, 200, 214] },
    vLeo: { r: 6, led: false, w: 22, oro: true, brillo: [87, 52, 153, 80] },
    vPipo: { r: 6.5, led: false, w: 16, oro: true, brillo: [52, 64, 188, 196] },
    vZorro: { r: 6, led: false, w: 14, oro: true, brillo: [52, 84, 188, 208] },
  };

  // The shine band's reach across its own turned frame: the box's corners
  // carried into it, the band's half width added.
  const GIRO_BRILLO = 0.35;
  for (const m of Object.values(MOVIMIENTO)) {
    if (!m.brillo) continue;
    const [x0, y0, x1, y1] = m.brillo;
    let desde = Infinity;
    let hasta = -Infinity;
    for (const [x, y] of [[x0, y0], [x1, y0], [x0, y1], [x1, y1]]) {
      const u = 120 + Math.cos(GIRO_BRILLO) * (x - 120) - Math.sin(GIRO_BRILLO) * (y - 120);
      desde = Math.min(desde, u - 34);
      hasta = Math.max(hasta, u + 34);
    }
    m.desde = desde;
    m.hasta = hasta;
  }


  // Whether the band centred at x paints any of the figure.
  function enFigura(m, x) {
    return x > m.desde && x < m.hasta;
  }

  // How far figure `clave`'s picture drawn at ta lies from the one at tb,
  // in device pixels; `escala` is device pixels per design unit. Blurs are
  // device pixels already.
  function cambio(clave, escala, ta, tb) {
    const m = Object.prototype.hasOwnProperty.call(MOVIMIENTO, clave) ? MOVIMIENTO[clave] : null;
    if (m === null) return Infinity;
    if (ta === tb) return 0;
    // The eyes drift together; each also bobs and closes.
    let forma = 1.2 * Math.abs(Math.sin(0.7 * tb) - Math.sin(0.7 * ta));
    const h = 1.15 * m.r * Math.abs(apertura(tb) - apertura(ta));
    for (let l = -1; l <= 1; l += 2) {
      const y = 0.8 * Math.abs(Math.sin(2.6 * tb + l) - Math.sin(2.6 * ta + l)) + h;
      if (y > forma) forma = y;
    }
    if (m.w > 0) forma = Math.max(forma, 0.03 * m.w * Math.abs(Math.sin(1.7 * tb) - Math.sin(1.7 * ta)));
    let sombra;
    if (m.oro) {
      sombra = 14 * 0.4 * Math.abs(Math.abs(Math.sin(2 * tb)) - Math.abs(Math.sin(2 * ta)));
      // Each sparkle's points reach 1.6 q from its centre; its opacity
      // counts over its box of 3.2 q a side.
      for (let i = 0; i < 7; i++) {
        const a = Math.sin(Math.PI * ((((0.45 * ta + 0.143 * i) % 1) + 1) % 1));
        const b = Math.sin(Math.PI * ((((0.45 * tb + 0.143 * i) % 1) + 1) % 1));
        const qa = 3 + 5 * a;
        const qb = 3 + 5 * b;
        forma = Math.max(forma, 1.6 * Math.abs(qb - qa), 0.8 * Math.abs(b * qb - a * qa));
      }
      if (m.brillo) {
        const xa = bandaOro(ta);
        const xb = bandaOro(tb);
        if (enFigura(m, xa) || enFigura(m, xb)) forma = Math.max(forma, Math.abs(xb - xa));
      }
    } else {
      sombra = 12 * 0.4 * Math.abs(Math.abs(Math.sin(2.4 * tb)) - Math.abs(Math.sin(2.4 * ta)));
    }
    return Math.max(forma * escala, sombra);
  }

  return {
    QuibPremium: { nova, atlas, luna, leo, pipo, zorro, vNova, vAtlas, vLuna, vLeo, vPipo, vZorro },
    cambioPremium: cambio,
  };
})();
// ---- end of QuibPremium ----
