/*
 * Turns a generate command line into a saved signal file, and prints the help texts and recipes
 * that go with it. read_generation finds the waveform, from the key or a recipe, builds an option
 * table for it, checks every typed value and lets plan_run settle the result into a
 * GenerationRequest. run_generate then synthesizes that request, warns of clipping, saves the
 * record and prints the path. Another command can reuse the same steps through its own
 * GenerationCommand; the saving options are offered only when the command's name is "generate".
 * Values that cannot be understood are thrown as UsageError, and values understood but not
 * acceptable as Refusal, which gives the two exit statuses.
 */
#include "cli/generate_command.h"

#include "cli/file_view.h"
#include "cli/options.h"
#include "cli/quantities.h"

#include "quarnel/errors.h"
#include "quarnel/formats.h"
#include "quarnel/open/opened_file.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/text.h"
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"
#include "synthesis/record_memory.h"
#include "synthesis/levels.h"
#include "synthesis/recipe.h"
#include "synthesis/run.h"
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

namespace ondrel::cli {

// The two empty members mean that generate adds neither help text nor options to the shared table.
// The name matters beyond messages: the code below compares it with "generate" to decide whether
// saving options exist and --dest is required.
const GenerationCommand kGenerate{"generate", "--dest PATH [options]", {}, {}};

namespace {

using namespace ondrel;
namespace fs = std::filesystem;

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

std::string format_list() {
    return Quarnel::signal_formats_text();
}

// The options of generate besides the generator arguments: one table for
// the parser and both help texts.
struct OwnOption {
    const char* word;  // without "--"
    const char* type;  // "" for a flag
    const char* help;
    bool saving = false;  // generate's only (play makes the record without saving it)
};

// A row here is enough for the parser and the help, but not for an effect: read_generation stores
// the typed value under "@" and the word, and has to fetch it from there. Rows without the last
// member are offered by every command, as saving defaults to false. The recipe row is there so
// that the parser accepts the word; its file has already been read by then.
constexpr OwnOption kOwnOptions[] = {
    {"dest", "PATH", "folder (existing, or ending in a slash), file path, or - for a WAV stream on standard output",
     true},
    {"name", "NAME", "signal name (default: the waveform's name, e.g. sine_wave)", true},
    {"format", "WORD", "HDF5 (default), Parquet, Matlab or WAV (also h5, pq, mat); else the --dest suffix", true},
    {"type", "WORD", "floating_point (default) or fixed_point (rounds to integers, stores int16)"},
    {"seed", "S",
     "seed of the noise generators, of rand()/randn() in formulas and of --snr, 0 to 18446744073709551615 (default: a "
     "fresh 64-bit seed, stored in the recipe)"},
    {"snr", "DB",
     "add white Gaussian noise at this signal-to-noise ratio in dB, against the record's own mean power "
     "(default: none; seeded by --seed, stored in the recipe)"},
    {"points-file", "FILE",
     "arbitrary: the table of points from a column of FILE (CSV, HDF5, MAT, Parquet, WAV); the recipe holds "
     "the points"},
    {"points-column", "NAME", "arbitrary: the column or variable of --points-file (default: the first signal)"},
    {"recipe", "FILE", "take every value from the recipe of FILE; options given as well replace the recipe's"},
    {"duration", "T", "the record's length instead of --n: 2.5s, 20ms, 1.5min (N = duration x fs, rounded)"},
    {"peak", "X", "scale amplitude and DC so that the peak is X of full scale (0.9; int16: 32767, float: 1.0)"},
    {"peak-dbfs", "DB", "the same as a level in dBFS (-3)"},
    {"no-overwrite", "", "refuse to replace an existing output file", true},
    {"quiet", "", "no notes and no progress on standard error (clipping warnings stay)"},
};

// Option word -> generator argument name: every argument by its hyphenated
// name, and the short words --fs, --n, --amplitude, --dc, --frequency.
std::map<std::string, std::string, std::less<>> argument_options(const Waveform& e) {
    std::map<std::string, std::string, std::less<>> options;
    for (auto a : generator_argument_names(e.generator)) {
        // signal_type is left out because the own option --type sets it. An argument such as
        // pulse_width is offered as --pulse-width.
        if (a != "signal_type") options[hyphenated(a)] = std::string(a);
    }
    options["fs"] = "sampling_frequency";
    options["n"] = "n_samples";
    options["amplitude"] = std::string(e.amplitude_argument());
    options["dc"] = std::string(e.dc_argument());
    // Only a waveform with a frequency argument gets this word; for the others --frequency stays
    // unknown and is a usage error. The short words are added after the full names, so a short
    // word that equals a full name replaces that entry.
    if (!e.frequency_argument().empty()) options["frequency"] = std::string(e.frequency_argument());
    return options;
}

// The unit a number of an argument may carry ("Hz", "s"), else "".
std::string typed_unit(const Waveform& e, std::string_view a) {
    // The unit is asked for floating point. Only hertz and seconds may be typed after a number; an
    // argument in volts or samples gets an empty unit, so no unit is named to the number parser.
    const std::string unit = argument_unit(e, a, false);
    return unit == "Hz" || unit == "s" ? unit : std::string();
}

void print_own_option_row(std::ostream& out, const OwnOption& o) {
    std::string left = std::string("--") + o.word + (*o.type ? std::string(" ") + o.type : "");
    out << "  " << left;
    // Pads the left part to 16 columns. "--dest PATH" has 11 characters and gets 5 spaces more;
    // "--points-file FILE" has 18 and gets none, which is why one separating space is always
    // written after the loop.
    for (std::size_t i = left.size(); i < 16; ++i) out << ' ';
    out << ' ' << o.help << '\n';
}

// The reverse of the short words in argument_options, for the help text. A short word added there
// needs a line here too, or the help will not show it.
std::string alias_of(const Waveform& e, std::string_view a) {
    if (a == "sampling_frequency") return "--fs";
    if (a == "n_samples") return "--n";
    if (a == e.amplitude_argument()) return "--amplitude";
    if (a == e.frequency_argument()) return "--frequency";
    if (a == e.dc_argument()) return "--dc";
    return {};
}

// Prints the help of one waveform for the given command. The argument rows come from the
// catalogue, with units, meanings and start values for floating or fixed point as `fixed` says;
// the option rows come from kOwnOptions, and the command's own help text follows them.
void print_key_help(const Waveform& e, bool fixed, const GenerationCommand& command, std::ostream& out) {
    const bool saving = command.name == "generate";
    out << "usage: ondrel-cli " << command.name << ' ' << e.key << ' ' << command.usage << "\n\n"
        << e.title << ", generator " << e.generator << ".\n\n"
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
        // An argument whose full name is already the short word would otherwise be listed twice,
        // as "--amplitude, --amplitude".
        if (alias == opt) alias.clear();
        std::string unit = argument_unit(e, a, fixed);
        row(opt + (alias.empty() ? "" : ", " + alias) + (unit.empty() ? "" : " [" + unit + "]"),
            start_value_text(e, a, fixed));
        out << "      " << argument_meaning(e, a, fixed) << '\n';
    }
    out << (saving ? "\nsaving and the record" : "\nthe record")
        << " (numbers take SI prefixes and units: 48k, 1kHz, 2M, 0.5ms):\n";
    for (const OwnOption& o : kOwnOptions) {
        const std::string_view word = o.word;
        // The two options for a table of points are shown only where read_generation would accept
        // --points-file, that is for a waveform with a points argument.
        if ((word == "points-file" || word == "points-column") && e.argument("points") == nullptr) continue;
        if (o.saving && !saving) continue;
        print_own_option_row(out, o);
    }
    if (!command.options_help.empty()) out << '\n' << command.options_help;
    if (saving) {
        out << "\nThe file's recipe records every value above; ondrel-cli generate --recipe FILE writes the same\n"
               "samples again. Exit status: 0 written, 1 refused or failed, 2 usage error.\n";
    }
    // Points to the other set of start values, so it is left out when that set has just been
    // shown, and for the white noise family.
    if (!fixed && e.family != Family::white_noise) {
        out << "Start values in fixed point: ondrel-cli " << command.name << ' ' << e.key
            << " --type fixed_point --help\n";
    }
}

void print_generate_help(std::ostream& out) {
    print_generate_usage(out);
    out << "\n"
           "generate synthesizes a record exactly as an editor's Run does and saves it with its recipe;\n"
           "the written path is the last line of standard output (nothing for --dest -).\n"
           "\n";
    // Prints every row, the saving ones included, since this text is generate's alone. The short
    // words after it are written by hand because they depend on the waveform and are not in the
    // table.
    for (const OwnOption& o : kOwnOptions) print_own_option_row(out, o);
    out << "  --fs, --n, --amplitude, --frequency, --dc, and every argument by its name\n"
           "                   (ondrel-cli generate KEY --help lists them with units and start values)\n"
           "                   numbers take SI prefixes and units: --fs 48k, --frequency 1kHz, --n 2M\n"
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
           "key-value metadata \"ondrel.recipe\"; WAV: the comment; CSV: the \"#\" line on top; raw samples:\n"
           "\"ondrel:recipe\" of NAME.sigmf-meta) or of a recipe JSON file, as JSON.\n"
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
           "convert writes a signal file in these layouts, and also as\n"
           "  CSV      .csv            a comment line \"# RECIPE\" (JSON; without a recipe, the stored type,\n"
           "                           N, fs and name), then the columns NAME, fs, dt, T\n"
           "  raw      .sig            little-endian samples, with NAME.sigmf-meta beside them (SigMF 1.0.0:\n"
           "                           core:datatype ri16_le or rf32_le, core:sample_rate; recipe as ondrel:recipe)\n"
           "\n"
           "Formats ondrel-cli reads:\n"
           "  recipe             HDF5, Parquet and WAV files written by Ondrel; recipe JSON files\n"
           "  list, summary, dump  Parquet; HDF5 (the \"variables\" layout and any other layout);\n"
           "                     MAT (Level 4, Level 5 and version 7.3); CSV and similar delimited text\n"
           "                     in any encoding iconv knows (--encoding); WAV (PCM 8/16/24/32-bit, float\n"
           "                     32/64-bit, any channels) as a signal: samples, fs from the header, the\n"
           "                     recipe as \"comment\"; raw little-endian sample files with --fs HZ\n"
           "                     [--dtype int16|float32], or none with a SigMF NAME.sigmf-meta beside them\n"
           "                     (ondrel-cli help summary for the options of each)\n"
           "  HDF5 element types: compound -> a struct of its fields (each an array of the dataset's shape);\n"
           "                     array type -> extra trailing dimensions; variable-length sequence -> an\n"
           "                     object array of arrays; enumeration -> its stored integers; opaque -> uint8\n"
           "                     with the bytes as a last dimension; region reference -> the text\n"
           "                     \"<region of /path: [0:2, 1:3]>\"; a dataset that cannot be decoded (a\n"
           "                     missing filter names its id and name) is listed as not read, the rest reads\n"
           "  Parquet nested columns (LIST, MAP, STRUCT): listed, left out of a whole-file read and named\n"
           "                     as not read; asking for one with --columns refuses it by name\n";
}

// The line between 1 and 2 is the line between Refusal and UsageError in read_generation:
// "--duration 0s" or "--snr inf" is understood but refused (1), "--snr abc" is not a number (2). A
// new check has to throw the type that fits this text.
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
    // At 1000 counts per volt the int16 range reaches from -32.768 V to 32.767 V, so a fixed-point
    // amplitude and DC level that together go beyond it are clipped.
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

// One typed option. The word is kept beside the value so that a message can name the spelling the
// user chose, --fs or --sampling-frequency; a flag is stored with an empty value.
struct Given {
    std::string word;  // the option as typed, without "--"
    std::string value;
};

// Says on standard error how many samples storing clips: narrowing to int16,
// or beyond full scale in a float WAV (written as they are).
void warn_clipping(const SampleArray& samples, bool integer_storage, bool wav) {
    if (!integer_storage && !wav) return;
    // Integer storage decides first, so a fixed-point WAV is counted against the int16 range and
    // only a float WAV against full scale. A float record for any other format has already
    // returned above without a count.
    const std::size_t n = clipped_sample_count(samples, integer_storage ? ClipRange::int16 : ClipRange::full_scale);
    if (n == 0) return;
    std::cerr << "warning: " << n << " of " << samples.size() << " samples "
              << (integer_storage ? "clipped to the int16 range -32768..32767"
                                  : "lie beyond +-1.0, the full scale of a float WAV (written as they are)")
              << '\n';
}

// Tables longer than this are refused (one period of an arbitrary waveform).
constexpr std::size_t kMaxPoints = 10'000'000;

// The column `column` (else the first numeric series of more than one value)
// of a file in any format the library reads, through the one file opener the
// editors and the reading commands use.
std::vector<double> points_of_file(const std::string& path, const std::optional<std::string>& column) {
    // Walks the numeric series in the file's order and returns the first that fits, or throws a
    // Refusal. Names passed over are collected on the way, so that a wrong --points-column can be
    // answered with the columns the file does have.
    const Quarnel::OpenedFile f = Quarnel::open_data_file(Quarnel::path_from_utf8(path));
    std::string list;
    for (const Quarnel::Series& s : f.series()) {
        // A named column is taken whatever its length. Without a name, series of a single value
        // are passed over, so a stored scalar such as fs is not mistaken for the table.
        if (column ? s.name == *column : s.length > 1) {
            // The length is checked before the values are fetched, so an oversized column is never
            // turned into a vector here. Exactly 10000000 values still pass.
            if (s.length > kMaxPoints) {
                throw Refusal("--points-file: " + q(s.name) + " holds " + std::to_string(s.length) +
                              " values, more than " + std::to_string(kMaxPoints));
            }
            return f.values(s.name);
        }
        list += (list.empty() ? "" : ", ") + q(s.name);
    }
    if (column) {
        throw Refusal("--points-column: " + q(path) + " has no numeric column " + q(*column) + " (it has " +
                      (list.empty() ? std::string("none") : list) + ")");
    }
    throw Refusal("--points-file: " + q(path) + " holds no numeric column of more than one value");
}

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
        // Pads the key to 40 columns: "sine" has 4 characters and gets 36 spaces. A key of 40 or
        // more characters would run straight into its title, since no separating space follows.
        for (std::size_t i = e.key.size(); i < 40; ++i) out << ' ';
        out << e.title << '\n';
    }
}

