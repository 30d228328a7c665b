/*
 * Converts a folder of files one by one, with the format-specific steps supplied as callbacks in a
 * DirectoryConversion. run_directory_conversion checks the source, selects the files, then for
 * each one settles an output name, converts it and reports a line. A failing file either ends the
 * run or is counted and skipped, as skip_invalid says. The small functions before it provide the
 * path checks, error names and flushed output lines.
 */
#include "quarnel/conversion.h"

#include <new>
#include <set>
#include <string>
#include <system_error>

#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"

namespace fs = std::filesystem;

namespace Quarnel {

// With an error code is_regular_file returns false instead of throwing, so a folder, an absent
// path and a failed query all end in PathMissing.
Path _require_source_file(const Path& source, std::string_view not_found_prefix) {
    const Path src = _as_path(source);
    std::error_code ec;
    if (!fs::is_regular_file(src, ec)) throw PathMissing(std::string(not_found_prefix) + format_path(src));
    return src;
}

Path _require_source_folder(const Path& source, std::string_view parameter_name) {
    std::error_code ec;
    if (!fs::is_directory(source, ec))
        throw PathNotFolder(std::string(parameter_name) + " must be a directory: " + format_path(source));
    return source;
}

// Tests only the present moment: a file created afterwards goes unseen. A failed query counts as
// absent.
void _check_overwrite(const Path& output, bool overwrite) {
    std::error_code ec;
    if (!overwrite && fs::exists(output, ec)) throw OutputExists("Output already exists: " + format_path(output));
}

// The library's own kind is tried first; the standard types follow, and anything else is plain
// "Error".
std::string error_kind_name(const std::exception& error) {
    if (const auto* e = dynamic_cast<const Error*>(&error)) return e->kind();
    if (dynamic_cast<const fs::filesystem_error*>(&error) || dynamic_cast<const std::system_error*>(&error))
        return "OSError";
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "MemoryError";
    return "Error";
}

void _report(std::ostream& out, std::string_view line) {
    out << line << '\n';
    out.flush();
}

std::vector<Path> run_directory_conversion(const Path& source_folder, const Path& destination_folder,
                                           const DirectoryConversion& c, std::ostream& out) {
    const Path src = _require_source_folder(source_folder, c.parameter_name);
    fs::create_directories(destination_folder);
    // The selection is complete before the first write, so outputs placed in the source folder
    // cannot join this run.
    const std::vector<Path> files = c.select(src);
    if (files.empty()) throw PathMissing(c.no_files_message);
    const std::size_t n = files.size();
    if (c.verbose && c.header) c.header(n, out);
    if (c.before_files) c.before_files();

    const auto source_label = [&](const Path& p) {
        return c.source_label ? c.source_label(p) : path_utf8(p.filename());
    };
    const auto output_label = [&](const Path& p) {
        return c.output_label ? c.output_label(p) : path_utf8(p.filename());
    };

    std::vector<Path> written;
    std::set<Path> taken;
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Path& file = files[i];
        const std::string counter = "  [" + std::to_string(i + 1) + "/" + std::to_string(n) + "] ";
        Path output;
        std::string note;
        try {
            if (c.output_for) {
                output = c.output_for(file);
            } else {
                output = destination_folder / file.stem();
                // Appended rather than set with replace_extension, which would cut a dotted stem:
                // "run.1.csv" has the stem "run.1" and with ".h5" becomes "run.1.h5". No dot is
                // added, so default_extension must bring its own.
                output += Path(std::u8string(c.default_extension.begin(), c.default_extension.end()));
            }
            // A recursive selection writes flat: a second source with the same stem
            // (in another subfolder) gets "_2", "_3", ... instead of replacing the
            // output written earlier in this run.
            for (int k = 2; taken.count(output.lexically_normal()) > 0; ++k) {
                Path renamed = output.parent_path() / output.stem();
                renamed += "_" + std::to_string(k);
                renamed += output.extension();
                // output keeps its first name until a free one is found, so with "a.h5" and
                // "a_2.h5" taken the next is "a_3.h5", not "a_2_3.h5".
                if (taken.count(renamed.lexically_normal()) == 0) output = renamed;
            }
            std::optional<std::string> own_note;
            if (c.first_route) own_note = c.first_route(file, output);
            // Any note from first_route, even an empty one, means the file is done; convert runs
            // only without one.
            note = own_note ? *own_note : c.convert(file, output);
        } catch (const std::bad_alloc&) {
            // Running out of memory says nothing about the file, so it ends the run even with
            // skip_invalid. This handler must stand before the std::exception one, which would
            // catch it too.
            throw;
        } catch (const std::exception& e) {
            if (!c.skip_invalid) throw;
            ++skipped;
            if (c.verbose)
                _report(out,
                        counter + "SKIP " + source_label(file) + " (" + error_kind_name(e) + ": " + e.what() + ")");
            continue;
        }
        written.push_back(output);
        // Reached only on success, so a skipped file leaves its output name free for a later
        // source.
        taken.insert(output.lexically_normal());
        if (c.verbose) _report(out, counter + source_label(file) + " -> " + output_label(output) + note);
    }
    if (c.verbose) {
        _report(out, "Done. Wrote " + std::to_string(written.size()) + " " + c.format_name + " file(s) to " +
                         format_path(destination_folder));
        if (skipped > 0) _report(out, "Skipped " + std::to_string(skipped) + " invalid " + c.source_kind + " file(s).");
    }
    return written;
}

}  // namespace Quarnel
