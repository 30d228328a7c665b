// Calling a generator by its operation name with positional arguments: the
// view of the waveform table by generator, and the conversion of the
// arguments.
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"
#include "synthesis/validation.h"

#include "quarnel/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

namespace ondrel {

using validation::refuse;

namespace {

// Infinity or zero (with the text's sign) for a well-formed decimal whose
// value lies outside the range of doubles.
double out_of_range(std::string_view t) {
    // Only texts that from_chars has already found out of range come here, so the sign of the
    // decimal exponent settles the result. "1e400" has one leading digit, 1 + 400 is above zero
    // and the result is infinity; "-0.001e-400" has two zeros after the point, -2 - 400 is below
    // zero and the result is -0.0.
    const bool negative = !t.empty() && t.front() == '-';
    if (negative) t.remove_prefix(1);
    const auto epos = t.find_first_of("eE");
    const std::string_view mant = t.substr(0, epos);
    long long exp10 = 0;
    if (epos != std::string_view::npos) {
        std::string_view e = t.substr(epos + 1);
        if (!e.empty() && e.front() == '+') e.remove_prefix(1);
        std::from_chars(e.data(), e.data() + e.size(), exp10);  // saturates on error
        // Any 18 characters fit in a long long. A longer exponent may overflow, which makes
        // from_chars leave exp10 at 0, so it is replaced by 2^60 with its sign: large enough to
        // outweigh the mantissa's digits, small enough that adding mag cannot overflow.
        if (e.size() > 18) exp10 = (!e.empty() && e.front() == '-') ? -(1LL << 60) : (1LL << 60);
    }
    // decimal magnitude of the mantissa: digits before the point without
    // leading zeros, or minus the zeros right after the point
    const auto dot = mant.find('.');
    const std::string_view whole = mant.substr(0, dot);
    const auto first = whole.find_first_not_of('0');
    long long mag = 0;
    if (first != std::string_view::npos) {
        // "00123.4" gives 5 - 2 = 3: the value lies between 10^2 and 10^3.
        mag = static_cast<long long>(whole.size() - first);
    } else if (dot != std::string_view::npos) {
        const std::string_view frac = mant.substr(dot + 1);
        const auto nz = frac.find_first_not_of('0');
        // ".0012" gives -2. A fraction of zeros alone counts its whole length.
        mag = -static_cast<long long>(nz == std::string_view::npos ? frac.size() : nz);
    }
    const double v = mag + exp10 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -v : v;
}

// A decimal text as a float conversion reads it: surrounding blanks, an
// optional sign, "inf" and "nan" allowed; too large gives infinity, too
// small zero. Independent of the C locale.
double parse_number(const std::string& text) {
    std::string_view t = Quarnel::trim(text);
    // from_chars accepts no leading plus, so one is dropped here: "+1.5" reads as 1.5, while "++1"
    // falls through to the refusal.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (!t.empty() && t.front() != '+') {
        double value = 0.0;
        const char* end = t.data() + t.size();
        const auto res = std::from_chars(t.data(), end, value);
        // The conversion must use up the whole text, so "1.5V" is refused instead of being read as
        // 1.5.
        if (res.ptr == end && res.ec == std::errc()) return value;
        // On a range error from_chars leaves value untouched, so the result has to be worked out
        // from the text itself.
        if (res.ptr == end && res.ec == std::errc::result_out_of_range) return out_of_range(t);
    }
    // refuse must not return: no value follows it here, and the GeneratorCall constructor
    // dereferences pointers right after such checks.
    refuse("could not convert string to float: " + Quarnel::quote(text));
}

// The argument names of row I, as an array of texts.
template <std::size_t I>
constexpr auto names_of_row() {
    std::array<std::string_view, WAVEFORMS[I].arguments.size()> names{};
    for (std::size_t j = 0; j < names.size(); ++j) names[j] = WAVEFORMS[I].arguments[j].name;
    return names;
}
// One array per row with static storage, so the spans that generator_argument_names hands out stay
// valid for the whole run.
template <std::size_t I>
constexpr auto kNames = names_of_row<I>();

// The pack expands to one entry per row in the order of WAVEFORMS, each pointing back to its row,
// so a new waveform needs no edit here.
template <std::size_t... I>
constexpr auto generator_rows(std::index_sequence<I...>) {
    return std::array<GeneratorInfo, sizeof...(I)>{GeneratorInfo{WAVEFORMS[I].generator, kNames<I>, &WAVEFORMS[I]}...};
}
constexpr auto kGenerators = generator_rows(std::make_index_sequence<std::size(WAVEFORMS)>());

// "linear, logarithmic, quadratic or hyperbolic"
std::string word_list(const ArgumentRow& a) {
    std::string list;
    for (std::size_t i = 0; i < a.choices.size(); ++i) {
        if (i > 0) list += i + 1 == a.choices.size() ? " or " : ", ";
        list += a.choices[i];
    }
    return list;
}

}  // namespace

