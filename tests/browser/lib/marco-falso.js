// A recording stand-in for the shell's global script object, for pages run in
// a plain browser. It has the same shape as the real one that the shell places
// into every page (window.__SHELL__):
//
//   invoke(name, args)          -> Promise   any call by key ("plugin:window|show", "colocar_quib")
//   invoke_command(name, args)  -> Promise   the program's own command
//   find_window(label)          -> Promise<{label} | null>   via "plugin:window|get_all_windows"
//   show_window(w), unminimize_window(w), focus_window(w) -> Promise
//                               "plugin:window|show" / "|unminimize" / "|set_focus" with {label}
//
// Pass it to page.addInitScript(marcoFalso, opciones). Every call is pushed to
// window.__llamadas__ as {name, args}, and the page's clock at that moment
// (performance.now()) to window.__horas__. opciones.respuestas maps a call name to
// the value it resolves with; opciones.fallos maps a name to a rejection text.
// opciones.sinMarco leaves the object out altogether.
function marcoFalso(opciones) {
  opciones = opciones || {};
  window.__llamadas__ = [];
  window.__horas__ = [];
  if (opciones.sinMarco) return;
  const respuestas = opciones.respuestas || {};
  const fallos = opciones.fallos || {};
  const ventanas = opciones.ventanas || ["panel", "quib"];
  function invoke(name, args) {
    window.__llamadas__.push({ name, args: args === undefined ? null : args });
    window.__horas__.push(performance.now());
    if (Object.prototype.hasOwnProperty.call(fallos, name)) return Promise.reject(fallos[name]);
    if (name === "plugin:window|get_all_windows") return Promise.resolve(ventanas.slice());
    if (Object.prototype.hasOwnProperty.call(respuestas, name)) return Promise.resolve(respuestas[name]);
    return Promise.resolve(null);
  }
  window.__SHELL__ = {
    invoke,
    invoke_command: (name, args) => invoke(name, args),
    find_window: (label) =>
      invoke("plugin:window|get_all_windows").then((ls) => (ls.includes(label) ? { label } : null)),
    show_window: (w) => invoke("plugin:window|show", { label: w.label }),
    unminimize_window: (w) => invoke("plugin:window|unminimize", { label: w.label }),
    focus_window: (w) => invoke("plugin:window|set_focus", { label: w.label }),
  };
}
module.exports = { marcoFalso };
