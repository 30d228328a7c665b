/*
 * Measures one record and prints the facts as aligned text or as one JSON object. The first
 * argument picks the form: a waveform key or --recipe has the record synthesized in memory,
 * anything else is opened as a data file. Both forms fill the same Measured value, which the two
 * printers read without knowing where it came from. --peaks is taken out of the arguments before
 * either form parses them. When no sampling frequency is known the facts are still computed, at a
 * rate of 1, and the printers withhold what depends on it.
 */
#include "cli/measure_command.h"

#include "analysis/spectrum.h"
#include "cli/file_view.h"
#include "cli/generate_command.h"
#include "cli/options.h"
#include "cli/quantities.h"
#include "quarnel/files.h"
#include "quarnel/json.h"
#include "quarnel/printing.h"
#include "synthesis/catalogue.h"
#include "synthesis/run.h"

#include <cmath>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

namespace ondrel::cli {

namespace {

// What was measured, and the facts.
struct Measured {
    std::string source;  // the file's path or the waveform key
    std::string signal;  // the series, or the signal name
    std::string unit;    // "V" or "counts"
    // False when neither the file nor --fs gave a rate. facts and peaks were then computed at 1.0,
    // so the printers must check this before showing fs, the dominant frequency, THD or peaks.
    bool fs_known = true;
    analysis::Measurements facts;
    std::vector<analysis::Peak> peaks;  // --peaks K
};

// The strongest peaks of a record's spectrum, when asked for.
std::vector<analysis::Peak> peaks_of(const std::vector<double>& x, double fs, std::size_t count) {
    if (count == 0) return {};
    return analysis::strongest_peaks(analysis::amplitude_spectrum(x, fs), count);
}

// --peaks K of either form of the command line, taken out before the rest is read.
std::size_t take_peaks_option(std::vector<std::string>& args) {
    // 0 stands for no peaks; if the option is repeated, each value is checked and the last one
    // wins.
    std::size_t count = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--peaks") {
            if (i + 1 >= args.size()) throw UsageError{"option --peaks needs a value"};
            value = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        } else if (args[i].starts_with("--peaks=")) {
            value = args[i].substr(8);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            continue;
        }
        // The tests also refuse NaN, which passes both range comparisons but is unequal to its own
        // floor. 5 is accepted, 2.5 and 1001 are not, so the cast below never sees a negative or
        // fractional value.
        const Quantity q = parse_quantity(value);
        if (q.kind != Parsed::number || q.value < 0 || q.value > 1000 || q.value != std::floor(q.value))
            throw UsageError{"--peaks needs a whole number from 0 to 1000, got '" + value + "'"};
        count = static_cast<std::size_t>(q.value);
        // The erase moved the next argument into slot i, so the index steps back to meet the
        // loop's ++i. At i = 0 the unsigned index wraps, and ++i brings it back to 0.
        --i;
    }
    return count;
}

void print_help(std::ostream& out) {
    out << "usage: ondrel-cli measure KEY [generate's options] [--json]\n"
           "       ondrel-cli measure --recipe FILE [options] [--json]\n"
           "       ondrel-cli measure FILE [--signal NAME] [--fs HZ] [reading options] [--json]\n"
           "\n"
           "Measures a record as a bench instrument does beside its screen: n, fs, min, max, mean, RMS,\n"
           "peak-to-peak, crest factor (peak over RMS), dominant frequency (the strongest spectral peak,\n"
           "interpolated between bins) and THD (harmonics 2 to 10 below fs/2 over the fundamental, as a\n"
           "ratio; none without a clear fundamental). Levels are in the record's units: volts, or counts\n"
           "for integer samples. The spectrum is taken over the first "
        << analysis::ANALYSIS_SPAN
        << " samples (Hann window);\n"
           "the time-domain facts over the whole record.\n"
           "\n"
           "KEY: the record generate would write with the same options, as the file stores it (float32,\n"
           "or int16 counts in fixed point); nothing is written. ondrel-cli measure KEY --help lists them.\n"
           "FILE: a signal file (HDF5, Parquet, MAT, WAV, raw with --fs) or a column of a table;\n"
           "  --signal NAME    the series to measure (default: the longest one that is not fs, dt, T or time)\n"
           "  --fs HZ          the sampling frequency, for raw files and files that state none\n"
           "  --dtype, --from, --columns, --quantities, --names, --header, --delimiter, --encoding\n"
           "                   as for summary (ondrel-cli help summary)\n"
           "  --json           one JSON object: source, signal, unit, n, fs, min, max, mean, rms,\n"
           "                   peak_to_peak, crest_factor, dominant_frequency, thd (null where none)\n"
           "  --quiet          no notes on standard error\n"
           "--peaks K (either form): the K strongest spectral peaks too, with frequency, amplitude and level\n"
           "\n"
           "Exit status: 0 measured, 1 refused or failed, 2 usage error.\n";
}