void print_help_topics(std::ostream& out) {
    out << "help topics (ondrel-cli help TOPIC): generate, recipe, formats, exit-codes, units, seeds,\n"
           "  a waveform key (sine, gaussian, ...), or any command name\n";
}

// Prints the help for one topic and returns false, with nothing written, when the word is neither
// a topic nor a waveform key, which leaves the message to the caller. The fixed topics are
// compared first, so they win over a waveform key of the same name. A key's help shows the
// floating-point start values.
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
    } else if (const Waveform* e = find_waveform(topic)) {
        print_key_help(*e, false, kGenerate, out);
    } else {
        return false;
    }
    return true;
}

// Runs one generate call from the arguments to the printed path. Failures leave it as exceptions;
// each normal return, help included, is kExitOk.
int run_generate(const std::vector<std::string>& args) {
    // Help first, whatever else the line holds: generate [KEY] [--type WORD] --help.
    if (print_key_help_if_asked(args, kGenerate)) return kExitOk;
    const std::optional<GenerationRequest> read = read_generation(args, kGenerate);
    if (!read) return kExitOk;
    // A reference into `read`, which therefore has to live until the record is saved.
    const RunPlan& plan = read->plan;
    const std::string key(read->entry->key);

    // Both phases report on a terminal: "sine: synthesis  40 %", then
    // "sine: saving     40 %", each line replacing the last.
    ProgressLine progress_line(key, !read->quiet && plan.n_samples >= static_cast<double>(kProgressSamples));
    const bool show_progress = progress_line.shown();
    auto report = [&](const char* phase, int percent) {
        // The longest phase word, "synthesis", has 9 characters, so a line such as "synthesis 100
        // %" takes 15 and the terminating zero fits easily. snprintf would cut a longer text
        // rather than overrun the buffer. The fixed width keeps the percentages of both phases in
        // one column.
        char text[32];
        std::snprintf(text, sizeof text, "%-9s %3d %%", phase, percent);
        progress_line.update(text);
    };
    // Both callbacks stay empty when no progress is shown, so the work then runs without
    // reporting. They capture by reference and must not be called after this function has
    // returned.
    ProgressCallback progress;
    SaveOptions save;
    if (show_progress) {
        progress = [&](int percent) { report("synthesis", percent); };
        // The saved fraction is cut, not rounded: 0.999 shows as 99. The 100 at the end comes from
        // the "done" report, after save_record has returned.
        save.progress = [&](double done) { report("saving", static_cast<int>(done * 100.0)); };
    }
    const SignalRecord made = synthesize(*read, progress);
    if (show_progress) report("saving", 0);
    // Counted on the finished record before it is saved, and not tied to --quiet, which silences
    // notes and progress only. The format goes through canonical_format, so the comparison does
    // not depend on how the word was typed.
    warn_clipping(made.samples, plan.fixed_point, canonical_format(plan.format) == "wav");
    save.overwrite = read->overwrite;
    // The returned path is the one to print, since --dest may name only a folder or carry a suffix
    // that gets replaced.
    fs::path written = save_record(made, plan.signal_name, plan.destination, plan.format, save);
    if (show_progress) report("done", 100);
    // The progress line is ended before the path is printed, so that the two do not share a line
    // on a terminal.
    progress_line.finish();
    if (!read->stream) std::cout << written.string() << std::endl;  // a stream's bytes are the output
    return kExitOk;
}

