/*
 * Turns command-line text such as "48k" or "1.5min" into a number with a status. Both parsers
 * first split off the leading decimal with leading_number, then compare the trimmed remainder with
 * a table of suffixes and pass the matching factor to scaled. A remainder that no table entry
 * explains makes the whole text not a number, so nothing is silently dropped. The functions share
 * only the two constant tables and report failure through Quantity::kind.
 */
#include "cli/quantities.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "quarnel/text.h"

namespace ondrel::cli {

namespace {

struct Prefix {
    std::string_view text;
    double factor;
};

constexpr Prefix kPrefixes[] = {{"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6}, {"\xC2\xB5", 1e-6}, {"m", 1e-3},
                                {"k", 1e3},   {"K", 1e3},  {"M", 1e6},  {"G", 1e9},         {"T", 1e12}};

constexpr Prefix kDurations[] = {{"s", 1.0},          {"ms", 1e-3},  {"us", 1e-6},
                                 {"\xC2\xB5s", 1e-6}, {"min", 60.0}, {"h", 3600.0}};

// The leading decimal number of `text`; `rest` is what follows it.
Quantity leading_number(std::string_view text, std::string_view& rest) {
    std::string_view body = Quarnel::trim(text);
    // from_chars accepts a leading minus but no plus, so one plus is taken off here: "+5" reads as
    // 5.
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    if (body.empty() || body.front() == '+') return {};
    double v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (p == body.data()) return {};
    // "1e" or "2E" followed by a prefix letter is not an exponent; from_chars
    // already stops before an incomplete one.
    rest = std::string_view(p, static_cast<std::size_t>(body.data() + body.size() - p));
    // from_chars leaves v untouched when the number is out of range, so "1e999" comes back as
    // non_finite with the value 0. Callers must look at kind before value.
    if (ec == std::errc::result_out_of_range) return {Parsed::non_finite, v};
    if (ec != std::errc()) return {};
    if (!std::isfinite(v)) return {Parsed::non_finite, v};
    return {Parsed::number, v};
}

Quantity scaled(Quantity q, double factor) {
    if (q.kind != Parsed::number) return q;
    q.value *= factor;
    // A finite number can overflow through its prefix: "1e300T" would be 1e312, beyond a double,
    // and becomes non_finite.
    if (!std::isfinite(q.value)) q.kind = Parsed::non_finite;
    return q;
}

}  // namespace

Quantity parse_quantity(std::string_view text, std::string_view unit) {
    std::string_view rest;
    Quantity q = leading_number(text, rest);
    if (q.kind == Parsed::not_number) return q;
    rest = Quarnel::trim(rest);
    if (rest.empty()) return q;
    const std::string lower_unit = Quarnel::lower(unit);
    // The bare unit is tried before the prefixes. For "1kHz" with the unit "Hz" the remainder
    // "kHz" fails here, then the prefix "k" leaves "Hz", which matches, and the result is 1 * 1e3
    // = 1000.
    if (!unit.empty() && Quarnel::lower(rest) == lower_unit) return q;
    for (const Prefix& p : kPrefixes) {
        if (!rest.starts_with(p.text)) continue;
        std::string_view after = rest.substr(p.text.size());
        if (after.empty() || (!unit.empty() && Quarnel::lower(after) == lower_unit)) return scaled(q, p.factor);
    }
    return {};
}

Quantity parse_duration(std::string_view text) {
    std::string_view rest;
    Quantity q = leading_number(text, rest);
    if (q.kind == Parsed::not_number) return q;
    rest = Quarnel::trim(rest);
    if (rest.empty()) return q;
    for (const Prefix& d : kDurations) {
        // The whole remainder must match, letter case included, so the order of the table does not
        // matter: "1.5min" gives 1.5 * 60 = 90, while "2S" is not a number.
        if (rest == d.text) return scaled(q, d.factor);
    }
    return {};
}

std::string quantity_forms() {
    return "SI prefixes p n u m k M G T (48k, 2M, 1kHz), durations in s, ms, us, min or h";
}

}  // namespace ondrel::cli