// JSON has no literal for NaN or infinity, so a value that is not finite is written as null, just
// like an absent one.
void json_number(std::ostream& out, std::optional<double> v) {
    if (v && std::isfinite(*v)) {
        out << Quarnel::format_real(*v);
    } else {
        out << "null";
    }
}

// Without a known rate, fs, dominant_frequency and thd come out as null while the level facts keep
// their values. peaks differs: the key is left out altogether when there are none to show.
void print_json(const Measured& m, std::ostream& out) {
    const analysis::Measurements& f = m.facts;
    out << "{\"source\": ";
    Quarnel::json_string(out, m.source);
    out << ", \"signal\": ";
    Quarnel::json_string(out, m.signal);
    out << ", \"unit\": ";
    Quarnel::json_string(out, m.unit);
    out << ", \"n\": " << f.n << ", \"fs\": ";
    json_number(out, m.fs_known ? std::optional<double>(f.fs) : std::nullopt);
    out << ", \"min\": ";
    json_number(out, f.min);
    out << ", \"max\": ";
    json_number(out, f.max);
    out << ", \"mean\": ";
    json_number(out, f.mean);
    out << ", \"rms\": ";
    json_number(out, f.rms);
    out << ", \"peak_to_peak\": ";
    json_number(out, f.peak_to_peak);
    out << ", \"crest_factor\": ";
    json_number(out, f.crest_factor);
    out << ", \"dominant_frequency\": ";
    json_number(out, m.fs_known ? f.dominant_frequency : std::nullopt);
    out << ", \"thd\": ";
    json_number(out, m.fs_known ? f.thd : std::nullopt);
    if (m.fs_known && !m.peaks.empty()) {
        out << ", \"peaks\": [";
        for (std::size_t i = 0; i < m.peaks.size(); ++i) {
            out << (i ? ", " : "") << "{\"frequency\": ";
            json_number(out, m.peaks[i].frequency);
            out << ", \"amplitude\": ";
            json_number(out, m.peaks[i].amplitude);
            out << ", \"level_db\": ";
            json_number(out, m.peaks[i].level_db);
            out << '}';
        }
        out << ']';
    }
    out << "}\n";
}

void print_text(const Measured& m, std::ostream& out) {
    const analysis::Measurements& f = m.facts;
    // Pads the label to 19 characters so that the colons line up: n gets 18 spaces,
    // dominant_frequency, the longest label, gets one. A label over 19 would push its colon out of
    // line.
    const auto row = [&out](const char* label, const std::string& value) {
        out << "  " << label;
        for (std::size_t i = std::string(label).size(); i < 19; ++i) out << ' ';
        out << ": " << value << '\n';
    };
    const auto level = [&m](double v) { return Quarnel::format_general(v, 6) + " " + m.unit; };
    const auto maybe = [](std::optional<double> v, const std::string& suffix) {
        return v && std::isfinite(*v) ? Quarnel::format_general(*v, 6) + suffix : std::string("none");
    };
    out << "Measured: " << m.source << '\n';
    row("signal", m.signal);
    row("n", std::to_string(f.n));
    row("fs", m.fs_known ? Quarnel::format_general(f.fs, 8) + " Hz" : std::string("not stated (--fs HZ)"));
    row("min", level(f.min));
    row("max", level(f.max));
    row("mean", level(f.mean));
    row("rms", level(f.rms));
    row("peak_to_peak", level(f.peak_to_peak));
    row("crest_factor", maybe(f.crest_factor, ""));
    row("dominant_frequency", m.fs_known ? maybe(f.dominant_frequency, " Hz") : std::string("none"));
    std::string thd = "none";
    if (m.fs_known && f.thd && std::isfinite(*f.thd))
        thd = Quarnel::format_general(*f.thd, 6) + " (" + Quarnel::format_general(*f.thd * 100.0, 4) + " %)";
    row("thd", thd);
    if (m.fs_known && !m.peaks.empty()) {
        out << "  peaks:\n";
        for (const analysis::Peak& p : m.peaks)
            out << "    " << Quarnel::format_general(p.frequency, 7) << " Hz  "
                << Quarnel::format_general(p.amplitude, 5) << " " << m.unit << "  ("
                << Quarnel::format_general(p.level_db, 4) << " dB)\n";
    }
}

