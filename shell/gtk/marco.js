// The shell's script object, placed into every page before the page's first
// script runs. It is the pages' only road to the program's own command and to
// the shell's operations; the shell checks every call against the grant.
//
//   invoke(name, args)          -> Promise   any call by key ("plugin:window|show", "colocar_quib")
//   invoke_command(name, args)  -> Promise   the program's own command
//   find_window(label)          -> Promise<{label} | null>   via "plugin:window|get_all_windows"
//   show_window(w), unminimize_window(w), focus_window(w) -> Promise
//                               "plugin:window|show" / "|unminimize" / "|set_focus" with {label}
//
// A call resolves with the shell's answer and rejects with the shell's text
// (for a refusal, "Command <name> not allowed by ACL").
//
//   listen(event, handler)      -> Promise<unlisten()>   "plugin:event|listen"
//   emit(event, payload), emit_to(label, event, payload) -> Promise
//                               "plugin:event|emit" / "|emit_to": to the pages that listen
//                               (emit_to: in that window only); a handler gets {event, id, payload}
//
// Window operations take {label} (the calling window when it is left out);
// positions and sizes are physical pixels, whole numbers: set_position
// {label, x, y} (-32768 to 32767), set_size {label, width, height} (1 to
// 32767), set_ignore_cursor_events {label, ignore}.
(function () {
  "use strict";
  // This run's call key: the shell drops every call that does not carry it.
  const clave = "@CLAVE_LLAMADA@";
  const mensajes = window.webkit && window.webkit.messageHandlers;
  const canal = mensajes && mensajes.tembrel;
  const postMessage = canal ? canal.postMessage.bind(canal) : null;
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  function texto(error) {
    if (error && typeof error === "object" && "message" in error) return String(error.message);
    return String(error);
  }

  function invoke(name, args) {
    if (!postMessage) return Promise.reject("El puente del programa no está disponible");
    let mensaje;
    try {
      mensaje = stringify({ name: String(name), args: args === undefined ? null : args, key: clave });
    } catch (e) {
      return Promise.reject(texto(e));
    }
    return postMessage(mensaje).then(
      (respuesta) => (typeof respuesta === "string" ? parse(respuesta) : respuesta),
      (error) => {
        throw texto(error);
      },
    );
  }

  // Event handlers of this page by number; the shell delivers an event by
  // calling the function below with the handler's number.
  const oyentes = new Map();
  let siguiente = 1;
  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen needs a function");
    const numero = siguiente++;
    oyentes.set(numero, handler);
    return invoke("plugin:event|listen", { event, handler: numero }).then(
      (eventId) => () => {
        oyentes.delete(numero);
        return invoke("plugin:event|unlisten", { event, eventId });
      },
      (error) => {
        oyentes.delete(numero);
        throw error;
      },
    );
  }
  Object.defineProperty(window, "__SHELL_EVENTO__", {
    value: (numero, evento) => {
      const handler = oyentes.get(numero);
      if (!handler) return;
      try {
        handler(evento);
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    },
    writable: false,
    enumerable: false,
    configurable: false,
  });

  const shell = Object.freeze({
    listen,
    emit: (event, payload) => invoke("plugin:event|emit", { event, payload }),
    emit_to: (label, event, payload) => invoke("plugin:event|emit_to", { target: label, event, payload }),
    invoke,
    invoke_command: (name, args) => invoke(name, args),
    find_window: (label) =>
      invoke("plugin:window|get_all_windows").then((labels) =>
        Array.isArray(labels) && labels.includes(label) ? { label } : null,
      ),
    show_window: (w) => invoke("plugin:window|show", { label: w.label }),
    unminimize_window: (w) => invoke("plugin:window|unminimize", { label: w.label }),
    focus_window: (w) => invoke("plugin:window|set_focus", { label: w.label }),
  });

  Object.defineProperty(window, "__SHELL__", {
    value: shell,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
