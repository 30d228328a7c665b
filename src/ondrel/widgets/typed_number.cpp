/*
 * Turns typed text into a finite double or nothing. parse_typed_number first rewrites the
 * separators so that a point is the decimal mark and no comma is left, and parse_plain then reads
 * the result without regard to the locale. The rewriting has to come first, because
 * std::from_chars stops at a comma and parse_plain refuses text that was not read to its end.
 */
#include "ondrel/widgets/typed_number.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace ondrel {

namespace {

// Whole thousands grouped by commas, then an optional fraction after a point
// and an optional exponent: 1,024 / 12,345.5 / 1,000,000e-3.
bool grouped_thousands(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[+-]?[1-9][0-9]{0,2}(,[0-9]{3})+(\.[0-9]*)?([eE][+-]?[0-9]+)?$)"));
    return pattern.match(text).hasMatch();
}

std::optional<double> parse_plain(const QString& text) {
    const std::string s = text.toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // std::from_chars takes a minus but no plus, so the plus is skipped by hand; without the inner
    // test "+-5" would be read as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return std::nullopt;
    }
    if (first == last) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parse_typed_number(const QString& text, const QLocale& locale) {
    QString s = text.trimmed();
    if (s.isEmpty()) return std::nullopt;
    const QString decimal = locale.decimalPoint();
    if (decimal != QLatin1String(".") && decimal != QLatin1String(",") && !decimal.isEmpty() &&
        !s.contains(QLatin1Char('.')))
        s.replace(decimal, QStringLiteral("."));
    const qsizetype commas = s.count(QLatin1Char(','));
    if (commas > 0) {
        const bool comma_is_decimal = decimal == QLatin1String(",");
        // A point beside commas leaves grouping as their one valid meaning: "48,000.5" gives
        // 48000.5 and "1,5.2" is refused. Under a decimal-comma locale "1,024" skips this branch
        // and becomes 1.024.
        if (s.contains(QLatin1Char('.')) || (!comma_is_decimal && grouped_thousands(s))) {
            if (!grouped_thousands(s)) return std::nullopt;
            s.remove(QLatin1Char(','));
        } else if (commas == 1) {
            s.replace(QLatin1Char(','), QLatin1Char('.'));
        } else {
            return std::nullopt;
        }
    }
    return parse_plain(s);
}

}  // namespace ondrel
