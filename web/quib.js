// quib.js — the floating page.
