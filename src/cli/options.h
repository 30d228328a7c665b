// The option table of ondrel-cli: every command builds its command line from
// the option makers below, so that an option has one name, one form and one
// help text wherever it appears, and every command reports usage mistakes the
// same way (one line naming the option, exit status 2).
//
//   CommandLine line("summary", "prints what data files hold");
//   bool quiet = false;
//   line.quiet(quiet);
//   if (!line.parse(args, std::cout)) return kExitOk;  // --help was printed
//
// Also here: the old spellings still understood, whether standard error is a
// terminal, the progress line, and standard input as a file ("-").
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// A command line that cannot be understood (exit status 2); the message names
// the option or argument at fault.
struct UsageError {
    std::string message;
};

// An old spelling of an option, rewritten to the current one before parsing.
// `yes_no_flag`: the current option is a bare flag, and the old form took
// "yes"/"no" as the next word (that word is then joined: --keep-tree=no).
struct OldSpelling {
    std::string_view old_name;
    std::string_view current_name;
    bool yes_no_flag = false;
};
// --has-header -> --header, --compression-level -> --level, --keep-tree yes|no,
// --signal-type -> --type.
[[nodiscard]] std::span<const OldSpelling> old_spellings();
[[nodiscard]] std::vector<std::string> with_current_spellings(const std::vector<std::string>& args);

// yes|no|auto (also true/false, on/off, 1/0): true, false, or none for auto.
// Anything else throws std::invalid_argument.
[[nodiscard]] std::optional<bool> parse_yes_no_auto(std::string_view text);

// A comma-separated list of names; a list given more than once holds one name
// per value, commas included (for names that contain commas).
[[nodiscard]] std::vector<std::string> name_list(const std::vector<std::string>& values);

class CommandLine {
public:
    CommandLine(std::string command, std::string description);

    [[nodiscard]] CLI::App& app() { return *app_; }
    [[nodiscard]] const std::string& command() const { return command_; }

    // ---- the shared options ------------------------------------------------
    // --quiet: no report lines, notes or progress.
    CLI::Option* quiet(bool& on);
    // --from FORMAT: the format of the input, overriding its extension
    // (needed for standard input).
    CLI::Option* from(std::optional<std::string>& format);
    // --json: the facts as JSON Lines, one object per file.
    CLI::Option* json(bool& on);
    // --recursive: folders are searched in their subfolders too.
    CLI::Option* recursive(bool& on);
    // --columns a,b
    CLI::Option* columns(std::optional<std::vector<std::string>>& names);
    // --header yes|no|auto (CSV input).
    CLI::Option* header(std::optional<bool>& has_header);
    // --delimiter D, --encoding E (CSV input).
    CLI::Option* delimiter(std::optional<std::string>& delimiter);
    CLI::Option* encoding(std::optional<std::string>& encoding);
    // --level N: the compression level.
    CLI::Option* level(std::optional<int>& level);
    // --keep-tree: output files keep the source folder's subfolders.
    CLI::Option* keep_tree(bool& on);
    // --no-overwrite: refuse an existing output file.
    CLI::Option* no_overwrite(bool& refuse);
    // --dest PATH
    CLI::Option* dest(std::optional<std::string>& path, const std::string& help);
    // Any further option with one text value.
    CLI::Option* text(const std::string& name, std::optional<std::string>& value, const std::string& help);
    CLI::Option* flag(const std::string& name, bool& on, const std::string& help);

    // Reads the arguments after the command word. Returns false when --help
    // was asked for (the help is printed to `help_out`); usage mistakes throw
    // UsageError.
    bool parse(const std::vector<std::string>& args, std::ostream& help_out);
    [[nodiscard]] std::string help() const;
    // Whether an option was given on the command line.
    [[nodiscard]] bool given(const std::string& name) const;

private:
    std::string command_;
    std::unique_ptr<CLI::App> app_;
};

// Whether standard error is a terminal (progress lines are shown only there).
[[nodiscard]] bool stderr_is_terminal();

// Work of at least this many samples (a record to synthesize, a signal to
// convert) shows a progress line; smaller work is over before one would help.
inline constexpr std::size_t kProgressSamples = 200000;

// One progress line on standard error, each update replacing the last:
// "convert:  3/200 files". Shown only when standard error is a terminal and
// the line is enabled; finish() ends it with a line feed.
class ProgressLine {
public:
    ProgressLine(std::string label, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    [[nodiscard]] bool shown() const { return enabled_; }
    void update(const std::string& text);
    // Takes the line off the terminal (the next update shows it again), so
    // that other output can take its place.
    void clear();
    void finish();

private:
    std::string label_;
    bool enabled_;
    bool open_ = false;
    std::string last_;
};

// The report stream of a conversion or merge: report lines go on to `out`
// unless quiet. The progress of the run goes to one progress line on standard
// error when it is a terminal, never with --quiet: a folder run's per-file
// lines ("  [i/n] ...") move it when standard output is not the terminal (there
// the lines themselves show it); the work itself moves it with progress() (a
// merge), phase() and samples() or rows() (a single file's conversion).
class ReportStream : public std::ostream {
public:
    // With `lines_move_progress` off (merges, whose per-file lines come
    // before the work), only progress() moves the line.
    ReportStream(std::ostream& target, bool quiet, std::string label, bool lines_move_progress = true);
    ~ReportStream() override;
    // Whether the library should print its report lines at all.
    [[nodiscard]] bool verbose() const { return !lines_.quiet || (lines_.listing_moves && lines_.progress.shown()); }
    // The progress of the work itself, e.g. "merged 3/8 files (41%)".
    void progress(const std::string& text);
    // A single file's phase ("reading sine_wave.h5"), shown when `large`.
    void phase(const std::string& text, bool large);
    // The writer's fraction done, shown as "writing  42 % of 100000000 samples"
    // when the total is at least kProgressSamples; none when nothing is shown.
    [[nodiscard]] std::function<void(double)> samples(std::size_t total);
    // The same for a table's rows, "writing  42 % of the rows", when `large`.
    [[nodiscard]] std::function<void(double)> rows(bool large);
    void finish();

private:
    struct Lines : std::streambuf {
        Lines(std::ostream& to, bool quiet_on, std::string label, bool lines_move_progress);
        int overflow(int c) override;
        int sync() override;
        void line_done();
        std::ostream& target;
        bool quiet;
        bool listing_moves;  // whether the per-file lines move the progress line
        ProgressLine progress;
        std::string line;
    };
    Lines lines_;
};

// "-" as an input: standard input, copied to a private temporary file named
// "stdin" + `extension` (readers need a file they can seek in). Texts that
// name the copy are shown with "-" instead (shown()).
class InputPath {
public:
    // `text` as given; `extension` (".csv") for a copy of standard input.
    InputPath(const std::string& text, const std::string& extension);
    ~InputPath();
    InputPath(const InputPath&) = delete;
    InputPath& operator=(const InputPath&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] bool is_stdin() const { return !folder_.empty(); }

private:
    std::filesystem::path path_;
    std::filesystem::path folder_;
};

// The line that reports a failure: "Kind: message" for the library's errors
// (the kind being the error kind's name), the message for others.
[[nodiscard]] std::string failure_text(const std::exception& error);

// The failure line of one file of a reading command: failure_text, followed by
// " (reading FILE)" when the message does not name the file already (the
// HDF5 library's own reasons, for one, name no file).
[[nodiscard]] std::string file_failure_text(const std::exception& error, const std::filesystem::path& file);

// `text` with the path of a standard-input copy replaced by "-".
[[nodiscard]] std::string shown(std::string text);

}  // namespace ondrel::cli
