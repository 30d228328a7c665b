// ondrel-cli: the headless Run of the signal generator, plus a look into
// saved files.
//
//   ondrel-cli generate KEY --dest PATH [--name NAME] [--format WORD] [--type WORD]
//                            [--seed S] [--ARG VALUE ...]
//   ondrel-cli list FILE [--columns a,b] [--quantities] [--names a,grp/x] [--from FORMAT]
//   ondrel-cli summary FILE [reading options]
//   ondrel-cli dump FILE [reading options]
//   ondrel-cli list|summary|dump FILE.csv [--delimiter D] [--header yes|no|auto]
//                            [--encoding E] [--columns a,b]
//   ondrel-cli convert SRC --to FORMAT [options]   (see convert_command.h)
//   ondrel-cli merge SRC_DIR --to FORMAT --dest OUT [options]
//
// Exit status: 0 on success (generate prints the written path as the last line
// of standard output), 1 when the generator, the saver or a reader refuses or
// fails (the message is the last line of standard error), 2 for usage errors.
#include "cli/convert_command.h"
#include "cli/csv_view.h"
#include "cli/merge_command.h"
#include "cli/file_view.h"
#include "quarnel/errors.h"
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"
#include "synthesis/save_signal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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

namespace {

using namespace ondrel;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Records of at least this many samples report progress on a terminal.
constexpr double kProgressThreshold = 200000;

struct UsageError {
    std::string message;
};

std::string hyphenated(std::string_view name) {
    std::string s(name);
    for (char& c : s) {
        if (c == '_') c = '-';
    }
    return s;
}

void print_main_help(std::ostream& out) {
    out << "usage: ondrel-cli generate KEY --dest PATH [--name NAME] [--format WORD] [--type WORD]\n"
           "                           [--seed S] [--ARG VALUE ...]\n"
           "       ondrel-cli generate KEY --help\n"
           "       ondrel-cli list FILE [reading options]\n"
           "       ondrel-cli summary FILE [reading options]\n"
           "       ondrel-cli dump FILE [reading options]\n"
           "       ondrel-cli list|summary|dump FILE.csv [--delimiter D] [--header yes|no|auto]\n"
           "                           [--encoding E] [--columns a,b]\n"
           "       ondrel-cli convert SRC --to FORMAT [--dest D] [options]   (convert --help)\n"
           "       ondrel-cli merge SRC_DIR --to FORMAT --dest OUT [options] (merge --help)\n"
           "\n"
           "generate synthesizes a record exactly as an editor's Run does and saves it;\n"
           "the written path is the last line of the output.\n"
           "\n"
           "  --dest PATH    folder (existing, or ending in a slash) or file path\n"
           "  --name NAME    signal name (default: the waveform's name, e.g. sine_wave)\n"
           "  --format WORD  HDF5 (default), Parquet or Matlab (also h5, pq, mat)\n"
           "  --type WORD    floating_point (default) or fixed_point\n"
           "  --seed S       reproducible noise (an unsigned integer)\n"
           "  --fs, --n, --amplitude, --frequency, --dc\n"
           "                 sampling frequency, sample count, amplitude or scale factor,\n"
           "                 the waveform's frequency (variance for noise), DC level or mean\n"
           "\n"
           "keys:\n";
    for (const auto& e : waveform_catalogue()) {
        out << "  " << e.key;
        for (std::size_t i = e.key.size(); i < 40; ++i) out << ' ';
        out << e.title << '\n';
    }
}

void print_key_help(const WaveformRecipe& e, std::ostream& out) {
    out << "usage: ondrel-cli generate " << e.key << " --dest PATH [options]\n\n"
        << e.title << ", generator " << e.generator << ".\n\n"
        << "arguments (start values of the editor):\n";
    auto row = [&out](const std::string& left, const std::string& right) {
        out << "  " << left;
        for (std::size_t i = left.size(); i < 38; ++i) out << ' ';
        out << ' ' << right << '\n';
    };
    auto names = generator_argument_names(e.generator);
    for (auto a : names) {
        if (a == "signal_type") continue;
        std::string opt = "--" + hyphenated(a);
        std::string alias;
        if (a == "sampling_frequency")
            alias = "--fs";
        else if (a == "n_samples")
            alias = "--n";
        else if (a == e.amplitude_argument)
            alias = "--amplitude";
        else if (a == e.frequency_argument)
            alias = "--frequency";
        else if (a == e.dc_argument)
            alias = "--dc";
        if (alias == opt) alias.clear();
        row(opt + (alias.empty() ? "" : ", " + alias), start_value_text(e, a));
    }
    row("--type (--signal-type)", START_SIGNAL_TYPE);
    row("--format", START_FORMAT);
    row("--name", std::string(e.waveform_name));
    row("--seed", "none: fresh entropy for every noise record");
}

std::optional<double> parse_number(const std::string& text) {
    const char* b = text.c_str();
    while (*b == ' ' || *b == '\t') ++b;
    char* end = nullptr;
    double v = std::strtod(b, &end);
    if (end == b) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return std::nullopt;
    return v;
}

bool stderr_is_terminal() {
    return ONDREL_ISATTY(ONDREL_FILENO(stderr)) != 0;
}

int run_generate(const std::vector<std::string>& args) {
    if (args.empty()) throw UsageError{"generate needs a waveform key (see ondrel-cli --help)"};
    if (args[0] == "--help" || args[0] == "-h") {
        print_main_help(std::cout);
        return kExitOk;
    }
    const WaveformRecipe* entry = find_waveform(args[0]);
    if (entry == nullptr) throw UsageError{"unknown waveform key '" + args[0] + "' (see ondrel-cli --help)"};

    auto names = generator_argument_names(entry->generator);
    // option word -> generator argument name (or a saving option).
    std::map<std::string, std::string, std::less<>> options;
    for (auto a : names) {
        if (a != "signal_type") options[hyphenated(a)] = std::string(a);
    }
    options["fs"] = "sampling_frequency";
    options["n"] = "n_samples";
    options["amplitude"] = std::string(entry->amplitude_argument);
    options["dc"] = std::string(entry->dc_argument);
    if (!entry->frequency_argument.empty()) options["frequency"] = std::string(entry->frequency_argument);
    for (const char* own : {"dest", "name", "format", "type", "seed"}) options[own] = std::string("@") + own;
    options["signal-type"] = "@type";

    std::map<std::string, std::string> given;  // argument or @option -> value
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            print_key_help(*entry, std::cout);
            return kExitOk;
        }
        if (a.rfind("--", 0) != 0 || a.size() == 2) {
            throw UsageError{"unexpected argument '" + a + "'"};
        }
        std::string word = a.substr(2);
        std::optional<std::string> value;
        if (auto eq = word.find('='); eq != std::string::npos) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
        }
        auto it = options.find(word);
        if (it == options.end()) {
            throw UsageError{"unknown option --" + word + " for " + std::string(entry->key) +
                             " (see ondrel-cli generate " + std::string(entry->key) + " --help)"};
        }
        if (!value) {
            if (i + 1 >= args.size()) throw UsageError{"option --" + word + " needs a value"};
            value = args[++i];
        }
        if (!given.emplace(it->second, *value).second) {
            throw UsageError{"option --" + word + " is given more than once"};
        }
    }
    auto option = [&](const std::string& key) -> std::optional<std::string> {
        auto it = given.find(key);
        if (it == given.end()) return std::nullopt;
        return it->second;
    };
    std::optional<std::string> dest = option("@dest");
    if (!dest) throw UsageError{"generate needs --dest PATH"};
    std::optional<std::uint64_t> seed;
    if (auto s = option("@seed")) {
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
        if (ec != std::errc() || p != s->data() + s->size() || s->empty()) {
            throw UsageError{"--seed needs an unsigned integer, got '" + *s + "'"};
        }
        seed = v;
    }
    const std::string type = option("@type").value_or(START_SIGNAL_TYPE);
    const std::string format = option("@format").value_or(START_FORMAT);
    const std::string name = option("@name").value_or(std::string(entry->waveform_name));

    // Values the derived start values follow (as the editor's controls would).
    StartContext ctx;
    if (auto v = option("sampling_frequency"); v && parse_number(*v)) ctx.fs = *parse_number(*v);
    if (auto v = option("n_samples"); v && parse_number(*v)) ctx.n_samples = std::trunc(*parse_number(*v));
    if (!entry->frequency_argument.empty()) {
        ctx.frequency = *start_value(*entry, entry->frequency_argument);
        if (auto v = option(std::string(entry->frequency_argument)); v && parse_number(*v))
            ctx.frequency = *parse_number(*v);
    }

    std::vector<GeneratorArg> call;
    for (auto a : names) {
        if (a == "signal_type") {
            call.emplace_back(type);
        } else if (auto v = option(std::string(a))) {
            call.emplace_back(*v);  // converted and checked by the generator itself
        } else {
            call.emplace_back(start_value(*entry, a, ctx).value_or(0.0));
        }
    }

    // Both phases report on a terminal: "sine: synthesis  40 %", then
    // "sine: saving     40 %", each line replacing the last.
    const bool show_progress = stderr_is_terminal() && ctx.n_samples >= kProgressThreshold;
    const std::string key(entry->key);
    int shown = -1;
    auto report = [&](const char* phase, int percent) {
        if (percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "\r%s: %-9s %3d %%", key.c_str(), phase, percent);
        std::fflush(stderr);
    };
    ProgressCallback progress;
    Quarnel::WriteProgress saving;
    if (show_progress) {
        progress = [&](int percent) { report("synthesis", percent); };
        saving = [&](double done) { report("saving", static_cast<int>(done * 100.0)); };
    }
    generate_signal generator(seed);
    SampleArray samples = generator.call_generator(entry->generator, call, progress);
    if (show_progress) {
        shown = -1;
        report("saving", 0);
    }
    double fs = ctx.fs;
    if (auto v = option("sampling_frequency")) fs = parse_number(*v).value_or(ctx.fs);
    std::filesystem::path written = save_signal(samples, name, *dest, format, fs, type, saving);
    if (show_progress) std::fprintf(stderr, "\r%s: done%-14s\n", key.c_str(), "");
    std::cout << written.string() << std::endl;
    return kExitOk;
}

