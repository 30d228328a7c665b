/*
 * Builds, writes, reads back and replays the description of one generator call. make_recipe pairs
 * positional arguments with the generator's argument names and the catalogue row; recipe_to_json
 * turns the result into text, parse_recipe checks such text and rebuilds it, and run_recipe goes
 * back to positional arguments and calls the generator. The catalogue row decides whether an
 * argument is a number, a text or a table of points, and a generator without a row has numbers
 * only. Bad calls are reported as GeneratorError and bad text as InvalidValue. make_recipe leaves
 * the fields about the stored file at their defaults, so these must be set before the text is
 * written.
 */
#include "synthesis/recipe.h"

#include "quarnel/errors.h"
#include "quarnel/json.h"
#include "quarnel/text.h"
#include "synthesis/catalogue.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>

namespace ondrel {

namespace {

// Appends s in quotes with the escapes JSON demands. Bytes from 0x80 up are copied unchanged, so
// UTF-8 text stays as it is.
void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    for (char ch : s) {
        // Where char is signed, a UTF-8 byte would be negative and pass the c < 0x20 test below,
        // so the comparison needs the unsigned value.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Shortest text that reads back to the same double; non-finite values (which
// JSON has no numbers for) as the texts "inf", "-inf" and "nan".
void append_json_number(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "\"nan\"";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "\"inf\"" : "\"-inf\"";
        return;
    }
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars cannot run out of room here and its error code is ignored.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

}  // namespace

// An argument holding a text or points still yields its value field, normally 0.0, so a result
// means that the name is present and not that the argument is numeric. parse_recipe relies on this
// to find duplicates.
std::optional<double> Recipe::argument(std::string_view name) const {
    for (const auto& a : arguments) {
        if (a.name == name) return a.value;
    }
    return std::nullopt;
}

// A generator outside the catalogue has no row to ask and counts as not using a seed.
bool generator_uses_seed(std::string_view generator) {
    const Waveform* row = find_waveform_by_generator(generator);
    return row != nullptr && row->draws_random_numbers();
}

Recipe make_recipe(std::string_view generator, const std::vector<GeneratorArg>& given,
                   std::optional<std::uint64_t> seed, std::optional<double> snr_db) {
    auto names = generator_argument_names(generator);
    const Waveform* entry = find_waveform_by_generator(generator);
    // Only the catalogue knows which arguments are optional, so a generator outside it must be
    // given every one.
    const std::size_t least = entry != nullptr ? entry->required_arguments() : names.size();
    if (given.size() < least || given.size() > names.size()) {
        throw GeneratorError(std::string(generator) + " takes " + std::to_string(names.size()) + " arguments, got " +
                             std::to_string(given.size()));
    }
    std::vector<GeneratorArg> args = given;
    // Without a catalogue entry the count check above has already made args as long as names, so
    // this loop does not run and entry is not dereferenced while null.
    for (std::size_t i = args.size(); i < names.size(); ++i) {  // optional ones left out
        if (std::optional<std::string> t = start_text(*entry, names[i])) {
            args.emplace_back(*t);
        } else {
            args.emplace_back(start_value(*entry, names[i]).value_or(0.0));
        }
    }
    Recipe r;
    r.generator = std::string(generator);
    if (entry != nullptr) {
        r.key = std::string(entry->key);
        r.title = std::string(entry->title);
    }
    // names and args share their index from here on. The sample-type word goes to its own field,
    // so r.arguments can be one shorter than names and must be searched by name.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& v = args[i].value();
        if (names[i] == "signal_type") {
            if (const auto* w = std::get_if<std::string>(&v)) {
                r.signal_type = *w;
            } else if (const auto* t = std::get_if<SampleType>(&v)) {
                // The enum is stored as a word, because the JSON text and the later generator call
                // both carry the sample type as text.
                r.signal_type = *t == SampleType::integer ? "fixed_point" : "floating_point";
            } else {
                throw GeneratorError("signal_type must be a sample-type word");
            }
            continue;
        }
        const ArgumentRow* row = entry != nullptr ? entry->argument(names[i]) : nullptr;
        const ArgumentKind kind = row != nullptr ? row->kind : ArgumentKind::number;
        RecipeArgument a{std::string(names[i]), 0.0, std::string()};
        if (kind == ArgumentKind::word || kind == ArgumentKind::text) {
            const auto* w = std::get_if<std::string>(&v);
            if (w == nullptr) throw GeneratorError(std::string(names[i]) + " must be a text");
            // Words are normalised so that different spellings are stored alike; free texts such
            // as formulas are kept character for character.
            a.text = kind == ArgumentKind::word ? normalise_sample_type_word(*w) : *w;
            r.arguments.push_back(std::move(a));
            continue;
        }
        if (kind == ArgumentKind::points) {
            if (const auto* p = std::get_if<std::vector<double>>(&v)) {
                a.points = *p;
            } else if (const auto* w = std::get_if<std::string>(&v)) {
                // Points may also arrive as text, as from a command line; the recipe stores the
                // parsed numbers and not the text.
                a.points = parse_points(*w);
            } else {
                throw GeneratorError(std::string(names[i]) + " must be a table of points");
            }
            r.arguments.push_back(std::move(a));
            continue;
        }
        double value = 0;
        if (const auto* d = std::get_if<double>(&v)) {
            value = *d;
        } else if (const auto* w = std::get_if<std::string>(&v)) {
            const char* b = w->data();
            auto [p, ec] = std::from_chars(b, b + w->size(), value);
            // The whole text has to be consumed: "1e3" gives 1000, while "5 V" stops at the space
            // and is refused. An empty text fails through ec.
            if (ec != std::errc() || p != b + w->size()) {
                throw GeneratorError(std::string(names[i]) + " must be a number, got " + Quarnel::quote(*w));
            }
        } else {
            throw GeneratorError(std::string(names[i]) + " must be a number");
        }
        a.value = value;
        r.arguments.push_back(std::move(a));
    }
    // Units depend on whether the record is fixed point, so they are filled in only after the loop
    // has found signal_type, wherever it stands among the arguments.
    const bool fixed = generate_signal::_wants_integer(SignalType(r.signal_type));
    if (entry != nullptr) {
        for (auto& a : r.arguments) a.unit = argument_unit(*entry, a.name, fixed);
    }
    r.snr_db = snr_db;
    // A seed that has no effect on the samples is dropped, so a recipe with a seed tells the
    // reader that random numbers were involved.
    if ((entry != nullptr && entry->draws_random_numbers()) || snr_db) r.seed = seed;
    return r;
}

// Points come before text and text before the number, in the same order as recipe_to_json tests
// them. The number cannot be tested for presence, since value is 0 when one of the others is set.
GeneratorArg call_argument(const RecipeArgument& a) {
    if (a.points) return GeneratorArg(*a.points);
    if (a.text) return GeneratorArg(*a.text);
    return GeneratorArg(a.value);
}

std::string recipe_to_json(const Recipe& r, bool pretty) {
    const char* nl = pretty ? "\n" : "";
    const char* in1 = pretty ? "  " : "";
    const char* in2 = pretty ? "    " : "";
    const char* sep = pretty ? ": " : ":";
    std::string out = "{";
    out += nl;
    bool first = true;
    // Starts a top-level member and puts the comma before it, not after. An optional member such
    // as snr_db can therefore be left out without leaving a stray comma.
    auto key = [&](const char* k) {
        if (!first) {
            out += ',';
            out += nl;
        }
        first = false;
        out += in1;
        append_json_string(out, k);
        out += sep;
    };
    key("ondrel_recipe");
    out += std::to_string(RECIPE_LAYOUT);
    key("program");
    append_json_string(out, PROGRAM_NAME);
    key("version");
    append_json_string(out, r.version);
    key("written");
    append_json_string(out, r.written);
    key("key");
    append_json_string(out, r.key);
    key("title");
    append_json_string(out, r.title);
    key("generator");
    append_json_string(out, r.generator);
    key("signal_type");
    append_json_string(out, r.signal_type);
    key("arguments");
    out += '{';
    out += nl;
    // The key helper serves the top level only, so the nested members handle their own commas and
    // indentation. A recipe without arguments still gives a valid empty object.
    for (std::size_t i = 0; i < r.arguments.size(); ++i) {
        const auto& a = r.arguments[i];
        out += in2;
        append_json_string(out, a.name);
        out += sep;
        out += pretty ? "{\"value\": " : "{\"value\":";
        if (a.points) {
            out += '[';
            for (std::size_t j = 0; j < a.points->size(); ++j) {
                if (j > 0) out += pretty ? ", " : ",";
                append_json_number(out, (*a.points)[j]);
            }
            out += ']';
        } else if (a.text) {
            append_json_string(out, *a.text);
        } else {
            append_json_number(out, a.value);
        }
        out += pretty ? ", \"unit\": " : ",\"unit\":";
        append_json_string(out, a.unit);
        out += '}';
        if (i + 1 < r.arguments.size()) out += ',';
        out += nl;
    }
    out += in1;
    out += '}';
    key("seed");
    if (r.seed) {
        append_json_string(out, std::to_string(*r.seed));
    } else {
        // parse_recipe reads null the same as a missing seed.
        out += "null";
    }
    if (r.snr_db) {  // only with added noise, so that other recipes read as before
        key("snr_db");
        append_json_number(out, *r.snr_db);
    }
    key("dtype");
    append_json_string(out, r.dtype);
    key("n_samples");
    out += std::to_string(r.n_samples);
    key("fs");
    append_json_number(out, r.fs);
    key("signal_name");
    append_json_string(out, r.signal_name);
    key("file_format");
    append_json_string(out, r.file_format);
    out += nl;
    out += '}';
    return out;
}

// Matches by name in the generator's current argument order, so the order within r.arguments does
// not matter here.
std::vector<GeneratorArg> recipe_call_arguments(const Recipe& r) {
    auto names = generator_argument_names(r.generator);
    const Waveform* entry = find_waveform_by_generator(r.generator);
    std::vector<GeneratorArg> call;
    call.reserve(names.size());
    for (auto n : names) {
        if (n == "signal_type") {
            call.emplace_back(r.signal_type);
            continue;
        }
        const RecipeArgument* found = nullptr;
        for (const auto& a : r.arguments)
            if (a.name == n) found = &a;
        if (found != nullptr) {
            call.push_back(call_argument(*found));
            continue;
        }
        // an argument newer than the recipe: its start value
        const ArgumentRow* row = entry != nullptr ? entry->argument(n) : nullptr;
        if (row == nullptr || !row->optional) throw GeneratorError("the recipe has no value for " + std::string(n));
        if (std::optional<std::string> t = start_text(*entry, n)) {
            call.emplace_back(*t);
        } else {
            call.emplace_back(start_value(*entry, n).value_or(0.0));
        }
    }
    return call;
}

// The seed and the SNR are both handed over before the call, since the samples depend on them as
// much as on the arguments.
SampleArray run_recipe(const Recipe& r, const ProgressCallback& progress) {
    std::vector<GeneratorArg> call = recipe_call_arguments(r);
    generate_signal generator(r.seed);
    generator.set_snr(r.snr_db);
    return generator.call_generator(r.generator, call, progress);
}

namespace {

using Quarnel::InvalidValue;
using Quarnel::Json;

// A missing field and a null one are treated alike, giving an empty text unless the field is
// required. A field of another kind is refused, not converted.
std::string text_field(const Json& root, const char* name, bool required) {
    const Json* v = root.get(name);
    if (v == nullptr || v->kind == Json::Null) {
        if (required) throw InvalidValue(std::string("Not a recipe: it has no \"") + name + "\"");
        return {};
    }
    if (v->kind != Json::String) throw InvalidValue(std::string("Recipe field \"") + name + "\" must be a text");
    return v->str;
}

// A number, or one of the texts that stand for non-finite numbers.
std::optional<double> number_of(const Json& v) {
    if (v.kind == Json::Number) return v.num;
    if (v.kind == Json::String) {
        std::string w = v.str;
        // Folding the case also admits spellings such as "NaN" and "Infinity". The cast matters
        // because tolower is undefined for negative char values.
        for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (w == "nan") return std::nan("");
        if (w == "inf" || w == "infinity" || w == "+inf" || w == "+infinity") return HUGE_VAL;
        if (w == "-inf" || w == "-infinity") return -HUGE_VAL;
    }
    // Digits inside a text do not count as a number: "5" gives none, and the caller reports it.
    return std::nullopt;
}

// Takes both forms of a seed: a decimal text over the full 64-bit range, or a whole JSON number up
// to 2^53.
std::uint64_t seed_of(const Json& v) {
    if (v.kind == Json::String) {
        std::uint64_t s = 0;
        const char* b = v.str.data();
        auto [p, ec] = std::from_chars(b, b + v.str.size(), s);
        // from_chars accepts no minus sign for an unsigned type and reports 18446744073709551616,
        // one above the largest value, as out of range. Comparing p with the end refuses trailing
        // characters such as those in "42x".
        if (v.str.empty() || ec != std::errc() || p != b + v.str.size()) {
            throw InvalidValue("Recipe seed must be an unsigned 64-bit integer, got " + Quarnel::quote(v.str));
        }
        return s;
    }
    if (v.kind == Json::Number) {
        // A JSON number keeps 53 bits in most readers; larger seeds are texts.
        if (v.num >= 0 && v.num <= 9007199254740992.0 && std::floor(v.num) == v.num) {
            return static_cast<std::uint64_t>(v.num);
        }
        throw InvalidValue("Recipe seed must be an unsigned integer (as a text when above 2^53)");
    }
    throw InvalidValue("Recipe seed must be an unsigned 64-bit integer or null");
}

}  // namespace

// Checks run from the outside in: the object, then the generator, then each argument against that
// generator's names. A required argument that is absent gets past this function and is reported by
// recipe_call_arguments.
Recipe parse_recipe(std::string_view json_text) {
    Json root;
    try {
        root = Quarnel::parse_json(json_text);
    } catch (const Quarnel::Error& e) {
        // Rewraps the JSON reader's errors, so callers see InvalidValue whatever made the text
        // unreadable.
        throw InvalidValue(std::string("Not a recipe: ") + e.what());
    }
    if (root.kind != Json::Object) throw InvalidValue("Not a recipe: the JSON text is not an object");
    Recipe r;
    r.key = text_field(root, "key", false);
    r.generator = text_field(root, "generator", false);
    // A recipe may name only its catalogue key; the generator is then looked up from it. An
    // unknown key leaves the generator empty and is refused just below.
    if (r.generator.empty() && !r.key.empty()) {
        if (const Waveform* e = find_waveform(r.key)) r.generator = std::string(e->generator);
    }
    if (r.generator.empty()) throw InvalidValue("Not a recipe: it names no \"generator\" (or catalogue \"key\")");
    const GeneratorInfo* info = find_generator(r.generator);
    if (info == nullptr) throw InvalidValue("Recipe names an unknown generator " + Quarnel::quote(r.generator));
    if (const Waveform* e = find_waveform_by_generator(r.generator)) {
        // Key and generator must agree when both are given, as otherwise it would be unclear which
        // waveform is meant. The title is taken from the catalogue, so one in the text is ignored.
        if (!r.key.empty() && r.key != e->key) {
            throw InvalidValue("Recipe key " + Quarnel::quote(r.key) + " does not match generator " +
                               Quarnel::quote(r.generator));
        }
        r.key = std::string(e->key);
        r.title = std::string(e->title);
    }
    r.signal_type = text_field(root, "signal_type", false);
    if (r.signal_type.empty()) r.signal_type = "floating_point";

    if (const Json* args = root.get("arguments"); args != nullptr && args->kind != Json::Null) {
        if (args->kind != Json::Object) throw InvalidValue("Recipe \"arguments\" must be an object");
        for (const auto& [name, value] : args->members) {
            auto names = info->argument_names;
            // signal_type is a field of its own at the top level, so it is refused here even
            // though the generator lists it among its arguments.
            if (name == "signal_type" || std::find(names.begin(), names.end(), name) == names.end()) {
                throw InvalidValue("Recipe argument " + Quarnel::quote(name) + " is not an argument of " + r.generator);
            }
            if (r.argument(name)) throw InvalidValue("Recipe argument " + Quarnel::quote(name) + " is given twice");
            RecipeArgument a{name, 0.0, {}};
            // An argument may be written bare, as "amplitude": 2, or as an object, {"value": 2,
            // "unit": "V"}. For an object without "value" this pointer becomes null, which is why
            // each kind below tests it before use.
            const Json* number = &value;
            if (value.kind == Json::Object) {
                number = value.get("value");
                if (const Json* unit = value.get("unit"); unit != nullptr && unit->kind == Json::String) {
                    a.unit = unit->str;
                }
            }
            const Waveform* row_of = find_waveform_by_generator(r.generator);
            const ArgumentRow* row = row_of != nullptr ? row_of->argument(name) : nullptr;
            // The catalogue's kind decides what JSON is accepted, not the JSON itself, so a number
            // given for a formula is refused.
            const ArgumentKind kind = row != nullptr ? row->kind : ArgumentKind::number;
            if (kind == ArgumentKind::word || kind == ArgumentKind::text) {
                if (number == nullptr || number->kind != Json::String) {
                    throw InvalidValue("Recipe argument " + Quarnel::quote(name) + " must be a text");
                }
                a.text = number->str;
                r.arguments.push_back(std::move(a));
                continue;
            }
            if (kind == ArgumentKind::points) {
                if (number == nullptr || number->kind != Json::Array) {
                    throw InvalidValue("Recipe argument " + Quarnel::quote(name) + " must be an array of numbers");
                }
                std::vector<double> points;
                for (const Json& item : number->items) {
                    std::optional<double> p = number_of(item);
                    if (!p) throw InvalidValue("Recipe argument " + Quarnel::quote(name) + " holds a non-number");
                    points.push_back(*p);
                }
                a.points = std::move(points);
                r.arguments.push_back(std::move(a));
                continue;
            }
            std::optional<double> v = number ? number_of(*number) : std::nullopt;
            if (!v) throw InvalidValue("Recipe argument " + Quarnel::quote(name) + " has no numeric value");
            a.value = *v;
            r.arguments.push_back(std::move(a));
        }
        // Call order, whatever the order in the text.
        std::vector<RecipeArgument> ordered;
        // No argument is lost in the move: the loop above let in only names from this list, each
        // of them once. recipe_to_json and plan_run walk the arguments as stored, so they see call
        // order too.
        for (auto n : info->argument_names) {
            for (auto& a : r.arguments) {
                if (a.name == n) ordered.push_back(std::move(a));
            }
        }
        r.arguments = std::move(ordered);
    }
    if (const Json* s = root.get("seed"); s != nullptr && s->kind != Json::Null) r.seed = seed_of(*s);
    if (const Json* s = root.get("snr_db"); s != nullptr && s->kind != Json::Null) {
        r.snr_db = number_of(*s);
        if (!r.snr_db) throw InvalidValue("Recipe snr_db must be a number");
    }
    r.dtype = text_field(root, "dtype", false);
    // The bound is 2^64, because converting a double at or above it to uint64 is undefined. A
    // value that fails these tests leaves the count at 0 and the recipe is still accepted, since
    // run_recipe does not use it.
    if (const Json* n = root.get("n_samples");
        n != nullptr && n->kind == Json::Number && n->num >= 0 && n->num < 18446744073709551616.0) {
        r.n_samples = static_cast<std::uint64_t>(n->num);
    }
    if (const Json* f = root.get("fs"); f != nullptr) r.fs = number_of(*f).value_or(0.0);
    r.signal_name = text_field(root, "signal_name", false);
    r.file_format = text_field(root, "file_format", false);
    // This replaces the default, which is the running program's version, so a recipe without a
    // version comes back with an empty one and not with a false claim.
    r.version = text_field(root, "version", false);
    r.written = text_field(root, "written", false);
    return r;
}

std::string utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    // The platform calls below fill this local tm, not the static one that std::gmtime shares
    // between threads. The two take their arguments in opposite order.
    std::tm tm{};
#if defined(_WIN32)
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    // The result has 20 characters, so 32 bytes leave room for the terminator.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace ondrel
