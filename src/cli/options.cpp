/*
 * Turns argument words into option values for the commands, and carries what a run reports back to
 * the terminal. The option makers bind the caller's variables; parse() then rewrites old
 * spellings, runs CLI11 and turns its errors into UsageError, so the makers have to be called
 * before it. A ReportStream gathers characters into lines, forwards them to its target and moves a
 * ProgressLine on standard error. InputPath copies standard input to a temporary file and records
 * the path in a list, which shown() reads to put "-" back into messages.
 */
#include "cli/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define ONDREL_ISATTY _isatty
#define ONDREL_FILENO _fileno
#else
#include <unistd.h>
#define ONDREL_ISATTY isatty
#define ONDREL_FILENO fileno
#endif

namespace fs = std::filesystem;

namespace ondrel::cli {

namespace {

// --keep-tree maps to itself: its row is there for the yes|no form, as the name needs no change.
constexpr OldSpelling kOldSpellings[] = {
    {"--has-header", "--header", false},
    {"--compression-level", "--level", false},
    {"--keep-tree", "--keep-tree", true},
    {"--signal-type", "--type", false},
};

// False for auto as well as for unknown words, since auto parses to an empty optional. In
// "--keep-tree auto" the second word therefore stays an argument of its own.
bool is_yes_no_word(std::string_view w) {
    try {
        return parse_yes_no_auto(w).has_value();
    } catch (const std::invalid_argument&) {
        return false;
    }
}

// Paths of standard-input copies, shown as "-".
std::vector<std::string>& stdin_copies() {
    // Paths are added and never removed, so a message composed after its InputPath is gone can
    // still be shortened by shown().
    static std::vector<std::string> paths;
    return paths;
}

}  // namespace

std::span<const OldSpelling> old_spellings() {
    return kOldSpellings;
}

std::vector<std::string> with_current_spellings(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    out.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "--") {  // everything after it is an argument
            // The "--" itself is copied too, so that CLI11 still sees where the options end.
            out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        for (const OldSpelling& s : kOldSpellings) {
            const std::string old(s.old_name);
            // Asks for the full name, alone or followed by "=", so a longer word such as
            // "--has-headers" is not taken for "--has-header".
            if (a != old && !a.starts_with(old + "=")) continue;
            // Keeps what follows the old name: in "--compression-level=5" the name has 19
            // characters, substr(19) is "=5", and the result is "--level=5".
            a = std::string(s.current_name) + a.substr(old.size());
            // Equal sizes mean that no "=value" is attached yet, so the next word may be joined:
            // "--keep-tree no" becomes "--keep-tree=no". Left apart, "no" would be read as a
            // positional argument. The ++i consumes the word so that it is not copied a second
            // time.
            if (s.yes_no_flag && a.size() == s.current_name.size() && i + 1 < args.size() &&
                is_yes_no_word(args[i + 1])) {
                a += "=" + args[++i];
            }
            break;
        }
        out.push_back(std::move(a));
    }
    return out;
}

// Case and outer blanks do not matter: " Yes " gives true. The empty result stands for auto, so a
// wrong word has to throw to be told apart from it.
std::optional<bool> parse_yes_no_auto(std::string_view text) {
    const std::string w = Quarnel::lower(Quarnel::trim(text));
    if (w == "yes" || w == "true" || w == "on" || w == "1") return true;
    if (w == "no" || w == "false" || w == "off" || w == "0") return false;
    if (w == "auto") return std::nullopt;
    throw std::invalid_argument("takes yes, no or auto, not '" + std::string(text) + "'");
}

std::vector<std::string> name_list(const std::vector<std::string>& values) {
    // One value is split at its commas; none or several come back unchanged. "a, b,,c" gives a, b
    // and c, while the two values "a,b" and "c" stay the two names "a,b" and "c".
    if (values.size() != 1) return values;
    std::vector<std::string> names;
    std::string_view rest = values.front();
    for (;;) {
        // Without a comma k is npos, and substr(0, npos) takes the whole rest as the last part.
        const auto k = rest.find(',');
        std::string part(Quarnel::trim(rest.substr(0, k)));
        if (!part.empty()) names.push_back(std::move(part));
        if (k == std::string_view::npos) break;
        rest.remove_prefix(k + 1);
    }
    return names;
}

