#include "quarnel/csv/csv_core.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "quarnel/errors.h"
#include "quarnel/text.h"

namespace Quarnel::csv {

namespace {

// Marks a missing value in real columns, which carry no separate validity flags.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Tests six fixed ASCII characters rather than calling std::isspace, which depends on the locale
// and needs its argument in unsigned char range. Bytes of multi-byte UTF-8 sequences therefore
// never count as blanks.
bool is_ascii_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

constexpr char32_t REPLACEMENT = 0xFFFD;

// Windows-1252 code points of the bytes 0x80..0x9F (0 where the byte is undefined).
constexpr std::array<char16_t, 32> CP1252_HIGH = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// ------------------------------------------------------------------ text

std::string_view trim(std::string_view s) noexcept {
    // [b, e) shrinks from both ends. The second loop stops at b, so a string of nothing but blanks
    // yields an empty view and the indices never cross.
    std::size_t b = 0, e = s.size();
    while (b < e && is_ascii_space(s[b])) ++b;
    while (e > b && is_ascii_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

Encoding parse_encoding(std::string_view name) {
    std::string n = lower(trim(name));
    std::replace(n.begin(), n.end(), '_', '-');
    if (n == "utf-8" || n == "utf8" || n == "utf-8-sig" || n == "utf8-sig" || n == "u8") return Encoding::Utf8;
    if (n == "latin-1" || n == "latin1" || n == "iso-8859-1" || n == "iso8859-1" || n == "l1") return Encoding::Latin1;
    if (n == "cp1252" || n == "windows-1252") return Encoding::Cp1252;
    if (n == "ascii" || n == "us-ascii") return Encoding::Ascii;
    if (n == "utf-16" || n == "utf16") return Encoding::Utf16;
    if (n == "utf-16-le" || n == "utf-16le") return Encoding::Utf16LE;
    if (n == "utf-16-be" || n == "utf-16be") return Encoding::Utf16BE;
    if (!n.empty() && n.find('\0') == std::string::npos) {
        const std::string wanted(trim(name));
        iconv_t cd = iconv_open("UTF-8", wanted.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
            return Encoding::Iconv;
        }
    }
    std::string shown(name);
    throw InvalidValue("Unknown encoding: '" + valid_utf8(shown) + "'");
}

TextDecoder::TextDecoder(Encoding encoding) : encoding_(encoding) {
    if (encoding == Encoding::Iconv) throw InvalidValue("TextDecoder: an iconv encoding needs its name");
}

TextDecoder::TextDecoder(std::string_view encoding_name) : encoding_(parse_encoding(encoding_name)) {
    if (encoding_ == Encoding::Iconv) {
        const std::string from(trim(encoding_name));
        iconv_t cd = iconv_open("UTF-8", from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) throw InvalidValue("Unknown encoding: '" + valid_utf8(from) + "'");
        iconv_ = cd;
    }
}

TextDecoder::~TextDecoder() {
    if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

void TextDecoder::decode(std::string_view bytes, bool last, std::string& out) {
    std::string joined;
    if (!carry_.empty()) {
        joined = std::move(carry_);
        carry_.clear();
        joined.append(bytes);
        bytes = joined;
    }
    switch (encoding_) {
        case Encoding::Utf8:
            out.append(bytes);
            return;
        case Encoding::Latin1:
        case Encoding::Cp1252:
        case Encoding::Ascii:
            out.reserve(out.size() + bytes.size() + bytes.size() / 8);
            for (char ch : bytes) {
                auto b = static_cast<unsigned char>(ch);
                if (b < 0x80) {
                    out.push_back(ch);
                } else if (encoding_ == Encoding::Ascii) {
                    append_utf8(out, REPLACEMENT);
                } else if (encoding_ == Encoding::Cp1252 && b < 0xA0) {
                    char16_t cp = CP1252_HIGH[b - 0x80];
                    append_utf8(out, cp ? cp : REPLACEMENT);
                } else {
                    append_utf8(out, b);
                }
            }
            return;
        case Encoding::Utf16:
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            return decode_utf16(bytes, last, out);
        case Encoding::Iconv:
            return decode_iconv(bytes, last, out);
    }
}

void TextDecoder::decode_utf16(std::string_view bytes, bool last, std::string& out) {
    if (!started_) {
        // The byte-order mark of "utf-16" decides the byte order (little-endian without one).
        if (bytes.size() < 2 && !last) {
            carry_.assign(bytes);
            return;
        }
        started_ = true;
        little_endian_ = encoding_ != Encoding::Utf16BE;
        if (encoding_ == Encoding::Utf16 && bytes.size() >= 2) {
            auto a = static_cast<unsigned char>(bytes[0]);
            auto b = static_cast<unsigned char>(bytes[1]);
            if (a == 0xFE && b == 0xFF) {
                little_endian_ = false;
                bytes.remove_prefix(2);
            } else if (a == 0xFF && b == 0xFE) {
                bytes.remove_prefix(2);
            }
        }
    }
    std::size_t n = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[2 * i]);
        auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char16_t>(little_endian_ ? (a | (b << 8)) : ((a << 8) | b));
    };
    if (!last) {
        // A high surrogate at the end waits for its partner, an odd byte for its pair.
        if (n > 0 && unit(n - 1) >= 0xD800 && unit(n - 1) <= 0xDBFF) --n;
        carry_.assign(bytes.substr(2 * n));
    }
    out.reserve(out.size() + 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            char16_t v = unit(i + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? REPLACEMENT : static_cast<char32_t>(u));
    }
    if (last && bytes.size() % 2) append_utf8(out, REPLACEMENT);
}

void TextDecoder::decode_iconv(std::string_view bytes, bool last, std::string& out) {
    auto cd = static_cast<iconv_t>(iconv_);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t used = out.size();
    out.resize(used + bytes.size() * 2 + 16);
    while (in_left > 0) {
        char* dst = out.data() + used;
        std::size_t room = out.size() - used;
        const std::size_t rc = iconv(cd, &in, &in_left, &dst, &room);
        used = out.size() - room;
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EINVAL && !last) {
            carry_.assign(in, in_left);  // a sequence cut off at the end of this piece
            break;
        } else {  // EILSEQ, or EINVAL at the end of the text
            if (out.size() - used < 4) out.resize(out.size() * 2);
            std::string rep;
            append_utf8(rep, REPLACEMENT);
            std::memcpy(out.data() + used, rep.data(), rep.size());
            used += rep.size();
            ++in;
            --in_left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
        }
    }
    out.resize(used);
}

DecodedText decode_text(std::string_view bytes, std::string_view encoding_name) {
    const Encoding e = parse_encoding(encoding_name);
    if (e == Encoding::Utf8) return decode_text(bytes, e);
    DecodedText d;
    TextDecoder decoder(encoding_name);
    decoder.decode(bytes, true, d.owned);
    d.transcoded = true;
    if (d.text().substr(0, 3) == BYTE_ORDER_MARK) d.skip = 3;
    return d;
}

DecodedText decode_text(std::string_view bytes, Encoding encoding) {
    DecodedText d;
    if (encoding == Encoding::Utf8) {
        d.borrowed = bytes;
    } else {
        TextDecoder decoder(encoding);
        decoder.decode(bytes, true, d.owned);
        d.transcoded = true;
    }
    if (d.text().substr(0, 3) == BYTE_ORDER_MARK) d.skip = 3;
    return d;
}

void append_valid_utf8(std::string& out, std::string_view bytes) {
    // Runs of ASCII need no checking.
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    // Pure ASCII is appended as it is. Otherwise the text is cut in front of the first byte from
    // 0x80 up, a place where no multi-byte sequence can be split, and only the rest goes through
    // the checker.
    if (i == bytes.size()) {
        out.append(bytes);
        return;
    }
    out.append(bytes.substr(0, i));
    out.append(to_valid_utf8(bytes.substr(i)));
}

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_valid_utf8(out, bytes);
    return out;
}

// ------------------------------------------------------------------ numbers

std::optional<std::int64_t> parse_whole(std::string_view t) noexcept {
    const char* p = t.data();
    const char* e = p + t.size();
    // std::from_chars takes a minus sign but no plus, so the plus is skipped by hand. Without the
    // test for '-', "+-5" would be read as -5.
    if (p < e && *p == '+') {
        ++p;
        if (p < e && *p == '-') return std::nullopt;
    }
    if (p == e) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(p, e, v);
    // The whole token must be used up, so "12x" is refused. A number beyond int64, such as
    // 9223372036854775808, is refused too, and classify then reads it as a real.
    if (ec != std::errc() || end != e) return std::nullopt;
    return v;
}

namespace {

// Decimal exponent of the leading digit of an out-of-range literal: positive
// means it overflowed, otherwise it underflowed.
long rough_magnitude(const char* p, const char* e) noexcept {
    // Counts the digits before the point from the first non-zero one, or else the zeros right
    // after the point, and adds the written exponent. "1e400" gives 1 + 400 = 401, and
    // "0.001e-400" gives -400 - 2 = -402. The result can be one off, which is harmless because
    // only its sign is used and out-of-range literals lie far from zero.
    long before = 0, zeros_after = 0;
    bool seen_point = false, seen_digit = false;
    for (; p < e && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seen_point = true;
        } else if (*p >= '0' && *p <= '9') {
            if (*p != '0') seen_digit = true;
            if (!seen_point && seen_digit) ++before;
            if (seen_point && !seen_digit) ++zeros_after;
        }
    }
    long exponent = 0;
    if (p < e) {
        ++p;
        bool neg = false;
        if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
        for (; p < e && *p >= '0' && *p <= '9'; ++p) exponent = std::min<long>(exponent * 10 + (*p - '0'), 1L << 40);
        if (neg) exponent = -exponent;
    }
    return exponent + (before > 0 ? before : -zeros_after);
}

}  // namespace

