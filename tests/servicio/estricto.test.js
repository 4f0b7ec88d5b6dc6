// Strict input: a NUL in a filter value, bearer tokens that are almost right
// (base64 padding, stray bits, no expiry, a foreign audience), and guessing
// sedeta codes, which the database stops after a few wrong ones a minute.
// Also: the cluster, which trusts whoever reaches its socket, keeps the
// socket in a folder only its owner may enter.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico } = require("./lib/cliente");

function firmar(claims, secreto) {
  const b = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
  const datos = b({ alg: "HS256", typ: "JWT" }) + "." + b(claims);
  return datos + "." + crypto.createHmac("sha256", secreto).update(datos).digest("base64url");
}

// The same signature bytes with the unused low bits of its last character set.
function conBitsSobrantes(token) {
  const ABC = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const ultimo = ABC.indexOf(token.at(-1));
  return token.slice(0, -1) + ABC[ultimo | 1];
}

test("strict input", async (t) => {
  const srv = await iniciarServicio();
  t.after(() => srv.detener());
  const [ana, beto, caro] = await Promise.all(["ana", "beto", "caro"].map((n) => registrar(srv, unico(n) + "@prueba.mx", "clave-segura", n)));
  const claims = JSON.parse(Buffer.from(ana.token.split(".")[1], "base64url"));
  const { exp, ...sinExp } = claims;
  const { aud, ...sinAud } = claims;

  await t.test("the cluster's socket folder is private to its owner", () => {
    const carpeta = fs.statSync(srv.pg.host);
    assert.equal(carpeta.mode & 0o777, 0o700);
    const zocalo = fs.statSync(path.join(srv.pg.host, ".s.PGSQL.5432"));
    assert.equal(zocalo.uid, carpeta.uid);
    assert.equal(zocalo.mode & 0o077, 0);
  });

  await t.test("a NUL in a filter value is refused, not cut short", async () => {
    const r = await pedir(srv, "GET", "/rest/v1/perfiles?select=id&nombre=eq.ana%00XYZ", { token: ana.token });
    assert.equal(r.status, 400, r.texto);
    assert.equal(r.json.code, "PGRST100");
    const lista = await pedir(srv, "GET", "/rest/v1/perfiles?select=id&nombre=in.(ana%00,x)", { token: ana.token });
    assert.equal(lista.status, 400, lista.texto);
  });

  const casos = [
    // [what, token, code, message]
    ["padding after the signature", ana.token + "=", "PGRST301", "JWT cryptographic operation failed"],
    ["stray bits in the signature", conBitsSobrantes(ana.token), "PGRST301", "JWT cryptographic operation failed"],
    ["padding in the claims", (() => {
      const [a, b] = ana.token.split(".");
      const datos = a + "." + b + "==";
      return datos + "." + crypto.createHmac("sha256", srv.secreto).update(datos).digest("base64url");
    })(), "PGRST301", "JWT cryptographic operation failed"],
    ["no expiry", firmar(sinExp, srv.secreto), "PGRST303", "The JWT 'exp' claim is missing"],
    ["another audience", firmar({ ...claims, aud: "otro" }, srv.secreto), "PGRST303", "JWT not in audience"],
    ["no audience on a user's token", firmar(sinAud, srv.secreto), "PGRST303", "JWT not in audience"],
  ];
  for (const [nombre, token, codigo, mensaje] of casos) {
    await t.test("a token with " + nombre + " is refused", async () => {
      const r = await pedir(srv, "GET", "/rest/v1/perfiles?select=id", { token });
      assert.equal(r.status, 401, r.texto);
      assert.deepEqual(r.json, { code: codigo, details: null, hint: null, message: mensaje });
    });
  }
  await t.test("the token as issued still works", async () => {
    assert.equal((await pedir(srv, "GET", "/rest/v1/perfiles?select=id", { token: ana.token })).status, 200);
  });

  await t.test("guessing sedeta codes: five wrong ones a minute, then refused", async () => {
    const codigo = ("LX" + unico("")).toUpperCase().slice(0, 14);
    assert.equal((await pedir(srv, "POST", "/rest/v1/rpc/crear_sedeta", { cuerpo: { p_codigo: codigo, p_nombre: "X" }, token: ana.token })).status, 204);
    const unirse = (quien, p_codigo) => pedir(srv, "POST", "/rest/v1/rpc/unirse_sedeta", { cuerpo: { p_codigo, p_area: "" }, token: quien.token });
    // Parallel guesses are counted too.
    const malos = await Promise.all([1, 2, 3, 4, 5].map((n) => unirse(beto, "MAL" + n)));
    for (const r of malos) {
      assert.equal(r.status, 400);
      assert.deepEqual(r.json, { code: "P0001", details: null, hint: null, message: "No existe una sedeta con ese código." });
    }
    const sexto = await unirse(beto, codigo);
    assert.equal(sexto.status, 400);
    assert.equal(sexto.json.code, "P0001");
    assert.match(sexto.json.message.toLowerCase(), /rate limit/);
    assert.deepEqual(await srv.sqlJson(`select count(*)::int as n from miembros where usuario_id = '${beto.uid}'`), [{ n: 0 }]);
    // Another user is not held back, and a right code answers as before.
    const otro = await unirse(caro, codigo);
    assert.equal(otro.status, 204, otro.texto);
    assert.equal(otro.texto, "");
  });
});
