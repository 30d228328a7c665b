#include "synthesis/catalogue.h"

#include "quarnel/text.h"

#include <algorithm>
#include <cstdio>

namespace ondrel {

namespace {

double period_of(double frequency) {
    return 1.0 / std::max(frequency, 1e-12);
}

// %g of a percentage as the help texts show it: 50, 20, 20.2.
std::string percent_text(double percent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", percent);
    return buf;
}

}  // namespace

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
            return v / 100.0 * period_of(ctx.frequency);
        case StartRule::percent_of_nyquist:
            return v / 100.0 * (ctx.fs / 2.0);
        case StartRule::percent_of_n_rounded:
            return Quarnel::round_half_even(v / 100.0 * ctx.n_samples);
    }
    return std::nullopt;
}

std::string start_value_text(const Waveform& e, std::string_view name, bool fixed_point) {
    const ArgumentRow* a = e.argument(name);
    if (a != nullptr && a->role == ArgumentRole::signal_type) return fixed_point ? "fixed_point" : START_SIGNAL_TYPE;
    if (a != nullptr) {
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
    return std::string(fixed_point && !a->meaning_fixed.empty() ? a->meaning_fixed : a->meaning);
}

}  // namespace ondrel