// Besides plain and exponent notation this accepts what std::from_chars accepts as words: "inf",
// "infinity" and "nan" in any case. A literal too large or too small for a double still counts as
// a number and does not return nullopt.
std::optional<double> parse_real(std::string_view t) noexcept {
    const char* p = t.data();
    const char* e = p + t.size();
    if (p < e && *p == '+') {
        ++p;
        if (p < e && *p == '-') return std::nullopt;
    }
    if (p == e) return std::nullopt;
    // "nan(...)" is not one of the accepted words.
    if (e[-1] == ')') return std::nullopt;
    double v = 0.0;
    auto [end, ec] = std::from_chars(p, e, v, std::chars_format::general);
    // Tested before the range error, because from_chars reports the end of the matched text even
    // when the value does not fit. "1e400x" is refused here instead of becoming infinity.
    if (end != e) return std::nullopt;
    // from_chars leaves v untouched when the value is out of range, so the result is chosen here:
    // "1e400" becomes infinity and "-1e-400" becomes -0.0, keeping the sign.
    if (ec == std::errc::result_out_of_range) {
        bool neg = *p == '-';
        const char* m = neg ? p + 1 : p;
        double mag = rough_magnitude(m, e) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return neg ? -mag : mag;
    }
    if (ec != std::errc()) return std::nullopt;
    return v;
}

// ------------------------------------------------------------------ inspection

std::string guess_delimiter(std::string_view sample) {
    const char candidates[] = {',', ';', '\t', '|'};
    std::size_t best_count = 0;
    char best = ',';
    for (char c : candidates) {
        auto n = static_cast<std::size_t>(std::count(sample.begin(), sample.end(), c));
        // The strict comparison lets the earlier candidate win a tie: with one comma and one
        // semicolon the comma is returned. If no candidate occurs at all, the sample is taken as
        // separated by blanks.
        if (n > best_count) {
            best_count = n;
            best = c;
        }
    }
    if (best_count == 0) return std::string(WHITESPACE_DELIMITER);
    return std::string(1, best);
}

// Accepts decimal commas whatever the delimiter is, as it serves the guesses about delimiter and
// header and not the values themselves. An empty token is not numeric.
bool token_is_numeric(std::string_view token) {
    std::string_view t = trim(token);
    if (t.empty()) return false;
    if (parse_real(t)) return true;
    if (t.find(',') == std::string_view::npos) return false;
    // Every comma is swapped, so "1,5" passes as 1.5 while "1,234,567" becomes "1.234.567" and
    // fails.
    std::string swapped(t);
    std::replace(swapped.begin(), swapped.end(), ',', '.');
    return parse_real(swapped).has_value();
}

// Splits one line without regard to quotes, trimming each field and making it valid UTF-8. A blank
// line gives no fields. inspect_text uses it for the first content line, whereas parse_table takes
// its column names from its own tokenizer, which does honour quotes.
std::vector<std::string> split_line(std::string_view line, std::string_view delimiter) {
    std::vector<std::string> out;
    std::string_view t = trim(line);
    if (t.empty()) return out;
    if (delimiter == WHITESPACE_DELIMITER) {
        std::size_t i = 0;
        while (i < t.size()) {
            while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
            std::size_t j = i;
            while (j < t.size() && t[j] != ' ' && t[j] != '\t') ++j;
            if (j > i) out.push_back(valid_utf8(t.substr(i, j - i)));
            i = j;
        }
        return out;
    }
    if (delimiter.empty()) {
        out.push_back(valid_utf8(t));
        return out;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t k = t.find(delimiter, start);
        // The text after the last delimiter is always a field, even when empty: "a, b," at a comma
        // gives "a", "b" and "".
        if (k == std::string_view::npos) {
            out.push_back(valid_utf8(trim(t.substr(start))));
            break;
        }
        out.push_back(valid_utf8(trim(t.substr(start, k - start))));
        start = k + delimiter.size();
    }
    return out;
}

// Counts what split_line would return without building any strings. The two must keep the same
// rules, because inspect_text checks the column limit with this count before it splits the line.
std::size_t field_count(std::string_view line, std::string_view delimiter) {
    std::string_view t = trim(line);
    if (t.empty()) return 0;
    std::size_t n = 0;
    if (delimiter == WHITESPACE_DELIMITER) {
        for (std::size_t i = 0; i < t.size();) {
            while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
            if (i < t.size()) ++n;
            while (i < t.size() && t[i] != ' ' && t[i] != '\t') ++i;
        }
        return n;
    }
    if (delimiter.empty()) return 1;
    n = 1;
    for (std::size_t k = t.find(delimiter); k != std::string_view::npos; k = t.find(delimiter, k + delimiter.size()))
        ++n;
    return n;
}

// Shared by inspect_text and parse_table so that both refuse a table that is too wide with the
// same words.
void throw_too_many_columns(std::size_t n) {
    throw InvalidValue("The table has " + std::to_string(n) + " columns; at most " + std::to_string(MAX_COLUMNS) +
                       " can be read");
}

bool row_looks_like_header(const std::vector<std::string>& fields) {
    if (fields.empty()) return false;
    // One field that is not a number is enough. An empty field is not numeric either, so "1,,3"
    // counts as a header unless the caller settles the question through has_header.
    return std::any_of(fields.begin(), fields.end(), [](const std::string& f) { return !token_is_numeric(f); });
}

