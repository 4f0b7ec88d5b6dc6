// dibujo.js — mood detection and the drawing of every quib style.

// ---- QuibDibujo: moods, the basic quib and its costumes ----
const QuibDibujo = (() => {
  return {};
})();
// ---- end of QuibDibujo ----

// ---- QuibPremium: premium and VIP figures ----
const QuibPremium = (() => {
  return {};
})();
// ---- end of QuibPremium ----
