// The shell's own operations as a local page calls them through the bridge,
// on the real shell under Xvfb (con_pantalla.sh): one table of calls in the
// panel's page, its answers checked against what GTK and the environment say.
//
//   prueba_comandos_gtk
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_configuration.hpp"
#include "escenario.hpp"
#include "estado.hpp"
#include "paginas.hpp"
#include "shell/shell.hpp"

namespace {

using prueba::comprobar;
using prueba::fallar;

using nlohmann::json;

// Each case: a name, the key called and its arguments. The page answers with
// {name: value} or {name: {error: text}}.
const char* kComandosJs = R"js(// Calls every case of the table in order, then reports.
(async () => {
  const s = window.__SHELL__;
  const r = {};
  const llamar = (clave, args) => s.invoke(clave, args).then((v) => v, (e) => ({ error: e }));
  const esperar = async (clave, args, bien) => {
    for (let i = 0; i < 150; i++) {
      const v = await llamar(clave, args);
      if (bien(v)) return v;
      await new Promise((res) => setTimeout(res, 100));
    }
    return await llamar(clave, args);
  };
  await s.invoke_command("listo");
  // A 2 × 1 PNG: one opaque red pixel, one half-transparent blue one.
  const PNG = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0, 0, 244, 34, 127, 138, 0, 0, 0, 14, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 0, 66, 13, 0, 15, 122, 3, 126, 119, 233, 127, 151, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130];
  const W = "plugin:window|";
  const casos = [
    ["ventanas", W + "get_all_windows"],
    ["tituloQuib", W + "title", { label: "quib" }],
    ["decoradoQuib", W + "is_decorated", { label: "quib" }],
    ["decoradoPanel", W + "is_decorated"],
    ["redimensionableQuib", W + "is_resizable", { label: "quib" }],
    ["redimensionablePanel", W + "is_resizable"],
    ["maximizableQuib", W + "is_maximizable", { label: "quib" }],
    ["maximizablePanel", W + "is_maximizable"],
    ["minimizable", W + "is_minimizable", { label: "quib" }],
    ["cerrable", W + "is_closable"],
    ["activa", W + "is_enabled", { label: "quib" }],
    ["encimaQuib", W + "is_always_on_top", { label: "quib" }],
    ["encimaPanel", W + "is_always_on_top"],
    ["minimizada", W + "is_minimized"],
    ["completa", W + "is_fullscreen"],
    ["maximizadaAntes", W + "is_maximized"],
    ["alternar", W + "internal_toggle_maximize"],
    ["maximizada", W + "is_maximized"],
    ["alternarOtraVez", W + "internal_toggle_maximize"],
    ["maximizadaDespues", W + "is_maximized"],
    ["alternarQuib", W + "internal_toggle_maximize", { label: "quib" }],
    ["maximizadaQuib", W + "is_maximized", { label: "quib" }],
    ["tema", W + "theme"],
    ["escala", W + "scale_factor", { label: "quib" }],
    ["tamanoInterior", W + "inner_size", { label: "quib" }],
    ["tamanoExterior", W + "outer_size", { label: "quib" }],
    ["cursor", W + "cursor_position"],
    ["monitores", W + "available_monitors"],
    ["principal", W + "primary_monitor"],
    ["monitorEnPunto", W + "monitor_from_point", { x: 100, y: 100 }],
    ["monitorFuera", W + "monitor_from_point", { x: 5000, y: -5000 }],
    ["monitorMal", W + "monitor_from_point", { x: "a" }],
    ["actividad", W + "activity_name"],
    ["escena", W + "scene_identifier"],
    ["ventanaMal", W + "is_maximized", { label: "nadie" }],
    ["vistas", "plugin:webview|get_all_webviews"],
    ["vistaPosicion", "plugin:webview|webview_position", { label: "quib" }],
    ["vistaTamano", "plugin:webview|webview_size", { label: "quib" }],
    ["herramientas", "plugin:webview|internal_toggle_devtools"],
    ["nombre", "plugin:app|name"],
    ["version", "plugin:app|version"],
    ["identificador", "plugin:app|identifier"],
    ["variasVentanas", "plugin:app|supports_multiple_windows"],
    ["versionShell", "plugin:app|shell_version"],
    ["paquete", "plugin:app|bundle_type"],
    ["oyente", "plugin:app|register_listener", { event: "back-button" }],
    ["unir", "plugin:path|join", { paths: ["a", "b/../c", "d/"] }],
    ["unirAbsoluta", "plugin:path|join", { paths: ["a", "/b", "c"] }],
    ["unirMal", "plugin:path|join", { paths: ["a", 3] }],
    ["normalizar", "plugin:path|normalize", { path: "a/./b//../c/" }],
    ["normalizarNada", "plugin:path|normalize", { path: "" }],
    ["resolver", "plugin:path|resolve", { paths: ["x", "../y"] }],
    ["base", "plugin:path|basename", { path: "/x/y/informe.txt", ext: ".txt" }],
    ["baseBarra", "plugin:path|basename", { path: "/x/y/" }],
    ["baseRaiz", "plugin:path|basename", { path: "/" }],
    ["carpeta", "plugin:path|dirname", { path: "/x/y/z" }],
    ["carpetaRaiz", "plugin:path|dirname", { path: "/" }],
    ["extension", "plugin:path|extname", { path: "a/b.tar.gz" }],
    ["sinExtension", "plugin:path|extname", { path: "a/b" }],
    ["absoluta", "plugin:path|is_absolute", { path: "/a" }],
    ["relativa", "plugin:path|is_absolute", { path: "a" }],
    ["sinTexto", "plugin:path|basename", {}],
    ["datos", "plugin:path|resolve_directory", { directory: "AppData", path: "a/b" }],
    ["cache", "plugin:path|resolve_directory", { directory: "Cache" }],
    ["carpetaAbsoluta", "plugin:path|resolve_directory", { directory: "AppData", path: "/etc" }],
    ["carpetaDesconocida", "plugin:path|resolve_directory", { directory: "Nada" }],
    ["eventoMal", "plugin:event|emit", { event: "sin espacios" }],
    ["oyenteMal", "plugin:event|listen", { event: "x" }],
    ["menu", "plugin:menu|new"],
    ["bandeja", "plugin:tray|new"],
  ];
  for (const [nombre, clave, args] of casos) r[nombre] = await llamar(clave, args);

  // Numbers a page should not send: fractions, values past what the
  // operation takes, past 64 bits, and sizes whose product overflows. Each
  // answers its operation's rule, and nothing is done.
  const malos = [
    ["posicionFraccion", W + "set_position", { label: "quib", x: 1.5, y: 2 }],
    ["posicionEnorme", W + "set_position", { label: "quib", x: 1e300, y: 0 }],
    ["posicionMenosEnorme", W + "set_position", { label: "quib", x: 0, y: -1e300 }],
    ["posicion64", W + "set_position", { label: "quib", x: 1e19, y: 0 }],
    ["posicion32", W + "set_position", { label: "quib", x: 2 ** 32 + 40, y: 0 }],
    ["posicionX11", W + "set_position", { label: "quib", x: 40000, y: 0 }],
    ["posicionNula", W + "set_position", { label: "quib", x: NaN, y: Infinity }],
    ["tamanoCero", W + "set_size", { label: "quib", width: 0, height: 10 }],
    ["tamanoFraccion", W + "set_size", { label: "quib", width: 10.5, height: 10 }],
    ["tamanoEnorme", W + "set_size", { label: "quib", width: 1e300, height: 10 }],
    ["tamano32", W + "set_size", { label: "quib", width: 2 ** 32 + 300, height: 10 }],
    ["tamanoX11", W + "set_size", { label: "quib", width: 300, height: 40000 }],
    ["puntoEnorme", W + "monitor_from_point", { x: 1e300, y: 0 }],
    ["puntoFraccion", W + "monitor_from_point", { x: 0.5, y: 0 }],
    ["imagenDesborde", "plugin:image|new", { rgba: [], width: 2 ** 62, height: 1 }],
    ["imagenDesborde2", "plugin:image|new", { rgba: [1, 2, 3, 4], width: 2 ** 31, height: 2 ** 31 }],
    ["imagenFraccion", "plugin:image|new", { rgba: [1, 2, 3, 4], width: 0.5, height: 2 }],
    ["imagenEnorme", "plugin:image|new", { rgba: [1, 2, 3, 4], width: 1e300, height: 1 }],
    ["bytesFraccion", "plugin:image|from_bytes", { bytes: [137.5] }],
    ["oyenteFraccion", "plugin:event|listen", { event: "x", handler: 1.5 }],
    ["oyenteEnorme", "plugin:event|listen", { event: "x", handler: 1e300 }],
    ["bajaNegativa", "plugin:event|unlisten", { event: "x", eventId: -1 }],
    ["bajaEnorme", "plugin:event|unlisten", { event: "x", eventId: 1e300 }],
    ["cerrarEnorme", "plugin:resources|close", { rid: 1e300 }],
    ["cerrarFraccion", "plugin:resources|close", { rid: 0.5 }],
  ];
  const primera = await llamar("plugin:image|new", { rgba: [9, 9, 9, 9], width: 1, height: 1 });
  await llamar(W + "set_position", { label: "quib", x: 30, y: 50 });
  for (const [nombre, clave, args] of malos) r[nombre] = await llamar(clave, args);
  r.ridFraccion = await llamar("plugin:image|size", { rid: primera + 0.5 });
  r.ridEnorme = await llamar("plugin:image|rgba", { rid: 1e300 });
  r.sinMoverse = await llamar(W + "outer_position", { label: "quib" });
  r.sinCrecer = await llamar(W + "outer_size", { label: "quib" });
  await llamar("plugin:resources|close", { rid: primera });

  // Images under resource numbers, until closed.
  const I = "plugin:image|";
  const leida = (v) => typeof v.error === "string" && v.error.startsWith("the image could not be read: ");
  const rid = await llamar(I + "new", { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1 });
  r.imagenTamano = await llamar(I + "size", { rid });
  r.imagenPixeles = await llamar(I + "rgba", { rid });
  const png = await llamar(I + "from_bytes", { bytes: PNG });
  r.pngTamano = await llamar(I + "size", { rid: png });
  r.pngPixeles = await llamar(I + "rgba", { rid: png });
  r.cerrar = await llamar("plugin:resources|close", { rid });
  r.trasCerrar = await llamar(I + "size", { rid });
  r.cerrarOtraVez = await llamar("plugin:resources|close", { rid });
  r.imagenMal = await llamar(I + "new", { rgba: [1, 2, 3], width: 2, height: 1 });
  r.bytesMal = leida(await llamar(I + "from_bytes", { bytes: [1, 2, 3] }));
  r.rutaMal = leida(await llamar(I + "from_path", { path: "/no/existe.png" }));
  // A file is read off the event loop: a pipe with no writer yet keeps the
  // read waiting while other calls are answered; once written, the read
  // answers the image.
  const tuberia = await s.invoke_command("tuberia");
  const leyendo = llamar(I + "from_path", { path: tuberia });
  r.mientrasLee = await llamar("plugin:app|name");
  await s.invoke_command("escribir_tuberia", { bytes: PNG });
  r.deTuberia = await llamar(I + "size", { rid: await leyendo });

  // Events: to every page, to one window, none after unlisten; and a round
  // trip through the floating page, which answers "ping" with "pong".
  const recibidos = [];
  let fin;
  const hecho = new Promise((res) => (fin = res));
  const dejar = await s.listen("saludo", (e) => recibidos.push({ event: e.event, payload: e.payload }));
  await s.listen("fin", () => fin());
  await s.emit("saludo", { n: 1 });
  await s.emit_to("quib", "saludo", { n: 2 });
  await s.emit_to("panel", "saludo", { n: 3 });
  await dejar();
  await s.emit("saludo", { n: 4 });
  await s.emit("fin");
  await hecho;
  r.recibidos = recibidos;
  let eco;
  const pong = new Promise((res) => (eco = res));
  await s.listen("pong", (e) => eco(e.payload));
  for (let i = 0; i < 100 && !r.eco; i++) {
    await s.emit("ping", { n: 7 });
    r.eco = await Promise.race([pong, new Promise((res) => setTimeout(() => res(null), 200))]);
  }

  // On screen: the floating window where it was put, the panel focused.
  await llamar(W + "set_position", { label: "quib", x: 40, y: 60 });
  await llamar(W + "show", { label: "quib" });
  r.posicionInterior = await esperar(W + "inner_position", { label: "quib" },
    (v) => v && v.x === 40 && v.y === 60);
  r.posicionExterior = await llamar(W + "outer_position", { label: "quib" });
  await llamar(W + "show");
  r.enfocada = await esperar(W + "is_focused", null, (v) => {
    if (v !== true) s.invoke(W + "set_focus");
    return v === true;
  });
  r.quibEnfocada = await llamar(W + "is_focused", { label: "quib" });
  await s.invoke_command("resultado", r);
})().catch((e) => window.__SHELL__.invoke_command("resultado", { fallo: String(e) }));
)js";

