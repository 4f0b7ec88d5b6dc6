// Operations on path texts, and the user's folders by name. Nothing here
// touches a file: every answer comes from the text and the environment.
#include <glib.h>

#include <filesystem>
#include <functional>
#include <map>

#include "comandos_comun.hpp"

namespace shell::gtk::comandos {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Lexically normal, without a trailing separator (but for the root alone);
// "." for nothing at all.
std::string normal(const fs::path& ruta) {
    // lexically_normal turns "a/./b/../c/" into "a/c/"; the loop then drops the trailing slash to
    // give "a/c". The size check keeps "/" itself, and an empty result becomes ".".
    std::string texto = ruta.lexically_normal().string();
    while (texto.size() > 1 && texto.back() == '/') texto.pop_back();
    return texto.empty() ? "." : texto;
}

// The components of a list of path texts, each one after the previous, an
// absolute one starting again from its root.
std::optional<fs::path> unir(const json& args, fs::path base) {
    // No list of texts under "paths" means no result, and the caller refuses the call.
    const auto partes = argumentos::textos(args, "paths");
    if (!partes)
        return std::nullopt;
    // std::filesystem's /= replaces the whole path with an absolute part, so base "/x" with parts
    // {"a", "/b", "c"} ends as "/b/c".
    for (const auto& parte : *partes) base /= parte;
    return base;
}

// Folder names and the XDG folder each is; the "App…" ones are the
// identifier's folder inside it.
std::optional<std::string> carpeta(const std::string& nombre, const std::string& identificador) {
    // The tables are rebuilt on every call, and each lambda asks GLib only when its own name is
    // the one found. Data and LocalData give the same folder, as do AppData, AppLocalData and
    // AppLog before their suffixes.
    const std::map<std::string, std::function<std::string()>> base{
        {"Home", [] { return std::string(g_get_home_dir()); }},
        {"Temp", [] { return std::string(g_get_tmp_dir()); }},
        {"Cache", [] { return std::string(g_get_user_cache_dir()); }},
        {"Config", [] { return std::string(g_get_user_config_dir()); }},
        {"Data", [] { return std::string(g_get_user_data_dir()); }},
        {"LocalData", [] { return std::string(g_get_user_data_dir()); }},
        {"Runtime", [] { return std::string(g_get_user_runtime_dir()); }},
        {"AppCache", [] { return std::string(g_get_user_cache_dir()); }},
        {"AppConfig", [] { return std::string(g_get_user_config_dir()); }},
        {"AppData", [] { return std::string(g_get_user_data_dir()); }},
        {"AppLocalData", [] { return std::string(g_get_user_data_dir()); }},
        {"AppLog", [] { return std::string(g_get_user_data_dir()); }},
    };
    const std::map<std::string, GUserDirectory> del_usuario{
        {"Desktop", G_USER_DIRECTORY_DESKTOP},    {"Document", G_USER_DIRECTORY_DOCUMENTS},
        {"Download", G_USER_DIRECTORY_DOWNLOAD},  {"Audio", G_USER_DIRECTORY_MUSIC},
        {"Picture", G_USER_DIRECTORY_PICTURES},   {"Public", G_USER_DIRECTORY_PUBLIC_SHARE},
        {"Template", G_USER_DIRECTORY_TEMPLATES}, {"Video", G_USER_DIRECTORY_VIDEOS},
    };
    if (const auto b = base.find(nombre); b != base.end()) {
        fs::path ruta = b->second();
        // Every "App…" name gets the identifier appended. AppLog with identifier "id" and data
        // folder "/h/.local/share" gives "/h/.local/share/id/logs".
        if (nombre.starts_with("App"))
            ruta /= identificador;
        if (nombre == "AppLog")
            ruta /= "logs";
        return ruta.string();
    }
    if (const auto u = del_usuario.find(nombre); u != del_usuario.end()) {
        // GLib gives null when the special folder is not set; such a name then falls through and
        // is refused like an unknown one.
        const char* ruta = g_get_user_special_dir(u->second);
        if (ruta)
            return std::string(ruta);
    }
    return std::nullopt;
}

}  // namespace

