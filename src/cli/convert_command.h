// ondrel-cli convert and merge: their argument reading and the route tables.
//
//   ondrel-cli convert SRC --to FORMAT [--dest D] [--from KIND] [--quiet] [--pattern P]
//                      [--recursive] [--skip-invalid] [--columns a,b] [--no-overwrite]
//                      [--compression C] [--compression-level N] [--ROUTE-OPTION V ...]
//   ondrel-cli merge SRC_DIR --to FORMAT --dest OUT [--from KIND] [--layout table|nested]
//                      [--quiet] [--pattern P] [--recursive] [--columns a,b] [--no-overwrite]
//                      [--no-source-columns] [--compression C] [--compression-level N]
//
// A route is chosen by (source kind, target format). The source kind of a file
// comes from its extension (source_kind_of_extension); a folder's from the
// kinds of the files it holds, or from --from. Each route converts a single
// file and/or a folder (the library's directory converter) and returns the
// written paths; the command prints the library's report lines unless --quiet,
// then the written paths, one per line, last.
//
// Adding a source: write the route functions (see ConvertRequest) and add one
// entry to the table in convert_routes() (convert_command.cpp), and, when the
// kind is new, its extensions to source_kind_of_extension(). Merges likewise
// with merge_routes() (merge_command.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::cli {

// A usage mistake (exit status 2); library failures are reported as themselves.
struct CommandUsageError {
    std::string message;
};

// The arguments of a convert or merge call, as read from the command line.
struct ConvertRequest {
    std::filesystem::path source;
    bool source_is_folder = false;
    std::string source_kind;  // "parquet", "hdf5", "csv", "mat", "raw", ...
    std::string target;       // lower-case format word: "hdf5", "parquet", "csv", "mat", "wav", ...
    std::optional<std::filesystem::path> dest;
    bool verbose = true;  // off with --quiet
    bool recursive = false;
    bool skip_invalid = false;
    bool overwrite = true;                            // off with --no-overwrite
    bool add_source_columns = true;                   // merge: off with --no-source-columns
    std::optional<std::string> pattern;               // default: the source kind's own
    std::optional<std::vector<std::string>> columns;  // --columns a,b
    std::optional<std::string> compression;           // as given; "none" means no compression
    std::optional<int> compression_level;             // --compression-level N
    std::optional<std::string> layout;                // merge: --layout
    std::map<std::string, std::string> options;       // further --word value options the route declared
    std::ostream* out = nullptr;                      // where report lines go (standard output)

    // A route option's value, if given.
    [[nodiscard]] std::optional<std::string> option(const std::string& word) const;
    // The compression for a writer whose default is `fallback`: absent when
    // --compression none (or an empty value) was given.
    [[nodiscard]] std::optional<std::string> compression_or(const std::string& fallback) const;
    // The folder beside the source (single files) or the source folder itself:
    // the destination when --dest is not given.
    [[nodiscard]] std::filesystem::path default_destination() const;
};

using RouteFunction = std::function<std::vector<std::filesystem::path>(const ConvertRequest&)>;

struct ConvertRoute {
    std::string source_kind;
    std::string target;
    RouteFunction file;    // empty: single files of this kind are not converted to the target
    RouteFunction folder;  // empty: folders are not
    // Further `--word value` options the route reads from ConvertRequest::options.
    std::vector<std::string> extra_options = {};
};

// The kind of a source file by its extension ("" when unknown):
// .parquet/.pq parquet, .h5/.hdf5 hdf5, .csv/.tsv/.txt csv, .mat mat, .sig/.raw raw.
[[nodiscard]] std::string source_kind_of_extension(const std::filesystem::path& path);

// The routes of `convert`, in lookup order.
[[nodiscard]] const std::vector<ConvertRoute>& convert_routes();

// Reads the arguments after the command word into a request. `merge` accepts
// --layout and --no-source-columns. Usage mistakes throw CommandUsageError.
[[nodiscard]] ConvertRequest read_convert_arguments(const std::vector<std::string>& args, bool merge);

// Chooses the source kind of a request whose --from was not given (folders:
// the one kind among the files they hold; a mixture or nothing known is a usage error).
void settle_source_kind(ConvertRequest& request, const std::vector<ConvertRoute>& routes);

// The route for the request; a usage error names the targets the source kind has.
[[nodiscard]] const ConvertRoute& find_route(const ConvertRequest& request, const std::vector<ConvertRoute>& routes);

// Runs `ondrel-cli convert ARGS`; prints the written paths last; returns the exit status.
int run_convert_command(const std::vector<std::string>& args, std::ostream& out);

}  // namespace ondrel::cli
