// A table held by a session of its own (an access exclusive lock) until it
// is let go: every statement that needs the table waits, holding what it
// runs on, without using a processor.
"use strict";

const { spawn } = require("node:child_process");

async function retenerTabla(srv, tabla) {
  const marca = `retener_${Date.now()}_${Math.floor(Math.random() * 1e9)}`;
  const sesion = spawn("psql", ["-X", "-q", "-c", `begin; lock table ${tabla} in access exclusive mode; select pg_sleep(600) as ${marca}`], {
    env: { ...process.env, PGHOST: srv.pg.host, PGPORT: String(srv.pg.port), PGUSER: "postgres", PGDATABASE: "postgres" },
    stdio: "ignore",
  });
  const fin = Date.now() + 30000;
  while (Number(await srv.sql(`select count(*) from pg_locks where relation = '${tabla}'::regclass and mode = 'AccessExclusiveLock' and granted`)) !== 1) {
    if (Date.now() > fin) throw new Error(`${tabla} was never locked`);
    await new Promise((r) => setTimeout(r, 20));
  }
  return {
    soltar: async () => {
      await srv.sql(`select pg_terminate_backend(pid) from pg_stat_activity where query like '%${marca}%' and pid <> pg_backend_pid()`);
      sesion.kill();
    },
  };
}

module.exports = { retenerTabla };