Measured measure_key(const GenerationRequest& request, std::size_t peaks) {
    SignalRecord made = synthesize(request);
    const bool fixed = request.plan.fixed_point;
    const std::vector<double> stored = stored_samples(made.samples, fixed);
    // The synthesized samples are dropped before the measuring, so that two copies of a long
    // record are not held while the spectrum is worked out.
    made.samples = {};
    const double fs = made.recipe.argument("sampling_frequency").value_or(0.0);
    // The unit is borrowed from the waveform's DC argument; when that has none, it falls back to
    // counts in fixed point and V otherwise.
    const std::string unit = argument_unit(*request.entry, request.entry->dc_argument(), fixed);
    return {std::string(request.entry->key),
            request.plan.signal_name,
            unit.empty() ? std::string(fixed ? "counts" : "V") : unit,
            true,
            analysis::measure(stored, fs),
            peaks_of(stored, fs, peaks)};
}

// The caller must have answered --help already, because the empty Measured returned when parse
// says no would be printed as if it were a result. json is set for the caller, which picks the
// printer by it.
Measured measure_file(const std::vector<std::string>& args, bool& json, std::size_t peaks) {
    CommandLine line("measure", "Measures a signal of a data file.");
    CLI::App& app = line.app();
    std::string input;
    ReadingOptions o;
    bool quiet = false;
    std::optional<std::string> signal, raw_fs;
    app.add_option("FILE", input, "a data file, or - for standard input")->type_name("FILE|-")->required();
    line.text("--signal", signal, "the series to measure (default: the longest one that is not fs, dt, T or time)")
        ->type_name("NAME");
    line.text("--fs", raw_fs, "the sampling frequency in hertz, for raw files and files that state none")
        ->type_name("HZ");
    ReadingOptionSet reading(line, o);
    app.add_flag("--json", json, "print the measurements as one JSON object");
    line.quiet(quiet);
    if (!line.parse(args, std::cout)) return {};  // not reached: the caller answers --help
    reading.apply();
    const std::optional<double> fs_given = raw_fs_value(raw_fs);
    if (o.from && format_of_word(*o.from).empty())
        throw UsageError{"measure: --from: unknown format '" + *o.from + "' (parquet, hdf5, mat, csv, raw, wav)"};

    const InputPath in(input, o.from ? "." + format_of_word(*o.from) : std::string());
    // The format decides what --fs may mean, so it is settled before open_file runs: raw needs the
    // rate for reading, WAV refuses it.
    const std::string format = file_format(in.path(), o.from);
    // --fs reads a raw file; for any other format it stands for the fs the file does not state.
    if (format == "raw") o.fs = fs_given;
    if (format == "wav" && fs_given) throw UsageError{"--fs is for files that do not state fs; a WAV file says it"};
    const Quarnel::OpenedFile file = open_file(in.path(), o);

    Measured m;
    m.source = in.is_stdin() ? std::string("-") : Quarnel::path_utf8(in.path());
    if (signal) {
        m.signal = *signal;
    } else {
        m.signal = file.default_series();
        // An empty default means there is no series to fall back on. A name given with --signal
        // skips this test and is checked by values() below.
        if (m.signal.empty()) throw Quarnel::NameMissing("No numeric series in " + Quarnel::format_path(in.path()));
        if (!quiet && file.series().size() > 1 && !json)
            std::cerr << "note: measuring " << Quarnel::quote(m.signal) << " (--signal NAME picks another)\n";
    }
    const Quarnel::Series* chosen = nullptr;
    // chosen points into all, so this vector must live until the last use below; looping over a
    // temporary would leave the pointer dangling.
    const std::vector<Quarnel::Series> all = file.series();
    for (const auto& s : all)
        if (s.name == m.signal) chosen = &s;
    const std::vector<double> x = file.values(m.signal);  // NameMissing names the series
    m.unit = chosen != nullptr && chosen->integer ? "counts" : "V";
    // A rate given with --fs wins over the one the file states: --fs 2000 on a file that says 1000
    // measures at 2000.
    const std::optional<double> fs = fs_given ? fs_given : file.fs();
    m.fs_known = fs.has_value();
    // With no rate, 1.0 makes frequencies come out in cycles per sample: a tone that repeats every
    // 10 samples lands near 0.1. Minimum, maximum, mean and RMS do not depend on it, and fs_known
    // keeps the rest from being shown as hertz.
    m.facts = analysis::measure(x, fs.value_or(1.0));
    m.peaks = peaks_of(x, fs.value_or(1.0), peaks);
    return m;
}

