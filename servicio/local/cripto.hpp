// The cryptographic helpers of the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace servicio::cripto {

std::string base64url(std::string_view datos);
std::optional<std::string> desde_base64url(std::string_view texto);
std::string hmac_sha256(std::string_view clave, std::string_view datos);
std::string sha256_hex(std::string_view datos);
// `n` bytes from the system's cryptographic generator.
std::string aleatorio(std::size_t n);
bool iguales_tiempo_constante(std::string_view a, std::string_view b);
// A random version-4 UUID in its text form.
std::string uuid_v4();

// Slow salted password hashes (argon2id, encoded with its parameters).
std::optional<std::string> hash_clave(std::string_view clave);
bool verificar_clave(const std::string& codificado, std::string_view clave);

}  // namespace servicio::cripto