// Served as /eco.js to the floating "quib" page, whose own page loads it; it sends each ping back
// to the panel as a pong carrying the same n plus de "quib", which is exactly the "eco" value
// expected below. The panel re-emits ping every 200 ms, up to 100 times, so the check does not
// depend on this listener being registered before the panel starts.
const char* kEcoJs = R"js(// Answers every "ping" with a "pong" to the panel.
window.__SHELL__.listen("ping", (e) =>
  window.__SHELL__.emit_to("panel", "pong", { n: e.payload.n, de: "quib" }));
)js";

// Builds the expected answers, keyed either by a case name or by a path such as "monitores/0/size"
// that en() follows into the page's result; only keys listed here are checked, so other fields of
// a monitor are ignored. sf is the quib window's GTK scale factor, and sizes are given as 300 ×
// 340 times sf: with sf 2 the inner size must be 600 × 680.
json esperado(int sf) {
    // The "resolver" case resolves ["x", "../y"], so the answer must be this process's working
    // directory followed by "y", read here at check time.
    const std::string cwd = std::filesystem::current_path().string();
    // The AppData folder is expected under the user data directory followed by the application
    // identifier; the "datos" case then appends its relative path "a/b".
    const std::string datos = std::string(g_get_user_data_dir()) + "/local.sedeta.quib.windows";
    // Only the size of a monitor is compared; the single screen of the test display is expected to
    // be 1920 by 1080.
    const json monitor = {{"width", 1920}, {"height", 1080}};
    // The text the shell gives for an operation it does not support, built from the full key, e.g.
    // "plugin:menu|new is not supported by this shell".
    const auto no = [](const std::string& clave) {
        return json{{"error", clave + " is not supported by this shell"}};
    };
    const auto error = [](const std::string& texto) { return json{{"error", texto}}; };
    // Shared by every bad position case: 1.5 is not whole, 40000 and 2^32 + 40 fall outside -32768
    // to 32767, and NaN or Infinity is no number at all. The texts must match character for
    // character, since the comparison is plain JSON equality.
    const json posicion = error("set_position needs whole numbers x and y from -32768 to 32767");
    // Width 0 falls below 1 and height 40000 above 32767, so both get this same text.
    const json tamano = error("set_size needs whole numbers width and height from 1 to 32767");
    // The range here is the signed 32-bit one, so 1e300 and 0.5 fail while 5000, -5000 is accepted
    // and only answers null.
    const json punto =
        error("monitor_from_point needs whole numbers x and y from -2147483648 to 2147483647");
    // Covers both overflow cases: 2^62 × 1 × 4 and 2^31 × 2^31 × 4 are each 2^64, past 64 bits,
    // and the 2 × 1 image given three bytes instead of eight.
    const json imagen = error(
        "image new needs whole positive numbers width and height, and width × height × 4 bytes "
        "rgba");
    // 9007199254740991 is 2^53 - 1, the largest integer a JavaScript number holds exactly, so 1.5
    // and 1e300 are both refused.
    const json oyente =
        error("listen needs the handler's number, a whole number from 0 to 9007199254740991");
    const json baja = error("unlisten needs eventId, a whole number from 0 to 9007199254740991");
    // nlohmann::json keeps object keys sorted, so the loop in the resultado handler walks these
    // cases, and reports mismatches, in alphabetical order, not in the order written.
    return {
        {"ventanas", {"panel", "quib"}},
        {"tituloQuib", "Quib"},
        {"decoradoQuib", false},
        {"decoradoPanel", true},
        {"redimensionableQuib", false},
        {"redimensionablePanel", true},
        {"maximizableQuib", false},
        {"maximizablePanel", true},
        {"minimizable", true},
        {"cerrable", true},
        {"activa", true},
        {"encimaQuib", true},
        {"encimaPanel", false},
        {"minimizada", false},
        {"completa", false},
        {"maximizadaAntes", false},
        {"alternar", nullptr},
        {"maximizada", true},
        {"alternarOtraVez", nullptr},
        {"maximizadaDespues", false},
        {"alternarQuib", nullptr},
        {"maximizadaQuib", false},
        {"tema", "light"},
        {"escala", sf},
        {"tamanoInterior", {{"width", 300 * sf}, {"height", 340 * sf}}},
        {"tamanoExterior", {{"width", 300 * sf}, {"height", 340 * sf}}},
        {"cursor", {{"x", 124}, {"y", 46}}},
        {"monitores/0/size", monitor},
        {"monitores/length", 1},
        {"principal/size", monitor},
        {"principal/scale_factor", sf},
        {"monitorEnPunto/size", monitor},
        {"monitorFuera", nullptr},
        {"monitorMal", punto},
        {"actividad", no("plugin:window|activity_name")},
        {"escena", no("plugin:window|scene_identifier")},
        {"ventanaMal", error("window not found: nadie")},
        {"vistas",
         {{{"label", "panel"}, {"windowLabel", "panel"}},
          {{"label", "quib"}, {"windowLabel", "quib"}}}},
        {"vistaPosicion", {{"x", 0}, {"y", 0}}},
        {"vistaTamano", {{"width", 300 * sf}, {"height", 340 * sf}}},
        {"herramientas", error("the developer tools are off in this window")},
        {"nombre", "Tembrel"},
        {"version", "0.1.2"},
        {"identificador", "local.sedeta.quib.windows"},
        {"variasVentanas", true},
        {"versionShell", "0.1.2"},
        {"paquete", nullptr},
        {"oyente", no("plugin:app|register_listener")},
        {"unir", "a/c/d"},
        {"unirAbsoluta", "/b/c"},
        {"unirMal", error("plugin:path|join needs the list of texts paths")},
        {"normalizar", "a/c"},
        {"normalizarNada", "."},
        {"resolver", (std::filesystem::path(cwd) / "y").string()},
        {"base", "informe"},
        {"baseBarra", "y"},
        {"baseRaiz", error("the path has no file name: /")},
        {"carpeta", "/x/y"},
        {"carpetaRaiz", error("the path has no parent: /")},
        {"extension", "gz"},
        {"sinExtension", error("the path has no extension: a/b")},
        {"absoluta", true},
        {"relativa", false},
        {"sinTexto", error("plugin:path|basename needs the text path")},
        {"datos", datos + "/a/b"},
        {"cache", std::string(g_get_user_cache_dir())},
        {"carpetaAbsoluta", error("resolve_directory needs a relative path")},
        {"carpetaDesconocida", error("unknown folder: Nada")},
        {"eventoMal", error("plugin:event|emit needs an event name of letters, digits, -, /, : "
                            "and _")},
        {"oyenteMal", oyente},
        {"recibidos",
         {{{"event", "saludo"}, {"payload", {{"n", 1}}}},
          {{"event", "saludo"}, {"payload", {{"n", 3}}}}}},
        {"eco", {{"n", 7}, {"de", "quib"}}},
        {"imagenTamano", {{"width", 2}, {"height", 1}}},
        {"imagenPixeles", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"pngTamano", {{"width", 2}, {"height", 1}}},
        {"pngPixeles", {255, 0, 0, 255, 0, 0, 255, 128}},
        {"cerrar", nullptr},
        {"trasCerrar", error("no image with the resource number given as rid")},
        {"cerrarOtraVez", error("no resource with the number given as rid")},
        {"imagenMal", imagen},
        {"bytesMal", true},
        {"rutaMal", true},
        {"mientrasLee", "Tembrel"},
        {"deTuberia", {{"width", 2}, {"height", 1}}},
        {"posicionFraccion", posicion},
        {"posicionEnorme", posicion},
        {"posicionMenosEnorme", posicion},
        {"posicion64", posicion},
        {"posicion32", posicion},
        {"posicionX11", posicion},
        {"posicionNula", posicion},
        {"tamanoCero", tamano},
        {"tamanoFraccion", tamano},
        {"tamanoEnorme", tamano},
        {"tamano32", tamano},
        {"tamanoX11", tamano},
        {"puntoEnorme", punto},
        {"puntoFraccion", punto},
        {"imagenDesborde", imagen},
        {"imagenDesborde2", imagen},
        {"imagenFraccion", imagen},
        {"imagenEnorme", imagen},
        {"bytesFraccion", error("image from_bytes needs the list of bytes bytes")},
        {"oyenteFraccion", oyente},
        {"oyenteEnorme", oyente},
        {"bajaNegativa", baja},
        {"bajaEnorme", baja},
        {"cerrarEnorme", error("no resource with the number given as rid")},
        {"cerrarFraccion", error("no resource with the number given as rid")},
        {"ridFraccion", error("no image with the resource number given as rid")},
        {"ridEnorme", error("no image with the resource number given as rid")},
        // Still where it was put, and as large as it was made.
        {"sinMoverse", {{"x", 30}, {"y", 50}}},
        {"sinCrecer", {{"width", 300 * sf}, {"height", 340 * sf}}},
        {"menu", no("plugin:menu|new")},
        {"bandeja", no("plugin:tray|new")},
        {"posicionInterior", {{"x", 40}, {"y", 60}}},
        {"posicionExterior", {{"x", 40}, {"y", 60}}},
        {"enfocada", true},
        {"quibEnfocada", false},
    };
}