// Only the first argument is looked at. A file that has the name of a waveform key is therefore
// taken as the key, and a key placed after --json is read as a FILE.
bool names_a_run(const std::vector<std::string>& args) {
    return !args.empty() &&
           (find_waveform(args[0]) != nullptr || args[0] == "--recipe" || args[0].starts_with("--recipe="));
}

const char* const kMeasureOptionsHelp =
    "the output:\n"
    "  --json           the measurements as one JSON object\n"
    "  --peaks K        the K strongest spectral peaks too\n"
    "The record is the one generate would write, as the file stores it (float32, or int16 counts in\n"
    "fixed point); nothing is written. Exit status: 0 measured, 1 refused or failed, 2 usage error.\n";

}  // namespace

int run_measure_command(const std::vector<std::string>& given, std::ostream& out) {
    std::vector<std::string> args = given;
    // This comes first because the parser in measure_file does not know --peaks, and because it
    // lets the option stand before the key: --peaks 3 KEY leaves KEY as the first argument.
    // --peaks 3 alone leaves nothing and is refused next.
    const std::size_t peaks = take_peaks_option(args);
    if (args.empty()) throw UsageError{"measure needs a FILE or a waveform key (ondrel-cli measure --help)"};
    if (args[0] == "--help" || args[0] == "-h") {
        print_help(out);
        return kExitOk;
    }
    Measured m;
    bool json = false;
    if (names_a_run(args)) {
        // The callback holds json by reference, so json is declared outside and must outlive the
        // parsing; print_json or print_text is chosen by it at the end.
        const GenerationCommand measure{
            "measure", "[options] [--json] [--peaks K]",
            [&json](CommandLine& line) { line.flag("--json", json, "the measurements as one JSON object"); },
            kMeasureOptionsHelp};
        if (print_key_help_if_asked(args, measure)) return kExitOk;
        const std::optional<GenerationRequest> request = read_generation(args, measure);
        if (!request) return kExitOk;
        m = measure_key(*request, peaks);
    } else {
        // --help may stand anywhere before --, which ends the options: after it, a file may itself
        // be called --help. Answering here keeps measure_file from returning an empty result.
        for (const auto& a : args) {
            if (a == "--") break;
            if (a == "--help" || a == "-h") {
                print_help(out);
                return kExitOk;
            }
        }
        m = measure_file(args, json, peaks);
    }
    if (json) {
        print_json(m, out);
    } else {
        print_text(m, out);
    }
    out.flush();
    return kExitOk;
}

}  // namespace ondrel::cli