// command_ is declared before app_ and so is initialized first; the program name given to CLI::App
// is built from it.
CommandLine::CommandLine(std::string command, std::string description)
    : command_(std::move(command)), app_(std::make_unique<CLI::App>(std::move(description), "ondrel-cli " + command_)) {
    app_->set_help_flag("-h,--help", "print this help and exit");
    app_->allow_extras(true);  // reported by parse(), naming the first one
    app_->get_formatter()->column_width(34);
}

CLI::Option* CommandLine::quiet(bool& on) {
    return app_->add_flag("--quiet", on, "no report lines, notes or progress; only results and failures");
}

// The callback holds a reference to the caller's variable, which must still exist when parse()
// runs; the other makers need the same. The word is stored trimmed and in lower case, so " HDF5"
// arrives as "hdf5".
CLI::Option* CommandLine::from(std::optional<std::string>& format) {
    return app_
        ->add_option_function<std::string>(
            "--from", [&format](const std::string& v) { format = Quarnel::lower(Quarnel::trim(v)); },
            "the input's format (parquet, hdf5, mat, csv, raw), when its extension does not tell or it is -")
        ->type_name("FORMAT");
}

CLI::Option* CommandLine::json(bool& on) {
    return app_->add_flag("--json", on, "print the facts as JSON Lines, one object per file");
}

CLI::Option* CommandLine::recursive(bool& on) {
    return app_->add_flag("--recursive", on, "look into the subfolders of a folder too");
}

// A vector option of CLI11 would take the words after it as further values.
// allow_extra_args(false) limits each --columns to one, so in "--columns a,b data.csv" the file
// name stays a positional argument.
CLI::Option* CommandLine::columns(std::optional<std::vector<std::string>>& names) {
    return app_
        ->add_option_function<std::vector<std::string>>(
            "--columns", [&names](const std::vector<std::string>& v) { names = name_list(v); },
            "only these columns: a,b (given more than once, each value is one name)")
        ->type_name("a,b")
        ->allow_extra_args(false);
}

CLI::Option* CommandLine::header(std::optional<bool>& has_header) {
    return app_
        ->add_option_function<std::string>(
            "--header",
            [&has_header](const std::string& v) {
                // std::invalid_argument is no CLI::ParseError and would pass by the handlers in
                // parse(); as a ValidationError it becomes a UsageError.
                try {
                    // auto leaves the same empty value as a missing option; given("--header")
                    // tells the two apart.
                    has_header = parse_yes_no_auto(v);
                } catch (const std::invalid_argument& e) {
                    throw CLI::ValidationError("--header", e.what());
                }
            },
            "whether the first CSV line names the columns (default auto)")
        ->type_name("yes|no|auto");
}

CLI::Option* CommandLine::delimiter(std::optional<std::string>& delimiter) {
    return app_
        ->add_option_function<std::string>(
            "--delimiter",
            [&delimiter](const std::string& v) {
                if (v.empty()) throw CLI::ValidationError("--delimiter", "needs a non-empty value");
                if (Quarnel::lower(v) == "auto") {
                    delimiter.reset();
                } else if (v == "\\t" || Quarnel::lower(v) == "tab") {
                    // The two characters \t, as a shell passes them on, and the word tab both
                    // become one real tab. Other texts, such as \s+, are stored unchanged.
                    delimiter = "\t";
                } else {
                    delimiter = v;
                }
            },
            "CSV field delimiter: a text, \\t or tab, \\s+ for runs of blanks, auto (default)")
        ->type_name("D");
}

