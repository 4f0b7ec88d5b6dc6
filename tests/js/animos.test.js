// The mood table and the reading of a mood from the words of a notice.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { cargarDibujo } = require("./lib/cargar-dibujo");

const { QuibDibujo } = cargarDibujo();
const { ANIMOS, detectar } = QuibDibujo;

test("ANIMOS holds the fifteen moods in order, each with its colour", () => {
  assert.deepEqual(
    Object.entries(ANIMOS).map(([k, v]) => [k, [...v.c]]),
    [
      ["neutral", [77, 191, 255]],
      ["feliz", [255, 158, 26]],
      ["amor", [255, 89, 153]],
      ["sorprendido", [166, 115, 255]],
      ["preocupado", [255, 115, 38]],
      ["triste", [102, 140, 242]],
      ["alerta", [242, 38, 31]],
      ["dormido", [158, 163, 180]],
      ["enfermo", [89, 191, 140]],
      ["cansado", [128, 153, 191]],
      ["enojado", [204, 26, 89]],
      ["celebracion", [255, 199, 26]],
      ["viaje", [26, 209, 204]],
      ["estresado", [199, 64, 217]],
      ["hambre", [191, 217, 51]],
    ]
  );
  // The table is shared by every drawing of the page: nobody may change it.
  assert.throws(() => {
    "use strict";
    ANIMOS.neutral.c[0] = 0;
  }, TypeError);
  assert.equal(ANIMOS.neutral.c[0], 77);
});

// [text, mood]: the rules' own edge cases first, then notices as colleagues
// write them, then texts that probe the lowering and the word string.
const CASOS = [
  // Nothing to find.
  ["", "neutral"],
  ["Hola", "neutral"],
  ["12345", "neutral"],
  ["Todos a la junta", "neutral"],
  ["Tosí toda la noche", "neutral"],
  ["Hola, ¿todo bien?", "neutral"],
  // Whole-word patterns (ending in a space) hit only the whole word.
  ["tos", "enfermo"],
  ["Mucha tos", "enfermo"],
  ["Nos vemos en la cena", "hambre"],
  ["Cenamos juntos", "neutral"],
  ["Pan dulce", "hambre"],
  ["Panamá", "neutral"],
  ["Panes", "neutral"],
  ["El cumple de Ana", "celebracion"],
  ["Cumple", "celebracion"],
  ["Cumplen años", "neutral"],
  // Other word patterns hit any word that begins with them, never the middle.
  ["Reunión comercial", "hambre"],
  ["Ascensor", "celebracion"],
  ["Se canceló la junta", "triste"],
  ["Qué terror", "neutral"],
  ["123urgente", "neutral"],
  ["covid19", "enfermo"],
  // The rule's place decides, not the place of the words in the text.
  ["Cancelación del vuelo", "triste"],
  ["Gracias, ¡qué problema!", "preocupado"],
  ["Lo siento, gracias", "triste"],
  ["Gracias \u{1F622}", "triste"],
  ["Fiesta sorpresa", "celebracion"],
  // "!!!" belongs to the first rule and is found inside any longer run.
  ["Feliz cumpleaños!!!", "alerta"],
  ["Te quiero!!!", "alerta"],
  ["¡¡¡Hola!!!!", "alerta"],
  ["!!", "neutral"],
  ["! ! !", "neutral"],
  // Case, accents and ñ never matter; runs of anything separate words.
  ["URGENTE", "alerta"],
  ["Crítico", "alerta"],
  ["ya... mismo", "alerta"],
  ["Tengo sueño", "cansado"],
  ["MIGRAÑA", "enfermo"],
  ["Qué estrés", "estresado"],
  ["Mucho   trabajo", "estresado"],
  ["No puedo más", "estresado"],
  ["CAFÉ", "hambre"],
  ["cafe\u0301", "hambre"],
  ["ÅSAP", "alerta"],
  // Lowered first, then decomposed: the dot of a capital İ is a mark.
  ["İNMEDIATO", "alerta"],
  // Letters that do not decompose stay and separate words.
  ["ßurgente", "alerta"],
  ["Große Pause", "neutral"],
  // Compatibility forms are not folded (NFD, not NFKD).
  ["ＵＲＧＥＮＴＥ", "neutral"],
  // Emoji are found anywhere, with or without a variation selector.
  ["Llegué \u2708\uFE0F", "viaje"],
  ["\u{1F600}", "feliz"],
  ["\u2615", "hambre"],
  ["tos\u{1F912}", "enfermo"],
  ["Te mando un abrazo \u2764\uFE0F", "amor"],
  ["\u{1F6A8}\u{1F6A8}", "alerta"],
  // The last rules.
  ["Wow", "sorprendido"],
  ["¡No manches!", "sorprendido"],
  ["¿En serio?", "sorprendido"],
  // Notices as they arrive.
  ["Mañana voy al médico", "enfermo"],
  ["No me siento bien, me voy temprano", "enfermo"],
  ["Estoy hasta el cuello de pendientes", "estresado"],
  ["Es cierre de mes, no me da tiempo", "estresado"],
  ["Estoy furiosa con el proveedor", "enojado"],
  ["Ya basta de juntas", "enojado"],
  ["Mi más sentido pésame", "triste"],
  ["El servidor no funciona", "preocupado"],
  ["Ojalá no llueva", "preocupado"],
  ["Me quedo dormida en la junta", "cansado"],
  ["¿Vamos por unos tacos?", "hambre"],
  ["Me voy de vacaciones a la playa \u{1F3D6}\uFE0F", "viaje"],
  ["¡Felicidades por el ascenso! \u{1F389}", "celebracion"],
  ["Buen trabajo, equipo", "feliz"],
  ["¡Qué bien!", "feliz"],
  ["Necesito el reporte ASAP", "alerta"],
  // No text yields the sleeping mood.
  ["Dormido", "neutral"],
  ["dormida zzz", "neutral"],
  // The labels the panel sends for a destello without words.
  ["Pastel", "hambre"],
  ["Globos", "neutral"],
  ["Flores", "neutral"],
  ["Regalo", "neutral"],
  ["Confeti", "neutral"],
  ["Navidad", "neutral"],
  ["Muertos", "neutral"],
  ["Biblia", "neutral"],
  ["Amigo", "neutral"],
  ["Padre", "neutral"],
  ["Madre", "neutral"],
];