// Fills three parallel arrays indexed by argument position; the row's kind decides which one
// receives argument i, and the others keep 0.0 or an empty value there. The caller must make sure
// that args is no longer than row.arguments, because the row is indexed unchecked; call_generator
// does so before it builds a call.
GeneratorCall::GeneratorCall(const std::vector<GeneratorArg>& args, const Waveform& row) : args_(args) {
    numbers_.resize(args.size(), 0.0);
    texts_.resize(args.size());
    points_.resize(args.size());
    // Position 0 is the sample type, which type() reads from args_ directly.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const ArgumentRow& a = row.arguments[i];
        const std::string name(a.name);
        const auto& v = args[i].value();
        const auto* d = std::get_if<double>(&v);
        const auto* s = std::get_if<std::string>(&v);
        const auto* p = std::get_if<std::vector<double>>(&v);
        switch (a.kind) {
            case ArgumentKind::number:
                if (d != nullptr) {
                    numbers_[i] = *d;
                } else if (s != nullptr) {
                    numbers_[i] = parse_number(*s);
                } else {
                    refuse(name + " must be a number, got " + (p ? "a table of points" : "a sample type"));
                }
                break;
            case ArgumentKind::word: {
                if (s == nullptr) refuse(name + " must be a word, one of " + word_list(a));
                // The normalised word is compared and stored, so the generator sees the spelling
                // of the table, while the refusal quotes what the caller wrote.
                const std::string word = normalise_sample_type_word(*s);
                bool known = false;
                for (std::string_view c : a.choices) known = known || c == word;
                if (!known) refuse(name + " must be one of " + word_list(a) + ", got " + Quarnel::quote(*s));
                texts_[i] = word;
                break;
            }
            case ArgumentKind::text:
                if (s == nullptr) refuse(name + " must be a text");
                texts_[i] = *s;
                break;
            case ArgumentKind::points:
                // A table is taken as it is and a text is parsed; a single number is refused, not
                // treated as a table of one point.
                if (p != nullptr) {
                    points_[i] = *p;
                } else if (s != nullptr) {
                    points_[i] = parse_points(*s);
                } else {
                    refuse(name + " must be a table of points");
                }
                break;
        }
    }
}

// Works on the argument as given, not on the converted arrays: a word, a sample type and a plain
// number each have their own way into SignalType.
SignalType GeneratorCall::type(std::size_t i) const {
    const auto& v = args_[i].value();
    if (const auto* s = std::get_if<std::string>(&v)) return SignalType(*s);
    if (const auto* t = std::get_if<SampleType>(&v)) return SignalType(*t);
    return SignalType::number(std::get<double>(v));
}

std::span<const GeneratorInfo> generator_catalogue() noexcept {
    return kGenerators;
}

// Exact, case-sensitive search. The result points into the static table, so callers may keep it.
const GeneratorInfo* find_generator(std::string_view name) noexcept {
    for (const auto& info : kGenerators)
        if (info.name == name) return &info;
    return nullptr;
}

std::span<const std::string_view> generator_argument_names(std::string_view name) {
    const GeneratorInfo* info = find_generator(name);
    if (info == nullptr) throw UnknownGenerator("unknown generator operation " + Quarnel::quote(name));
    return info->argument_names;
}

// Looks up the row, checks the argument count, fills in omitted optional arguments and calls the
// generator through the row's function pointer. With an SNR set, the record is generated in
// floating point first and the noise added afterwards.
SampleArray generate_signal::call_generator(std::string_view name, const std::vector<GeneratorArg>& args,
                                            const ProgressCallback& progress_callback) const {
    const GeneratorInfo* info = find_generator(name);
    if (info == nullptr) throw UnknownGenerator("unknown generator operation " + Quarnel::quote(name));
    const Waveform& row = *info->waveform;
    // A sine wave has seven argument rows with only phase optional, so it takes 6 to 7 arguments;
    // a noise generator takes exactly 6.
    if (args.size() < row.required_arguments() || args.size() > info->argument_names.size()) {
        std::string list;
        for (const auto& arg : info->argument_names) {
            if (!list.empty()) list += ", ";
            list += arg;
        }
        const std::size_t least = row.required_arguments(), most = info->argument_names.size();
        refuse(std::string(info->name) + " takes " + std::to_string(least) +
               (least == most ? std::string() : " to " + std::to_string(most)) + " arguments (" + list + "), got " +
               std::to_string(args.size()));
    }
    // A complete call without noise needs no changes to its arguments, so it skips the copy below.
    if (args.size() == info->argument_names.size() && !snr_db_) {
        return row.invoke.call(*this, GeneratorCall(args, row), progress_callback);
    }
    // the optional arguments left out take their start values
    std::vector<GeneratorArg> full = args;
    // Arguments are matched by position, so the missing ones must be appended in row order. This
    // works because rows_are_consistent allows optional arguments only at the end. A sweep called
    // with seven arguments gets "linear" for method, then 0 for phase.
    for (std::size_t i = args.size(); i < row.arguments.size(); ++i) {
        const ArgumentRow& a = row.arguments[i];
        if (a.kind == ArgumentKind::number) {
            full.emplace_back(start_value(row, a.name).value_or(0.0));
        } else {
            full.emplace_back(start_text(row, a.name).value_or(std::string()));
        }
    }
    if (!snr_db_) return row.invoke.call(*this, GeneratorCall(full, row), progress_callback);
    // Signal plus noise: the clean record in floating point, the noise added
    // before the rounding of fixed point.
    const bool integer = validation::integer_samples(GeneratorCall(full, row).type(0));
    if (!std::isfinite(*snr_db_)) refuse("snr must be a finite number of decibels");
    full[0] = GeneratorArg(SampleType::floating_point);
    SampleArray clean = row.invoke.call(*this, GeneratorCall(full, row), progress_callback);
    // A seed that was set is used as it is, 0 included; otherwise a fresh one is drawn for this
    // call.
    return add_noise_at_snr(std::move(clean), *snr_db_, seed_ ? *seed_ : fresh_seed(), integer);
}

}  // namespace ondrel
