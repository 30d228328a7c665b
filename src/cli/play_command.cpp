/*
 * Plays a record on the sound card, either made from a waveform key or read from a signal file.
 * run_play() chooses the form by the first argument; both forms fill a PlayOptions, arrive at
 * samples with a rate and pass them to play_record(). There a Qt event loop runs until the player
 * finishes or fails or a signal stops it, and the loop's exit code becomes the command's status.
 * The QCoreApplication has to exist before devices are listed or played. Without ONDREL_HAVE_AUDIO
 * the arguments are still parsed before the command throws.
 */
#include "cli/play_command.h"

#include "cli/file_view.h"
#include "cli/generate_command.h"
#include "cli/options.h"
#include "cli/quantities.h"
#include "quarnel/errors.h"
#include "quarnel/printing.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/raw/raw_files.h"
#include "quarnel/text.h"
#include "synthesis/recipe.h"

#if defined(ONDREL_HAVE_AUDIO)
#include "audio/sound_output.h"
#include "audio/sound_record.h"

#include <QCoreApplication>
#include <QTimer>
#endif

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrel::cli {

namespace {

namespace fs = std::filesystem;

// The samples and fs of a signal file, and the name they were found under.
struct FileSignal {
    Quarnel::DataArray samples;
    double fs = 0.0;
    std::string name;
};

// Filled while the command line is parsed in run_play(). The KEY form sets loop, device and quiet
// here; the fields for reading a file stay empty. An empty optional means that the option was not
// given.
struct PlayOptions {
    bool loop = false;
    bool list_devices = false;
    std::optional<std::string> device;
    std::optional<std::string> signal;  // play FILE: the variable to play
    std::optional<std::string> fs;      // play FILE: the rate of a raw file
    std::optional<std::string> dtype;   // play FILE: raw sample type
    std::optional<std::string> from;    // play FILE: format word instead of the suffix
    std::vector<std::string> rest;      // KEY and generator options, or FILE
    bool quiet = false;                 // no "Playing ..." line (warnings and failures stay)
};

#if defined(ONDREL_HAVE_AUDIO)

constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

// "nothing" completes the callers' "it holds ..." for a file without variables.
std::string quoted_list(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + Quarnel::quote(n);
    return s.empty() ? "nothing" : s;
}

// The comparison is exact and case counts: "T" is a parameter, "t" is not.
bool is_parameter_name(const std::string& n) {
    return n == "fs" || n == "dt" || n == "T" || n == "n_samples" || n == "dtype" || n == "source_name" ||
           n == "source_path" || n == "sampling_frequency";
}

// The signal among a file's named vectors: the one --signal names, else the
// first that is not one of the parameters the writers store beside it.
template <class Lookup>
std::string pick_signal(const std::vector<std::string>& names, const std::optional<std::string>& wanted,
                        const fs::path& path, Lookup&& is_vector) {
    // A name given with --signal has to match exactly. It is taken without the two tests below, so
    // it may also name one of the parameters.
    if (wanted) {
        for (const auto& n : names)
            if (n == *wanted) return n;
        throw Quarnel::NameMissing("No variable " + Quarnel::quote(*wanted) + " in " + Quarnel::format_path(path) +
                                   "; it holds " + quoted_list(names));
    }
    // The order of `names` decides. For fs, T, current and voltage the result is current, provided
    // that is_vector accepts it.
    for (const auto& n : names)
        if (!is_parameter_name(n) && is_vector(n)) return n;
    throw Quarnel::InvalidValue("No signal vector in " + Quarnel::format_path(path) + "; it holds " +
                                quoted_list(names));
}

// The rate may be a scalar or a numeric array, of which the first element counts: an array holding
// 48000 gives 48000.0. A null v or an empty array ends in the error below.
double fs_of(const Quarnel::DataValue* v, const fs::path& path) {
    if (v != nullptr) {
        if (const auto* s = v->if_scalar()) return s->to_double();
        if (const auto* a = v->if_array(); a != nullptr && a->size() >= 1 && a->is_numeric()) return a->as_double(0);
    }
    throw Quarnel::InvalidValue("No sampling frequency fs in " + Quarnel::format_path(path));
}

FileSignal read_file_signal(const fs::path& path, const PlayOptions& o) {
    // Checked first, so that a mistyped name is reported as missing and not as a file of an
    // unsuitable format.
    if (!fs::exists(path)) throw Quarnel::PathMissing("Signal file not found: " + Quarnel::format_path(path));
    const std::string format = file_format(path, o.from);
    ReadingOptions reading;
    reading.fs = raw_fs_value(o.fs);
    reading.dtype = o.dtype;
    refuse_signal_options(format, reading);
    FileSignal out;
    if (is_signal_format(format)) {
        const Quarnel::RawSignalFile r = read_signal(path, format, reading);
        out.samples = r.signal;
        out.fs = r.fs;
        // No variable is looked up by name in this branch, so the file name without its extension
        // serves for the "Playing ..." line: "tone" for tone.wav.
        out.name = Quarnel::path_utf8(path.stem());
    } else if (format == "parquet" || format == "hdf5") {
        // Both readers yield the same type, so one branch serves the two formats.
        const Quarnel::ParquetDataFile f = format == "parquet"
                                               ? Quarnel::read_parquet_file(path, {.register_vectors = false})
                                               : Quarnel::read_hdf5_file(path, {.register_vectors = false});
        out.name = pick_signal(f.variable_names, o.signal, path,
                               [&](const std::string& n) { return f.variables.at(n).is_numeric(); });
        out.samples = f.variables.at(out.name);
        const Quarnel::DataArray* rate = f.variables.find("fs");
        if (rate == nullptr || rate->size() == 0 || !rate->is_numeric())
            throw Quarnel::InvalidValue("No sampling frequency fs in " + Quarnel::format_path(path));
        out.fs = rate->as_double(0);
    } else if (format == "mat") {
        const Quarnel::MatFile f = Quarnel::read_mat_file(path, {.register_vectors = false});
        out.name = pick_signal(f.variable_names(), o.signal, path, [&](const std::string& n) {
            const auto* a = f.variables.at(n).if_array();
            // A MAT variable need not be an array, and size() > 1 passes over single numbers that
            // are stored as arrays.
            return a != nullptr && a->is_numeric() && a->size() > 1;
        });
        const auto* a = f.variables.at(out.name).if_array();
        // A name given with --signal was not tested by pick_signal(), so a variable that is no
        // array can get this far.
        if (a == nullptr) throw Quarnel::WrongKind("The variable " + Quarnel::quote(out.name) + " is not an array");
        out.samples = *a;
        out.fs = fs_of(f.variables.find("fs"), path);
    } else {
        // A usage mistake (exit status 2), unlike the errors above, which concern the file itself
        // or its contents.
        throw UsageError{"cannot play " + Quarnel::format_path(path) +
                         ": give an HDF5 (.h5), Parquet (.parquet), MAT (.mat), WAV (.wav) or raw (.sig, .raw) file"};
    }
    return out;
}

#endif

// --loop and --device, for both forms of the command.
void add_output_options(CommandLine& line, PlayOptions& o) {
    // The options write into o when the line is parsed, so o has to outlive that.
    line.flag("--loop", o.loop, "repeat the record without a gap until Ctrl-C");
    line.text("--device", o.device, "an output by its name or description (--list-devices); default: the system's")
        ->type_name("NAME");
}

// Part of print_play_help() and also handed to the KEY form through GenerationCommand. Keep it in
// step with add_output_options().
const char* kOutputOptionsHelp =
    "playing:\n"
    "  --loop           repeat the record without a gap until Ctrl-C\n"
    "  --device NAME    an output by its name or description (ondrel-cli play --list-devices)\n";

// The level in the text follows from the counts: 20 * log10(1000 / 32767) is about -30.3. The FILE
// form shows the same text for --help.
const char* kPlayDescription =
    "Sends a record to the sound card at its own sampling frequency and returns when its last sample\n"
    "has sounded. KEY takes the options, durations, levels and seeds of generate and makes the same\n"
    "samples (ondrel-cli play KEY --help); FILE is an HDF5, Parquet, MAT, WAV or raw signal file.\n"
    "Fixed point plays the counts as 16-bit samples (32767 counts are full scale: 1 V = 1000 counts is\n"
    "-30.3 dBFS); floating point plays volts, 1.0 V being full scale, and a record beyond +-1.0 V\n"
    "plays clipped, with a warning on standard error.\n"
    "Exit status: 0 played, 1 no sound server or output, no such device, or the file or record is\n"
    "refused, 2 usage error, 130 stopped by Ctrl-C.";

#if defined(ONDREL_HAVE_AUDIO)

// The handler stores to this flag and does nothing else, since Qt and stream calls are not allowed
// in a signal handler. A timer in play_record() polls it. volatile sig_atomic_t is the type the
// language provides for such a store.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) {
    g_interrupted = 1;
}

// Qt's sound backend reports a missing server on its own ("pa_context_connect()
// failed"); the command says it once, in its own words.
void quiet_backend(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The text alone decides, whatever the severity, so a warning that mentions pa_ is dropped as
    // well.
    if (message.contains(QLatin1String("PulseAudio")) || message.contains(QLatin1String("pa_"))) return;
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    Q_UNUSED(context);
    std::cerr << message.toStdString() << std::endl;
}

// The event loop of the sound output, alive for the play command only.
std::unique_ptr<QCoreApplication> application() {
    // Installed before the application object is made, so that messages from its construction are
    // filtered too.
    qInstallMessageHandler(quiet_backend);
    // QCoreApplication refers to argc and argv for as long as it lives, so they are static and
    // outlast this function. `name` is an array because argv needs writable characters.
    static int argc = 1;
    static char name[] = "ondrel-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

int list_devices() {
    const auto devices = audio::output_devices();
    if (devices.isEmpty()) {
        // Having no output counts as a failure, so an error is thrown instead of printing an empty
        // list.
        throw std::runtime_error(
            "There is no sound output: no sound server answers (is PulseAudio running?), or it has no output device.");
    }
    for (const auto& d : devices) {
        // Tabs separate the fields, so a description may contain blanks. The third field appears
        // just for the default output.
        std::cout << d.id.toStdString() << '\t' << d.description.toStdString() << (d.is_default ? "\t(default)" : "")
                  << '\n';
    }
    std::cout.flush();
    return kExitOk;
}

int play_record(const audio::SoundRecord& made, const std::string& what, const PlayOptions& o) {
    // The shared pointer lets the player hold the samples while this function goes on reading the
    // rate and peak from the same record.
    auto record = std::make_shared<const audio::SoundRecord>(made);
    // Without --device an empty name is passed, which stands for the system's default output.
    const QString device = o.device ? QString::fromStdString(*o.device) : QString();
    audio::SoundPlayer player;
    int status = kExitOk;
    // The code given to exit() is what exec() returns below: 0 when the record has ended, 1 when
    // playback fails on the way.
    QObject::connect(&player, &audio::SoundPlayer::finished, [&] { QCoreApplication::exit(kExitOk); });
    QObject::connect(&player, &audio::SoundPlayer::failed, [&](const QString& message) {
        std::cerr << message.toStdString() << std::endl;
        QCoreApplication::exit(kExitFailure);
    });
    try {
        // Errors on starting are thrown from here; later ones arrive through the failed signal.
        player.play(record, o.loop, device);
    } catch (const audio::PlaybackError& e) {
        throw std::runtime_error(e.what());
    }
    char seconds[32];
    // Three significant digits: 0.12345 s is shown as 0.123.
    std::snprintf(seconds, sizeof seconds, "%.3g", record->seconds());
    if (!o.quiet)
        std::cerr << "Playing " << what << ": " << record->frames() << " samples at " << record->rate << " Hz ("
                  << seconds << " s" << (o.loop ? ", looped until Ctrl-C" : "") << "), "
                  << (record->fixed_point ? "fixed point" : "floating point") << ", peak "
                  << audio::dbfs_text(record->peak) << ", on " << player.device_description().toStdString() << '\n';
    // Printed with --quiet too, as that option keeps warnings.
    if (record->clipped_samples != 0) std::cerr << "warning: " << audio::clip_warning(*record) << '\n';
    std::cerr.flush();

    // Cleared before the handlers are installed; done afterwards, it could wipe out a signal that
    // has just arrived.
    g_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction old_int {
    }, old_term{};
    // The former actions are kept for restoring them below. SIGTERM shares the handler, so it ends
    // with status 130 as well.
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    // A signal does not end exec() by itself. This timer looks at the flag every 20 ms, in the
    // event loop, where calling the player and exit() is allowed.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (g_interrupted == 0) return;
        player.stop();
        QCoreApplication::exit(kExitInterrupted);
    });
    watch.start(20);
    status = QCoreApplication::exec();
    watch.stop();
    // Covers the ends by finished and failed; after an interrupt it is the second stop().
    player.stop();
    // Restored before the wait below, so that another Ctrl-C then acts as it did before playing.
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    if (status == kExitInterrupted && !o.quiet) std::cerr << "Stopped." << std::endl;
    audio::wait_for_output_to_settle();
    return status;
}

