/*
 * Keeps one constant row per format and answers the lookups by scanning or indexing that table. A
 * word or suffix is brought to lower case first, then compared exactly with the row's lists.
 * format_info goes straight to a row by its enumeration value, and the path functions build on it:
 * has_format_suffix decides whether a name can stay, while with_format_suffix and
 * resolve_destination fall back on the row's default suffix. Pointers and references handed out
 * point into the table and stay valid for the whole run.
 */
#include "quarnel/formats.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "quarnel/files.h"
#include "quarnel/text.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

using namespace std::string_view_literals;

// The first word is the one canonical_word() returns, so order matters in each word list.
constexpr std::array hdf5_words{"hdf5"sv, "h5"sv};
// The first suffix is the default, so writing to "out.dat" as HDF5 gives "out.h5".
constexpr std::array hdf5_suffixes{".h5"sv, ".hdf5"sv};
// netCDF-4 files are HDF5 files.
constexpr std::array hdf5_sources{".nc"sv, ".nc4"sv};
constexpr std::array parquet_words{"parquet"sv, "pq"sv};
constexpr std::array parquet_suffixes{".parquet"sv, ".pq"sv};
constexpr std::array mat_words{"matlab"sv, "mat"sv};
constexpr std::array mat_suffixes{".mat"sv};
constexpr std::array csv_words{"csv"sv, "tsv"sv, "txt"sv, "psv"sv};
constexpr std::array csv_suffixes{".csv"sv};
// These match only when the caller asks for sources: "x.tsv" is read as CSV, yet as a destination
// suffix it is replaced by ".csv".
constexpr std::array csv_sources{".tsv"sv, ".txt"sv, ".psv"sv, ".dat"sv};
constexpr std::array wav_words{"wav"sv};
constexpr std::array wav_suffixes{".wav"sv};
constexpr std::array raw_words{"raw"sv, "sig"sv};
constexpr std::array raw_suffixes{".sig"sv, ".raw"sv};
// Samples described by a SigMF metadata file beside them (raw/sigmf.h), or that file itself.
constexpr std::array raw_sources{std::string_view(SIGMF_DATA_SUFFIX), std::string_view(SIGMF_META_SUFFIX)};
constexpr std::span<const std::string_view> none{};

// id, key, words, own suffixes, source suffixes, shown, report name, file title, readable, signal file
const std::array<FileFormat, 6> kFormats{{
    {Format::Hdf5, "hdf5", hdf5_words, hdf5_suffixes, hdf5_sources, "HDF5", "HDF5", "HDF5 file", true, true},
    {Format::Parquet, "parquet", parquet_words, parquet_suffixes, none, "Parquet", "Parquet", "Parquet file", true,
     true},
    {Format::Mat, "mat", mat_words, mat_suffixes, none, "Matlab", "MATLAB", "MAT-file", true, true},
    {Format::Csv, "csv", csv_words, csv_suffixes, csv_sources, "CSV", "CSV", "CSV file", true, false},
    {Format::Wav, "wav", wav_words, wav_suffixes, none, "WAV", "WAV", "WAV file", true, true},
    {Format::Raw, "raw", raw_words, raw_suffixes, raw_sources, "raw signal", "raw signal", "raw signal file", true,
     false},
}};

// An exact comparison: the lists hold lower case, so callers must lower the text first.
bool contains(std::span<const std::string_view> list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

std::string FileFormat::default_pattern() const {
    return "*" + std::string(default_suffix());
}

std::span<const FileFormat> file_formats() {
    return kFormats;
}

// The enumeration value is the row index, so the rows of kFormats must keep the order of Format.
const FileFormat& format_info(Format id) {
    return kFormats[static_cast<std::size_t>(id)];
}

const FileFormat* format_named(std::string_view word) {
    const std::string w = lower(trim(word));
    for (const FileFormat& f : kFormats)
        if (contains(f.words, w)) return &f;
    return nullptr;
}

const FileFormat* format_of_suffix(std::string_view suffix, bool sources) {
    const std::string s = lower(suffix);
    if (s.empty()) return nullptr;
    for (const FileFormat& f : kFormats)
        if (contains(f.suffixes, s) || (sources && contains(f.source_suffixes, s))) return &f;
    return nullptr;
}

const FileFormat* format_of_path(const fs::path& path, bool sources) {
    return format_of_suffix(_path_suffix(path), sources);
}

bool has_format_suffix(const fs::path& path, Format id) {
    const std::string s = lower(_path_suffix(path));
    return !s.empty() && contains(format_info(id).suffixes, s);
}

fs::path with_format_suffix(const fs::path& path, Format id) {
    return has_format_suffix(path, id) ? path : _with_suffix(path, format_info(id).default_suffix());
}

// With source "a/run.csv", destination "out" and Format::Mat, the folder "out" is created and
// "out/run.mat" returned; destination "out/x.MAT" is returned as it is.
fs::path resolve_destination(const fs::path& source, const fs::path& destination, Format id) {
    if (has_format_suffix(destination, id)) {
        _ensure_parent(destination);
        return destination;
    }
    fs::create_directories(destination);
    // The stem is UTF-8 text, so the joined name goes back through path_from_utf8.
    return destination / path_from_utf8(_path_stem(source) + std::string(format_info(id).default_suffix()));
}

std::string signal_formats_text() {
    std::vector<const FileFormat*> formats;
    for (const FileFormat& f : kFormats)
        if (f.signal_file) formats.push_back(&f);
    std::string text;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // With four formats, i = 1 and 2 put ", " in front and i = 3, the last, puts " or ".
        if (i > 0) text += i + 1 == formats.size() ? " or " : ", ";
        text += std::string(formats[i]->shown) + " (";
        for (std::size_t k = 0; k < formats[i]->suffixes.size(); ++k) {
            if (k > 0) text += ", ";
            text += formats[i]->suffixes[k];
        }
        text += ")";
    }
    return text;
}

}  // namespace Quarnel
