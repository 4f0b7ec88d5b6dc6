// app.js — the panel page.
