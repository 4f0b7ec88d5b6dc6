// Hexadecimal digits, written and read the one way for the whole tree.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The lower-case digit of the value's low four bits.
constexpr char digito_hex(unsigned valor) {
    return "0123456789abcdef"[valor & 0xF];
}

// The value of one hex digit, in either case, or -1 for any other character.
constexpr int valor_hex(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The byte the two digits at `s[0]` and `s[1]` write, or -1 when either is
// not a hex digit (or `s` is shorter).
constexpr int byte_hex(std::string_view s) {
    if (s.size() < 2) {
        return -1;
    }
    const int alto = valor_hex(s[0]);
    const int bajo = valor_hex(s[1]);
    return alto < 0 || bajo < 0 ? -1 : alto * 16 + bajo;
}

// The bytes, two lower-case digits each.
inline std::string a_hex(std::string_view bytes) {
    std::string s;
    s.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += digito_hex(b >> 4);
        s += digito_hex(b);
    }
    return s;
}

}  // namespace base
