// Upper-case hexadecimal, as the cards' values, the hashes and the form
// encoding write it.
#ifndef KIT_PLATFORM_HEX_TEXT_H
#define KIT_PLATFORM_HEX_TEXT_H

#include <span>
#include <string>

namespace kit::platform {

// The digit of a value from 0 to 15.
constexpr char upper_hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

// The bytes as upper-case hexadecimal, two digits a byte.
inline std::string upper_hex(std::span<const unsigned char> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        out += upper_hex_digit(b >> 4);
        out += upper_hex_digit(b);
    }
    return out;
}

}  // namespace kit::platform

#endif
