// The test program's own pages, served through the real page server in place
// of the application's pages, so that these tests do not depend on web/.
#pragma once

#include <map>
#include <string>

#include "config/embedded_pages.hpp"

namespace prueba {

// A page provider for tests that answers `find_page` only from the map it was built with;
// `list_pages` and `policy_digests` always return empty lists, so only lookup by exact key finds
// anything.
class PaginasDePrueba final : public tembrel::config::PageProvider {
public:
    // The map is taken by value and moved in. Keys are matched exactly as written, so a key such
    // as "puente.js" must equal what the page server asks for.
    explicit PaginasDePrueba(std::map<std::string, std::string> paginas)
        : paginas_(std::move(paginas)) {}

    // Each call builds a new byte vector from the stored text. A key that is not in the map gives
    // `std::nullopt`, not an empty page.
    std::optional<std::vector<std::uint8_t>> find_page(std::string_view key) const override {
        // `std::map<std::string, ...>` with the default comparator has no lookup by `string_view`,
        // so the key is copied into a `std::string` first.
        const auto p = paginas_.find(std::string(key));
        if (p == paginas_.end())
            return std::nullopt;
        // The text is copied byte by byte into `uint8_t`, so UTF-8 content such as "ñandú" reaches
        // the caller unchanged.
        return std::vector<std::uint8_t>(p->second.begin(), p->second.end());
    }
    // No page is ever listed, even those `find_page` serves; anything that enumerates pages
    // through this provider sees none.
    std::vector<tembrel::config::StoredPage> list_pages() const override { return {}; }
    // Every digest query gets an empty list, whatever its argument.
    std::vector<std::string> policy_digests(std::string_view) const override { return {}; }

private:
    // Maps a page key to its full text.
    std::map<std::string, std::string> paginas_;
};

// Every page opens with a first script that records whether the shell's
// object was already there, and then runs the scenario's script.
inline std::string pagina(const std::string& guion) {
    // The script name goes into the src attribute as it is, with no escaping, so it must not hold
    // a double quote. "primero.js" sits in the head, so it runs before the scenario's script in
    // the body. For example, `pagina("puente.js")` yields a body whose only script is
    // `src="puente.js"`.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<script src=\"primero.js\"></script></head>"
           "<body style=\"margin:0;background:transparent\"><script src=\"" +
           guion + "\"></script></body></html>\n";
}

// The extra null check is needed because `typeof null` is "object". To run at all, this must be
// served under the key "primero.js", the name that `pagina` writes.
inline const char* kPrimeroJs = R"js(// Runs first in every test page.
window.__habiaShell = typeof window.__SHELL__ === "object" && window.__SHELL__ !== null;
)js";

// The panel's page in the bridge scenario: every road through the bridge.
inline const char* kPuenteJs = R"js(// Bridge checks, reported through the program's own command.
(async () => {
  const s = window.__SHELL__;
  const r = {};
  const fallo = (p) => p.then(() => "resuelta", (e) => e);
  r.habia = window.__habiaShell;
  r.eco = await s.invoke_command("eco", { a: 1, t: "ñandú" });
  r.ventanas = await s.invoke("plugin:window|get_all_windows");
  r.panel = await s.find_window("panel");
  r.Panel = await s.find_window("Panel");
  r.mostrar = await s.show_window({ label: "quib" });
  r.visible = await s.invoke("plugin:window|is_visible", { label: "quib" });
  r.visiblePanel = await s.invoke("plugin:window|is_visible");
  r.escala = await s.invoke("plugin:window|scale_factor");
  r.monitor = (await s.invoke("plugin:window|current_monitor", { label: "quib" })).size;
  r.mover = await s.invoke("plugin:window|set_position", { label: "quib", x: 10, y: 20 });
  r.moverMal = await fallo(s.invoke("plugin:window|set_position", { label: "quib", x: "a" }));
  r.atravesar = await s.invoke("plugin:window|set_ignore_cursor_events", { ignore: false });
  r.sinArrastre = await fallo(s.invoke("plugin:window|start_dragging"));
  r.otraVentana = await fallo(s.invoke("plugin:window|show", { label: "Quib" }));
  r.nombre = await s.invoke("plugin:app|name");
  r.noSoportado = await fallo(s.invoke("plugin:menu|new"));
  r.cerrar = await fallo(s.invoke("plugin:window|close", { label: "quib" }));
  r.maximizar = await fallo(s.invoke("plugin:window|maximize"));
  r.crear = await fallo(s.invoke("plugin:webview|create_webview_window"));
  r.salir = await fallo(s.invoke("plugin:app|exit"));
  r.mayuscula = await fallo(s.invoke("plugin:window|Show", { label: "quib" }));
  r.barra = await fallo(s.invoke("plugin:window|show|x", { label: "quib" }));
  r.desconocido = await fallo(s.invoke_command("colocar_quibs"));
  // Calls without this run's key, in every form and more of them than any
  // bound: nothing runs (the floating window stays shown) and the shell
  // keeps none, so WebKit resolves each at once with undefined, which no
  // answer of the shell ever is. The shell handles a page's messages in
  // order: once a later call has its answer, all of these have theirs.
  const canal = window.webkit.messageHandlers.tembrel;
  const sinClave = [];
  for (let i = 0; i < 40; i++) {
    const mensaje = [
      { name: "plugin:window|hide", args: { label: "quib" }, key: "falsa" },
      { name: "plugin:window|hide", args: { label: "quib" } },
      { name: "eco", args: null, key: 7 },
    ][i % 3];
    const enviado = i % 4 === 3 ? "no es JSON" : i % 5 === 4 ? 42 : JSON.stringify(mensaje);
    sinClave.push(canal.postMessage(enviado).then(
      (v) => (v === undefined ? "undefined" : "respondida: " + JSON.stringify(v)),
      (e) => "rechazada: " + e));
  }
  await s.invoke("plugin:app|name");
  const estados = sinClave.map((p) => Promise.race([p, Promise.resolve("pendiente")]));
  r.sinClave = [...new Set(await Promise.all(estados))];
  r.visibleTrasSinClave = await s.invoke("plugin:window|is_visible", { label: "quib" });
  r.seguro = window.isSecureContext;
  r.origen = location.href;
  r.idioma = navigator.language;
  r.fecha = new Date(2024, 0, 15).toLocaleDateString();
  const guion = await fetch("puente.js?x=1#y");
  r.tipoGuion = guion.headers.get("content-type");
  r.corsGuion = guion.headers.get("access-control-allow-origin");
  const otra = await fetch("no/existe.png");
  r.tipoOtra = otra.headers.get("content-type");
  r.otraEsIndex = (await otra.text()).includes("puente.js");
  await s.invoke_command("resultado", r);
})().catch((e) => window.__SHELL__.invoke_command("resultado", { error: String(e) }));
)js";