// Checks the memory need and then runs the plan's request. It saves nothing, so a command that
// only needs the samples can call it too.
SignalRecord synthesize(const GenerationRequest& request, const ProgressCallback& progress) {
    const RunPlan& plan = request.plan;
    // A record that cannot fit is refused before anything is synthesized.
    if (plan.n_samples >= 1)
        check_record_memory(plan.n_samples < 9.0e18 ? static_cast<std::int64_t>(plan.n_samples) : INT64_MAX,
                            plan.fixed_point);
    return run_signal(plan.request, progress);
}

// Looks for --help or -h anywhere in the line and answers it before the other options are checked,
// so help works beside incomplete or wrong options. The waveform is taken from the first word
// only. Returns true when help was printed and the caller should stop.
bool print_key_help_if_asked(const std::vector<std::string>& args, const GenerationCommand& command) {
    for (const auto& a : args) {
        if (a != "--help" && a != "-h") continue;
        const Waveform* e = args.empty() ? nullptr : find_waveform(args[0]);
        if (e == nullptr) {
            // Without a key only generate has a general help text here; any other command gets
            // false and deals with the help word itself.
            if (command.name != "generate") return false;
            print_generate_help(std::cout);
            return true;
        }
        bool fixed = false;
        // The type decides which start values are shown. The loop starts after the key and stops
        // one word early, so that a --type at the very end has no value to read. The last one
        // given wins within a form, and the form with "=" below overrides this one.
        for (std::size_t i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == "--type" || args[i] == "--signal-type") fixed = generate_signal::_wants_integer(args[i + 1]);
        }
        for (const auto& b : args) {
            if (b.starts_with("--type=") || b.starts_with("--signal-type=")) {
                fixed = generate_signal::_wants_integer(b.substr(b.find('=') + 1));
            }
        }
        print_key_help(*e, fixed, command, std::cout);
        return true;
    }
    return false;
}