CLI::Option* CommandLine::encoding(std::optional<std::string>& encoding) {
    return app_
        ->add_option_function<std::string>(
            "--encoding", [&encoding](const std::string& v) { encoding = v; }, "CSV text encoding (default utf-8)")
        ->type_name("E");
}

CLI::Option* CommandLine::level(std::optional<int>& level) {
    return app_
        ->add_option_function<std::string>(
            "--level",
            [&level](const std::string& v) {
                const std::string t(Quarnel::trim(v));
                char* end = nullptr;
                const long n = std::strtol(t.c_str(), &end, 10);
                // The number has to end where the text ends, so "6x" fails. A value too large for
                // long comes back as LONG_MAX or LONG_MIN, which the range test refuses, so errno
                // need not be read.
                if (t.empty() || end != t.c_str() + t.size() || n < 0 || n > 22)
                    throw CLI::ValidationError("--level", "needs a whole number from 0 to 22, got '" + v + "'");
                level = static_cast<int>(n);
            },
            "compression level of the writer (deflate 0-9)")
        ->type_name("N");
}

CLI::Option* CommandLine::keep_tree(bool& on) {
    return app_->add_flag("--keep-tree", on, "outputs keep the subfolders of the source folder");
}

CLI::Option* CommandLine::no_overwrite(bool& refuse) {
    return app_->add_flag("--no-overwrite", refuse, "refuse to replace an existing output file");
}

CLI::Option* CommandLine::dest(std::optional<std::string>& path, const std::string& help) {
    return app_
        ->add_option_function<std::string>(
            "--dest", [&path](const std::string& v) { path = v; }, help)
        ->type_name("PATH");
}

CLI::Option* CommandLine::text(const std::string& name, std::optional<std::string>& value, const std::string& help) {
    return app_->add_option_function<std::string>(
        name, [&value](const std::string& v) { value = v; }, help);
}

CLI::Option* CommandLine::flag(const std::string& name, bool& on, const std::string& help) {
    return app_->add_flag(name, on, help);
}

bool CommandLine::parse(const std::vector<std::string>& args, std::ostream& help_out) {
    // A bare flag given a value (--quiet=yes) is a mistake, except for the
    // old yes|no forms, which arrive here as --keep-tree=no.
    for (const std::string& a : args) {
        if (a == "--") break;
        const auto eq = a.find('=');
        if (!a.starts_with("--") || eq == std::string::npos) continue;
        const std::string name = a.substr(0, eq);
        // An unknown name gives null here and is left to the steps below, which rewrite or report
        // it.
        const CLI::Option* o = app_->get_option_no_throw(name);
        const bool yes_no = std::any_of(std::begin(kOldSpellings), std::end(kOldSpellings),
                                        [&name](const OldSpelling& s) { return s.yes_no_flag && s.old_name == name; });
        // An expected maximum of 0 marks a bare flag: "--quiet=yes" is refused, while "--level=3"
        // goes on.
        if (o != nullptr && o->get_expected_max() == 0 && !yes_no)
            throw UsageError{"option " + name + " takes no value"};
    }
    const std::vector<std::string> words = with_current_spellings(args);
    // This overload of CLI11's parse() takes its words from the back of the vector, so they are
    // handed over last first.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        app_->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so its handler has to stand first; otherwise --help
        // would be reported as a usage mistake.
        help_out << help();
        help_out.flush();
        return false;
    } catch (const CLI::ParseError& e) {
        throw UsageError{e.what()};
    }
    for (const std::string& extra : app_->remaining()) {
        // A lone "-" stands for standard input and is no option, so a surplus one is reported as
        // an argument.
        if (extra.starts_with("-") && extra != "-") {
            const std::string name = extra.substr(0, extra.find('='));
            throw UsageError{"unknown option " + name + " for " + command_ + " (ondrel-cli " + command_ +
                             " --help lists them)"};
        }
        throw UsageError{"unexpected argument '" + extra + "' for " + command_};
    }
    return true;
}

std::string CommandLine::help() const {
    return app_->help();
}

