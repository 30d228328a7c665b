// ondrel-cli convert and merge: their argument reading and the route tables.
//
//   ondrel-cli convert SRC|- --to FORMAT [--dest D] [--from KIND] [--quiet] [--pattern P]
//                      [--recursive] [--skip-invalid] [--columns a,b] [--no-overwrite]
//                      [--compression C] [--level N] [route options: --fs --dtype --name
//                      --extension --signal --delimiter --header --encoding --keep-tree]
//   ondrel-cli merge SRC_DIR --to FORMAT --dest OUT [--from KIND] [--layout table|nested]
//                      [--quiet] [--pattern P] [--recursive] [--columns a,b] [--no-overwrite]
//                      [--no-source-columns] [--compression C] [--level N]
//
// The options are those of the shared table (options.h); a route option that
// the chosen route does not read is a usage error naming it.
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
// kind is new, its extensions to format_of_extension() (file_view.h). Merges
// likewise with merge_routes() (merge_command.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "quarnel/conversion.h"

namespace ondrel::cli {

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
    std::optional<int> compression_level;             // --level N
    std::optional<std::string> layout;                // merge: --layout
    bool source_is_stdin = false;                     // SRC was "-"
    // CSV sources: --header, --delimiter, --encoding.
    std::optional<bool> has_header;
    std::optional<std::string> delimiter;
    std::optional<std::string> encoding;
    bool keep_tree = false;                      // --keep-tree
    bool as_table = false;                       // --as-table: a signal file takes the table routes
    std::map<std::string, std::string> options;  // the route options given, by name without "--"
    // Folder runs: the signal route, offered each file before the table route's own conversion.
    Quarnel::FileRoute first_route;
    // A single file's table route: the writer's fraction of the rows written (none: no progress shown).
    std::function<void(double)> progress;
    // Flags and words as given, before finish_convert_request() settles the fields above.
    struct Given {
        bool quiet = false;
        bool no_overwrite = false;
        bool no_source_columns = false;
        std::optional<std::string> from;
    } given;
    std::ostream* out = nullptr;  // where report lines go (standard output)

    // A route option's value, if given.
    [[nodiscard]] std::optional<std::string> option(const std::string& word) const;
    // The compression for a writer whose default is `fallback`: absent when
    // --compression none (or an empty value) was given.
    [[nodiscard]] std::optional<std::string> compression_or(const std::string& fallback) const;
    // The folder beside the source (single files; standard input: the
    // current folder) or the source folder itself: the destination when
    // --dest is not given.
    [[nodiscard]] std::filesystem::path default_destination() const;
};

using RouteFunction = std::function<std::vector<std::filesystem::path>(const ConvertRequest&)>;

struct ConvertRoute {
    std::string source_kind;
    std::string target;
    RouteFunction file;    // empty: single files of this kind are not converted to the target
    RouteFunction folder;  // empty: folders are not
    // The route options (see route_options()) the route reads.
    std::vector<std::string> extra_options = {};
};

// The kind of a source file by its extension ("" when unknown): the command
// line's one rule, format_of_extension() of file_view.h.
[[nodiscard]] std::string source_kind_of_extension(const std::filesystem::path& path);

// The options only some routes read: fs, dtype, name, extension, signal,
// delimiter, header, encoding, keep-tree.
[[nodiscard]] const std::vector<std::string>& route_options();

// The routes of `convert`, in lookup order.
[[nodiscard]] const std::vector<ConvertRoute>& convert_routes();

// The command line of convert (merge: with --layout and --no-source-columns,
// without --skip-invalid and the route options), writing into `request`;
// `source` receives SRC as given.
void add_convert_options(CommandLine& line, ConvertRequest& request, std::optional<std::string>& source,
                         std::optional<std::string>& to, bool merge);
// Checks and completes a request after parsing (source, target, kind from --from).
void finish_convert_request(const CommandLine& line, ConvertRequest& request, const std::optional<std::string>& source,
                            const std::optional<std::string>& to);

// Chooses the source kind of a request whose --from was not given (folders:
// the one kind among the files they hold that the routes, or `more_kinds`,
// read; a mixture or nothing known is a usage error).
void settle_source_kind(ConvertRequest& request, const std::vector<ConvertRoute>& routes,
                        const std::vector<std::string>& more_kinds = {});

// The route for the request; a usage error names the targets the source kind has.
[[nodiscard]] const ConvertRoute& find_route(const ConvertRequest& request, const std::vector<ConvertRoute>& routes);

// Runs `ondrel-cli convert ARGS`; prints the written paths last; returns the exit status.
int run_convert_command(const std::vector<std::string>& args, std::ostream& out);

}  // namespace ondrel::cli
