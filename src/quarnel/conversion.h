// The two shapes every converter of the library follows.
//
// Single-file converter: check the source file, resolve the output, read (with
// the caller's `register` flag), write (with `overwrite`), print fixed report
// lines when verbose, return the written path. The helpers below cover the
// shared steps; the converter itself supplies reading, writing and its lines.
//
// Directory converter: run_directory_conversion() does the whole loop: folder
// check, destination creation, selection, header, per-file conversion with
// optional skipping of invalid files, progress/SKIP lines and the end lines.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quarnel {

using Path = std::filesystem::path;

// A caller's own conversion for some of the files of a directory run (the
// command line converts the program's signal files through the signal route):
// given each selected file and its output path before the converter's own
// conversion, it returns the note of the file's report line when it converted
// the file, none when it leaves the file to the converter. Its failures are
// the file's failures (skipped with skip_invalid).
using FileRoute = std::function<std::optional<std::string>(const Path& source_file, const Path& output)>;

// Step 1 of a single-file converter: the source must exist (PathMissing
// "Path not found: ...") and be a regular file (PathMissing `not_found_prefix` + path,
// e.g. "CSV file not found: ").
Path _require_source_file(const Path& source, std::string_view not_found_prefix);

// A source that must exist and be a folder; PathNotFolder
// "<parameter_name> must be a directory: " + path otherwise.
Path _require_source_folder(const Path& source, std::string_view parameter_name);

// With overwrite off, an existing output fails with OutputExists "Output already exists: {output}".
void _check_overwrite(const Path& output, bool overwrite);

// The name of an error's kind as printed in SKIP lines: the library kind
// ("InvalidValue", "HDF5Error", ...) or, for other failures, a generic word
// ("OSError" for file-system failures, "MemoryError", "Error").
[[nodiscard]] std::string error_kind_name(const std::exception& error);

// One report line to the output stream (flushed, so that reports interleave
// correctly with other output of the process).
void _report(std::ostream& out, std::string_view line);

struct DirectoryConversion {
    // "csv_directory" for the message "csv_directory must be a directory: <path>".
    std::string parameter_name;
    // Selects the source files of a folder (the rule of the source kind with
    // the caller's pattern / extension and recursive flag), sorted.
    std::function<std::vector<Path>(const Path& source_folder)> select;
    // Message of the PathMissing failure when nothing is selected.
    std::string no_files_message;
    // Prints the header block when verbose (one _report call per line), given
    // the number of selected files; runs before any file is read.
    std::function<void(std::size_t n_files, std::ostream& out)> header;
    // Runs after the header (also when not verbose) and before the first file
    // is read: checks of the caller's options that must stop the whole run
    // rather than fail every file.
    std::function<void()> before_files;
    // Output of one source file; default: destination / (stem + default_extension).
    std::string default_extension;
    std::function<Path(const Path& source_file)> output_for;
    // Reads one file with registration off and writes it to `output`; returns the
    // per-converter note appended to the progress line (e.g. " (3 vars, 10 samples)").
    std::function<std::string(const Path& source_file, const Path& output)> convert;
    // Offered each file before `convert` (see FileRoute); none: `convert` takes every file.
    FileRoute first_route;
    // How files and outputs are named in the report lines; default: the file name.
    std::function<std::string(const Path& source_file)> source_label;
    std::function<std::string(const Path& output)> output_label;
    // "Done. Wrote <k> <format_name> file(s) to <destination>".
    std::string format_name;
    // "Skipped <m> invalid <source_kind> file(s)."
    std::string source_kind;

    bool skip_invalid = false;
    bool verbose = true;
};

// Runs the directory shape and returns the written outputs in selection order.
// Failures of a file reach the caller (outputs already written stay on disk)
// unless skip_invalid is on; then the file is skipped and, when verbose,
// "  [i/n] SKIP <name> (<Kind>: <message>)" is printed.
std::vector<Path> run_directory_conversion(const Path& source_folder, const Path& destination_folder,
                                           const DirectoryConversion& conversion, std::ostream& out = std::cout);

}  // namespace Quarnel
