// The cryptography the service needs: base64url, HMAC-SHA256, SHA-256, the
// system's random bytes, constant-time comparison and argon2id password
// hashes.
#include "cripto.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <base/hex.hpp>

#include <array>
#include <stdexcept>

namespace servicio::cripto {

namespace {
// Gives the service base64url without padding, HMAC-SHA256 and hex SHA-256 through OpenSSL, random
// bytes from RAND_bytes, constant-time comparison, version-4 UUIDs and argon2id password hashes.
// The random bytes feed both the UUIDs and the password salts. An OpenSSL failure throws
// std::runtime_error, while a failed argon2 hash returns nullopt. The encoded hash carries its own
// salt and parameters, so verificar_clave needs nothing besides that string and the password.
constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// OWASP's recommended argon2id parameters: 19 MiB, two passes, one lane.
constexpr uint32_t kPasadas = 2;
constexpr uint32_t kMemoriaKib = 19 * 1024;
constexpr uint32_t kHilos = 1;
constexpr std::size_t kSal = 16;
constexpr std::size_t kLargoHash = 32;
}  // namespace

std::string base64url(std::string_view d) {
    std::string s;
    // An upper bound, not the exact length: 5 bytes reserve 8 characters but produce 7.
    s.reserve((d.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(d[k]); };
    // Whole groups of three bytes only; writing `i + 2 < size` keeps the unsigned test from
    // wrapping on short input.
    for (; i + 2 < d.size(); i += 3) {
        uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        s += kAlfabeto[(v >> 18) & 63];
        s += kAlfabeto[(v >> 12) & 63];
        s += kAlfabeto[(v >> 6) & 63];
        s += kAlfabeto[v & 63];
    }
    // One leftover byte gives two characters and two give three, with no '=' added.
    if (d.size() - i == 1) {
        uint32_t v = b(i) << 16;
        s += kAlfabeto[(v >> 18) & 63];
        s += kAlfabeto[(v >> 12) & 63];
    } else if (d.size() - i == 2) {
        uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
        s += kAlfabeto[(v >> 18) & 63];
        s += kAlfabeto[(v >> 12) & 63];
        s += kAlfabeto[(v >> 6) & 63];
    }
    return s;
}

std::optional<std::string> desde_base64url(std::string_view t) {
    auto valor = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '-')
            return 62;
        if (c == '_')
            return 63;
        return -1;
    };
    // Strict: no padding, no other characters, and no stray bits in the last
    // character, so that each text has one reading only.
    if (t.size() % 4 == 1) {
        // One character holds 6 bits, too few for a byte, so a length of 4k+1 cannot be a valid
        // text.
        return std::nullopt;
    }
    std::string s;
    s.reserve(t.size() * 3 / 4);
    uint32_t acum = 0;
    int bits = 0;
    for (char c : t) {
        int v = valor(c);
        if (v < 0) {
            return std::nullopt;
        }
        // Only the low `bits + 6` bits are ever read, so bits shifted out of the top of the 32-bit
        // value do no harm.
        acum = (acum << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            s += static_cast<char>((acum >> bits) & 0xff);
        }
    }
    // The bits left after the last whole byte must be zero. For example "AB" gives 12 bits and one
    // byte, leaving the 4 bits 0001, so it is rejected, while "AA" decodes to a single zero byte.
    if ((acum & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    return s;
}

std::string hmac_sha256(std::string_view clave, std::string_view datos) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> salida{};
    unsigned int largo = 0;
    if (!HMAC(EVP_sha256(), clave.data(), static_cast<int>(clave.size()),
              reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), salida.data(),
              &largo)) {
        throw std::runtime_error("HMAC failed");
    }
    return std::string(reinterpret_cast<char*>(salida.data()), largo);
}

std::string sha256_hex(std::string_view datos) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> salida{};
    unsigned int largo = 0;
    if (!EVP_Digest(datos.data(), datos.size(), salida.data(), &largo, EVP_sha256(), nullptr)) {
        throw std::runtime_error("SHA-256 failed");
    }
    return base::a_hex(std::string_view(reinterpret_cast<const char*>(salida.data()), largo));
}

std::string aleatorio(std::size_t n) {
    std::string s(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n)) != 1) {
        throw std::runtime_error("no random bytes");
    }
    return s;
}

// Only the contents are compared in constant time; a length mismatch returns at once.
bool iguales_tiempo_constante(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string uuid_v4() {
    std::string b = aleatorio(16);
    // Sets the version nibble to 4 here and the variant bits to 10 on the next line.
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
    std::string s = base::a_hex(b);
    // The positions are taken in ascending order and each already counts the earlier dashes,
    // turning 32 hex digits into the 8-4-4-4-12 form.
    for (std::size_t guion : {8, 13, 18, 23}) {
        s.insert(guion, 1, '-');
    }
    return s;
}

std::optional<std::string> hash_clave(std::string_view clave) {
    std::string sal = aleatorio(kSal);
    std::size_t largo =
        argon2_encodedlen(kPasadas, kMemoriaKib, kHilos, kSal, kLargoHash, Argon2_id);
    std::string codificado(largo, '\0');
    int r = argon2id_hash_encoded(kPasadas, kMemoriaKib, kHilos, clave.data(), clave.size(),
                                  sal.data(), sal.size(), kLargoHash, codificado.data(), largo);
    if (r != ARGON2_OK) {
        return std::nullopt;
    }
    // The buffer sized by argon2_encodedlen can be longer than the text written, so it is cut at
    // the first NUL.
    codificado.resize(std::char_traits<char>::length(codificado.c_str()));
    return codificado;
}

bool verificar_clave(const std::string& codificado, std::string_view clave) {
    return argon2id_verify(codificado.c_str(), clave.data(), clave.size()) == ARGON2_OK;
}

}  // namespace servicio::cripto
