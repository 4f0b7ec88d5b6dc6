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