namespace {

// Number of fields of one line split at `d`, double quotes hiding separators.
std::size_t quoted_field_count(std::string_view line, char d) {
    std::size_t n = 1;
    bool in_quotes = false;
    for (char c : line) {
        // A doubled quote inside a quoted field flips the flag twice and so changes nothing. The
        // line "a,b",c with its first field quoted counts as two fields at a comma.
        if (c == '"')
            in_quotes = !in_quotes;
        else if (c == d && !in_quotes)
            ++n;
    }
    return n;
}

// Whether every sampled line has the same number (more than one) of fields at `d`.
bool splits_evenly(const std::vector<std::string_view>& lines, char d) {
    // `lines` must not be empty; mend_delimiter returns early in that case.
    std::size_t first = quoted_field_count(lines.front(), d);
    if (first < 2) return false;
    return std::all_of(lines.begin(), lines.end(),
                       [&](std::string_view l) { return quoted_field_count(l, d) == first; });
}

// The guess counts characters, so decimal commas outvote the semicolons of a
// spreadsheet file. Two mends, both only for the automatic guess:
//  1. the guess makes the sample ragged, or (its every occurrence lying inside
//     double quotes) splits no line at all, while another candidate splits
//     every sampled line into the same number (more than one) of fields
//     (for a ragged guess, runs of blanks count as such a candidate, last);
//  2. the guess is the comma, another candidate splits every line evenly, and
//     below the first line its fields are all numbers (decimal commas allowed)
//     while the comma split leaves some field that is not a number.
std::string mend_delimiter(const std::string& guess, const std::vector<std::string_view>& lines) {
    if (guess.size() != 1 || lines.empty()) return guess;
    const char g = guess[0];
    const char candidates[] = {',', ';', '\t', '|'};
    // Take the lines "a;b", "1,5;2,5" and "3,5;4,5". Four commas beat three semicolons, but the
    // comma gives 1, 3 and 3 fields, so the guess is ragged. The semicolon gives 2 each time and
    // replaces it.
    const bool ragged = std::any_of(lines.begin(), lines.end(), [&](std::string_view l) {
        return quoted_field_count(l, g) != quoted_field_count(lines.front(), g);
    });
    const bool unsplit = !ragged && quoted_field_count(lines.front(), g) < 2;
    if (ragged || unsplit) {
        for (char c : candidates)
            if (c != g && splits_evenly(lines, c)) return std::string(1, c);
        // A blank-separated log with a stray tab: runs of blanks split it evenly.
        const std::size_t n = field_count(lines.front(), WHITESPACE_DELIMITER);
        // This fallback is kept to ragged guesses. When the guess splits no line because its
        // occurrences are quoted, blanks inside ordinary text could pass for columns.
        if (ragged && n > 1 && std::all_of(lines.begin(), lines.end(), [&](std::string_view l) {
                return field_count(l, WHITESPACE_DELIMITER) == n;
            }))
            return std::string(WHITESPACE_DELIMITER);
        return guess;
    }
    if (g != ',') return guess;
    // Example for the second mend: "x,a;y,b" over "1,5;2,5" has three fields at the comma on both
    // lines, so it is not ragged. Below the first line the comma leaves "5;2", which is no number,
    // while the semicolon leaves "1,5" and "2,5", which are, so the semicolon wins.
    auto all_numeric = [&](char d) {
        // The first line may be a header and is left out, unless it is the only line there is.
        for (std::size_t i = lines.size() > 1 ? 1 : 0; i < lines.size(); ++i) {
            std::string_view rest = trim(lines[i]);
            for (;;) {
                std::size_t k = rest.find(d);
                if (!token_is_numeric(rest.substr(0, k))) return false;
                if (k == std::string_view::npos) break;
                rest.remove_prefix(k + 1);
            }
        }
        return true;
    };
    if (all_numeric(',')) return guess;
    for (char c : candidates)
        if (c != g && splits_evenly(lines, c) && all_numeric(c)) return std::string(1, c);
    return guess;
}

// Calls f(line) for every line of the text (LF, CRLF or a lone CR end a line);
// f returns false to stop.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    // Quotes are not considered, so a line break inside a quoted field ends a line here although
    // the Tokenizer reads on. Line counts taken this way are an estimate of the rows and not their
    // exact number.
    std::size_t i = 0;
    const std::size_t n = text.size();
    const char* base = text.data();
    // Most files have no carriage return at all; then lines end at line feeds only.
    const bool any_cr = n > 0 && std::memchr(base, '\r', n) != nullptr;
    while (i < n) {
        // Line feeds are found with memchr; a carriage return inside the line
        // ends it early unless it belongs to a CRLF.
        const void* lf = std::memchr(base + i, '\n', n - i);
        std::size_t j = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : n;
        const void* cr = any_cr ? std::memchr(base + i, '\r', j - i) : nullptr;
        if (cr) {
            std::size_t k = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
            // In "a\rb\n" the first CR is at 1 and the LF at 3, so the line ends at the CR and "b"
            // is read next. In "a\r\n" the CR sits directly before the LF, j stays on the LF, and
            // the branch below takes the CR off the line.
            if (!lf || k + 1 != j) j = k;  // a lone CR
        }
        std::size_t line_end = j;
        if (j < n && base[j] == '\r') {
            if (j + 1 < n && base[j + 1] == '\n') ++j;
        } else if (j > i && base[j - 1] == '\r' && j < n) {
            line_end = j - 1;  // CRLF
        }
        if (!f(text.substr(i, line_end - i))) return;
        i = j + 1;
    }
}

}  // namespace

namespace {

enum class LineKind { Blank, Comment, Content };

LineKind line_kind(std::string_view line) noexcept {
    std::size_t k = 0;
    while (k < line.size() && is_ascii_space(line[k])) ++k;
    if (k == line.size()) return LineKind::Blank;
    return line[k] == '#' ? LineKind::Comment : LineKind::Content;
}

// The inspection looks at the first lines only, but for their count.
constexpr std::size_t SAMPLE_LINES = 50;

}  // namespace

Inspection inspect_text(std::string_view text, std::string_view delimiter, std::optional<bool> has_header,
                        const std::string& path_text) {
    if (text.empty()) throw InvalidValue("Empty CSV file: " + path_text);
    Inspection r;
    std::vector<std::string_view> sample;
    std::string_view first;
    for_each_line(text, [&](std::string_view line) {
        const LineKind kind = line_kind(line);
        if (kind == LineKind::Blank) return true;
        if (kind == LineKind::Comment) {
            std::string_view t = trim(line);
            if (r.n_content_lines == 0) {
                std::size_t h = t.find_first_not_of('#');
                r.comments.push_back(valid_utf8(trim(h == std::string_view::npos ? std::string_view() : t.substr(h))));
            }
            return true;
        }
        if (r.n_content_lines == 0) first = line;
        if (sample.size() < SAMPLE_LINES) sample.push_back(line);
        ++r.n_content_lines;
        return true;
    });
    if (r.n_content_lines == 0) throw InvalidValue("No CSV content rows found in: " + path_text);
    if (delimiter == "auto") {
        // The sample is the first 50 content lines joined by line feeds; the
        // feeds do not change the counts, so the lines are counted in place.
        std::array<std::size_t, 4> counts{};
        const char candidates[] = {',', ';', '\t', '|'};
        for (std::string_view l : sample)
            for (std::size_t c = 0; c < 4; ++c)
                counts[c] += static_cast<std::size_t>(std::count(l.begin(), l.end(), candidates[c]));
        std::size_t best_count = 0;
        std::string guess(WHITESPACE_DELIMITER);
        for (std::size_t c = 0; c < 4; ++c)
            if (counts[c] > best_count) {
                best_count = counts[c];
                guess.assign(1, candidates[c]);
            }
        r.delimiter = mend_delimiter(guess, sample);
    } else {
        r.delimiter = std::string(delimiter);
    }
    if (field_count(first, r.delimiter) > MAX_COLUMNS) throw_too_many_columns(field_count(first, r.delimiter));
    std::vector<std::string> fields = split_line(first, r.delimiter);
    r.has_header = has_header ? *has_header : row_looks_like_header(fields);
    if (r.has_header) r.header = std::move(fields);
    return r;
}

