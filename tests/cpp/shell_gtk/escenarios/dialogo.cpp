/*
 * Checks that alert() and confirm() from a page in a hidden window reach real GTK message dialogs.
 * A 50 ms timer answers each visible dialog and records its text. The page then sends "resultado",
 * whose handler compares the recorded texts with the confirm answers. The static message list is
 * shared by the timer and the handler, so all three dialogs must have been answered before the
 * page reports.
 */
#include "escenario.hpp"

namespace prueba {

// alert() and confirm() in a hidden window are answered through real dialogs.
[[noreturn]] void escenario_dialogo() {
    // Static so that both captureless lambdas, the timer callback and the command handler, can
    // reach the same list.
    static std::vector<std::string> mensajes;
    auto comandos = [](Invocation i) {
        if (i.command() != "resultado")
            return false;
        igual(argumentos(i), json{{"si", true}, {"no", false}}, "respuestas de confirm");
        igual(mensajes, std::vector<std::string>{"Aviso de prueba", "¿Seguro?", "¿Otra vez?"},
              "textos de los diálogos");
        shell::resolve_command(i, "");
        terminar_bien();
        return true;
    };
    auto preparar = [](App&) -> Status {
        // Answers each dialog as it appears: OK, OK, then Cancel.
        g_timeout_add(
            50,
            [](gpointer) -> gboolean {
                GList* todas = gtk_window_list_toplevels();
                for (GList* l = todas; l; l = l->next) {
                    if (!GTK_IS_MESSAGE_DIALOG(l->data) ||
                        !gtk_widget_get_visible(GTK_WIDGET(l->data)))
                        continue;
                    gchar* texto = nullptr;
                    g_object_get(l->data, "text", &texto, nullptr);
                    // A dialog with no text is recorded as an empty string, since a null pointer
                    // cannot build a std::string.
                    mensajes.push_back(texto ? texto : "");
                    g_free(texto);
                    gtk_widget_hide(GTK_WIDGET(l->data));
                    // The list already counts this dialog, so only the third one, the second
                    // confirm, gets Cancel: OK, OK, Cancel gives {"si": true, "no": false}.
                    gtk_dialog_response(GTK_DIALOG(l->data), mensajes.size() == 3
                                                                 ? GTK_RESPONSE_CANCEL
                                                                 : GTK_RESPONSE_OK);
                }
                g_list_free(todas);
                // The timer keeps polling for the whole run, and hiding each dialog before
                // answering keeps a later pass from recording it again.
                return G_SOURCE_CONTINUE;
            },
            nullptr);
        return {};
    };
    correr(constructor(preparar, comandos), configuracion("dialogo.js", "quieto.js"));
}

}  // namespace prueba
