/*
 * Answers questions about the rows of the constexpr table WAVEFORMS: which belong to a family,
 * what an argument starts at, and how its value, unit and meaning read as text. Each lookup by
 * name goes through Waveform::argument, and an unknown name gives an empty result or "-", not an
 * error. Numeric start values are worked out from a StartRule and a StartContext, while words,
 * texts and tables come from the row's own strings. start_arguments combines both into a full
 * positional argument list. Nothing here keeps state between calls.
 */
#include "synthesis/catalogue.h"

#include "quarnel/text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace ondrel {

namespace {

double period_of(double frequency) {
    // The lower bound keeps the period finite: a frequency of zero or less gives 1e12 seconds
    // instead of a division by zero or a negative time.
    return 1.0 / std::max(frequency, 1e-12);
}

// %g of a percentage as the help texts show it: 50, 20, 20.2.
std::string percent_text(double percent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", percent);
    return buf;
}

}  // namespace

// The pointers refer to the static table, so they stay valid and are not to be freed.
std::vector<const Waveform*> waveforms_of(Family family) {
    std::vector<const Waveform*> out;
    for (const Waveform& w : WAVEFORMS)
        if (w.family == family) out.push_back(&w);
    return out;
}

std::optional<double> start_value(const Waveform& e, std::string_view name, const StartContext& ctx) {
    const ArgumentRow* a = e.argument(name);
    if (a == nullptr) return std::nullopt;
    const double v = a->start.value;
    switch (a->start.kind) {
        case StartRule::none:
            return std::nullopt;
        case StartRule::constant:
            return v;
        case StartRule::volts:
            return ctx.fixed_point ? v * FIXED_SCALE : v;
        case StartRule::percent_of_period:
            // 50 % at 1000 Hz gives 0.5 * 0.001 = 0.0005 s.
            return v / 100.0 * period_of(ctx.frequency);
        case StartRule::percent_of_nyquist:
            // 20 % at fs = 48000 gives 0.2 * 24000 = 4800 Hz.
            return v / 100.0 * (ctx.fs / 2.0);
        case StartRule::percent_of_n_rounded:
            // The pulse width rule of 2000/99 % gives 206.87 for 1024 samples, rounded to 207.
            return Quarnel::round_half_even(v / 100.0 * ctx.n_samples);
    }
    return std::nullopt;
}

std::optional<std::string> start_text(const Waveform& e, std::string_view name) {
    const ArgumentRow* a = e.argument(name);
    if (a == nullptr) return std::nullopt;
    switch (a->kind) {
        case ArgumentKind::number:
            return std::nullopt;
        case ArgumentKind::word:
            // front() needs a non-empty list; rows_are_consistent checks that at compile time for
            // every word argument.
            return std::string(a->choices.front());
        case ArgumentKind::text:
        case ArgumentKind::points:
            return std::string(a->start_text);
    }
    return std::nullopt;
}

std::vector<GeneratorArg> start_arguments(const Waveform& e, std::string_view signal_type, const StartContext& ctx) {
    std::vector<GeneratorArg> args;
    for (const ArgumentRow& a : e.arguments) {
        // Has to come first: the signal_type row has the kind number and no start rule, so it
        // would otherwise end up as 0.0.
        if (a.role == ArgumentRole::signal_type) {
            args.emplace_back(signal_type);
        } else if (a.kind == ArgumentKind::points) {
            args.emplace_back(parse_points(a.start_text));
        } else if (std::optional<std::string> text = start_text(e, a.name)) {
            args.emplace_back(*text);
        } else {
            args.emplace_back(start_value(e, a.name, ctx).value_or(0.0));
        }
    }
    return args;
}

// Runs of separators count as one, so "1,,2" gives two points and a blank text gives none; a
// minimum number of points is not checked here.
std::vector<double> parse_points(std::string_view text) {
    std::vector<double> points;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = text.find_first_not_of(", \t\r\n;", i);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find_first_of(", \t\r\n;", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(start, end - start);
        std::string_view digits = item;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        double v = 0.0;
        const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // The item must be a number from end to end and within the range of doubles: "2x", a lone
        // "+" and "1e400" are all refused. Items are counted from 1, so "1,x" names item 2.
        if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) {
            throw GeneratorError("points: item " + std::to_string(points.size() + 1) + ", " + Quarnel::quote(item) +
                                 ", is not a number");
        }
        points.push_back(v);
        i = end;
    }
    return points;
}

std::string points_text(std::span<const double> points) {
    std::string out;
    for (double v : points) {
        if (!out.empty()) out += ',';
        char buf[64];
        // Without a precision, to_chars writes the shortest form that reads back to the same
        // double, whatever the locale.
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, ec == std::errc() ? end : buf);
    }
    return out;
}

std::string start_value_text(const Waveform& e, std::string_view name, bool fixed_point) {
    const ArgumentRow* a = e.argument(name);
    if (a != nullptr && a->role == ArgumentRole::signal_type) return fixed_point ? "fixed_point" : START_SIGNAL_TYPE;
    if (std::optional<std::string> text = start_text(e, name)) {
        // A word appears bare, as it would be typed; a formula or table is quoted. a cannot be
        // null here, since start_text gave a value.
        return a->kind == ArgumentKind::word ? *text : Quarnel::quote(*text);
    }
    if (a != nullptr) {
        // Derived values are described by their rule, because the number changes with the
        // frequency, fs or n_samples in use.
        switch (a->start.kind) {
            case StartRule::percent_of_period:
                return percent_text(a->start.value) + " % of the period, in seconds";
            case StartRule::percent_of_nyquist:
                return percent_text(a->start.value) + " % of fs/2, in Hz";
            case StartRule::percent_of_n_rounded:
                return percent_text(a->start.value) + " % of n_samples, rounded";
            default:
                break;
        }
    }
    // Only constant and volts rules yield a number here, so fixed_point is the one context field
    // that matters: an amplitude of 1 reads "1 V" or "1000 counts".
    StartContext ctx;
    ctx.fixed_point = fixed_point;
    std::optional<double> v = start_value(e, name, ctx);
    if (!v) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", *v);
    std::string text = buf;
    if (std::string unit = argument_unit(e, name, fixed_point); !unit.empty()) text += " " + unit;
    return text;
}

std::string argument_unit(const Waveform& e, std::string_view name, bool fixed_point) {
    const ArgumentRow* a = e.argument(name);
    return a ? unit_text(a->unit, fixed_point) : "";
}

std::string argument_meaning(const Waveform& e, std::string_view name, bool fixed_point) {
    const ArgumentRow* a = e.argument(name);
    if (a == nullptr) return "";
    // The fixed-point wording is used only where the row has one; otherwise the general line
    // serves both.
    return std::string(fixed_point && !a->meaning_fixed.empty() ? a->meaning_fixed : a->meaning);
}

}  // namespace ondrel
