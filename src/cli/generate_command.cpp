#include "cli/generate_command.h"

#include "quarnel/errors.h"
#include "quarnel/text.h"
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"
#include "synthesis/recipe.h"
#include "synthesis/save_signal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define ONDREL_ISATTY _isatty
#define ONDREL_FILENO _fileno
#else
#include <unistd.h>
#define ONDREL_ISATTY isatty
#define ONDREL_FILENO fileno
#endif

namespace ondrel::cli {

namespace {

using namespace ondrel;
namespace fs = std::filesystem;

// Records of at least this many samples report progress on a terminal.
constexpr double kProgressThreshold = 200000;

// A value the command line refuses although it was understood (exit status 1).
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string hyphenated(std::string_view name) {
    std::string s(name);
    for (char& c : s) {
        if (c == '_') c = '-';
    }
    return s;
}

std::string q(std::string_view s) {
    return ::Quarnel::quote(s);
}

enum class Parsed { number, not_number, non_finite };

// A decimal number with optional sign, point and exponent, between optional
// blanks. Hexadecimal and other forms are not numbers here; "inf", "nan" and
// numbers beyond the 64-bit range are numbers that are not finite.
std::pair<Parsed, double> parse_decimal(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::string_view body = text;
    if (!body.empty() && body.front() == '+') body.remove_prefix(1);
    if (body.empty() || body.front() == '+') return {Parsed::not_number, 0.0};
    double v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (p != body.data() + body.size()) return {Parsed::not_number, 0.0};
    if (ec == std::errc::result_out_of_range) return {Parsed::non_finite, v};
    if (ec != std::errc()) return {Parsed::not_number, 0.0};
    if (!std::isfinite(v)) return {Parsed::non_finite, v};
    return {Parsed::number, v};
}

bool stderr_is_terminal() {
    return ONDREL_ISATTY(ONDREL_FILENO(stderr)) != 0;
}

// The destination's suffix in lower case ("" when it has none).
std::string lower_suffix(const std::string& dest) {
    std::string name = fs::path(dest).filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string s = name.substr(dot);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The format a destination suffix names, or "".
std::string format_of_suffix(const std::string& suffix) {
    if (suffix == ".h5" || suffix == ".hdf5") return "HDF5";
    if (suffix == ".parquet" || suffix == ".pq") return "Parquet";
    if (suffix == ".mat") return "Matlab";
    if (suffix == ".wav") return "WAV";
    return {};
}

const char* format_list() {
    return "HDF5 (.h5, .hdf5), Parquet (.parquet, .pq), Matlab (.mat) or WAV (.wav)";
}

// Option word -> generator argument name, or "@dest" and the like for the
// saving options.
std::map<std::string, std::string, std::less<>> option_table(const WaveformRecipe& e, bool saving) {
    std::map<std::string, std::string, std::less<>> options;
    for (auto a : generator_argument_names(e.generator)) {
        if (a != "signal_type") options[hyphenated(a)] = std::string(a);
    }
    options["fs"] = "sampling_frequency";
    options["n"] = "n_samples";
    options["amplitude"] = std::string(e.amplitude_argument);
    options["dc"] = std::string(e.dc_argument);
    if (!e.frequency_argument.empty()) options["frequency"] = std::string(e.frequency_argument);
    for (const char* own : {"type", "seed", "recipe"}) options[own] = std::string("@") + own;
    options["signal-type"] = "@type";
    if (saving) {
        for (const char* own : {"dest", "name", "format"}) options[own] = std::string("@") + own;
        options["no-overwrite"] = "@no-overwrite";
    }
    return options;
}

std::string alias_of(const WaveformRecipe& e, std::string_view a) {
    if (a == "sampling_frequency") return "--fs";
    if (a == "n_samples") return "--n";
    if (a == e.amplitude_argument) return "--amplitude";
    if (a == e.frequency_argument) return "--frequency";
    if (a == e.dc_argument) return "--dc";
    return {};
}

void print_key_help(const WaveformRecipe& e, bool fixed, bool saving, std::ostream& out) {
    out << "usage: ondrel-cli " << (saving ? "generate " : "play ") << e.key
        << (saving ? " --dest PATH [options]\n\n" : " [--loop] [--device NAME] [options]\n\n") << e.title
        << ", generator " << e.generator << ".\n\n"
        << "arguments, with the start values of an editor's untouched controls" << (fixed ? " in fixed point" : "")
        << ":\n";
    auto row = [&out](const std::string& left, const std::string& right) {
        out << "  " << left;
        for (std::size_t i = left.size(); i < 38; ++i) out << ' ';
        out << ' ' << right << '\n';
    };
    for (auto a : generator_argument_names(e.generator)) {
        if (a == "signal_type") continue;
        std::string opt = "--" + hyphenated(a);
        std::string alias = alias_of(e, a);
        if (alias == opt) alias.clear();
        std::string unit = argument_unit(e, a, fixed);
        row(opt + (alias.empty() ? "" : ", " + alias) + (unit.empty() ? "" : " [" + unit + "]"),
            start_value_text(e, a, fixed));
        out << "      " << argument_meaning(e, a, fixed) << '\n';
    }
    out << (saving ? "\nsaving:\n" : "\nsample type:\n");
    row("--type (--signal-type)", std::string(START_SIGNAL_TYPE) + " or fixed_point");
    out << "      fixed_point rounds to integers" << (saving ? " and stores int16" : " and plays them as 16-bit counts")
        << (e.family == "white_noise" ? "" : "; amplitude and DC are then counts (1 V = 1000 counts)") << "\n";
    if (saving) {
        row("--format", std::string(START_FORMAT) + ", or the --dest suffix");
        row("--name", std::string(e.waveform_name));
        row("--no-overwrite", "refuse an existing output file");
    }
    if (e.family == "white_noise") {
        row("--seed", saving ? "a fresh 64-bit seed, stored in the recipe" : "a fresh 64-bit seed, printed");
    }
    if (saving) {
        out << "\nThe file's recipe records every value above; ondrel-cli generate --recipe FILE writes the same\n"
               "samples again. Exit status: 0 written, 1 refused or failed, 2 usage error.\n";
    } else {
        out << "\nplaying (ondrel-cli help play):\n";
        row("--loop", "repeat the record until Ctrl-C");
        row("--device NAME", "an output of --list-devices (default: the system's)");
    }
    if (!fixed && e.family != "white_noise") {
        out << "Start values in fixed point: ondrel-cli " << (saving ? "generate " : "play ") << e.key
            << " --type fixed_point --help\n";
    }
}

void print_generate_help(std::ostream& out) {
    print_generate_usage(out);
    out << "\n"
           "generate synthesizes a record exactly as an editor's Run does and saves it with its recipe;\n"
           "the written path is the last line of standard output.\n"
           "\n"
           "  --dest PATH      folder (existing, or ending in a slash) or file path; without --format a\n"
           "                   known suffix selects the format: "
        << format_list()
        << "\n"
           "  --name NAME      signal name (default: the waveform's name, e.g. sine_wave)\n"
           "  --format WORD    HDF5 (default), Parquet, Matlab or WAV (also h5, pq, mat)\n"
           "  --type WORD      floating_point (default) or fixed_point\n"
           "  --seed S         seed of the noise generators, 0 to 18446744073709551615 (default: fresh)\n"
           "  --recipe FILE    take every value from the recipe of FILE (a signal file or a JSON file);\n"
           "                   options given as well replace the recipe's values\n"
           "  --no-overwrite   refuse to replace an existing output file\n"
           "  --fs, --n, --amplitude, --frequency, --dc, and every argument by its name\n"
           "                   (ondrel-cli generate KEY --help lists them with units and start values)\n"
           "\n"
           "Exit status: 0 written, 1 refused or failed, 2 usage error (ondrel-cli help exit-codes).\n"
           "\n"
           "keys:\n";
    print_keys(out);
}

void print_recipe_help(std::ostream& out) {
    out << "usage: ondrel-cli recipe FILE\n"
           "\n"
           "Prints the recipe of a signal file written by Ondrel (HDF5: root attribute \"recipe\"; Parquet:\n"
           "key-value metadata \"ondrel.recipe\"; WAV: the comment) or of a recipe JSON file, as JSON.\n"
           "MAT files carry no recipe. ondrel-cli generate --recipe FILE --dest PATH writes the same\n"
           "samples again, bit for bit.\n"
           "\n"
           "Exit status: 0 printed, 1 the file is missing, unreadable or carries no recipe, 2 usage error.\n";
}

void print_formats(std::ostream& out) {
    out << "Formats ondrel-cli writes (generate --format WORD, or the --dest suffix):\n"
           "  HDF5     .h5 .hdf5       the \"variables\" layout; recipe in the root attribute \"recipe\"\n"
           "  Parquet  .parquet .pq    columns NAME, fs, dt, T; recipe in the key-value metadata \"ondrel.recipe\"\n"
           "  Matlab   .mat            MAT-file Level 5, eight variables; no recipe\n"
           "  WAV      .wav            mono; 16-bit PCM for fixed point, 32-bit float otherwise; the sample\n"
           "                           rate is fs (whole hertz only); recipe in the comment (LIST/INFO/ICMT)\n"
           "\n"
           "Formats ondrel-cli reads:\n"
           "  recipe             HDF5, Parquet and WAV files written by Ondrel; recipe JSON files\n"
           "  list, summary, dump  Parquet; HDF5 (the \"variables\" layout and any other layout);\n"
           "                     MAT (Level 4, Level 5 and version 7.3); CSV and similar delimited text;\n"
           "                     raw little-endian int16/float32 sample files\n"
           "                     (ondrel-cli help summary for the options of each)\n";
}

void print_exit_codes(std::ostream& out) {
    out << "Exit status of every ondrel-cli command:\n"
           "  0  success; generate prints the written path as the last line of standard output\n"
           "  1  refused or failed: a generator refused an argument, a number is not finite (inf, nan),\n"
           "     the output exists and --no-overwrite is given, a file is missing, damaged or carries no\n"
           "     recipe, a write failed; the message is the last line of standard error\n"
           "  2  usage error: unknown command, waveform key or option, a missing or repeated option, a\n"
           "     value that is not a number at all (0x10, 1,5, abc); the message names the option\n";
}

void print_units(std::ostream& out) {
    out << "Units of the generator arguments:\n"
           "  frequencies               hertz (Hz); digital_frequency in radians per sample (0 to pi)\n"
           "  pulse_width, rise_time,   seconds (s); the editors show these as a percent of the period:\n"
           "  fall_time                 50 % of the period of 1000 Hz is --pulse-width 0.0005\n"
           "  initial_time, time_constant_rc  seconds\n"
           "  location, start, initial_sample  sample index (0 is the first sample); the impulse and step\n"
           "                            editors show the location as a percent of the record\n"
           "  width, rise, plateau, fall  lengths in samples\n"
           "  amplitude, dc_level       volts in floating point; counts in fixed point (1 V = 1000 counts,\n"
           "                            stored as int16 and clipped to -32768..32767)\n"
           "  scale_factor, variance,   the noise generators' plain numbers; the mean is added after\n"
           "  sequence_mean             scaling\n"
           "ondrel-cli generate KEY --help shows each argument with its unit, meaning and start value.\n";
}

void print_seeds(std::ostream& out) {
    out << "Seeds and recipes:\n"
           "  The noise generators (gaussian, uniform, laplacian) draw from a generator seeded with a\n"
           "  64-bit number. Without --seed a fresh seed comes from the operating system's entropy, as\n"
           "  in an editor's Run; either way the seed is stored in the file's recipe.\n"
           "  Every file written by generate or by an editor's Run carries its recipe (HDF5, Parquet and\n"
           "  WAV; MAT files have no room for it): key, generator, every argument with value and unit,\n"
           "  sample type, stored type, N, fs, seed, program version and time written, as JSON.\n"
           "    ondrel-cli recipe FILE                       prints it\n"
           "    ondrel-cli generate --recipe FILE --dest D   writes the same samples again\n";
}

struct Given {
    std::string word;  // the option as typed, without "--"
    std::string value;
};

}  // namespace

std::string version_text() {
    return std::string("ondrel-cli (") + PROGRAM_NAME + ") " + PROGRAM_VERSION;
}

void print_generate_usage(std::ostream& out) {
    out << "usage: ondrel-cli generate KEY --dest PATH [--name NAME] [--format WORD] [--type WORD]\n"
           "                           [--seed S] [--no-overwrite] [--ARG VALUE ...]\n"
           "       ondrel-cli generate --recipe FILE --dest PATH [options]\n"
           "       ondrel-cli generate KEY --help\n"
           "       ondrel-cli recipe FILE\n";
}

void print_keys(std::ostream& out) {
    for (const auto& e : waveform_catalogue()) {
        out << "  " << e.key;
        for (std::size_t i = e.key.size(); i < 40; ++i) out << ' ';
        out << e.title << '\n';
    }
}

void print_help_topics(std::ostream& out) {
    out << "help topics (ondrel-cli help TOPIC): generate, recipe, formats, exit-codes, units, seeds,\n"
           "  a waveform key (sine, gaussian, ...), or any command name\n";
}

bool print_help_topic(const std::string& topic, std::ostream& out) {
    if (topic == "generate") {
        print_generate_help(out);
    } else if (topic == "recipe" || topic == "recipes") {
        print_recipe_help(out);
    } else if (topic == "formats") {
        print_formats(out);
    } else if (topic == "exit-codes" || topic == "exit" || topic == "exit-status") {
        print_exit_codes(out);
    } else if (topic == "units") {
        print_units(out);
    } else if (topic == "seeds" || topic == "seed") {
        print_seeds(out);
    } else if (const WaveformRecipe* e = find_waveform(topic)) {
        print_key_help(*e, false, true, out);
    } else {
        return false;
    }
    return true;
}

int run_generate(const std::vector<std::string>& args) {
    // Help first, whatever else the line holds: generate [KEY] [--type WORD] --help.
    if (print_key_help_if_asked(args, "generate")) return kExitOk;
    if (args.empty()) throw UsageError{"generate needs a waveform key or --recipe FILE (see ondrel-cli help generate)"};
    const GenerationRequest request = read_generation(args, "generate");
    const WaveformRecipe* entry = request.entry;
    const std::string key(entry->key);

    // Both phases report on a terminal: "sine: synthesis  40 %", then
    // "sine: saving     40 %", each line replacing the last.
    const bool show_progress = stderr_is_terminal() && request.n_samples >= kProgressThreshold;
    int shown = -1;
    auto report = [&](const char* phase, int percent) {
        if (percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "\r%s: %-9s %3d %%", key.c_str(), phase, percent);
        std::fflush(stderr);
    };
    ProgressCallback progress;
    SaveOptions save;
    if (show_progress) {
        progress = [&](int percent) { report("synthesis", percent); };
        save.progress = [&](double done) { report("saving", static_cast<int>(done * 100.0)); };
    }
    SampleArray samples = synthesize(request, progress);
    if (show_progress) {
        shown = -1;
        report("saving", 0);
    }
    save.recipe = make_recipe(entry->generator, request.call, request.seed);
    save.overwrite = request.overwrite;
    fs::path written =
        save_signal(samples, request.name, request.dest, request.format, request.fs, SignalType(request.type), save);
    if (show_progress) std::fprintf(stderr, "\r%s: done%-14s\n", key.c_str(), "");
    std::cout << written.string() << std::endl;
    return kExitOk;
}

SampleArray synthesize(const GenerationRequest& request, const ProgressCallback& progress) {
    const generate_signal generator(request.seed);
    return generator.call_generator(request.entry->generator, request.call, progress);
}

bool print_key_help_if_asked(const std::vector<std::string>& args, std::string_view command) {
    for (const auto& a : args) {
        if (a != "--help" && a != "-h") continue;
        const WaveformRecipe* e = args.empty() ? nullptr : find_waveform(args[0]);
        if (e == nullptr) {
            if (command == "generate")
                print_generate_help(std::cout);
            else
                return false;
            return true;
        }
        bool fixed = false;
        for (std::size_t i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == "--type" || args[i] == "--signal-type") fixed = generate_signal::_wants_integer(args[i + 1]);
        }
        for (const auto& b : args) {
            if (b.starts_with("--type=") || b.starts_with("--signal-type=")) {
                fixed = generate_signal::_wants_integer(b.substr(b.find('=') + 1));
            }
        }
        print_key_help(*e, fixed, command == "generate", std::cout);
        return true;
    }
    return false;
}

GenerationRequest read_generation(const std::vector<std::string>& args, std::string_view command) {
    const bool saving = command == "generate";
    const std::string needs = std::string(command) + " needs a waveform key or --recipe FILE (see ondrel-cli help " +
                              std::string(command) + ")";
    if (args.empty()) throw UsageError{needs};

    // The key, when the line starts with one.
    std::size_t first_option = 0;
    const WaveformRecipe* entry = nullptr;
    if (!args[0].starts_with("--")) {
        entry = find_waveform(args[0]);
        if (entry == nullptr) throw UsageError{"unknown waveform key '" + args[0] + "' (see ondrel-cli help generate)"};
        first_option = 1;
    }

    // A recipe, when one is named, decides the waveform before the options are read.
    std::optional<Recipe> recipe;
    for (std::size_t i = first_option; i < args.size(); ++i) {
        std::string path;
        if (args[i] == "--recipe") {
            if (i + 1 >= args.size()) throw UsageError{"option --recipe needs a value"};
            path = args[i + 1];
        } else if (args[i].starts_with("--recipe=")) {
            path = args[i].substr(9);
        } else {
            continue;
        }
        if (recipe) throw UsageError{"option --recipe is given more than once"};
        recipe = parse_recipe(read_recipe(path));
        const WaveformRecipe* from_recipe = find_waveform(recipe->key);
        if (from_recipe == nullptr) {
            throw Refusal("The recipe of " + path + " names " + q(recipe->generator) +
                          ", which is not a waveform of the catalogue");
        }
        if (entry != nullptr && entry != from_recipe) {
            throw UsageError{"the key '" + std::string(entry->key) + "' does not match the recipe's '" +
                             std::string(from_recipe->key) + "'"};
        }
        entry = from_recipe;
    }
    if (entry == nullptr) throw UsageError{needs};
    const std::string key(entry->key);

    const auto options = option_table(*entry, saving);
    std::map<std::string, Given> given;  // argument or @option -> what was typed
    for (std::size_t i = first_option; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!a.starts_with("--") || a.size() == 2) throw UsageError{"unexpected argument '" + a + "'"};
        std::string word = a.substr(2);
        std::optional<std::string> value;
        if (auto eq = word.find('='); eq != std::string::npos) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
        }
        auto it = options.find(word);
        if (it == options.end()) {
            throw UsageError{"unknown option --" + word + " for " + std::string(command) + " " + key +
                             " (see ondrel-cli " + std::string(command) + " " + key + " --help)"};
        }
        if (it->second == "@no-overwrite") {
            if (value) throw UsageError{"option --no-overwrite takes no value"};
            value = std::string();
        } else if (!value) {
            if (i + 1 >= args.size()) throw UsageError{"option --" + word + " needs a value"};
            value = args[++i];
        }
        if (!given.emplace(it->second, Given{word, *value}).second) {
            throw UsageError{"option --" + word + " is given more than once"};
        }
    }
    auto option = [&](const std::string& k) -> std::optional<std::string> {
        auto it = given.find(k);
        if (it == given.end()) return std::nullopt;
        return it->second.value;
    };

    std::optional<std::string> dest = option("@dest");
    if (saving && !dest) throw UsageError{"generate needs --dest PATH"};

    // Every number is checked here, so that each message names its option:
    // text that is no number is a usage error, inf and nan are refused.
    const auto names = generator_argument_names(entry->generator);
    std::map<std::string, double, std::less<>> numbers;
    for (auto a : names) {
        if (a == "signal_type") continue;
        auto it = given.find(std::string(a));
        if (it == given.end()) continue;
        auto [kind, v] = parse_decimal(it->second.value);
        const std::string opt = "--" + it->second.word;
        if (kind == Parsed::not_number) {
            throw UsageError{opt + ": " + q(it->second.value) + " is not a number"};
        }
        if (kind == Parsed::non_finite) {
            throw Refusal(opt + " must be a finite number, got " + q(it->second.value));
        }
        numbers[std::string(a)] = v;
    }
    if (recipe) {
        for (const auto& ra : recipe->arguments) {
            if (numbers.count(ra.name) != 0) continue;
            if (!std::isfinite(ra.value)) {
                throw Refusal("The recipe's " + ra.name + " is not a finite number; it cannot be made again");
            }
            numbers[ra.name] = ra.value;
        }
    }

    std::optional<std::uint64_t> seed;
    if (auto s = option("@seed")) {
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
        if (ec != std::errc() || p != s->data() + s->size() || s->empty()) {
            throw UsageError{"--seed needs an unsigned 64-bit integer, got '" + *s + "'"};
        }
        seed = v;
    } else if (recipe && recipe->seed) {
        seed = recipe->seed;
    }
    if (generator_uses_seed(entry->generator)) {
        if (!seed) seed = fresh_seed();
    } else if (option("@seed")) {
        std::cerr << "note: --seed has no effect on " << key << "; only the noise generators draw random numbers\n";
    }

    const std::string type =
        option("@type").value_or(recipe && !recipe->signal_type.empty() ? recipe->signal_type : START_SIGNAL_TYPE);
    const std::string name = option("@name").value_or(
        recipe && !recipe->signal_name.empty() ? recipe->signal_name : std::string(entry->waveform_name));

    // Format: --format, else a known --dest suffix, else the recipe's, else HDF5.
    std::string format;
    if (!saving) {
    } else if (auto f = option("@format")) {
        format = *f;
    } else {
        const std::string suffix = lower_suffix(*dest);
        std::error_code ec;
        const bool folder = fs::is_directory(*dest, ec) || dest->ends_with('/') || dest->ends_with('\\');
        if (!folder) format = format_of_suffix(suffix);
        if (format.empty() && recipe && !recipe->file_format.empty()) format = recipe->file_format;
        if (format.empty()) format = START_FORMAT;
        if (!folder && !suffix.empty() && format_of_suffix(suffix).empty()) {
            std::cerr << "note: the suffix '" << suffix << "' of --dest names no format (" << format_list()
                      << "); writing " << format << " with the suffix replaced (see ondrel-cli help generate)\n";
        }
    }

    // Values the derived start values follow, as the editor's controls would.
    StartContext ctx;
    ctx.fixed_point = generate_signal::_wants_integer(SignalType(type));
    if (auto it = numbers.find("sampling_frequency"); it != numbers.end()) ctx.fs = it->second;
    if (auto it = numbers.find("n_samples"); it != numbers.end()) ctx.n_samples = std::trunc(it->second);
    if (!entry->frequency_argument.empty()) {
        ctx.frequency = *start_value(*entry, entry->frequency_argument, ctx);
        if (auto it = numbers.find(std::string(entry->frequency_argument)); it != numbers.end()) {
            ctx.frequency = it->second;
        }
    }

    std::vector<GeneratorArg> call;
    for (auto a : names) {
        if (a == "signal_type") {
            call.emplace_back(type);
        } else if (auto it = numbers.find(std::string(a)); it != numbers.end()) {
            call.emplace_back(it->second);
        } else {
            call.emplace_back(start_value(*entry, a, ctx).value_or(0.0));
        }
    }

    if (key == "pulse_train") {
        const auto at = static_cast<std::size_t>(std::find(names.begin(), names.end(), "pulse_width") - names.begin());
        const double f = ctx.frequency, w = std::get<double>(call.at(at).value());
        if (f > 0 && (w >= 1.0 / f || w <= 0)) {
            std::cerr << "note: --pulse-width is in seconds; " << w << " s is " << (w <= 0 ? "not above 0" : "at least")
                      << " the period 1/f = " << 1.0 / f << " s, so every sample is "
                      << (w <= 0 ? "DC" : "amplitude + DC") << '\n';
        }
    }

    GenerationRequest request;
    request.entry = entry;
    request.call = std::move(call);
    request.seed = seed;
    request.type = type;
    request.name = name;
    request.format = format;
    request.dest = dest.value_or(std::string());
    request.overwrite = !option("@no-overwrite").has_value();
    request.n_samples = ctx.n_samples;
    request.fs = numbers.count("sampling_frequency") != 0 ? numbers["sampling_frequency"] : ctx.fs;
    return request;
}

int run_recipe(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        print_recipe_help(std::cout);
        return kExitOk;
    }
    if (args.size() != 1 || args[0].starts_with("--")) throw UsageError{"recipe needs exactly one FILE"};
    Recipe r = parse_recipe(read_recipe(args[0]));
    std::cout << recipe_to_json(r, /*pretty=*/true) << std::endl;
    return kExitOk;
}

}  // namespace ondrel::cli