void ejecutar_ruta(Peticion& p, const std::string& comando) {
    Respuesta& r = p.respuesta;
    if (comando == "join" || comando == "resolve") {
        std::error_code error;
        // resolve starts from the working directory and join from an empty path. If current_path
        // fails, the error code absorbs the failure and returns an empty path, so resolve then
        // behaves like join.
        const fs::path desde = comando == "resolve" ? fs::current_path(error) : fs::path();
        const auto ruta = unir(p.args, desde);
        if (!ruta)
            return r.rechazar("plugin:path|" + comando + " needs the list of texts paths");
        // For example, join {"a", "b/"} answers "a/b", and resolve with working directory "/w" and
        // {"x", ".."} answers "/w".
        return ok(r, normal(*ruta));
    }
    if (comando == "resolve_directory") {
        const auto nombre = argumentos::texto(p.args, "directory");
        if (!nombre)
            return r.rechazar("resolve_directory needs the folder's name directory");
        const auto ruta = carpeta(*nombre, p.app.configuracion->settings.identity.identifier);
        if (!ruta)
            return r.rechazar("unknown folder: " + *nombre);
        fs::path resultado = *ruta;
        // An empty or missing path leaves the folder as it is. An absolute one is refused because
        // /= would replace the folder with it.
        if (const auto resto = argumentos::texto(p.args, "path"); resto && !resto->empty()) {
            if (fs::path(*resto).is_absolute())
                return r.rechazar("resolve_directory needs a relative path");
            resultado /= *resto;
        }
        return ok(r, normal(resultado));
    }

    const auto entrada = argumentos::texto(p.args, "path");
    if (!entrada) {
        // Only these five operations need a path; any other command without one is answered as not
        // offered, not as a missing argument.
        if (comando == "basename" || comando == "dirname" || comando == "extname" ||
            comando == "is_absolute" || comando == "normalize") {
            return r.rechazar("plugin:path|" + comando + " needs the text path");
        }
        return no_ofrecida(r, "path", comando);
    }
    fs::path ruta(*entrada);
    // "a/b/" names b, as "a/b" does.
    while (ruta.has_relative_path() && !ruta.has_filename()) ruta = ruta.parent_path();
    if (comando == "is_absolute")
        return ok(r, ruta.is_absolute());
    if (comando == "normalize")
        return ok(r, normal(*entrada));
    if (comando == "basename") {
        std::string nombre = ruta.filename().string();
        // "/", "" and "a/.." leave no usable file name after the trimming above.
        if (nombre.empty() || nombre == "." || nombre == "..")
            return r.rechazar("the path has no file name: " + *entrada);
        if (const auto ext = argumentos::texto(p.args, "ext");
            ext && !ext->empty() && nombre.size() > ext->size() && nombre.ends_with(*ext)) {
            nombre.resize(nombre.size() - ext->size());
        }
        return ok(r, nombre);
    }
    if (comando == "dirname") {
        // "/" and "" have no relative part and are refused. "a" has the empty parent, which is
        // answered as ".".
        if (!ruta.has_relative_path())
            return r.rechazar("the path has no parent: " + *entrada);
        const std::string padre = ruta.parent_path().string();
        return ok(r, padre.empty() ? "." : padre);
    }
    if (comando == "extname") {
        const std::string ext = ruta.extension().string();
        // An extension of "." alone (from "a.") is refused. ".bashrc" has no extension, and
        // "a.tar.gz" answers "gz" with the dot removed.
        if (ext.size() < 2)
            return r.rechazar("the path has no extension: " + *entrada);
        return ok(r, ext.substr(1));
    }
    no_ofrecida(r, "path", comando);
}

}  // namespace shell::gtk::comandos
