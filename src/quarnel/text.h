// Small text rules shared by the whole library and its callers: trimming and
// lower-casing, UTF-8 encoding and checking, the quoted form of a text, and
// rounding half to even.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

namespace Quarnel {

// Strips ASCII white space (blank, \t, \n, \v, \f, \r) and the separators
// 0x1C..0x1F from both ends.
[[nodiscard]] std::string_view trim(std::string_view s) noexcept;

// ASCII letters to lower case; every other byte unchanged.
[[nodiscard]] std::string lower(std::string_view s);

// Appends the UTF-8 encoding of one code point (a surrogate or a value beyond
// U+10FFFF is appended as U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// UTF-8 <-> UTF-32 conversion; invalid UTF-8 sequences decode to U+FFFD.
[[nodiscard]] std::u32string utf8_decode(std::string_view utf8);
[[nodiscard]] std::string utf8_encode(std::u32string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values beyond U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view s) noexcept;

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view s);

// True for letters and digits in the Unicode sense (the name sanitisers'
// "alphanumeric").
[[nodiscard]] bool is_unicode_alnum(char32_t c);

// Quoted form of a text: single quotes, or double quotes when the text holds a
// single quote and no double quote; backslash, the enclosing quote and control
// characters (C0, DEL and C1) escaped as \n, \r, \t or \xhh.
[[nodiscard]] std::string quote(std::string_view text);

// Rounds to the nearest integer, ties to the even neighbour (2.5 -> 2, 3.5 -> 4).
// (The default floating-point rounding mode rounds ties to even.)
[[nodiscard]] inline double round_half_even(double value) noexcept {
    return std::nearbyint(value);
}

}  // namespace Quarnel
