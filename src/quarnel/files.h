// Paths, source-file selection and destination resolution of the Quarnel library.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Quarnel {

using Path = std::filesystem::path;

// A path from UTF-8 text (text from the GUI, the command line and files is
// UTF-8; on Windows a plain std::string would be read in the ANSI code page).
[[nodiscard]] Path path_from_utf8(std::string_view text);

// The path, when something exists there; PathMissing "Path not found: {p}" otherwise.
Path _as_path(const Path& path);

// The same path with its suffix replaced by ".h5" (appended when it has none).
Path default_hdf5_path(const Path& path);

// The suffix of the final component, from its last dot, provided that dot is
// neither the first nor the last character of the component ("" otherwise).
[[nodiscard]] std::string _path_suffix(const Path& path);
// The final component without that suffix.
[[nodiscard]] std::string _path_stem(const Path& path);
// The path with its suffix replaced (appended when it has none).
[[nodiscard]] Path _with_suffix(const Path& path, std::string_view suffix);

// Whether a file name matches a wildcard pattern: `*` (any run), `?` (one
// character), bracket sets `[abc]`, `[a-z]`, `[!abc]`. Case-sensitive except on
// Windows, where file names are compared without regard to case.
[[nodiscard]] bool _match_file_name(std::string_view name, std::string_view pattern);

// Entries of a folder matching a pattern, sorted in ascending path order,
// leaving out the temporary files of unfinished writes (atomic_file.h).
// Non-recursive: the entries directly inside the folder; recursive: entries at
// any depth below it (symbolic links to folders are not followed). A pattern
// holding "/" matches the trailing components of the path relative to the folder.
[[nodiscard]] std::vector<Path> _glob_folder(const Path& folder, std::string_view pattern, bool recursive);

// Source selectors. The source must exist (PathMissing "Path not found: ...");
// a file is returned alone, whatever its name; a folder yields its matches.
[[nodiscard]] std::vector<Path> _iter_parquet_paths(const Path& source, std::string_view pattern = "*.parquet",
                                                    bool recursive = false);
[[nodiscard]] std::vector<Path> _iter_csv_paths(const Path& source, std::string_view pattern = "*.csv",
                                                bool recursive = false);
// With the pattern exactly the HDF5 default ("*.h5"), entries with the
// format's other suffix ("*.hdf5") are added too.
[[nodiscard]] std::vector<Path> _iter_hdf5_paths(const Path& source, std::string_view pattern = "*.h5",
                                                 bool recursive = false);
// The folder must exist and be a folder (PathNotFolder "Not a folder: {folder}");
// only regular files are returned.
[[nodiscard]] std::vector<Path> find_mat_files(const Path& folder, std::string_view pattern = "*.mat",
                                               bool recursive = false);

// The single-file converters' destinations, by the rule of
// resolve_destination (formats.h) for the target format.
Path _resolve_mat_hdf5_destination(const Path& source, const Path& destination);      // .hdf5/.h5, default .h5
Path _resolve_mat_parquet_destination(const Path& source, const Path& destination);   // .pq/.parquet
Path _resolve_csv_mat_destination(const Path& source, const Path& destination);       // .mat
Path _resolve_csv_hdf5_destination(const Path& source, const Path& destination);      // .hdf5/.h5
Path _resolve_csv_parquet_destination(const Path& source, const Path& destination);   // .pq/.parquet
Path _resolve_hdf5_parquet_destination(const Path& source, const Path& destination);  // .pq/.parquet
// A ".mat" destination (any case) is the output file; otherwise the created
// folder joined with default_name.
Path _resolve_mat_output_path(const Path& destination, std::string_view default_name = "combined.mat");

// Creates the parent folder of a file path with all missing ancestors.
void _ensure_parent(const Path& file);

}  // namespace Quarnel
