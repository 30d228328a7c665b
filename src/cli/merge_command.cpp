/*
 * Merges the files of one folder into a single output file. The command line fills a
 * ConvertRequest, the source kind and the target pick a row of the route table, and that row's
 * function copies the request into the library's options, supplying defaults and refusing some
 * options that do not fit. The request must be complete before a route runs: dest is set and out
 * points at the report stream, since the routes dereference both without a test. The paths written
 * are printed last, one a line.
 */
#include "cli/merge_command.h"

#include <algorithm>
#include <iostream>

#include "quarnel/conversion.h"
#include "quarnel/convert/mat_merges.h"
#include "quarnel/convert/merges.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"

namespace fs = std::filesystem;

namespace ondrel::cli {

namespace {

using Paths = std::vector<fs::path>;

// The merge's progress on the report stream's progress line.
Quarnel::MergeProgress progress_of(const ConvertRequest& r) {
    // Without a ReportStream there is no progress line to move, and the merge gets an empty
    // callback. The callback keeps the bare pointer, so the stream must outlive the merge;
    // run_merge_command holds it on its stack.
    auto* report = dynamic_cast<ReportStream*>(r.out);
    if (report == nullptr) return {};
    return [report](std::size_t done, std::size_t sources, double fraction) {
        // The percentage is cut, not rounded, so 0.999 reads 99%; the clamp keeps a fraction
        // outside 0 to 1 from showing as less than 0% or more than 100%.
        const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
        report->progress("merged " + std::to_string(done) + "/" + std::to_string(sources) + " files (" +
                         std::to_string(percent) + "%)");
    };
}

Paths hdf5_folder_to_hdf5(const ConvertRequest& r) {
    Quarnel::Hdf5DirectoryMergeOptions o;
    o.pattern = r.pattern.value_or("*.h5");
    o.recursive = r.recursive;
    o.columns = r.columns;
    o.add_source_columns = r.add_source_columns;
    o.overwrite = r.overwrite;
    o.verbose = r.verbose;
    o.compression = r.compression_or("gzip");
    o.compression_opts = r.compression_level.value_or(4);
    o.layout = r.layout.value_or("table");
    o.signal_files = true;  // the program's own signal files stack instead of failing on their one-element fs
    o.progress = progress_of(r);
    return {Quarnel::merge_hdf5_directory_to_hdf5(r.source, *r.dest, o, *r.out)};
}

Paths parquet_folder_to_parquet(const ConvertRequest& r) {
    // An option that cannot apply is refused before the merge begins, not silently ignored.
    if (r.layout) throw UsageError{"--layout applies to HDF5 merges only"};
    Quarnel::ParquetDirectoryMergeOptions o;
    o.pattern = r.pattern.value_or("*.parquet");
    o.recursive = r.recursive;
    o.columns = r.columns;
    o.add_source_columns = r.add_source_columns;
    o.overwrite = r.overwrite;
    o.verbose = r.verbose;
    o.compression = r.compression_or("snappy");
    o.progress = progress_of(r);
    return {Quarnel::merge_parquet_directory_to_parquet(r.source, *r.dest, o, *r.out)};
}

Paths mat_folder_to_mat(const ConvertRequest& r) {
    if (r.layout) throw UsageError{"--layout applies to HDF5 merges only"};
    if (r.columns) throw UsageError{"--columns does not apply to MAT sources"};
    if (!r.add_source_columns) throw UsageError{"--no-source-columns applies to table merges only"};
    Quarnel::MatDirectoryToMatOptions o;
    o.pattern = r.pattern.value_or("*.mat");
    o.recursive = r.recursive;
    o.overwrite = r.overwrite;
    // The MAT writer is told only whether to compress, so what counts here is that a codec is set;
    // its name is dropped.
    o.do_compression = r.compression_or("zlib").has_value();
    o.verbose = r.verbose;
    o.progress = progress_of(r);
    return {Quarnel::merge_mat_directory_to_mat(r.source, *r.dest, o, *r.out)};
}

Paths mat_folder_to_hdf5(const ConvertRequest& r) {
    // --layout stays allowed here, unlike in the other MAT route, because the target is HDF5.
    if (r.columns) throw UsageError{"--columns does not apply to MAT sources"};
    Quarnel::MatDirectoryToHdf5Options o;
    o.pattern = r.pattern.value_or("*.mat");
    o.recursive = r.recursive;
    o.add_source_columns = r.add_source_columns;
    o.overwrite = r.overwrite;
    o.verbose = r.verbose;
    o.compression = r.compression_or("gzip");
    o.compression_opts = r.compression_level.value_or(4);
    o.layout = r.layout.value_or("table");
    o.progress = progress_of(r);
    return {Quarnel::merge_mat_directory_to_hdf5(r.source, *r.dest, o, *r.out)};
}

}  // namespace

// Built once and kept for the life of the program, so references to its rows stay good. The help
// footer is made from the same rows, so a new route shows up there by itself.
const std::vector<ConvertRoute>& merge_routes() {
    static const std::vector<ConvertRoute> routes = {
        {"hdf5", "hdf5", {}, hdf5_folder_to_hdf5},
        {"parquet", "parquet", {}, parquet_folder_to_parquet},
        {"mat", "mat", {}, mat_folder_to_mat},
        {"mat", "hdf5", {}, mat_folder_to_hdf5},
    };
    return routes;
}

int run_merge_command(const std::vector<std::string>& args, std::ostream& out) {
    CommandLine line("merge", "Merges the files of a folder into one file.");
    ConvertRequest r;
    std::optional<std::string> source, to;
    add_convert_options(line, r, source, to, true);
    std::string footer =
        "OUT is the merged file (by its extension) or a folder that receives all_files_<folder>_<kind>.<ext>.\n"
        "Routes (source kind -> target):\n";
    for (const ConvertRoute& route : merge_routes()) footer += "  " + route.source_kind + " -> " + route.target + "\n";
    line.app().footer(footer);
    if (!line.parse(args, out)) return kExitOk;
    finish_convert_request(line, r, source, to);
    if (r.source_is_stdin) throw UsageError{"merge reads a folder, not standard input"};
    if (!r.dest) throw UsageError{"merge needs --dest OUT (a file or a folder)"};
    (void)Quarnel::_as_path(r.source);
    if (!r.source_is_folder) {
        // The library's own message for a source that is not a folder.
        (void)Quarnel::_require_source_folder(r.source, "source_directory");
    }
    // The per-file lines of a merge list its sources before the work; the
    // work's own progress moves the progress line.
    ReportStream report(out, !r.verbose, "merge", /*lines_move_progress=*/false);
    // Both must be set before the route runs: verbose is copied into the library's options, and
    // progress_of finds the progress line through out.
    r.verbose = report.verbose();
    r.out = &report;
    settle_source_kind(r, merge_routes());
    const ConvertRoute& route = find_route(r, merge_routes());
    const std::vector<fs::path> written = route.folder(r);
    // finish comes before the paths, so that they are printed after the progress output has ended.
    report.finish();
    for (const fs::path& p : written) out << Quarnel::path_utf8(p) << '\n';
    out.flush();
    return kExitOk;
}

}  // namespace ondrel::cli