// ------------------------------------------------------------------ table

std::size_t ParsedColumn::size() const noexcept {
    // Only the vector that matches `kind` holds the rows, so its length is the length of the
    // column.
    switch (kind) {
        case Kind::Int64:
            return ints.size();
        case Kind::Float64:
            return reals.size();
        case Kind::Bool:
            return bools.size();
        case Kind::Text:
            return texts.size();
    }
    return 0;
}

const char* ParsedColumn::type_name() const noexcept {
    switch (kind) {
        case Kind::Int64:
            return "int64";
        case Kind::Float64:
            return "float64";
        case Kind::Bool:
            // A boolean column with missing entries has three states and can no longer be named
            // plain "bool".
            return bool_missing ? "object" : "bool";
        case Kind::Text:
            return "object";
    }
    return "object";
}

namespace {

// Splits the text into rows of fields (the table rules of the header).
class Tokenizer {
public:
    // Prepares two lookup tables so that scanning costs one array read per byte: stop_ marks the
    // bytes at which an unquoted field may end, blank_ those skipped in front of a field. A double
    // quote is not a stop byte, so a quote in the middle of an unquoted field is ordinary text.
    Tokenizer(std::string_view text, std::string_view delimiter) : text_(text), end_(text.size()) {
        whitespace_ = delimiter == WHITESPACE_DELIMITER;
        if (!whitespace_) {
            if (delimiter.empty()) throw InvalidValue("The delimiter must not be empty");
            // These characters already have a meaning in the scan: quotes, comments and line
            // breaks. As part of a delimiter they would be ambiguous.
            for (char c : delimiter)
                if (c == '"' || c == '#' || c == '\n' || c == '\r')
                    throw InvalidValue("Unsupported delimiter: '" + valid_utf8(delimiter) + "'");
            delim_ = std::string(delimiter);
        }
        stop_.fill(false);
        stop_[static_cast<unsigned char>('\n')] = stop_[static_cast<unsigned char>('\r')] = true;
        stop_[static_cast<unsigned char>('#')] = true;
        blank_.fill(false);
        blank_[static_cast<unsigned char>(' ')] = blank_[static_cast<unsigned char>('\t')] = true;
        if (whitespace_) {
            stop_[static_cast<unsigned char>(' ')] = stop_[static_cast<unsigned char>('\t')] = true;
        } else {
            stop_[static_cast<unsigned char>(delim_[0])] = true;
            // A blank that belongs to the delimiter must not be skipped as padding. Otherwise
            // "a\t\tb" at a tab would lose its empty middle field and the later columns would
            // shift left.
            for (char c : delim_) blank_[static_cast<unsigned char>(c)] = false;
        }
    }

    // Restarts at a byte offset that begins a line, counting lines from `line`.
    void seek(std::size_t pos, std::size_t line) {
        pos_ = pos;
        line_ = line;
    }
    void limit(std::size_t end) { end_ = std::min(end, text_.size()); }
    // Continues in a new text that starts where the current row starts (the
    // rest of the old one and more); `final` when it runs to the end of the
    // file, else a row that reaches its end waits for more (Next::More).
    void rebind(std::string_view text, bool final) {
        text_ = text;
        end_ = text.size();
        pos_ = 0;
        final_ = final;
    }
    // Keeps at most one field more than `n` of a row; row_width() counts them all.
    void limit_fields(std::size_t n) { max_fields_ = n; }
    [[nodiscard]] std::size_t row_width(const std::vector<std::string_view>& fields) const noexcept {
        return fields.size() + overflow_;
    }
    [[nodiscard]] std::size_t position() const noexcept { return pos_; }
    [[nodiscard]] std::size_t line() const noexcept { return line_; }

    // The next non-empty row; false at the end of the text. The views stay
    // valid until the next call.
    bool next_row(std::vector<std::string_view>& fields, std::size_t& row_line) {
        return next(fields, row_line) == Next::Row;
    }