// A value inside the page's answer: "a/0/b" goes into objects and arrays;
// "x/length" is the length of an array.
json en(const json& raiz, const std::string& camino) {
    // Walks one segment at a time; the condition desde <= size lets the part after the last slash
    // be read, since for it find gives npos and min clamps hasta to the size. Trace
    // "monitores/0/size": key "monitores", then index 0, then key "size".
    const json* v = &raiz;
    std::size_t desde = 0;
    while (desde <= camino.size()) {
        const auto hasta = std::min(camino.find('/', desde), camino.size());
        const std::string parte = camino.substr(desde, hasta - desde);
        // "length" counts only on an array; on an object it is looked up as an ordinary key.
        if (parte == "length" && v->is_array())
            return v->size();
        // A part that starts with a digit is taken as an index only when the current value is an
        // array.
        if (v->is_array() && !parte.empty() && std::isdigit(static_cast<unsigned char>(parte[0]))) {
            const auto i = std::stoul(parte);
            if (i >= v->size())
                return "(falta)";
            v = &(*v)[i];
        } else if (v->is_object() && v->contains(parte)) {
            v = &(*v)[parte];
        } else {
            return "(falta)";
        }
        desde = hasta + 1;
    }
    return *v;
}

// Filled by the setup hook once the app exists, and used only to end the app after every check has
// passed.
std::optional<shell::AppHandle> g_app;