// Splits a comma-separated option value (empty parts are dropped).
void append_names(std::vector<std::string>& out, const std::string& value) {
    std::size_t start = 0;
    while (start <= value.size()) {
        const auto comma = value.find(',', start);
        std::string part = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) out.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

int run_file_command(const std::string& command, const std::vector<std::string>& args) {
    try {
        if (cli::run_csv_command(command, args, std::cout)) {
            std::cout.flush();
            return kExitOk;
        }
    } catch (const std::invalid_argument& e) {
        throw UsageError{e.what()};
    }
    std::optional<std::string> file;
    cli::ReadingOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << "usage: ondrel-cli " << command
                      << " FILE [--columns a,b] [--quantities] [--names a,grp/x] [--from FORMAT]\n";
            return kExitOk;
        }
        if (a.rfind("--", 0) != 0) {
            if (file) throw UsageError{command + " needs exactly one FILE"};
            file = a;
            continue;
        }
        std::string word = a.substr(2);
        std::optional<std::string> value;
        if (auto eq = word.find('='); eq != std::string::npos) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
        }
        if (word == "quantities") {
            if (value) throw UsageError{"option --quantities takes no value"};
            options.quantities = true;
            continue;
        }
        if (word != "columns" && word != "names" && word != "from")
            throw UsageError{"unknown option --" + word + " for " + command};
        if (!value) {
            if (i + 1 >= args.size()) throw UsageError{"option --" + word + " needs a value"};
            value = args[++i];
        }
        if (word == "from") {
            options.from = *value;
        } else {
            auto& list = word == "columns" ? options.columns : options.names;
            if (!list) list.emplace();
            append_names(*list, *value);
        }
    }
    if (!file) throw UsageError{command + " needs exactly one FILE"};
    if (command == "list") {
        cli::print_list(*file, std::cout, options);
    } else if (command == "summary") {
        cli::print_summary(*file, std::cout, options);
    } else {
        cli::print_json_dump(*file, std::cout, options);
    }
    std::cout.flush();
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            print_main_help(args.empty() ? std::cerr : std::cout);
            return args.empty() ? kExitUsage : kExitOk;
        }
        std::string command = args[0];
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "generate") return run_generate(rest);
        if (command == "list" || command == "summary" || command == "dump") return run_file_command(command, rest);
        try {
            if (command == "convert") return cli::run_convert_command(rest, std::cout);
            if (command == "merge") return cli::run_merge_command(rest, std::cout);
        } catch (const cli::CommandUsageError& e) {
            throw UsageError{e.message};
        }
        throw UsageError{"unknown command '" + command + "' (use generate, list, summary, dump, convert or merge)"};
    } catch (const UsageError& e) {
        std::cout.flush();
        std::cerr << "ondrel-cli: " << e.message << std::endl;
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cout.flush();
        if (stderr_is_terminal()) std::cerr << '\n';
        // Library failures end with "Kind: message", the kind being the error kind's name.
        if (const auto* q = dynamic_cast<const Quarnel::Error*>(&e))
            std::cerr << q->kind() << ": " << e.what() << std::endl;
        else
            std::cerr << e.what() << std::endl;
        return kExitFailure;
    }
}
