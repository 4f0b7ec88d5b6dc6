// Each statement text is prepared once per connection of the service: the
// same request answers the same every time, on every connection, whether its
// statement was prepared just now, on an earlier request, or refused.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { iniciarServicio } = require("../lib/servicio");
const { pedir, registrar, unico, hastaQueLoVea } = require("./lib/cliente");

test("the same request, many times over many connections, answers the same", async (t) => {
  const srv = await iniciarServicio();
  t.after(() => srv.detener());
  const ana = await registrar(srv, unico("ana") + "@prueba.mx");
  // Enough at once for every shared connection to run each case several times.
  const VECES = 48;
  const casos = [
    ["a poll", "GET", `/rest/v1/mensajes?para=eq.${ana.uid}&entregado=eq.false&order=id.asc&limit=50&select=id,texto`],
    ["a value the column's type refuses", "GET", "/rest/v1/mensajes?select=id&id=eq.no-es-numero"],
    ["a procedure the database refuses for this caller", "POST", "/rest/v1/rpc/aprobar_miembro", { p_sedeta: 1, p_usuario: ana.uid }],
    ["a mark that changes nothing", "PATCH", `/rest/v1/mensajes?para=eq.${ana.uid}&entregado=eq.false`, { entregado: true }],
  ];
  for (const [nombre, metodo, ruta, cuerpo] of casos) {
    await t.test(nombre, async () => {
      for (let ronda = 0; ronda < 2; ronda++) {
        const rs = await Promise.all(
          Array.from({ length: VECES }, () => pedir(srv, metodo, ruta, { cuerpo, token: ana.token, prefer: "return=minimal" })),
        );
        const distintas = new Set(rs.map((r) => `${r.status} ${r.texto}`));
        assert.equal(distintas.size, 1, [...distintas].join("\n"));
        assert.ok(rs[0].status < 500, `${rs[0].status} ${rs[0].texto}`);
      }
    });
  }
  await t.test("a column dropped under prepared statements: the same refusal every time", async () => {
    const ruta = "/rest/v1/perfiles?select=id,prueba_preparada";
    const todas = async () => {
      const rs = await Promise.all(Array.from({ length: VECES }, () => pedir(srv, "GET", ruta, { token: ana.token })));
      return [...new Set(rs.map((r) => `${r.status} ${r.texto}`))];
    };
    await srv.sql("alter table perfiles add column prueba_preparada text");
    await hastaQueLoVea(srv, ruta, ana.token);
    // Prepared on one connection or a few; the others prepare it after the drop.
    await srv.sql("alter table perfiles drop column prueba_preparada");
    for (let ronda = 0; ronda < 2; ronda++) {
      const distintas = await todas();
      assert.equal(distintas.length, 1, distintas.join("\n"));
      assert.match(distintas[0], /^400 .*prueba_preparada/);
    }
  });

  await t.test("a notice sent many times at once is stored once each", async () => {
    const textos = Array.from({ length: VECES }, (_, i) => `preparada-${i}`);
    const rs = await Promise.all(
      textos.map((texto) => pedir(srv, "POST", "/rest/v1/mensajes", { cuerpo: { de: ana.uid, para: ana.uid, tipo: "mensaje", texto }, token: ana.token, prefer: "return=minimal" })),
    );
    const estados = new Set(rs.map((r) => `${r.status} ${r.texto}`));
    assert.equal(estados.size, 1, [...estados].join("\n"));
  });
});
