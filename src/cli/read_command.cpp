/*
 * Runs list, summary and dump over the files named on the command line. The arguments are first
 * resolved into a list of targets, each a path with its format, with folders expanded and standard
 * input replaced by a copy on disk. A dump of a named file then streams straight to standard
 * output. Other work goes through one loop that builds the text of a file in memory, in this
 * process or in a supervised child, and prints it only after the read has succeeded. Usage errors
 * and an empty folder leave as exceptions, whereas a failed read is reported and turned into the
 * exit status.
 */
#include "cli/read_command.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>

#include "cli/file_view.h"
#include "cli/options.h"
#include "cli/quantities.h"
#include "quarnel/errors.h"
#include "quarnel/json.h"
#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/text.h"
#include "quarnel/printing.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/supervised.h"

namespace fs = std::filesystem;

namespace ondrel::cli {

namespace {

// The format of a standard-input copy from its first bytes: the HDF5 and
// Parquet signatures, the text header of a MAT-file; anything else is read
// as delimited text.
std::string sniffed_format(const fs::path& path) {
    // Input shorter than 16 bytes is normal here: gcount tells how many bytes arrived, and each
    // signature is compared only when enough of them did. Empty input therefore ends up as "csv".
    char head[16] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n >= 8 && std::memcmp(head, "\x89HDF\r\n\x1a\n", 8) == 0) return "hdf5";
    if (n >= 4 && std::memcmp(head, "PAR1", 4) == 0) return "parquet";
    if (n >= 6 && std::memcmp(head, "MATLAB", 6) == 0) return "mat";
    return "csv";
}

struct Target {
    fs::path path;
    std::string format;
};

const char* description(const std::string& command) {
    if (command == "list") return "Prints the names of the variables (or columns, or quantities) of data files.";
    if (command == "summary") return "Prints the library's summary of data files, or their facts as JSON Lines.";
    return "Prints the record of a data file as one JSON document.";
}

}  // namespace