// Reads a command line in a fixed order: key, recipe, options, then the values one by one, since
// each step needs the one before. Returns nothing when the parser has already answered the line
// itself, and the caller then ends with success. Otherwise the request is complete and planned;
// any objection is thrown.
std::optional<GenerationRequest> read_generation(const std::vector<std::string>& args,
                                                 const GenerationCommand& command) {
    const bool saving = command.name == "generate";
    const std::string needs =
        command.name + " needs a waveform key or --recipe FILE (see ondrel-cli help " + command.name + ")";
    if (args.empty()) throw UsageError{needs};

    // The key, when the line starts with one.
    std::size_t first_option = 0;
    const Waveform* entry = nullptr;
    // Only a word that starts with two dashes counts as an option here, so anything else in first
    // place must be a known key. Help words are expected to have been handled before this call.
    if (!args[0].starts_with("--")) {
        entry = find_waveform(args[0]);
        if (entry == nullptr)
            throw UsageError{"unknown waveform key '" + args[0] + "' (see ondrel-cli help " + command.name + ")"};
        first_option = 1;
    }

    // A recipe, when one is named, decides the waveform before the options are read.
    std::optional<Recipe> recipe;
    // The recipe has to be found by hand before the real parse, because the options the parser
    // offers depend on the waveform, and the recipe may be the only thing that names it. Both
    // "--recipe FILE" and "--recipe=FILE" are looked for; the latter's prefix has 9 characters,
    // hence substr(9).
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
        const Waveform* from_recipe = find_waveform(recipe->key);
        if (from_recipe == nullptr) {
            throw Refusal("The recipe of " + path + " names " + q(recipe->generator) +
                          ", which is not a waveform of the catalogue");
        }
        // Catalogue entries are compared, not words. A key beside a recipe is allowed as long as
        // both lead to the same entry.
        if (entry != nullptr && entry != from_recipe) {
            throw UsageError{"the key '" + std::string(entry->key) + "' does not match the recipe's '" +
                             std::string(from_recipe->key) + "'"};
        }
        entry = from_recipe;
    }
    if (entry == nullptr) throw UsageError{needs};
    const std::string key(entry->key);

    // One option per word (aliases such as --fs and --sampling-frequency are
    // options of their own, so that each message names the word typed).
    CommandLine line(command.name, std::string(entry->title) + ", generator " + std::string(entry->generator) + ".");
    // Keyed by slot, not by the word typed: --fs and --sampling-frequency share the slot
    // sampling_frequency. Own options get an "@" in front, as in "@type", so they cannot collide
    // with a generator argument of the same name.
    std::map<std::string, Given> given;  // argument or @option -> what was typed
    auto record = [&given](const std::string& word, const std::string& slot, const std::string& value) {
        // Two spellings of one argument meet in the same slot, so "--fs 48k --sampling-frequency
        // 44100" is refused, and the message names both words.
        if (auto it = given.find(slot); it != given.end())
            throw CLI::ValidationError("--" + word, "is given more than once (also as --" + it->second.word + ")");
        given.emplace(slot, Given{word, value});
    };
    for (const auto& [word, argument] : argument_options(*entry)) {
        line.app().add_option_function<std::string>(
            "--" + word, [&record, w = word, a = argument](const std::string& v) { record(w, a, v); });
    }
    for (const OwnOption& o : kOwnOptions) {
        if (o.saving && !saving) continue;
        const std::string word = o.word, slot = "@" + word;
        // An empty type marks a flag. It is recorded with an empty value, so that its presence
        // alone, tested with has_value(), says it was given.
        if (*o.type) {
            line.app().add_option_function<std::string>(
                "--" + word, [&record, word, slot](const std::string& v) { record(word, slot, v); }, o.help);
        } else {
            line.app().add_flag_callback(
                "--" + word, [&record, word, slot]() { record(word, slot, ""); }, o.help);
        }
    }
    // Added last, before the parse, so a command's extra options are read in the same pass as the
    // shared ones.
    if (command.add_options) command.add_options(line);
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(first_option), args.end());
    if (!line.parse(rest, std::cout)) return std::nullopt;
    // Tells "not given" (nothing) from "given empty" (an empty string); the checks below depend on
    // that difference.
    auto option = [&](const std::string& k) -> std::optional<std::string> {
        auto it = given.find(k);
        if (it == given.end()) return std::nullopt;
        return it->second.value;
    };
    const bool quiet = option("@quiet").has_value();

    std::optional<std::string> dest = option("@dest");
    if (saving && !dest) throw UsageError{"generate needs --dest PATH"};
    const bool stream = dest && is_stream_destination(*dest);
    // count() is tested first because operator[] would insert a missing entry, and "n_samples"
    // would then look as if it had been typed.
    if (given.count("n_samples") && option("@duration"))
        throw UsageError{command.name + ": --duration and --" + given["n_samples"].word +
                         " both set the length; give one"};
    if (option("@peak") && option("@peak-dbfs"))
        throw UsageError{command.name + ": --peak and --peak-dbfs both set the level; give one"};

    // Every number is checked here, so that each message names its option:
    // text that is no number is a usage error, inf and nan are refused.
    const auto names = generator_argument_names(entry->generator);
    // Typed arguments are sorted by kind into three maps that plan_run takes over. An argument not
    // typed gets no entry, which leaves its value to the recipe or the start values.
    std::map<std::string, double, std::less<>> numbers;
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, std::vector<double>, std::less<>> points;
    for (auto a : names) {
        if (a == "signal_type") continue;
        auto it = given.find(std::string(a));
        if (it == given.end()) continue;
        // Dereferenced without a check: every argument name of the generator apart from
        // signal_type must have a row in the catalogue entry.
        const ArgumentRow& row = *entry->argument(a);
        const std::string word_typed = "--" + it->second.word;
        if (row.kind == ArgumentKind::word) {
            // The word is normalised before it is compared, and the normalised form is what gets
            // stored, while the message quotes the word as typed.
            const std::string w = normalise_sample_type_word(it->second.value);
            if (std::find(row.choices.begin(), row.choices.end(), w) == row.choices.end()) {
                std::string list;
                for (std::string_view c : row.choices) list += (list.empty() ? "" : "|") + std::string(c);
                throw UsageError{word_typed + ": " + q(it->second.value) + " is not one of " + list};
            }
            texts[std::string(a)] = w;
            continue;
        }
        if (row.kind == ArgumentKind::text) {
            texts[std::string(a)] = it->second.value;
            continue;
        }
        if (row.kind == ArgumentKind::points) {
            // A table that cannot be parsed is a mistake in the typed text, so the generator's
            // exception is turned into a usage error that names the option.
            try {
                points[std::string(a)] = parse_points(it->second.value);
            } catch (const GeneratorError& e) {
                throw UsageError{word_typed + ": " + e.what()};
            }
            continue;
        }
        // A prefix and the argument's own unit may follow the number: 1kHz gives 1000 for a
        // frequency and 0.5ms gives 0.0005 for a time.
        const Quantity n = parse_quantity(it->second.value, typed_unit(*entry, a));
        const std::string opt = "--" + it->second.word;
        if (n.kind == Parsed::not_number) {
            throw UsageError{opt + ": " + q(it->second.value) + " is not a number"};
        }
        // inf and nan are understood as numbers but cannot be used, so they are a Refusal and not
        // a usage error.
        if (n.kind == Parsed::non_finite) {
            throw Refusal(opt + " must be a finite number, got " + q(it->second.value));
        }
        numbers[std::string(a)] = n.value;
    }
    RunChoices choices;
    choices.waveform = entry;
    // Borrowed from the local recipe, which stays alive past the call of plan_run below; null when
    // no recipe was given.
    choices.recipe = recipe ? &*recipe : nullptr;
    choices.destination = dest.value_or(std::string());
    choices.signal_type = option("@type");
    choices.signal_name = option("@name");
    choices.format = option("@format");
    // Applies only when no --format was typed; a typed format is passed on as it is, also for a
    // stream.
    if (!choices.format && stream) choices.format = "WAV";  // the one format that streams
    if (auto text = option("@duration")) {
        const Quantity d = parse_duration(*text);
        if (d.kind == Parsed::not_number)
            throw UsageError{"--duration: " + q(*text) + " is not a duration (2.5s, 20ms, 1.5min)"};
        // The value is in seconds, so 20ms arrives as 0.02. Zero and negative times are refused
        // here; the length in samples is worked out later from the sampling frequency.
        if (d.kind == Parsed::non_finite || d.value <= 0)
            throw Refusal("--duration must be a finite time above 0, got " + q(*text));
        choices.duration = d.value;
    }
    // A level: a fraction of full scale.
    if (auto text = option("@peak")) {
        const Quantity p = parse_quantity(*text);
        if (p.kind == Parsed::not_number) throw UsageError{"--peak: " + q(*text) + " is not a number"};
        // A fraction above 1 is let through: only zero, negative and non-finite values are
        // refused.
        if (p.kind == Parsed::non_finite || p.value <= 0)
            throw Refusal("--peak must be a fraction of full scale above 0, got " + q(*text));
        choices.peak_fraction = p.value;
    } else if (auto db = option("@peak-dbfs")) {
        const Quantity p = parse_quantity(*db);
        if (p.kind == Parsed::not_number) throw UsageError{"--peak-dbfs: " + q(*db) + " is not a number"};
        // Unlike --peak this has no test of the sign: 0 dBFS is full scale and ordinary levels are
        // negative. Both options end in the same field, as a fraction.
        if (p.kind == Parsed::non_finite) throw Refusal("--peak-dbfs must be a finite number, got " + q(*db));
        choices.peak_fraction = dbfs_to_fraction(p.value);
    }
    if (auto s = option("@seed")) {
        std::uint64_t v = 0;
        // Read as an integer and not with parse_quantity, because a double holds whole numbers
        // exactly only up to 2^53. A sign, a blank or an empty text fails to parse, "12x" stops
        // before the end, and 18446744073709551616 is out of range; all end in the error below.
        auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
        if (ec != std::errc() || p != s->data() + s->size() || s->empty()) {
            throw UsageError{"--seed needs an unsigned 64-bit integer, got '" + *s + "'"};
        }
        choices.seed = v;
    }
    if (auto text = option("@snr")) {
        const Quantity v = parse_quantity(*text);
        if (v.kind == Parsed::not_number) throw UsageError{"--snr: " + q(*text) + " is not a number"};
        // Only non-finite values are refused. Zero and negative ratios are meaningful: the noise
        // is then as strong as the signal or stronger.
        if (v.kind == Parsed::non_finite) throw Refusal("--snr must be a finite number of decibels, got " + q(*text));
        choices.snr_db = v.value;
    }
    if (auto file = option("@points-file")) {
        if (entry->argument("points") == nullptr) {
            throw UsageError{"--points-file: " + key + " takes no table of points"};
        }
        // Checked against the typed arguments only, so --points-file may still be combined with a
        // recipe that holds a table.
        if (points.count("points") != 0)
            throw UsageError{"generate: --points and --points-file both give the table; give one"};
        points["points"] = points_of_file(*file, option("@points-column"));
    } else if (option("@points-column")) {
        throw UsageError{"--points-column needs --points-file"};
    }
    choices.numbers = std::move(numbers);
    choices.texts = std::move(texts);
    choices.points = std::move(points);

    GenerationRequest request;
    request.entry = entry;
    // The maps were moved into `choices` above, so from here on the typed values are reached only
    // through it and the plan.
    request.plan = plan_run(choices);
    request.stream = stream;
    request.overwrite = !option("@no-overwrite").has_value();
    request.quiet = quiet;
    // Quiet swaps in an empty list, so the notes are skipped while the plan keeps its advice for
    // the caller.
    for (const RunAdvice& advice : quiet ? std::vector<RunAdvice>() : request.plan.advice) {
        switch (advice.kind) {
            case RunAdvice::seed_unused:
                std::cerr << "note: --seed has no effect on " << key
                          << "; only the noise generators, formulas and --snr draw random numbers\n";
                break;
            case RunAdvice::suffix_names_no_format:
                // Only generate has a --dest whose suffix could be meant, so other commands drop
                // this note.
                if (!saving) break;
                std::cerr << "note: the suffix '" << advice.text << "' of --dest names no format (" << format_list()
                          << "); writing " << request.plan.format
                          << " with the suffix replaced (see ondrel-cli help generate)\n";
                break;
            // Explains a record without any change in it. At 1000 Hz the period is 0.001 s: a time
            // of 0.002 s covers the whole period and every sample is amplitude + DC, while 0 s
            // leaves DC alone. It often means that a percentage or milliseconds were typed as
            // seconds.
            case RunAdvice::flat_record:
                std::cerr << "note: --" << hyphenated(advice.argument) << " is in seconds; " << advice.value << " s is "
                          << (advice.high ? "at least" : "not above 0") << " the period 1/f = " << advice.period
                          << " s, so every sample is " << (advice.high ? "amplitude + DC" : "DC") << '\n';
                break;
        }
    }
    return request;
}

// Help is recognised only as the first word, and otherwise exactly one file is accepted. The
// recipe is parsed and written anew, not copied, so a damaged one fails here and a good one prints
// in one uniform layout.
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