// A page of another address: every call is refused; it reports in its title.
inline const char* kRemotaHtml = R"html(<!DOCTYPE html><html><body><script>
const s = window.__SHELL__;
const fallo = (p) => p.then(() => "resuelta", (e) => e);
Promise.all([
  fallo(s.invoke_command("colocar_quib")),
  fallo(s.invoke("plugin:window|get_all_windows")),
]).then((r) => { document.title = JSON.stringify(r); });
</script></body></html>)html";

// The local-storage scenario: the panel writes then announces; the floating
// page reads on receipt and counts the messages whose value it saw.
inline const char* kEscribeJs = R"js(// Writes, then announces on the channel.
(async () => {
  const s = window.__SHELL__;
  const canal = new BroadcastChannel("tembrel");
  const previo = localStorage.getItem("prueba.valor");
  const valor = await s.invoke_command("valor");
  // Each write is followed by its announcement; between rounds the page
  // yields to other tasks (a message port: timers of hidden pages are
  // slowed down to one a second), so that reads and messages interleave.
  const ceder = () =>
    new Promise((r) => {
      const c = new MessageChannel();
      c.port1.onmessage = r;
      c.port2.postMessage(0);
    });
  for (let i = 0; i < 50; i++) {
    localStorage.setItem("tembrel.sesion", valor + ":" + i);
    canal.postMessage({ tipo: "sesion", i, valor });
    if (i % 2) await ceder();
  }
  localStorage.setItem("prueba.valor", valor);
  await s.invoke_command("escrito", { previo });
})();
)js";

// A message counts as seen when the stored value carries the same prefix and a round number at
// least equal to the message's. For example, message i=3 reading "v:5" counts, and reading "v:2"
// goes to `fuera` as "3=v:2". With nothing stored, `leido` is "" and fails the prefix test, so the
// message goes to `fuera`. The report is sent on i===49, the last round of the writer's 50-round
// loop.
inline const char* kLeeJs = R"js(// Reads the stored value on every announcement.
(() => {
  const s = window.__SHELL__;
  const canal = new BroadcastChannel("tembrel");
  let vistos = 0, fuera = [];
  canal.onmessage = (ev) => {
    // The value stored before the message, or a later one: never an older.
    const leido = localStorage.getItem("tembrel.sesion") || "";
    const n = Number(leido.slice(leido.lastIndexOf(":") + 1));
    if (leido.startsWith(ev.data.valor + ":") && n >= ev.data.i) vistos++;
    else fuera.push(String(ev.data.i) + "=" + leido);
    if (ev.data.i === 49) s.invoke_command("leido", { vistos, fuera });
  };
  s.invoke_command("suscrito");
})();
)js";

// The dialog scenario: alert and confirm in a hidden window.
inline const char* kDialogoJs =
    R"js(// alert and confirm, answered by the test through real dialogs.
(async () => {
  const s = window.__SHELL__;
  if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r));
  alert("Aviso de prueba");
  const si = confirm("¿Seguro?");
  const no = confirm("¿Otra vez?");
  await s.invoke_command("resultado", { si, no });
})();
)js";

// A script that does nothing, for pages whose scenario is driven from native code.
inline const char* kQuietoJs = R"js(// Nothing to do: the scenario is driven from the native side.
)js";

}  // namespace prueba