// A named pipe in this run's temporary folder.
std::string tuberia() {
    // The process id in the name keeps two runs apart; both the "tuberia" command and the writer
    // thread rebuild the same path by calling this again.
    return std::string(g_get_tmp_dir()) + "/tembrel-imagen-" + std::to_string(getpid()) + ".png";
}

}  // namespace

// The normal configuration is kept except for its pages: index.html is the panel, running the
// table of calls, and quib.html is the floating window, running the echo script.
int main() {
    auto c = tembrel::config::build_app_configuration(tembrel::config::embedded_page_record());
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(std::map<std::string, std::string>{
        {"/index.html", prueba::pagina("comandos.js")},
        {"/quib.html", prueba::pagina("eco.js")},
        {"/eco.js", kEcoJs},
        {"/primero.js", prueba::kPrimeroJs},
        {"/comandos.js", kComandosJs},
        {"/quieto.js", prueba::kQuietoJs},
    });
    auto b = shell::new_app_builder();
    // The handle is stored so that the resultado handler can close the app once the checks pass.
    shell::register_setup_hook(b, [](shell::App& app) -> shell::Status {
        g_app.emplace(shell::shared_app_handle(app));
        return {};
    });
    // Answers the page's four own commands; any other command gets false, meaning this handler
    // leaves it alone.
    shell::register_command_handler(b, [](shell::Invocation i) {
        // The page awaits this before its first case, so the "cursor" case always sees the pointer
        // at 124, 46.
        if (i.command() == "listo") {
            // The pointer somewhere known before the page asks where it is.
            gint estado = 0;
            // Both a failure to start xdotool and a nonzero exit status end the run, since a
            // pointer left elsewhere would fail "cursor" for an unrelated reason.
            if (!g_spawn_command_line_sync("xdotool mousemove 124 46", nullptr, nullptr, &estado,
                                           nullptr) ||
                !g_spawn_check_wait_status(estado, nullptr)) {
                fallar("xdotool mousemove");
            }
            // Answering with an empty text releases the page's await so the table of calls can
            // start.
            shell::resolve_command(i, "");
            return true;
        }
        if (i.command() == "tuberia") {
            const std::string ruta = tuberia();
            // Mode 0600 limits the pipe to this user; mkfifo fails if the path already exists, and
            // that ends the run here rather than in a later image case.
            comprobar(mkfifo(ruta.c_str(), 0600) == 0, "mkfifo " + ruta);
            // The page passes this path to image from_path; its read then waits for a writer,
            // which is what lets "mientrasLee" show that other calls are still answered meanwhile.
            shell::resolve_command(i, ruta);
            return true;
        }
        if (i.command() == "escribir_tuberia") {
            // The writer opens the pipe once the shell's read has it open:
            // a thread of its own, so that this loop does not wait for it.
            const json a = json::parse(i.arguments(), nullptr, false);
            std::vector<std::uint8_t> png = a["bytes"].get<std::vector<std::uint8_t>>();
            // The thread owns its copy of the bytes, so they outlive this handler; open for
            // writing blocks until the shell's read has the pipe open, which is why this must not
            // run on the event loop.
            std::thread([png] {
                const int fd = open(tuberia().c_str(), O_WRONLY);
                comprobar(fd >= 0, "abrir la tubería para escribir");
                comprobar(write(fd, png.data(), png.size()) == static_cast<ssize_t>(png.size()),
                          "escribir la tubería");
                // Closing the write end gives the reader end of file, so the read can finish with
                // the whole image.
                close(fd);
            }).detach();
            // Answered at once, before anything is written; the page then awaits the pending
            // from_path call and asks for that image's size.
            shell::resolve_command(i, "");
            return true;
        }
        if (i.command() != "resultado")
            return false;
        // The page's result is resolved before any check, so its last call returns even when a
        // check below ends the run.
        const json r = json::parse(i.arguments(), nullptr, false);
        shell::resolve_command(i, "");
        // A page-side exception arrives as {fallo: text} from the page's catch, and is reported in
        // place of a list of mismatches.
        if (r.contains("fallo"))
            fallar("la página falló: " + r["fallo"].dump());
        const auto app = shell::command_app_argument(i);
        const auto quib = shell::find_window(app, "quib");
        if (!quib)
            fallar("no existe el quib");
        // The scale factor is read from the quib's GTK widget, so the expected sizes follow
        // whatever scale the display reports.
        const int sf = gtk_widget_get_scale_factor(GTK_WIDGET(quib->estado()->ventana));
        std::string fallos;
        const json casos = esperado(sf);
        // Every expected key is compared, and every mismatch is gathered into one message with the
        // expected and the seen value, rather than stopping at the first.
        for (const auto& [caso, valor] : casos.items()) {
            const json visto = en(r, caso);
            if (visto != valor)
                fallos +=
                    "\n  " + caso + ": se esperaba " + valor.dump() + " y se vio " + visto.dump();
        }
        if (!fallos.empty())
            fallar("respuestas distintas:" + fallos);
        // The passing path: print ok and end the app with status 0.
        std::fprintf(stderr, "ok\n");
        shell::exit_app(*g_app, 0);
        return true;
    });
    // A watchdog after 100 seconds: if no result has come back by then, fallar is called with that
    // message. Each esperar in the page gives up after 150 tries 100 ms apart, which is 15
    // seconds, well inside it.
    g_timeout_add_seconds(
        100, [](gpointer) -> gboolean { fallar("el escenario no terminó"); }, nullptr);
    // run_app runs the event loop; any return from it is treated as failure, reporting the
    // status's error description when it has one.
    const shell::Status s = shell::run_app(std::move(b), std::move(c));
    fallar("run_app volvió: " + (s.ok() ? std::string("sin error") : s.error().description));
}