#endif

}  // namespace

// The seven blanks are the width of "usage: ", so these lines align under a line that begins with
// it.
void print_play_usage(std::ostream& out) {
    out << "       ondrel-cli play KEY [generator options] [--loop] [--device NAME]\n"
           "       ondrel-cli play FILE [--signal NAME] [--fs HZ] [--dtype int16|float32] [--loop] [--device NAME]\n"
           "       ondrel-cli play --list-devices\n";
}

// The list for reading a FILE is written by hand and has to follow the options that run_play()
// declares.
void print_play_help(std::ostream& out) {
    out << "usage: ondrel-cli play KEY [generator options] [--loop] [--device NAME]\n";
    print_play_usage(out);
    out << '\n'
        << kPlayDescription << "\n\n"
        << kOutputOptionsHelp
        << "reading a FILE:\n"
           "  --signal NAME    the vector to play (default: the first that is not fs, dt, T, ...)\n"
           "  --fs HZ          a raw sample file's sampling frequency (48000, 48k)\n"
           "  --dtype WORD     a raw file's sample type: int16 (default) or float32\n"
           "  --from FORMAT    the file's format when its extension does not tell\n"
           "  --list-devices   print the outputs: name, description, and (default)\n";
}

int run_play(const std::vector<std::string>& args) {
    PlayOptions o;
    // Describes play to the generator's command line. The callback binds --loop and --device to o
    // by reference, so o is declared first and lives longer.
    const GenerationCommand play{"play", "[--loop] [--device NAME] [options]",
                                 [&o](CommandLine& line) { add_output_options(line, o); }, kOutputOptionsHelp};
    // Just the first argument is looked at, so in "play --loop KEY" the word KEY is read as a file
    // name. A key also wins over a file of the same name, which has to be written as ./KEY.
    const bool is_key = !args.empty() && (find_waveform(args[0]) != nullptr || args[0] == "--recipe" ||
                                          args[0].starts_with("--recipe="));
    std::optional<GenerationRequest> request;
    std::string file;
    if (is_key) {
        if (print_key_help_if_asked(args, play)) return kExitOk;
        request = read_generation(args, play);
        // An empty request leaves nothing to play and counts as success.
        if (!request) return kExitOk;
        // play_record() looks at o alone, so the setting is copied from the request.
        o.quiet = request->quiet;
    } else {
        CommandLine line("play", kPlayDescription);
        line.app().add_option("FILE", file,
                              "the signal file (HDF5, Parquet, MAT, WAV, raw); ./KEY for a file named "
                              "like a waveform key");
        add_output_options(line, o);
        line.flag("--list-devices", o.list_devices, "print the outputs: name, description, and (default)");
        line.text("--signal", o.signal, "the vector to play (default: the first that is not fs, dt, T, ...)")
            ->type_name("NAME");
        line.text("--fs", o.fs, "raw sample files (.sig, .raw): the sampling frequency in hertz (48000, 48k)")
            ->type_name("HZ");
        line.text("--dtype", o.dtype, "a raw file's sample type: int16 (default) or float32")->type_name("WORD");
        line.from(o.from);
        line.quiet(o.quiet);
        if (!line.parse(args, std::cout)) return kExitOk;
        if (o.list_devices && !file.empty()) throw UsageError{"--list-devices takes no KEY or FILE"};
        // FILE cannot be marked as required in CLI11, since --list-devices goes without it; hence
        // the check after parsing.
        if (!o.list_devices && file.empty())
            throw UsageError{"play needs a waveform KEY or a FILE (see ondrel-cli help play)"};
    }
#if defined(ONDREL_HAVE_AUDIO)
    // Held in a variable up to the end of the function, so that it outlives the player inside
    // play_record().
    const auto app = application();
    if (o.list_devices) return list_devices();
    try {
        if (request) {
            const SignalRecord made = synthesize(*request);
            // The seed a noise record was drawn with, so that it can be made again (--seed).
            if (made.recipe.seed && !request->quiet) std::cerr << "seed: " << *made.recipe.seed << '\n';
            // The rate comes from the recipe's own argument; a recipe without one passes 0.0 on.
            return play_record(
                audio::make_sound_record(made.samples, made.recipe.argument("sampling_frequency").value_or(0.0)),
                std::string(request->entry->key), o);
        }
        const FileSignal s = read_file_signal(file, o);
        // The label joins variable and file name, as in "current of motor.h5".
        return play_record(audio::make_sound_record(s.samples, s.fs),
                           s.name + " of " + Quarnel::path_utf8(fs::path(file).filename()), o);
    } catch (const std::invalid_argument& e) {
        // Leaves with the same message but as the type that device failures have too. UsageError
        // is not derived from std::exception and passes this handler unchanged.
        throw std::runtime_error(e.what());
    }
#else
    // Reached after parsing, so --help and usage mistakes still get their own answers in a build
    // without sound.
    throw std::runtime_error("This ondrel-cli was built without a sound output (Qt Multimedia); play is not available");
#endif
}

}  // namespace ondrel::cli