int run_read_command(const std::string& command, const std::vector<std::string>& args) {
    CommandLine line(command, description(command));
    CLI::App& app = line.app();
    // Only list and summary take several inputs, expand folders and know --recursive and --json;
    // for dump those two flags are never registered and stay false.
    const bool many = command != "dump";
    std::vector<std::string> inputs;
    ReadingOptions o;
    bool quiet = false, json = false, recursive = false;
    app.add_option("FILE", inputs,
                   many ? "files, folders (the files in them whose format is known), - for standard input"
                        : "a file, or - for standard input")
        ->type_name(many ? "FILE|FOLDER|- ..." : "FILE|-");
    ReadingOptionSet reading(line, o);
    std::optional<std::string> raw_fs;
    line.text("--fs", raw_fs, "raw sample files (.sig, .raw): the sampling frequency in hertz (48000, 48k)")
        ->type_name("HZ");
    if (many) {
        line.recursive(recursive);
        line.json(json);
    }
    line.quiet(quiet);
    if (!line.parse(args, std::cout)) return kExitOk;
    // The reading options are applied only after a successful parse, and before o.from is examined
    // below.
    reading.apply();
    o.fs = raw_fs_value(raw_fs);
    if (inputs.empty()) throw UsageError{command + " needs " + (many ? "a FILE or FOLDER" : "a FILE")};
    if (!many && inputs.size() > 1) throw UsageError{"dump takes one FILE (list and summary take several)"};
    if (o.from && format_of_word(*o.from).empty())
        throw UsageError{command + ": --from: unknown format '" + *o.from + "' (parquet, hdf5, mat, csv, raw, wav)"};

    // The files to read, in order; a folder stands for its files of a known format.
    std::vector<std::unique_ptr<InputPath>> stdin_copies;
    // A target stores just a path, so stdin_copies keeps the InputPath objects behind "-" alive
    // until the function returns.
    std::vector<Target> targets;
    for (const std::string& text : inputs) {
        if (text == "-") {
            // Standard input can be consumed only once, so a second "-" is a usage error.
            if (!stdin_copies.empty()) throw UsageError{command + ": - (standard input) is given more than once"};
            const std::string format = o.from ? format_of_word(*o.from) : "";
            stdin_copies.push_back(std::make_unique<InputPath>("-", format.empty() ? "" : "." + format));
            const fs::path& p = stdin_copies.back()->path();
            // A format given with --from wins; the first bytes are examined only without one.
            targets.push_back({p, format.empty() ? sniffed_format(p) : format});
            continue;
        }
        const fs::path p = Quarnel::path_from_utf8(text);
        std::error_code ec;
        // With the error_code overload, a path that cannot be examined counts as no folder and
        // goes on as a plain file, so its failure is reported for that file later.
        if (many && fs::is_directory(p, ec)) {
            std::vector<Target> found;
            auto consider = [&](const fs::directory_entry& e) {
                std::error_code fe;
                if (!e.is_regular_file(fe)) return;
                const std::string f = format_of_extension(e.path());
                // Inside a folder --from acts as a filter: with "csv", files whose extension means
                // another format are passed over, not read as delimited text.
                if (f.empty() || (o.from && f != format_of_word(*o.from))) return;
                // A SigMF metadata file describes the samples beside it, which stand for the signal.
                if (Quarnel::lower(Quarnel::_path_suffix(e.path())) == Quarnel::SIGMF_META_SUFFIX) return;
                found.push_back({e.path(), f});
            };
            if (recursive) {
                for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
                     it.increment(ec))
                    consider(*it);
            } else {
                for (auto it = fs::directory_iterator(p, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
                    consider(*it);
            }
            // Directory iteration has no specified order, so the files are sorted by path to make
            // the output repeatable. Each folder is sorted by itself, which keeps the order of the
            // command line between inputs.
            std::sort(found.begin(), found.end(), [](const Target& a, const Target& b) { return a.path < b.path; });
            if (found.empty())
                throw Quarnel::PathMissing("No file of a known format in " + Quarnel::format_path(p) +
                                           (recursive ? "" : " (--recursive looks into its subfolders)"));
            targets.insert(targets.end(), found.begin(), found.end());
            continue;
        }
        targets.push_back({p, file_format(p, o.from)});
    }

    // One dump of a named file goes out as it is made (a Parquet dump is
    // written a batch of rows at a time, so its memory follows the batch).
    if (command == "dump" && stdin_copies.empty()) {
        // Exactly one target exists here, since dump refuses several inputs and does not expand
        // folders; that is what makes targets[0] valid.
        ReadingOptions each = o;
        each.from = targets[0].format;
        try {
            print_json_dump(targets[0].path, std::cout, each);
        } catch (const std::exception& e) {
            // Part of the document may already be written when a read fails, so it is flushed
            // first to keep the message on standard error after it.
            std::cout.flush();
            std::cerr << shown(file_failure_text(e, targets[0].path)) << std::endl;
            return kExitFailure;
        }
        std::cout.flush();
        return kExitOk;
    }
    // Headings depend on the number of targets after folder expansion, so one folder holding two
    // files gets them. JSON output has none, as they would break the one-document-per-line form.
    const bool headings = targets.size() > 1 && !json;
    int status = kExitOk;
    // One file's look, printed into `block`.
    const auto look = [&](std::size_t i, std::ostream& block) {
        // Each file is read with its own resolved format in place of the user's --from, so that
        // what was found from the extension or the first bytes is not worked out again.
        ReadingOptions each = o;
        each.from = targets[i].format;
        if (command == "list") {
            if (json) {
                // print_list writes plain text with a name on each line, so the JSON form captures
                // that text and splits it again with getline. Without names the result is "names":
                // [].
                std::ostringstream names_out;
                print_list(targets[i].path, names_out, each);
                block << "{\"path\": ";
                Quarnel::json_string(block, Quarnel::format_path(targets[i].path));
                block << ", \"names\": [";
                std::istringstream in(names_out.str());
                bool first = true;
                for (std::string n; std::getline(in, n);) {
                    block << (first ? "" : ", ");
                    first = false;
                    Quarnel::json_string(block, n);
                }
                block << "]}\n";
            } else {
                print_list(targets[i].path, block, each);
            }
        } else if (command == "summary") {
            if (json)
                print_summary_json(targets[i].path, block, each);
            else
                print_summary(targets[i].path, block, each);
        } else {
            // Only a dump of standard input gets here; a dump of a named file has already returned
            // above.
            print_json_dump(targets[i].path, block, each);
        }
    };
    // HDF5 files (and MAT files of version 7.3, which are HDF5 files) are looked
    // into by a supervised child process, one for the run (a fresh one after a
    // file it failed on); its text is shown only when it is complete.
    Quarnel::SupervisedWorker worker("HDF5", [&look](std::size_t i) -> Quarnel::WireSender {
        // The text is collected in full before anything is sent. The returned sender owns its copy
        // of the string, because the stream is gone once this function returns.
        std::ostringstream text;
        look(i, text);
        Quarnel::h5::release_kept_memory();  // each file meets fresh memory, as in a process of its own
        return [t = text.str()](Quarnel::wire::Writer& w) { Quarnel::wire::put(w, t); };
    });
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // A fresh buffer for each file means that a read failing halfway leaves no partial block
        // on standard output.
        std::ostringstream result;
        try {
            // The look at the MAT version reads the file and may throw, so it stays inside the
            // try, where a failure counts against this file alone.
            const bool hdf5_based =
                targets[i].format == "hdf5" || (targets[i].format == "mat" && Quarnel::_is_v73_mat(targets[i].path));
            // Without limits from supervised_reading, HDF5 files are read in this process like the
            // others.
            if (const auto limits = Quarnel::supervised_reading(); hdf5_based && limits) {
                worker.run(i, targets[i].path, *limits, [&](Quarnel::wire::Reader& r) {
                    // This must mirror what the worker's sender puts on the wire: a single string.
                    std::string text;
                    Quarnel::wire::get(r, text);
                    result << text;
                });
            } else {
                look(i, result);
            }
        } catch (const std::exception& e) {
            std::cout.flush();
            std::cerr << shown(file_failure_text(e, targets[i].path)) << std::endl;
            // With several targets a failure is remembered in status and the loop goes on; a later
            // success does not reset it to 0.
            if (targets.size() == 1) return kExitFailure;
            status = kExitFailure;
            continue;
        }
        // The heading comes after the read, so a failed file gets a message but no heading.
        if (headings) std::cout << (i ? "\n" : "") << "==> " << shown(Quarnel::path_utf8(targets[i].path)) << " <==\n";
        std::cout << shown(result.str());
    }
    std::cout.flush();
    return status;
}

}  // namespace ondrel::cli