    enum class Next { Row, End, More };
    // next_row for a text that may continue: More (nothing consumed) when
    // the row is not complete in the text at hand.
    Next next(std::vector<std::string_view>& fields, std::size_t& row_line) {
        const std::size_t n = end_;
        while (pos_ < n) {
            const std::size_t row_start = pos_, start_line = line_;
            const auto starved = [&] {
                pos_ = row_start;
                line_ = start_line;
                return Next::More;
            };
            fields.clear();
            overflow_ = 0;
            bool any_quoted = false;
            row_line = line_;
            if (whitespace_) {
                skip_blanks();
                if (at_row_end()) {
                    if (!finish_line() && !final_) return starved();
                    continue;
                }
            }
            for (;;) {
                if (!whitespace_) skip_blanks();
                std::string_view tok;
                if (pos_ < n && text_[pos_] == '"') {
                    any_quoted = true;
                    if (!quoted_field(fields.size(), tok)) return starved();
                } else {
                    std::size_t s = pos_;
                    scan_unquoted();
                    tok = text_.substr(s, pos_ - s);
                }
                // Past the limit the fields are only counted: the caller refuses the row.
                if (fields.size() <= max_fields_)
                    fields.push_back(tok);
                else
                    ++overflow_;
                if (pos_ < n && is_delimiter_here()) {
                    if (whitespace_) {
                        skip_blanks();
                        if (at_row_end()) break;
                    } else {
                        pos_ += delim_.size();
                    }
                    continue;
                }
                break;
            }
            if (!finish_line() && !final_) return starved();
            if (fields.size() == 1 && fields[0].empty() && !any_quoted) continue;  // blank or comment line
            return Next::Row;
        }
        return final_ ? Next::End : Next::More;
    }

private:
    void skip_blanks() {
        while (pos_ < end_ && blank_[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    }
    [[nodiscard]] bool at_row_end() const {
        if (pos_ >= end_) return true;
        char c = text_[pos_];
        return c == '\n' || c == '\r' || c == '#';
    }
    [[nodiscard]] bool is_delimiter_here() const {
        if (whitespace_) return text_[pos_] == ' ' || text_[pos_] == '\t';
        if (delim_.size() == 1) return text_[pos_] == delim_[0];
        return text_.compare(pos_, delim_.size(), delim_) == 0;
    }
    // Moves to the end of an unquoted field: a separator, "#", a line break or the end.
    void scan_unquoted() {
        const std::size_t n = end_;
        for (;;) {
            while (pos_ < n && !stop_[static_cast<unsigned char>(text_[pos_])]) ++pos_;
            if (pos_ < n && !whitespace_ && delim_.size() > 1 && text_[pos_] == delim_[0] && !is_delimiter_here()) {
                ++pos_;
                continue;
            }
            return;
        }
    }
    // Skips a comment and consumes the line break; false when none was
    // there (the end of the text, or a carriage return at the end of a text
    // that continues, whose line feed may follow).
    bool finish_line() {
        const std::size_t n = end_;
        if (pos_ < n && text_[pos_] == '#')
            while (pos_ < n && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        if (pos_ < n && text_[pos_] == '\r') {
            if (!final_ && pos_ + 1 == n) return false;
            ++pos_;
            if (pos_ < n && text_[pos_] == '\n') ++pos_;
            ++line_;
            return true;
        }
        if (pos_ < n && text_[pos_] == '\n') {
            ++pos_;
            ++line_;
            return true;
        }
        return false;
    }
    // The quoted field at the position into `tok`; false when its closing
    // quote is not in a text that continues.
    bool quoted_field(std::size_t index, std::string_view& tok) {
        while (store_.size() <= index) store_.emplace_back();
        std::string& s = store_[index];
        s.clear();
        const std::size_t start_line = line_;
        ++pos_;
        for (;;) {
            const void* q = std::memchr(text_.data() + pos_, '"', end_ - pos_);
            if (!q) {
                if (!final_) return false;
                throw InvalidValue("Unterminated quoted field starting at line " + std::to_string(start_line));
            }
            auto qpos = static_cast<std::size_t>(static_cast<const char*>(q) - text_.data());
            count_breaks(pos_, qpos);
            s.append(text_.data() + pos_, qpos - pos_);
            pos_ = qpos + 1;
            if (pos_ < end_ && text_[pos_] == '"') {
                s.push_back('"');
                ++pos_;
                continue;
            }
            break;
        }
        std::size_t rest = pos_;
        scan_unquoted();
        s.append(text_.data() + rest, pos_ - rest);
        tok = s;
        return true;
    }
    void count_breaks(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t line_ = 1;
    bool whitespace_ = false;
    std::string delim_;
    std::array<bool, 256> stop_{};
    std::array<bool, 256> blank_{};
    std::size_t max_fields_ = static_cast<std::size_t>(-1);
    bool final_ = true;
    std::size_t overflow_ = 0;
    std::deque<std::string> store_;  // quoted fields of the current row (stable addresses)
};

enum class TokenKind { Missing, Whole, Real, Bool, Other };

// Case matters, and just these five spellings count. "nan" is not among them because parse_real
// reads it as a real NaN.
bool is_missing_word(std::string_view t) noexcept {
    switch (t.size()) {
        case 2:
            return t == "NA";
        case 3:
            return t == "N/A" || t == "n/a";
        case 4:
            return t == "NULL" || t == "null";
        default:
            return false;
    }
}

std::optional<bool> bool_word(std::string_view t) noexcept {
    if (t == "true" || t == "True" || t == "TRUE") return true;
    if (t == "false" || t == "False" || t == "FALSE") return false;
    return std::nullopt;
}

std::string_view strip_trailing_blanks(std::string_view t) noexcept {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

struct Classified {
    TokenKind kind = TokenKind::Other;
    std::int64_t whole = 0;
    double real = 0.0;
    bool flag = false;
};

// The copy goes into a fixed stack buffer to avoid an allocation per token, and the length test in
// front of it keeps the copy within bounds. Longer tokens are not taken as numbers.
std::optional<double> parse_decimal_comma(std::string_view t) {
    if (t.find(',') == std::string_view::npos || t.size() > 400) return std::nullopt;
    char buf[400];
    std::memcpy(buf, t.data(), t.size());
    for (std::size_t i = 0; i < t.size(); ++i)
        if (buf[i] == ',') buf[i] = '.';
    return parse_real(std::string_view(buf, t.size()));
}

// The order of the tests decides the type. Whole comes before real so that "12" stays an integer,
// and real comes before the decimal comma, which counts only when the flag is set. Trailing blanks
// are ignored for the decision, but text columns store the token with them.
Classified classify(std::string_view token, bool decimal_comma) {
    Classified c;
    std::string_view t = strip_trailing_blanks(token);
    if (t.empty() || is_missing_word(t)) {
        c.kind = TokenKind::Missing;
    } else if (auto w = parse_whole(t)) {
        c.kind = TokenKind::Whole;
        c.whole = *w;
    } else if (auto r = parse_real(t)) {
        c.kind = TokenKind::Real;
        c.real = *r;
    } else if (auto dc = decimal_comma ? parse_decimal_comma(t) : std::nullopt) {
        c.kind = TokenKind::Real;
        c.real = *dc;
    } else if (auto b = bool_word(t)) {
        c.kind = TokenKind::Bool;
        c.flag = *b;
    }
    return c;
}

// A column's type as its values so far decide it (the column types of the
// header comment). `Store` keeps what it needs of the values: the table
// keeps them all, a summary only running facts. Store hooks:
//   begin_ints()          the first value, a whole number, follows
//   begin_reals(n)        n missing entries so far; reals follow
//   ints_to_reals()       the whole numbers so far become reals
//   begin_bools(n)        n missing entries so far; booleans follow
//   begin_texts(n)        n missing entries so far; texts follow
//   demote(n)             the n values so far (numbers or booleans) become texts
//   add_int(w), add_real(x) (NaN: missing), add_bool(0, 1, or 2: missing),
//   add_text(token), add_missing_text()
template <class Store>
class TypeInference {
public:
    explicit TypeInference(bool decimal_comma) : decimal_comma_(decimal_comma) {}

    void push(std::string_view token) {
        Store& d = static_cast<Store&>(*this);
        ++rows_;
        // Fast paths for the settled numeric types.
        if (state_ == State::Real) {
            if (auto r = parse_real(strip_trailing_blanks(token))) return d.add_real(*r);
        } else if (state_ == State::Int) {
            if (auto w = parse_whole(strip_trailing_blanks(token))) return d.add_int(*w);
        }
        const Classified k = classify(token, decimal_comma_);
        switch (state_) {
            case State::Pending:
                switch (k.kind) {
                    case TokenKind::Missing:
                        ++pending_;
                        return;
                    case TokenKind::Whole:
                        if (pending_ == 0) {
                            state_ = State::Int;
                            d.begin_ints();
                            return d.add_int(k.whole);
                        }
                        state_ = State::Real;
                        d.begin_reals(pending_);
                        return d.add_real(static_cast<double>(k.whole));
                    case TokenKind::Real:
                        state_ = State::Real;
                        d.begin_reals(pending_);
                        return d.add_real(k.real);
                    case TokenKind::Bool:
                        state_ = State::Bool;
                        d.begin_bools(pending_);
                        return d.add_bool(k.flag ? 1 : 0);
                    case TokenKind::Other:
                        state_ = State::Text;
                        d.begin_texts(pending_);
                        return d.add_text(token);
                }
                return;
            case State::Int:
                switch (k.kind) {
                    case TokenKind::Missing:
                        to_real();
                        return d.add_real(NaN);
                    case TokenKind::Whole:
                        return d.add_int(k.whole);
                    case TokenKind::Real:
                        to_real();
                        return d.add_real(k.real);
                    default:
                        return demote(token);
                }
            case State::Real:
                switch (k.kind) {
                    case TokenKind::Missing:
                        return d.add_real(NaN);
                    case TokenKind::Whole:
                        return d.add_real(static_cast<double>(k.whole));
                    case TokenKind::Real:
                        return d.add_real(k.real);
                    default:
                        return demote(token);
                }
            case State::Bool:
                switch (k.kind) {
                    case TokenKind::Missing:
                        return d.add_bool(2);
                    case TokenKind::Bool:
                        return d.add_bool(k.flag ? 1 : 0);
                    default:
                        return demote(token);
                }
            case State::Text:
                if (k.kind == TokenKind::Missing) return d.add_missing_text();
                return d.add_text(token);
        }
    }

    [[nodiscard]] std::size_t size() const noexcept { return rows_; }

    // The column's type once every value is in: a column of missing entries
    // only is real (text when it has no rows at all).
    [[nodiscard]] Kind kind() const noexcept {
        switch (state_) {
            case State::Pending:
                return pending_ == 0 ? Kind::Text : Kind::Float64;
            case State::Int:
                return Kind::Int64;
            case State::Real:
                return Kind::Float64;
            case State::Bool:
                return Kind::Bool;
            case State::Text:
                return Kind::Text;
        }
        return Kind::Text;
    }

protected:
    enum class State { Pending, Int, Real, Bool, Text };

    void to_real() {
        static_cast<Store&>(*this).ints_to_reals();
        state_ = State::Real;
    }
    void demote(std::string_view token) {
        Store& d = static_cast<Store&>(*this);
        d.demote(rows_ - 1);
        state_ = State::Text;
        d.add_text(token);
    }

    bool decimal_comma_;
    State state_ = State::Pending;
    std::size_t pending_ = 0;  // Pending: the missing entries so far
    std::size_t rows_ = 0;
};

// One column of the table under construction: its values in the vectors of its type.
class ColumnBuilder : public TypeInference<ColumnBuilder> {
public:
    ColumnBuilder(bool decimal_comma, std::size_t rows_hint) : TypeInference(decimal_comma), hint_(rows_hint) {}

    void begin_ints() { col_.ints.reserve(hint_); }
    void begin_reals(std::size_t missing) {
        col_.reals.reserve(std::max(hint_, missing + 1));
        col_.reals.assign(missing, NaN);
    }
    void ints_to_reals() {
        col_.reals.reserve(col_.ints.capacity());
        for (std::int64_t v : col_.ints) col_.reals.push_back(static_cast<double>(v));
        std::vector<std::int64_t>().swap(col_.ints);
    }
    void begin_bools(std::size_t missing) {
        col_.bools.assign(missing, 2);
        col_.bool_missing = missing > 0;
    }
    void begin_texts(std::size_t missing) {
        col_.texts.resize(missing);
        col_.text_valid.assign(missing, 0);
    }
    void demote(std::size_t n) {
        std::vector<std::int64_t>().swap(col_.ints);
        std::vector<double>().swap(col_.reals);
        std::vector<std::uint8_t>().swap(col_.bools);
        col_.bool_missing = false;
        col_.texts.assign(n, std::string());
        col_.text_valid.assign(n, 0);
        backfill_ = n;
    }
    void add_int(std::int64_t w) { col_.ints.push_back(w); }
    void add_real(double x) { col_.reals.push_back(x); }
    void add_bool(std::uint8_t b) {
        col_.bools.push_back(b);
        if (b == 2) col_.bool_missing = true;
    }
    void add_text(std::string_view token) {
        col_.texts.emplace_back();
        append_valid_utf8(col_.texts.back(), token);
        col_.text_valid.push_back(1);
    }
    void add_missing_text() {
        col_.texts.emplace_back();
        col_.text_valid.push_back(0);
    }

    // Rows before this one were numbers or booleans when the column turned
    // to text; their texts are filled in by a second pass.
    [[nodiscard]] std::size_t backfill_rows() const noexcept { return backfill_; }
    // Takes the original token of a row that demote left empty. Only the question whether it is
    // missing matters here, so the decimal comma flag can be false. `row` must be below
    // backfill_rows().
    void backfill(std::size_t row, std::string_view token) {
        Classified k = classify(token, false);
        if (k.kind == TokenKind::Missing) return;  // already marked missing
        std::string& s = col_.texts[row];
        s.clear();
        append_valid_utf8(s, token);
        col_.text_valid[row] = 1;
    }

    ParsedColumn finish(std::string name) {
        ParsedColumn& c = col_;
        c.name = std::move(name);
        c.kind = kind();
        if (state_ == State::Pending) c.reals.assign(pending_, NaN);
        return std::move(c);
    }

    // Merges the column of a later part of the same table; false when the
    // two parts settled on types that cannot be joined without the texts.
    bool append(ColumnBuilder&& o) {
        auto as_real = [](ColumnBuilder& b) {
            if (b.state_ == State::Pending) {
                b.col_.reals.assign(b.pending_, NaN);
                b.state_ = State::Real;
            } else if (b.state_ == State::Int) {
                b.to_real();
            }
        };
        auto numeric = [](State s) { return s == State::Pending || s == State::Int || s == State::Real; };
        if (state_ == State::Pending && o.state_ == State::Pending) {
            pending_ += o.pending_;
            rows_ += o.rows_;
            return true;
        }
        if (state_ == State::Int && o.state_ == State::Int) {
            col_.ints.reserve(col_.ints.size() + o.col_.ints.size());
            col_.ints.insert(col_.ints.end(), o.col_.ints.begin(), o.col_.ints.end());
            std::vector<std::int64_t>().swap(o.col_.ints);
            rows_ += o.rows_;
            return true;
        }
        if (numeric(state_) && numeric(o.state_)) {
            as_real(*this);
            as_real(o);
            col_.reals.reserve(col_.reals.size() + o.col_.reals.size());
            col_.reals.insert(col_.reals.end(), o.col_.reals.begin(), o.col_.reals.end());
            std::vector<double>().swap(o.col_.reals);
            rows_ += o.rows_;
            return true;
        }
        return false;
    }

private:
    std::size_t hint_;
    std::size_t backfill_ = 0;
    ParsedColumn col_;
};

// One column of a summary: the facts of its values, not the values.
class FactsBuilder : public TypeInference<FactsBuilder> {
public:
    explicit FactsBuilder(bool decimal_comma) : TypeInference(decimal_comma) {}

    void begin_ints() {}
    void begin_reals(std::size_t missing) { add_missing(missing); }
    void ints_to_reals() {}  // the reals' facts were kept beside the whole numbers'
    void begin_bools(std::size_t missing) {
        bool_counts_[2] = missing;
        add_missing(missing);
    }
    void begin_texts(std::size_t missing) { add_missing(missing); }
    void demote(std::size_t) {}
    void add_int(std::int64_t w) {
        if (ints_ == 0) {
            int_min_ = int_max_ = w;
        } else {
            int_min_ = std::min(int_min_, w);
            int_max_ = std::max(int_max_, w);
        }
        ++ints_;
        add_real(static_cast<double>(w));
    }
    void add_real(double x) {
        if (!seen_first_) {
            first_ = x;
            seen_first_ = true;
        }
        reals_.add(x);
        range_.add(x);
    }
    void add_bool(std::uint8_t b) {
        ++bool_counts_[b];
        if (!seen_first_) {
            first_ = b;
            seen_first_ = true;
        }
    }
    void add_text(std::string_view) { seen_first_ = true; }
    void add_missing_text() { seen_first_ = true; }

    ColumnFacts finish(std::string name) {
        ColumnFacts f;
        f.name = std::move(name);
        f.kind = kind();
        f.rows = rows_;
        f.bool_missing = f.kind == Kind::Bool && bool_counts_[2] > 0;
        if (f.kind == Kind::Float64 && state_ == State::Pending) add_missing(pending_);
        if (f.kind == Kind::Int64) {
            f.int_min = int_min_;
            f.int_max = int_max_;
        }
        if (f.bool_missing) {
            // Read back as reals: 0, 1 and NaN.
            // Without zeros of both signs the order of the values is not seen.
            f.reals.add_nan(bool_counts_[2]);
            for (int v = 0; v < 2; ++v)
                if (bool_counts_[v] > 0) f.reals.add(v);
            f.range.nan = bool_counts_[2];
            f.range.count = bool_counts_[0] + bool_counts_[1];
            f.range.lo = bool_counts_[0] > 0 ? 0.0 : 1.0;
            f.range.hi = bool_counts_[1] > 0 ? 1.0 : 0.0;
        } else {
            f.reals = reals_;
            f.range = range_;
        }
        f.first = first_;
        return f;
    }

private:
    void add_missing(std::size_t n) {
        if (n == 0) return;
        if (!seen_first_) {
            first_ = NaN;
            seen_first_ = true;
        }
        reals_.add_nan(n);
        range_.nan += n;
    }

    std::size_t ints_ = 0;
    std::int64_t int_min_ = 0, int_max_ = 0;
    RealStatsStream reals_;
    NumberRange range_;
    std::size_t bool_counts_[3] = {0, 0, 0};  // false, true, missing
    double first_ = NaN;
    bool seen_first_ = false;
};

// An empty name, or a table without a header, gets its position: "a,,b" gives a, col_1, b.
// Repeated names are numbered from 2, so "x,x,x" gives x, x_2, x_3.
std::vector<std::string> column_names(const std::optional<std::vector<std::string_view>>& header, std::size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    std::unordered_map<std::string, std::size_t> seen;
    std::unordered_set<std::string> used;
    for (std::size_t i = 0; i < n; ++i) {
        std::string base;
        if (header && i < header->size()) base = valid_utf8(trim((*header)[i]));
        if (!header) base.clear();
        if (base.empty()) base = "col_" + std::to_string(i);
        // For "x,x_2,x" the third column has k = 2, finds x_2 taken and moves on to x_3. `used`
        // holds the final names, which is what keeps the result free of duplicates.
        std::size_t k = ++seen[base];
        std::string name = k == 1 ? base : base + "_" + std::to_string(k);
        // A generated name may meet a name of the file ("x, x_2, x"): count on.
        while (used.count(name)) name = base + "_" + std::to_string(++k);
        used.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}

// The columns of one stretch of the text. `padded` counts the empty cells added to short rows, as
// opposed to cells read from the text.
struct Body {
    std::vector<ColumnBuilder> builders;
    std::size_t rows = 0;
    std::size_t padded = 0;
};

// Parses rows into the builders until the tokenizer's limit.
void parse_rows(Tokenizer& tok, Body& body, std::size_t ncols, std::size_t pad_limit,
                const std::function<void(std::size_t)>& passed = {}) {
    tok.limit_fields(ncols);
    std::vector<std::string_view> fields;
    std::size_t row_line = 0;
    constexpr std::size_t PASSED_STEP = std::size_t{16} << 20;
    std::size_t next_passed = tok.position() + PASSED_STEP;
    while (tok.next_row(fields, row_line)) {
        if (passed && tok.position() >= next_passed) {
            passed(tok.position());
            next_passed = tok.position() + PASSED_STEP;
        }
        if (fields.size() > ncols) {
            throw InvalidValue("Line " + std::to_string(row_line) + " has " + std::to_string(tok.row_width(fields)) +
                               " fields, but the table has " + std::to_string(ncols) + " columns");
        }
        for (std::size_t i = 0; i < fields.size(); ++i) body.builders[i].push(fields[i]);
        if (fields.size() < ncols) {
            body.padded += ncols - fields.size();
            if (body.padded > pad_limit) {
                throw InvalidValue("Line " + std::to_string(row_line) + " has " + std::to_string(fields.size()) +
                                   " fields of " + std::to_string(ncols) +
                                   ": the short rows of this file would be padded beyond any reasonable size");
            }
            for (std::size_t i = fields.size(); i < ncols; ++i) body.builders[i].push(std::string_view());
        }
        ++body.rows;
    }
}

}  // namespace

ParsedTable parse_table(std::string_view text, const Inspection& inspection, const ParseOptions& options) {
    Tokenizer tok(text, inspection.delimiter);
    const bool decimal_comma = inspection.delimiter.find(',') == std::string::npos;
    std::vector<std::string_view> fields;
    std::size_t row_line = 0;
    std::optional<std::vector<std::string_view>> header;
    std::vector<std::string> header_store;
    std::size_t ncols = 0;
    tok.limit_fields(MAX_COLUMNS);
    bool have_first = tok.next_row(fields, row_line);
    if (have_first) ncols = fields.size();
    if (ncols > MAX_COLUMNS) throw_too_many_columns(tok.row_width(fields));
    std::size_t body_start = tok.position();
    std::size_t body_line = tok.line();
    if (inspection.has_header) {
        // Copies: the views die with the next row.
        header_store.assign(fields.begin(), fields.end());
        header.emplace(header_store.begin(), header_store.end());
    } else {
        body_start = 0;
        body_line = 1;
    }
    const std::size_t pad_limit = 8 * text.size() + (1u << 16);

    // Content lines bound the rows of files without quoted line breaks; the
    // hint is capped by the text size so hostile counts cannot inflate it.
    const std::size_t rows_hint = std::min(inspection.n_content_lines, text.size() / 2 + 1);
    auto fresh_body = [&](std::size_t hint) {
        Body b;
        b.builders.reserve(ncols);
        for (std::size_t i = 0; i < ncols; ++i) b.builders.emplace_back(decimal_comma, hint);
        return b;
    };

    Body body = fresh_body(rows_hint);
    bool parsed = false;
    if (have_first) {
        // Large files without quotes split cleanly at a line break: the two
        // halves are parsed side by side and joined when their types agree.
        const unsigned threads = options.threads ? options.threads : 1u;
        const std::size_t body_bytes = text.size() - body_start;
        if (threads >= 2 && body_bytes >= (std::size_t{4} << 20) &&
            std::memchr(text.data() + body_start, '"', body_bytes) == nullptr) {
            std::size_t mid = body_start + body_bytes / 2;
            while (mid < text.size() && text[mid] != '\n' && text[mid] != '\r') ++mid;
            while (mid < text.size() && (text[mid] == '\n' || text[mid] == '\r')) ++mid;
            if (mid < text.size()) {
                // Each half reserves for about half the rows; the join grows the first.
                body = fresh_body(rows_hint / 2 + rows_hint / 32 + 1);
                Body second = fresh_body(rows_hint / 2 + rows_hint / 32 + 1);
                std::exception_ptr second_error;
                std::thread worker([&] {
                    try {
                        Tokenizer t2(text, inspection.delimiter);
                        t2.seek(mid, 1);
                        parse_rows(t2, second, ncols, pad_limit);
                    } catch (...) {
                        second_error = std::current_exception();
                    }
                });
                std::exception_ptr first_error;
                try {
                    Tokenizer t1(text, inspection.delimiter);
                    t1.limit(mid);
                    t1.seek(body_start, body_line);
                    parse_rows(t1, body, ncols, pad_limit);
                } catch (...) {
                    first_error = std::current_exception();
                }
                worker.join();
                if (first_error) std::rethrow_exception(first_error);
                if (second_error) {
                    // Re-run alone for a message with the right line number.
                    body = fresh_body(rows_hint);
                } else {
                    bool joined = body.padded + second.padded <= pad_limit;
                    for (std::size_t i = 0; joined && i < ncols; ++i)
                        joined = body.builders[i].append(std::move(second.builders[i]));
                    if (joined) {
                        body.rows += second.rows;
                        parsed = true;
                    } else {
                        body = fresh_body(rows_hint);
                    }
                }
            }
        }
        if (!parsed) {
            tok.seek(body_start, body_line);
            parse_rows(tok, body, ncols, pad_limit, options.passed);
        }
    }

    // Columns that turned to text late get the texts of their earlier rows.
    std::size_t backfill_rows = 0;
    for (const auto& b : body.builders) backfill_rows = std::max(backfill_rows, b.backfill_rows());
    if (backfill_rows > 0) {
        Tokenizer again(text, inspection.delimiter);
        again.seek(body_start, body_line);
        std::size_t row = 0;
        while (row < backfill_rows && again.next_row(fields, row_line)) {
            for (std::size_t i = 0; i < fields.size() && i < ncols; ++i)
                if (row < body.builders[i].backfill_rows()) body.builders[i].backfill(row, fields[i]);
            ++row;
        }
    }

    ParsedTable out;
    out.n_rows = body.rows;
    std::vector<std::string> names = column_names(header, ncols);
    out.columns.reserve(ncols);
    for (std::size_t i = 0; i < ncols; ++i) out.columns.push_back(body.builders[i].finish(std::move(names[i])));
    return out;
}

// ------------------------------------------------------------------ streaming

const char* ColumnFacts::type_name() const noexcept {
    if (kind == Kind::Bool) return bool_missing ? "object" : "bool";
    ParsedColumn c;
    c.kind = kind;
    return c.type_name();
}

namespace {

// The decoded text of a source, a piece at a time: text() holds what is
// decoded and not yet dropped.
class TextStream {
public:
    TextStream(ByteSource& source, std::string_view encoding, std::size_t piece)
        : source_(source), decoder_(encoding), piece_(std::max<std::size_t>(piece, 1)) {}

    [[nodiscard]] std::string_view text() const noexcept { return text_; }
    [[nodiscard]] bool at_end() const noexcept { return end_; }
    // Bytes of decoded text so far, the byte-order mark not counted.
    [[nodiscard]] std::size_t decoded() const noexcept { return decoded_; }

    // Forgets the first n bytes of text().
    void drop(std::size_t n) { text_.erase(0, n); }

    // Decodes at least about `want` more bytes (false at the end).
    bool more(std::size_t want) {
        if (end_) return false;
        const std::size_t before = text_.size();
        std::size_t asked = 0;
        want = std::max(want, piece_);
        while (!end_ && asked < want) {
            raw_.resize(std::min(want - asked, std::max(piece_, want / 4)));
            const std::size_t got = source_.read(raw_.data(), raw_.size());
            if (got == 0) {
                decoder_.decode({}, true, text_);
                end_ = true;
            } else {
                decoder_.decode(std::string_view(raw_.data(), got), false, text_);
                asked += got;
            }
        }
        decoded_ += text_.size() - before;
        if (!mark_checked_ && (text_.size() >= 3 || end_)) {
            mark_checked_ = true;
            if (std::string_view(text_).substr(0, 3) == BYTE_ORDER_MARK) {
                text_.erase(0, 3);
                decoded_ -= 3;
            }
        }
        return true;
    }

    // Decodes the rest of the source without keeping it.
    void count_rest() {
        while (!end_) {
            text_.clear();
            more(piece_);
        }
        text_.clear();
    }

private:
    ByteSource& source_;
    TextDecoder decoder_;
    std::size_t piece_;
    std::string raw_, text_;
    bool end_ = false, mark_checked_ = false;
    std::size_t decoded_ = 0;
};

// Whether `text` (ending at a line break) holds the lines inspect_text
// decides on: the leading comments and the sample of content lines.
bool holds_sample(std::string_view text) {
    std::size_t content = 0;
    for_each_line(text, [&](std::string_view line) {
        if (line_kind(line) == LineKind::Content) ++content;
        return content < SAMPLE_LINES;
    });
    return content >= SAMPLE_LINES;
}

// The end of the last complete line of a text that continues.
std::size_t complete_lines(std::string_view text) {
    const std::size_t k = text.find_last_of("\r\n");
    return k == std::string_view::npos ? 0 : k + 1;
}

class RowScanner {
public:
    RowScanner(ByteSource& source, const ScanSettings& settings)
        : settings_(settings), stream_(source, settings.encoding, settings.piece) {}

    Inspection inspect() {
        // The first lines, whole, as inspect_text would take them from the file.
        std::string_view head;
        for (;;) {
            stream_.more(stream_.text().size());
            if (stream_.at_end()) {
                head = stream_.text();
                break;
            }
            head = stream_.text().substr(0, complete_lines(stream_.text()));
            if (holds_sample(head)) break;
        }
        return inspect_text(head, settings_.delimiter, settings_.has_header, settings_.path_text);
    }

    void start(const std::string& delimiter) {
        tok_.emplace(stream_.text(), delimiter);
        tok_->rebind(stream_.text(), stream_.at_end());
    }
    Tokenizer& tokenizer() { return *tok_; }

    // The next row (Tokenizer::next_row over the whole file).
    bool next_row(std::vector<std::string_view>& fields, std::size_t& row_line) {
        for (;;) {
            const Tokenizer::Next r = tok_->next(fields, row_line);
            if (r == Tokenizer::Next::Row) return true;
            if (r == Tokenizer::Next::End) return false;
            // The row goes on past the text at hand: keep it and read more,
            // as much again when it fills what is kept.
            const std::size_t start = tok_->position();
            stream_.drop(start);
            stream_.more(start == 0 ? stream_.text().size() : 0);
            tok_->rebind(stream_.text(), stream_.at_end());
        }
    }

    // The decoded size of the whole file (reads the rest when needed).
    std::size_t text_size() {
        stream_.count_rest();
        return stream_.decoded();
    }

private:
    const ScanSettings& settings_;
    TextStream stream_;
    std::optional<Tokenizer> tok_;
};

// One pass over the file; with `pad_limit` the padding check of parse_table
// as it goes, else `padded` tells the padding of the rows read.
TableFacts scan_pass(ByteSource& source, const ScanSettings& settings, std::optional<std::size_t> pad_limit,
                     std::size_t& padded, std::size_t& text_size) {
    RowScanner scan(source, settings);
    TableFacts out;
    out.inspection = scan.inspect();
    const Inspection& inspection = out.inspection;
    scan.start(inspection.delimiter);
    Tokenizer& tok = scan.tokenizer();
    const bool decimal_comma = inspection.delimiter.find(',') == std::string::npos;

    std::vector<std::string_view> fields;
    std::size_t row_line = 0;
    tok.limit_fields(MAX_COLUMNS);
    const bool have_first = scan.next_row(fields, row_line);
    const std::size_t ncols = have_first ? fields.size() : 0;
    if (ncols > MAX_COLUMNS) throw_too_many_columns(tok.row_width(fields));
    std::optional<std::vector<std::string_view>> header;
    std::vector<std::string> header_store;
    if (inspection.has_header) {
        header_store.assign(fields.begin(), fields.end());
        header.emplace(header_store.begin(), header_store.end());
    }
    std::vector<std::string> names = column_names(header, ncols);
    if (settings.names_only) {
        for (std::string& n : names) out.columns.push_back({.name = std::move(n)});
        return out;
    }

    std::vector<FactsBuilder> builders(ncols, FactsBuilder(decimal_comma));
    tok.limit_fields(ncols);
    padded = 0;
    bool pending_first = have_first && !inspection.has_header;  // the first row is a body row
    try {
        while (pending_first || scan.next_row(fields, row_line)) {
            pending_first = false;
            if (fields.size() > ncols) {
                throw InvalidValue("Line " + std::to_string(row_line) + " has " +
                                   std::to_string(tok.row_width(fields)) + " fields, but the table has " +
                                   std::to_string(ncols) + " columns");
            }
            for (std::size_t i = 0; i < fields.size(); ++i) builders[i].push(fields[i]);
            if (fields.size() < ncols) {
                padded += ncols - fields.size();
                if (pad_limit && padded > *pad_limit) {
                    throw InvalidValue("Line " + std::to_string(row_line) + " has " + std::to_string(fields.size()) +
                                       " fields of " + std::to_string(ncols) +
                                       ": the short rows of this file would be padded beyond any reasonable size");
                }
                for (std::size_t i = fields.size(); i < ncols; ++i) builders[i].push(std::string_view());
            }
            ++out.n_rows;
        }
    } catch (const InvalidValue&) {
        // parse_table knows the text's size before it starts: padding past
        // its limit, were it crossed before this row, is the error to report.
        if (!pad_limit && padded > (1u << 16)) text_size = scan.text_size();
        throw;
    }
    if (!pad_limit) text_size = scan.text_size();
    out.columns.reserve(ncols);
    for (std::size_t i = 0; i < ncols; ++i) out.columns.push_back(builders[i].finish(std::move(names[i])));
    return out;
}

}  // namespace

TableFacts scan_table(ByteSource& source, const ScanSettings& settings) {
    std::size_t padded = 0, text_size = 0;
    const auto limit_of = [](std::size_t size) { return 8 * size + (1u << 16); };
    try {
        TableFacts facts = scan_pass(source, settings, std::nullopt, padded, text_size);
        if (settings.names_only || padded <= limit_of(text_size)) return facts;
    } catch (const InvalidValue&) {
        if (padded <= (1u << 16) || padded <= limit_of(text_size)) throw;
    }
    // The padding crossed the limit: a second pass finds the row where it did.
    source.rewind();
    std::size_t unused = 0;
    return scan_pass(source, settings, limit_of(text_size), unused, unused);
}

}  // namespace Quarnel::csv