// Ask with the current name: old spellings are rewritten before parsing, so --compression-level
// counts as "--level". A name that the command does not have gives false.
bool CommandLine::given(const std::string& name) const {
    const CLI::Option* o = app_->get_option_no_throw(name);
    return o != nullptr && o->count() > 0;
}

bool stderr_is_terminal() {
    return ONDREL_ISATTY(ONDREL_FILENO(stderr)) != 0;
}

namespace {
bool stdout_is_terminal() {
    return ONDREL_ISATTY(ONDREL_FILENO(stdout)) != 0;
}
}  // namespace

ProgressLine::ProgressLine(std::string label, bool enabled)
    : label_(std::move(label)), enabled_(enabled && stderr_is_terminal()) {}

ProgressLine::~ProgressLine() {
    finish();
}

void ProgressLine::update(const std::string& text) {
    // An unchanged text is not drawn again, so callers may report far more often than the line
    // changes.
    if (!enabled_ || text == last_) return;
    std::string line = label_ + ": " + text;
    const std::size_t width = line.size();
    // Blanks cover the rest of a longer line before it. With the label "merge", the text "reading
    // abc" filled 7 + 11 = 18 columns; "merge: done" has 11, so 7 blanks follow.
    if (last_.size() + label_.size() + 2 > width) line.append(last_.size() + label_.size() + 2 - width, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    last_ = text;
    open_ = true;
}

void ProgressLine::clear() {
    if (!open_) return;
    const std::string blank(label_.size() + 2 + last_.size(), ' ');
    std::fprintf(stderr, "\r%s\r", blank.c_str());
    std::fflush(stderr);
    open_ = false;
    // Forgotten so that update() draws the same text again instead of skipping it as unchanged.
    last_.clear();
}

void ProgressLine::finish() {
    // Nothing is written when no line is open, so finish() followed by the destructor gives a
    // single line feed.
    if (!open_) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    open_ = false;
    last_.clear();
}

// With standard output on the terminal too, the per-file lines show the
// progress themselves; moving the line by them is for redirected output. The
// work's own progress shows wherever standard error is a terminal. --quiet
// shows none (as its help says).
ReportStream::Lines::Lines(std::ostream& to, bool quiet_on, std::string label, bool lines_move_progress)
    : target(to),
      quiet(quiet_on),
      listing_moves(lines_move_progress && !stdout_is_terminal()),
      progress(std::move(label), !quiet_on) {}

// Lines sets up no put area, so each character written to the stream arrives here and waits in
// `line` for its line feed.
int ReportStream::Lines::overflow(int c) {
    if (c == std::char_traits<char>::eof()) return std::char_traits<char>::not_eof(c);
    if (c == '\n') {
        line_done();
    } else {
        line += static_cast<char>(c);
    }
    return c;
}

int ReportStream::Lines::sync() {
    // An unfinished line is kept back: a flush of this stream sends on what line_done() has
    // already passed to the target.
    if (!quiet) target.flush();
    return 0;
}

void ReportStream::Lines::line_done() {
    if (!quiet) {
        // A report line on the terminal takes the progress line's place;
        // the next update shows it again below.
        const bool terminal = stdout_is_terminal();
        if (terminal) progress.clear();
        target << line << '\n';
        // Both streams share the screen here, so the line has to be out before the next update is
        // drawn on standard error.
        if (terminal) target.flush();
    }
    // The library's per-file lines: "  [i/n] name -> output".
    if (listing_moves && line.starts_with("  [")) {
        // In "  [3/200] a -> b" the bracket closes at index 8, so substr(3, 5) is "3/200" and the
        // progress text "3/200 files".
        const auto close = line.find(']');
        if (close != std::string::npos) progress.update(line.substr(3, close - 3) + " files");
    }
    line.clear();
}

ReportStream::ReportStream(std::ostream& target, bool quiet, std::string label, bool lines_move_progress)
    : std::ostream(nullptr), lines_(target, quiet, std::move(label), lines_move_progress) {
    // The base class is built before lines_, so it starts with no buffer. Setting it here, once
    // lines_ exists, also clears the bad state that a null buffer causes.
    rdbuf(&lines_);
}

ReportStream::~ReportStream() {
    finish();
}

void ReportStream::progress(const std::string& text) {
    lines_.progress.update(text);
}

void ReportStream::phase(const std::string& text, bool large) {
    if (large) lines_.progress.update(text);
}

std::function<void(double)> ReportStream::samples(std::size_t total) {
    // An empty function means that no reports are wanted, so test it before calling. A total of
    // 199999 gives none.
    if (!lines_.progress.shown() || total < kProgressSamples) return {};
    // The function keeps a pointer to this stream and must not outlive it. `done` is a fraction;
    // the cast drops decimals, so 0.429 shows as 42.
    return [this, total](double done) {
        char text[64];
        std::snprintf(text, sizeof text, "writing %3d %% of %zu samples", static_cast<int>(done * 100.0), total);
        lines_.progress.update(text);
    };
}

std::function<void(double)> ReportStream::rows(bool large) {
    if (!lines_.progress.shown() || !large) return {};
    return [this](double done) {
        char text[48];
        std::snprintf(text, sizeof text, "writing %3d %% of the rows", static_cast<int>(done * 100.0));
        lines_.progress.update(text);
    };
}

void ReportStream::finish() {
    // A last text without a line feed is sent on as a line of its own.
    if (!lines_.line.empty()) lines_.line_done();
    lines_.progress.finish();
    if (!lines_.quiet) lines_.target.flush();
}

InputPath::InputPath(const std::string& text, const std::string& extension) {
    if (text != "-") {
        // folder_ stays empty for a named file. is_stdin() and the destructor go by that, so the
        // user's own file is not removed.
        path_ = Quarnel::path_from_utf8(text);
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "ondrel-stdin-XXXXXX").string();
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    folder_ = fs::temp_directory_path() / ("ondrel-stdin-" + std::to_string(std::rand()));
    fs::create_directories(folder_);
#else
    // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("Cannot make a temporary folder for standard input: " +
                                 std::error_code(errno, std::generic_category()).message());
    folder_ = pattern;
#endif
    path_ = folder_ / ("stdin" + extension);
    std::ofstream copy(path_, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 16);
    // The last read fails at the end of input but may still have delivered bytes, which gcount()
    // tells. Of 100000 bytes the first round copies 65536 and the second 34464; the third gets 0
    // and ends the loop.
    while (std::cin.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || std::cin.gcount() > 0)
        copy.write(buffer.data(), std::cin.gcount());
    copy.flush();
    if (!copy) {
        // The destructor does not run for an object whose constructor throws, so the folder is
        // removed here.
        std::error_code ec;
        fs::remove_all(folder_, ec);
        throw std::runtime_error("Cannot copy standard input to " + path_.string());
    }
    stdin_copies().push_back(Quarnel::path_utf8(path_));
}

InputPath::~InputPath() {
    if (folder_.empty()) return;
    // The error_code form does not throw for a folder that cannot be removed, which matters in a
    // destructor.
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

std::string failure_text(const std::exception& error) {
    if (const auto* q = dynamic_cast<const Quarnel::Error*>(&error))
        return std::string(q->kind()) + ": " + error.what();
    return error.what();
}

std::string file_failure_text(const std::exception& error, const std::filesystem::path& file) {
    std::string text = failure_text(error);
    const std::string name = Quarnel::path_utf8(file);
    if (text.find(name) == std::string::npos) text += " (reading " + name + ")";
    return text;
}

std::string shown(std::string text) {
    for (const std::string& p : stdin_copies()) {
        // The search goes on behind the inserted "-", so several mentions of one copy are all
        // replaced.
        for (std::size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + 1))
            text.replace(at, p.size(), "-");
    }
    return text;
}

}  // namespace ondrel::cli
