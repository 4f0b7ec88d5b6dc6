// Images for pages: made from RGBA pixels, decoded from a file's bytes or from
// a file, each kept under a resource number until the page closes it. A file
// is opened and decoded off the event loop (GIO's and GdkPixbuf's
// asynchronous reads), and the page is answered once the read has finished.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>

#include "cedido.hpp"
#include "comandos_comun.hpp"
#include "guarda.hpp"

namespace shell::gtk::comandos {

namespace {

using nlohmann::json;

struct Imagen {
    std::uint32_t ancho = 0, alto = 0;
    std::vector<std::uint8_t> rgba;
};

std::map<std::int64_t, Imagen>& recursos() {
    static std::map<std::int64_t, Imagen> tabla;
    return tabla;
}

std::int64_t guardar(Imagen imagen) {
    static std::int64_t siguiente = 1;
    const std::int64_t rid = siguiente++;
    recursos().emplace(rid, std::move(imagen));
    return rid;
}

// The pixels of a decoded picture, four bytes each, without row padding;
// none when the copy with an alpha channel cannot be made.
std::optional<Imagen> de_pixbuf(GdkPixbuf* original) {
    g_autoptr(GdkPixbuf) p = gdk_pixbuf_add_alpha(original, FALSE, 0, 0, 0);
    if (!p || gdk_pixbuf_get_n_channels(p) != 4 || gdk_pixbuf_get_bits_per_sample(p) != 8)
        return std::nullopt;
    const int ancho = gdk_pixbuf_get_width(p);
    const int alto = gdk_pixbuf_get_height(p);
    const int paso = gdk_pixbuf_get_rowstride(p);
    const std::size_t fila = static_cast<std::size_t>(ancho) * 4;
    if (ancho <= 0 || alto <= 0 || paso < 0 || static_cast<std::size_t>(paso) < fila ||
        gdk_pixbuf_get_byte_length(p) < static_cast<std::size_t>(alto - 1) * paso + fila) {
        return std::nullopt;
    }
    Imagen imagen;
    imagen.ancho = static_cast<std::uint32_t>(ancho);
    imagen.alto = static_cast<std::uint32_t>(alto);
    imagen.rgba.reserve(fila * static_cast<std::size_t>(alto));
    const guint8* pixeles = gdk_pixbuf_read_pixels(p);
    for (int f = 0; f < alto; ++f) {
        const guint8* desde = pixeles + static_cast<std::size_t>(f) * paso;
        imagen.rgba.insert(imagen.rgba.end(), desde, desde + fila);
    }
    return imagen;
}

constexpr const char* kNoLeida = "the image could not be read: ";

// Keeps the decoded picture and answers its resource number.
void responder_imagen(Respuesta& r, GdkPixbuf* pixbuf, const GError* error) {
    if (!pixbuf)
        return r.rechazar(kNoLeida + std::string(error ? error->message : "no image"));
    auto imagen = de_pixbuf(pixbuf);
    if (!imagen)
        return r.rechazar(kNoLeida + std::string("no memory for its pixels"));
    ok(r, guardar(std::move(*imagen)));
}

// A read of image|from_path under way: the call's answer, taken over.
struct Lectura {
    std::unique_ptr<Respuesta> respuesta;
};

void al_decodificar(GObject*, GAsyncResult* resultado, gpointer datos) {
    const auto lectura = comun::recobrar<Lectura>(datos);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_stream_finish(resultado, &error);
    responder_imagen(*lectura->respuesta, pixbuf, error);
}

void al_abrir(GObject* fuente, GAsyncResult* resultado, gpointer datos) {
    auto lectura = comun::recobrar<Lectura>(datos);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileInputStream) flujo = g_file_read_finish(G_FILE(fuente), resultado, &error);
    if (!flujo)
        return responder_imagen(*lectura->respuesta, nullptr, error);
    // The decoder keeps its own reference to the stream.
    gdk_pixbuf_new_from_stream_async(G_INPUT_STREAM(flujo), nullptr,
                                     comun::guardada<al_decodificar>, lectura.release());
}

void leer_archivo(Peticion& p, const std::string& ruta) {
    g_autoptr(GFile) archivo = g_file_new_for_path(ruta.c_str());
    g_file_read_async(archivo, G_PRIORITY_DEFAULT, nullptr, comun::guardada<al_abrir>,
                      comun::ceder<Lectura>(std::move(p.propia)));
}

// Decodes bytes the page holds already: no file, nothing to wait for.
void leer_bytes(Respuesta& r, const std::vector<std::uint8_t>& datos) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbufLoader) lector = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(lector, datos.data(), datos.size(), &error) &&
        gdk_pixbuf_loader_close(lector, &error)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(lector);
    } else {
        gdk_pixbuf_loader_close(lector, nullptr);
    }
    responder_imagen(r, pixbuf, error);
}

}  // namespace

void ejecutar_imagen(Peticion& p, const std::string& comando) {
    Respuesta& r = p.respuesta;
    if (comando == "new") {
        auto imagen = argumentos::imagen_rgba(p.args);
        if (!imagen)
            return r.rechazar(argumentos::kReglaImagen);
        return ok(r, guardar(Imagen{imagen->ancho, imagen->alto, std::move(imagen->rgba)}));
    }
    if (comando == "from_bytes") {
        const auto datos = argumentos::bytes(p.args, "bytes");
        if (!datos)
            return r.rechazar("image from_bytes needs the list of bytes bytes");
        return leer_bytes(r, *datos);
    }
    if (comando == "from_path") {
        const auto ruta = argumentos::ruta_de_imagen(p.args);
        if (!ruta)
            return r.rechazar("image from_path needs the text path");
        return leer_archivo(p, *ruta);
    }
    if (comando == "size" || comando == "rgba") {
        const auto rid = argumentos::recurso(p.args);
        const auto imagen = rid ? recursos().find(*rid) : recursos().end();
        if (imagen == recursos().end())
            return r.rechazar("no image with the resource number given as rid");
        if (comando == "size") {
            return ok(r, json{{"width", imagen->second.ancho}, {"height", imagen->second.alto}});
        }
        return ok(r, imagen->second.rgba);
    }
    no_ofrecida(r, "image", comando);
}

void ejecutar_recursos(Peticion& p, const std::string& comando) {
    if (comando != "close")
        return no_ofrecida(p.respuesta, "resources", comando);
    const auto rid = argumentos::recurso(p.args);
    if (!rid || recursos().erase(*rid) == 0)
        return p.respuesta.rechazar("no resource with the number given as rid");
    ok(p.respuesta);
}

}  // namespace shell::gtk::comandos
