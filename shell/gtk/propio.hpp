// A reference to a GLib, GTK or WebKit object that outlives one scope (a
// member, a piece of data handed to a callback), released when its holder
// goes. Within one scope the shell owns what it is given with GLib's own
// g_autoptr and g_autofree; this is the same for what a scope cannot hold.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace shell::gtk {

template <class T>
struct Soltar {
    void operator()(T* objeto) const noexcept { g_object_unref(objeto); }
};

// The boxed types WebKit hands out with references of their own.
template <>
struct Soltar<WebKitScriptMessageReply> {
    void operator()(WebKitScriptMessageReply* r) const noexcept {
        webkit_script_message_reply_unref(r);
    }
};
template <>
struct Soltar<WebKitScriptDialog> {
    void operator()(WebKitScriptDialog* d) const noexcept { webkit_script_dialog_unref(d); }
};

// Not GLib's, but handed out the same way.
template <>
struct Soltar<cairo_region_t> {
    void operator()(cairo_region_t* r) const noexcept { cairo_region_destroy(r); }
};

// Takes over one reference: a new object, or one given "transfer full".
template <class T>
using Propio = std::unique_ptr<T, Soltar<T>>;

}  // namespace shell::gtk