test("detectar reads the mood of a text", () => {
  for (const [texto, animo] of CASOS) {
    assert.equal(detectar(texto), animo, JSON.stringify(texto));
  }
});

test("detectar always answers a mood of the table, never the sleeping one", () => {
  const claves = new Set(Object.keys(ANIMOS));
  for (const [texto] of CASOS) {
    const animo = detectar(texto);
    assert.ok(claves.has(animo), animo);
    assert.notEqual(animo, "dormido");
  }
  // The same text always yields the same mood.
  assert.equal(detectar("Urgente!!!"), detectar("Urgente!!!"));
});

// The word rules in priority order, each with all of its patterns, written
// out again here (not read from the page) so that a pattern dropped, mistyped
// or moved to another rule is seen.
const REGLAS = [
  ["alerta", ["urgente", "inmediato", "ya mismo", "ahora mismo", "emergencia", "asap", "lo antes posible", "critico",
    "!!!", "\u{1F6A8}"]],
  ["enfermo", ["me duele", "duele", "dolor", "enfermo", "enferma", "enfermedad", "malestar", "fiebre", "gripa", "gripe",
    "resfri", "tos ", "nausea", "mareo", "mareado", "migrana", "estomago", "panza", "infeccion", "covid", "alergia",
    "me siento mal", "no me siento bien", "cita medica", "al doctor", "al medico", "incapacidad",
    "\u{1F912}", "\u{1F915}", "\u{1F922}", "\u{1F927}"]],
  ["estresado", ["estres", "agobi", "saturad", "mucho trabajo", "mucha chamba", "demasiado trabajo", "carga de trabajo",
    "sobrecarga", "no me da tiempo", "no tengo tiempo", "sin tiempo", "hasta el cuello", "no puedo mas", "fecha limite",
    "deadline", "pendientes", "me rebasa", "muy ocupad", "demasiado ocupad", "a marchas forzadas", "cierre de mes",
    "\u{1F635}", "\u{1F92F}", "\u{1F630}"]],
  ["enojado", ["enoj", "molest", "furios", "coraje", "harto", "harta", "fastidi", "inaceptable", "rabia", "indignad",
    "no es posible", "ya basta", "que desastre", "\u{1F4A2}", "\u{1F621}", "\u{1F92C}"]],
  ["triste", ["triste", "lament", "lo siento", "perdon", "cancel", "perdimos", "mala noticia", "lloro", "llorar",
    "deprimid", "decepcion", "pesame", "fallecio", "murio", "me siento solo", "\u{1F622}", "\u{1F61E}", "\u{1F62D}"]],
  ["preocupado", ["problema", "error", "falla", "preocupa", "cuidado", "retraso", "no funciona", "atrasad", "riesgo",
    "duda", "no se pudo", "miedo", "nervios", "inquiet", "ansied", "ansios", "temo", "ojala no", "\u{1F61F}", "\u{1F627}"]],
  ["cansado", ["cansad", "cansancio", "sueno", "agotad", "desvelad", "bostez", "no dormi", "sin energia", "exhaust",
    "fatiga", "dormir", "me quedo dormid", "\u{1F971}", "\u{1F62A}"]],
  ["hambre", ["comer", "comida", "hambre", "almuerzo", "almorzar", "desayun", "cenar", "cena ", "taco", "pizza", "torta",
    "cafe", "botana", "hamburguesa", "restaurante", "antojo", "refrigerio", "lonche", "lunch", "vamos por", "pastel",
    "pan ", "\u{1F355}", "\u{1F32E}", "\u{1F354}", "\u{1F37D}", "\u{2615}"]],
  ["viaje", ["viaje", "viajar", "viajo", "vacacion", "aeropuerto", "vuelo", "avion", "playa", "hotel", "maleta",
    "pasaporte", "boleto", "descanso", "dias libres", "puente", "turismo", "paseo", "me voy de",
    "\u{2708}", "\u{1F3D6}", "\u{1F9F3}", "\u{1F334}"]],
  ["celebracion", ["felicidades", "felicitaciones", "enhorabuena", "celebr", "fiesta", "brindis", "brindemos",
    "cumpleanos", "cumple ", "aniversario", "ascenso", "lo logramos", "meta cumplida", "ganamos", "campeon", "victoria",
    "triunfo", "bravo", "\u{1F389}", "\u{1F38A}", "\u{1F973}", "\u{1F37E}", "\u{1F3C6}"]],
  ["amor", ["te quiero", "te amo", "abrazo", "carino", "mi vida", "corazon",
    "\u{2764}", "\u{1F60D}", "\u{1F970}", "\u{1F497}", "\u{1F495}"]],
  ["feliz", ["gracias", "genial", "excelente", "buen trabajo", "bien hecho", "vendimos", "bonito", "hermoso", "feliz",
    "contento", "alegr", "que bien", "me encanta", "perfecto", "buenos dias", "con gusto", "jaja", "jeje",
    "\u{1F60A}", "\u{1F604}", "\u{1F642}", "\u{1F600}"]],
  ["sorprendido", ["wow", "increible", "no puedo creer", "sorpresa", "en serio", "no manches", "que loco", "inesperad",
    "\u{1F62E}", "\u{1F632}", "\u{1F631}"]],
];

