// The raw-signal record and the three raw-signal writers (HDF5, Parquet,
// MAT-file), with the naming and array rules every HDF5 and MAT writer of the
// library shares: `_safe_h5_name`, `_safe_mat_name`, `_prepare_h5_array` and
// the HDF5 "variables" layout (`write_h5_variable`).
//
// Every writer first computes everything that can fail on the arguments, then
// writes into a temporary file beside the output and renames it into place: a
// failed write leaves no partial file and an earlier file at the output path
// untouched.
#pragma once

#include "quarnel/errors.h"
#include "quarnel/values.h"

#include <hdf5.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Quarnel {

namespace parquet {
struct Table;
}

// ---------------------------------------------------------------------------
// The record

struct RawSignalFile {
    std::filesystem::path path;  // the raw source file, or the output file when saving
    DataArray signal;            // the samples, one-dimensional
    double fs = 0.0;             // sampling frequency in hertz
    std::string dtype_name;      // "int16" or "float32"
    ValueMap meta;               // free metadata

    // Total number of elements of `signal`.
    [[nodiscard]] std::size_t n_samples() const noexcept { return signal.size(); }
    // 1 / fs; InvalidValue "Sampling frequency fs must be non-zero." when fs is 0.
    [[nodiscard]] double dt() const;
    // n_samples * dt (a product, not a division by fs).
    [[nodiscard]] double T() const;
    // n_samples float64 values, element k = k * dt.
    [[nodiscard]] DataArray time() const;
    // A field or derived value by name ("x"/"signal"/"data", "fs", "dt", "T",
    // "time", "dtype_name"/"type"/"dtype"; all but "T" in any letter case);
    // NameMissing otherwise.
    [[nodiscard]] DataValue get(std::string_view name) const;
};

// (element type, canonical name) of a raw-signal sample type given as a word
// ("int", "fixed-point", "f32", ...) or as an element type. InvalidValue for
// an unknown word or an element type other than int16 / float32.
std::pair<DType, std::string> _normalize_raw_signal_dtype(std::string_view dtype);
std::pair<DType, std::string> _normalize_raw_signal_dtype(DType dtype);

// A name usable as an HDF5 link name: \ / : line feed, tab and carriage return
// become underscores; blanks and dots are stripped from both ends; "unnamed"
// when nothing is left.
std::string _safe_h5_name(std::string_view name);
// A name usable as a MAT variable name: characters other than letters, digits
// and underscores become underscores; "unnamed" for an empty name; "v_" before
// a leading digit.
std::string _safe_mat_name(std::string_view name);

// The variable name the MAT writers store for `name`: `_safe_mat_name`, with
// "v" put before a leading underscore (which MATLAB does not accept).
std::string mat_variable_name(std::string_view name);

// Attribute-map entry that asks for variable-length UTF-8 storage; writers
// take it out of the map and never store it as an attribute.
inline constexpr const char* H5_DTYPE_MARKER = "_h5_dtype";

// The array to store in HDF5 and its attributes (`dtype_original`, and for
// timestamps `units` and `kind`, for texts `kind` and the H5_DTYPE_MARKER).
// Timestamps become int64 nanoseconds; texts and generic arrays become
// float64-free arrays of texts (an absent value or NaN becomes "").
std::pair<DataArray, ValueMap> _prepare_h5_array(const DataArray& array);

// The path, when something exists there; PathMissing "Path not found: {p}" otherwise.
std::filesystem::path _as_path(const std::filesystem::path& path);

// The same path with its suffix replaced by ".h5" (appended when it has none).
std::filesystem::path default_hdf5_path(const std::filesystem::path& path);

// ---------------------------------------------------------------------------
// HDF5 "variables" layout

struct H5VariableOptions {
    // Deflate level for non-scalar arrays; none stores them uncompressed.
    std::optional<int> deflate_level = 4;
};

// Writes one variable as member `link_name` of `group`: the array goes through
// `_prepare_h5_array`; the member carries `original_name`, `shape` and the
// prepared attributes. Numbers keep their element type (booleans as the usual
// FALSE/TRUE enumeration, complex numbers as compounds of r and i), texts are
// variable-length UTF-8 strings. Returns nothing; HDF5 failures throw
// Quarnel::h5::Failure.
void write_h5_variable(hid_t group, const std::string& link_name, const std::string& original_name,
                       const DataArray& array, const H5VariableOptions& options = {});

// Unique link names for a list of names in order: `_safe_h5_name`, with "_2",
// "_3", ... appended to later names whose safe form was already taken.
std::vector<std::string> unique_h5_names(const std::vector<std::string>& names);

// ---------------------------------------------------------------------------
// Writers

struct RawSignalHdf5Options {
    std::optional<std::string> signal_name;  // default: stem of the record's path
    bool overwrite = true;
    std::optional<std::string> compression = std::string("gzip");  // "gzip", or none / "" for none
    int compression_opts = 4;
};

struct RawSignalParquetOptions {
    std::optional<std::string> signal_name;
    bool overwrite = true;
    std::string engine = "auto";
    std::string compression = "snappy";
    bool index = false;
};

struct RawSignalMatOptions {
    std::optional<std::string> signal_name;
    bool overwrite = true;
    bool do_compression = true;
};

std::filesystem::path write_raw_signal_to_hdf5(const RawSignalFile& record,
                                               const std::optional<std::filesystem::path>& destination = std::nullopt,
                                               const RawSignalHdf5Options& options = {});
std::filesystem::path write_raw_signal_to_parquet(
    const RawSignalFile& record, const std::optional<std::filesystem::path>& destination = std::nullopt,
    const RawSignalParquetOptions& options = {});
std::filesystem::path write_raw_signal_to_mat(const RawSignalFile& record,
                                              const std::optional<std::filesystem::path>& destination = std::nullopt,
                                              const RawSignalMatOptions& options = {});

std::filesystem::path _resolve_raw_signal_hdf5_destination(const std::filesystem::path& source,
                                                           const std::filesystem::path& destination);
std::filesystem::path _resolve_raw_signal_parquet_destination(const std::filesystem::path& source,
                                                              const std::filesystem::path& destination);
std::filesystem::path _resolve_raw_signal_mat_destination(const std::filesystem::path& source,
                                                          const std::filesystem::path& destination);

// The four-column table written to Parquet: the signal (name verbatim), fs, dt
// and T. The descriptive attributes ride along as key-value metadata. The
// signal column borrows the record's samples; keep the record alive while the
// table is used.
parquet::Table _raw_signal_to_dataframe(const RawSignalFile& record,
                                        const std::optional<std::string>& signal_name = std::nullopt);

// ---------------------------------------------------------------------------
// Atomic output

// A temporary file beside `target` (same folder, hidden name, same suffix).
// `commit()` renames it over the target; otherwise the destructor removes it.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return temp_; }
    [[nodiscard]] const std::filesystem::path& target() const noexcept { return target_; }
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    bool committed_ = false;
};

}  // namespace Quarnel
