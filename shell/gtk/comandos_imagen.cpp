// Images for pages: made from RGBA pixels, decoded from a file's bytes or from
// a file, each kept under a resource number until the page closes it.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>

#include "comandos_comun.hpp"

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

// The pixels of a decoded picture, four bytes each, without row padding.
Imagen de_pixbuf(GdkPixbuf* original) {
    GdkPixbuf* p = gdk_pixbuf_add_alpha(original, FALSE, 0, 0, 0);
    Imagen imagen;
    imagen.ancho = static_cast<std::uint32_t>(gdk_pixbuf_get_width(p));
    imagen.alto = static_cast<std::uint32_t>(gdk_pixbuf_get_height(p));
    const int paso = gdk_pixbuf_get_rowstride(p);
    const guint8* pixeles = gdk_pixbuf_read_pixels(p);
    for (std::uint32_t fila = 0; fila < imagen.alto; ++fila) {
        const guint8* desde = pixeles + static_cast<std::size_t>(fila) * paso;
        imagen.rgba.insert(imagen.rgba.end(), desde, desde + imagen.ancho * 4);
    }
    g_object_unref(p);
    return imagen;
}

std::optional<std::vector<std::uint8_t>> bytes(const json& args, const char* nombre) {
    if (!args.is_object() || !args.contains(nombre) || !args[nombre].is_array())
        return std::nullopt;
    std::vector<std::uint8_t> salida;
    salida.reserve(args[nombre].size());
    for (const auto& b : args[nombre]) {
        if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
            return std::nullopt;
        salida.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
    }
    return salida;
}

}  // namespace

void ejecutar_imagen(Peticion& p, const std::string& comando) {
    Respuesta& r = p.respuesta;
    if (comando == "new") {
        const auto rgba = bytes(p.args, "rgba");
        const auto ancho = entero(p.args, "width");
        const auto alto = entero(p.args, "height");
        if (!rgba || !ancho || !alto || *ancho <= 0 || *alto <= 0 ||
            rgba->size() != static_cast<std::size_t>(*ancho * *alto * 4)) {
            return r.rechazar("image new needs width × height × 4 bytes rgba");
        }
        return ok(r, guardar(Imagen{static_cast<std::uint32_t>(*ancho),
                                    static_cast<std::uint32_t>(*alto), *rgba}));
    }
    if (comando == "from_bytes" || comando == "from_path") {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = nullptr;
        if (comando == "from_bytes") {
            const auto datos = bytes(p.args, "bytes");
            if (!datos)
                return r.rechazar("image from_bytes needs the list of bytes bytes");
            GdkPixbufLoader* lector = gdk_pixbuf_loader_new();
            if (gdk_pixbuf_loader_write(lector, datos->data(), datos->size(), &error) &&
                gdk_pixbuf_loader_close(lector, &error)) {
                pixbuf = gdk_pixbuf_loader_get_pixbuf(lector);
                if (pixbuf)
                    g_object_ref(pixbuf);
            } else {
                gdk_pixbuf_loader_close(lector, nullptr);
            }
            g_object_unref(lector);
        } else {
            const auto ruta = texto(p.args, "path");
            if (!ruta)
                return r.rechazar("image from_path needs the text path");
            pixbuf = gdk_pixbuf_new_from_file(ruta->c_str(), &error);
        }
        if (!pixbuf) {
            const std::string motivo = error ? error->message : "no image";
            if (error)
                g_error_free(error);
            return r.rechazar("the image could not be read: " + motivo);
        }
        if (error)
            g_error_free(error);
        const std::int64_t rid = guardar(de_pixbuf(pixbuf));
        g_object_unref(pixbuf);
        return ok(r, rid);
    }
    if (comando == "size" || comando == "rgba") {
        const auto rid = entero(p.args, "rid");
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
    const auto rid = entero(p.args, "rid");
    if (!rid || recursos().erase(*rid) == 0)
        return p.respuesta.rechazar("no resource with the number given as rid");
    ok(p.respuesta);
}

}  // namespace shell::gtk::comandos
