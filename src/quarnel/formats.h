// The file formats of the library in one table: for each format the words that
// name it, its file suffixes, the names it is shown under, and what the library
// does with it. Every suffix or format-word decision (destination resolution,
// forcing a suffix, file selection, the command line's and the saver's format
// choice) reads this table.
//
//   format_named(" PQ ")->id == Format::Parquet
//   format_of_path("x.HDF5")->id == Format::Hdf5
//   with_format_suffix("out.txt", Format::Mat) == "out.mat"
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace Quarnel {

enum class Format { Hdf5, Parquet, Mat, Csv, Wav, Raw };

// A raw sample file NAME.sig may have a SigMF metadata file NAME.sigmf-meta
// beside it (raw/sigmf.h); NAME.sigmf-data is SigMF's own name for the samples.
inline constexpr const char* SIGMF_META_SUFFIX = ".sigmf-meta";
inline constexpr const char* SIGMF_DATA_SUFFIX = ".sigmf-data";

struct FileFormat {
    Format id;
    // The word the command line and the converters use for the format.
    std::string_view key;
    // The format words a caller may give (compared trimmed and in lower case);
    // the first one is the format's canonical word.
    std::span<const std::string_view> words;
    // The format's own suffixes (lower case), the default one first: a
    // destination with one of them is a file of the format, any other suffix is
    // replaced by the default when a file of the format is written.
    std::span<const std::string_view> suffixes;
    // Further suffixes that mark a source file of the format ("" ends none).
    std::span<const std::string_view> source_suffixes;
    // The name the format is shown and stored under ("HDF5", "Parquet", "Matlab").
    std::string_view shown;
    // The name of the format in conversion reports ("MATLAB file(s)").
    std::string_view report_name;
    // What one file of the format is called in messages ("MAT-file").
    std::string_view file_title;
    // Whether the library's readers read files of the format as data sources.
    bool readable;
    // Whether a synthesized signal can be saved in the format.
    bool signal_file;

    [[nodiscard]] std::string_view default_suffix() const { return suffixes.front(); }
    [[nodiscard]] std::string_view canonical_word() const { return words.front(); }
    // "*" followed by the default suffix: the default selection of a folder.
    [[nodiscard]] std::string default_pattern() const;
};

// Every format, in the order of the Format enumeration.
[[nodiscard]] std::span<const FileFormat> file_formats();
[[nodiscard]] const FileFormat& format_info(Format id);

// The format a word names (trimmed, any letter case), or null.
[[nodiscard]] const FileFormat* format_named(std::string_view word);
// The format whose own suffix (or, with `sources`, whose source suffix) this
// is, compared without regard to case; null for none.
[[nodiscard]] const FileFormat* format_of_suffix(std::string_view suffix, bool sources = false);
// The same for the suffix of a path's final component (see _path_suffix).
[[nodiscard]] const FileFormat* format_of_path(const std::filesystem::path& path, bool sources = false);

// Whether the path's suffix (any case) is one of the format's own suffixes.
[[nodiscard]] bool has_format_suffix(const std::filesystem::path& path, Format id);
// The path when it has one of the format's own suffixes, else the path with
// its suffix replaced by (or, without one, followed by) the default suffix.
[[nodiscard]] std::filesystem::path with_format_suffix(const std::filesystem::path& path, Format id);

// The destination rule of every single-file writer and converter: a
// destination with one of the format's own suffixes is the output file (its
// parent folder is created); anything else is a folder, created with its
// ancestors, and the output is that folder joined with the source's stem and
// the default suffix.
std::filesystem::path resolve_destination(const std::filesystem::path& source, const std::filesystem::path& destination,
                                          Format id);

// "HDF5 (.h5, .hdf5), Parquet (.parquet, .pq), Matlab (.mat) or WAV (.wav)":
// the signal-file formats with their suffixes.
[[nodiscard]] std::string signal_formats_text();

}  // namespace Quarnel
