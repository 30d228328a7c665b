// Trimming, lower-casing, UTF-8, the quoted form: the text rules of the library.
#include "quarnel/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cwctype>

#if !defined(_WIN32)
#include <clocale>
#include <locale.h>
#include <wctype.h>
#endif

namespace Quarnel {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Takes an unsigned char so that bytes from 0x80 up match no range here. trim therefore never cuts
// into a multi-byte UTF-8 sequence, and a no-break space (C2 A0) stays in the text.
bool is_trimmed_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f);
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) noexcept {
    // The cast matters where char is signed: 0xC2 would otherwise be negative and fail every range
    // test below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    // Allowed range of the second byte, narrowed for four lead bytes. E0 needs A0 or more and F0
    // needs 90 or more, else the value would fit a shorter form; ED stops at 9F to keep out the
    // surrogates, and F4 stops at 8F to end at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Has to come before the reads below, which would run past the end on a sequence cut short.
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return len;
}

#if !defined(_WIN32)
// The locale is created on the first call and kept for the life of the process. If both names are
// refused the null handle is kept as well, and is_unicode_alnum uses its block ranges on each
// call.
locale_t utf8_ctype() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr))
            l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}
#endif

}  // namespace

bool is_unicode_alnum(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<unsigned char>(c)) != 0;
#if defined(_WIN32)
    // wint_t has 16 bits on Windows, so a larger code point would wrap to an unrelated character;
    // it is answered with false instead.
    return c <= 0xFFFF && std::iswalnum(static_cast<wint_t>(c)) != 0;
#else
    locale_t loc = utf8_ctype();
    if (loc != static_cast<locale_t>(nullptr)) return iswalnum_l(static_cast<wint_t>(c), loc) != 0;
    // Without a UTF-8 locale: Latin-1 letters, everything from U+0100 on that
    // is not in the common punctuation, symbol and space blocks.
    if (c < 0x100) return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF20) &&
           !(c >= 0x1F000 && c <= 0x1FAFF) && !(c >= 0x0300 && c <= 0x036F);
#endif
}

// The result is a view into the caller's bytes and is valid only as long as they are. A text of
// nothing but white space gives an empty view.
std::string_view trim(std::string_view s) noexcept {
    while (!s.empty() && is_trimmed_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_trimmed_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Replacing bad values first means the branches below see only encodable code points. For
    // example U+20AC takes the three-byte branch and gives E2 82 AC.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u32string utf8_decode(std::string_view s) {
    std::u32string out;
    // Each byte yields at most one code point, so this reservation is never outgrown.
    out.reserve(s.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        // Smallest value that needs this many bytes. It exposes overlong forms: C0 80 decodes to
        // 0, which is below 0x80, and is rejected.
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        int k = 1;
        // Stops at the end of the text or at the first byte that is no continuation, leaving k as
        // the number of bytes that belong together.
        for (; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k) {
            unsigned char cc = byte(i + static_cast<std::size_t>(k));
            if ((cc & 0xC0) != 0x80) break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
            // Skips only the bytes consumed, so the byte that broke the sequence is read afresh:
            // E2 82 41 gives U+FFFD and then 'A'. A complete but forbidden sequence such as E0 80
            // 80 becomes a single U+FFFD, whereas to_valid_utf8 writes three.
            i += static_cast<std::size_t>(std::max(1, k));
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

std::string utf8_encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) append_utf8(out, cp);
    return out;
}

bool is_valid_utf8(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8_sequence_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8_sequence_length(s, i);
        if (len != 0) {
            out.append(s.substr(i, len));
            i += len;
            continue;
        }
        // The maximal invalid subpart (a lead byte and the continuation bytes
        // that could still have completed it) becomes one U+FFFD.
        const unsigned char c = byte(i);
        // Stays 0 for a stray continuation byte or an impossible lead byte; the loop below then
        // does not run and exactly one byte is replaced.
        std::size_t want = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            want = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            want = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            want = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        std::size_t k = 1;
        for (; k < want && i + k < s.size(); ++k) {
            const unsigned char l = (k == 1) ? lo : 0x80;
            const unsigned char h = (k == 1) ? hi : 0xBF;
            if (byte(i + k) < l || byte(i + k) > h) break;
        }
        out += kReplacement;
        // k is at least 1, so the scan always advances. The byte that failed its range is not
        // skipped, since it may begin a valid sequence.
        i += k;
    }
    return out;
}

std::string quote(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // A text holding both kinds of quote falls back to single quotes, and its single quotes are
    // then escaped in the loop.
    const char q = (has_single && !has_double) ? '"' : '\'';
    std::string out;
    out.reserve(text.size() + 2);
    out += q;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == static_cast<unsigned char>(q)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // C1 control characters U+0080..U+009F
            const unsigned char cc = static_cast<unsigned char>(text[++i]);
            // The second byte of a C2 pair equals the code point, so C2 85 is printed as \x85. The
            // increment above has already stepped over it.
            out += "\\x";
            out += HEX[cc >> 4];
            out += HEX[cc & 15];
        } else {
            // Bytes from 0x80 up pass through as they are, so ill-formed UTF-8 in the input is
            // still ill-formed in the result.
            out += static_cast<char>(c);
        }
    }
    out += q;
    return out;
}

}  // namespace Quarnel