const esPalabra = (p) => /^[a-z0-9 ]+$/.test(p);

test("every pattern of every rule gives its rule's mood, and an earlier rule wins", () => {
  assert.deepEqual(REGLAS.map(([, ps]) => ps.length), [10, 31, 24, 16, 18, 20, 14, 27, 22, 23, 11, 22, 11]);
  assert.equal(REGLAS.flatMap(([, ps]) => ps).length, 249);
  const casos = [];
  for (const [animo, patrones] of REGLAS) {
    for (const p of patrones) {
      if (esPalabra(p)) {
        const palabras = p.trim();
        // The pattern as a notice on its own, then written as people write:
        // capitals and a word of its own inside a sentence.
        casos.push([palabras, animo], [`Oye, ${palabras.toUpperCase()}.`, animo]);
        // A pattern that is not a whole word hits the start of a longer one.
        if (!p.endsWith(" ")) casos.push([`${palabras}xy`, animo]);
      } else {
        // A symbol is found anywhere, inside words too, and an emoji also
        // with the variation selector after it.
        casos.push([p, animo], [`ya${p}ok`, animo]);
        if (p !== "!!!") casos.push([`${p}\uFE0F`, animo]);
      }
    }
  }
  // Rule order: for every two rules, a text holding a pattern of the later
  // rule before one of the earlier rule gives the earlier rule's mood.
  for (let i = 0; i < REGLAS.length; i++) {
    for (let j = i + 1; j < REGLAS.length; j++) {
      const [antes, [primeroAntes]] = REGLAS[i];
      const [, patronesDespues] = REGLAS[j];
      const ultimoDespues = patronesDespues[patronesDespues.length - 1];
      casos.push([`${ultimoDespues} y ${primeroAntes.trim()}`, antes]);
      casos.push([`${patronesDespues[0].trim()} ${REGLAS[i][1].at(-1)}`, antes]);
    }
  }
  const fallos = casos.filter(([texto, animo]) => detectar(texto) !== animo).map(([texto, animo]) => `${JSON.stringify(texto)}: ${detectar(texto)}, expected ${animo}`);
  assert.deepEqual(fallos, []);
});
