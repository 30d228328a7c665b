/*
 * Turns a raw signal already in memory into an HDF5, Parquet or MAT file, and supplies the values
 * derived from its sampling frequency and sample count. The three writers follow one path: settle
 * the signal's name, reject bad options, compute dt and T, resolve the output path, then write the
 * samples with their parameters. Those checks come before path resolution because resolving a path
 * also creates folders. HDF5 and MAT output is built in a temporary file that is committed after
 * it has been closed, while Parquet output goes through a table that borrows the record's samples.
 * Sample-type words are reduced here to int16 or float32.
 */
#include "quarnel/raw/raw_signal.h"

#include "quarnel/files.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/matio.h"
#include "quarnel/mat/names.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/raw/recipe_text.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <limits>
#include <random>

#if !defined(_WIN32)
#include <clocale>
#include <locale.h>
#include <wctype.h>
#endif

namespace Quarnel {

namespace fs = std::filesystem;

namespace {

// The path's suffix is lower-cased but the list is not, so the listed suffixes must be lower case:
// "REC.H5" matches ".h5".
bool has_suffix_in(const fs::path& p, std::initializer_list<const char*> suffixes) {
    std::string s = lower(_path_suffix(p));
    return std::any_of(suffixes.begin(), suffixes.end(), [&](const char* x) { return s == x; });
}

// A bare file name such as "rec.mat" has an empty parent path and needs no folder, so it is
// skipped.
void create_parents(const fs::path& p) {
    fs::path parent = p.parent_path();
    if (!parent.empty()) fs::create_directories(parent);
}

// The suffix alone decides whether a destination is a file or a folder. For HDF5, "out/a.hdf5" is
// kept as the file, while "out" becomes a folder that receives "rec.h5" from the source "rec.sig".
// A suffix of another format also means a folder. Either way the folders needed are created before
// the path is returned.
fs::path resolve_destination(const fs::path& source, const fs::path& destination,
                             std::initializer_list<const char*> own, const char* ext) {
    if (has_suffix_in(destination, own)) {
        create_parents(destination);
        return destination;
    }
    fs::create_directories(destination);
    return destination / (_path_stem(source) + ext);
}

// Steps 1-4 shared by the three writers.
fs::path prepare_output(const RawSignalFile& record, const std::optional<fs::path>& destination, bool overwrite,
                        std::initializer_list<const char*> own, const char* ext) {
    // Without a destination the output goes beside the source under the same stem, so
    // "data/rec.sig" gives "data/rec.h5".
    fs::path out =
        destination ? resolve_destination(record.path, *destination, own, ext) : _with_suffix(record.path, ext);
    if (!has_suffix_in(out, own)) out = _with_suffix(out, ext);
    // With overwriting off an existing output stops the writer here, before it opens any file.
    if (!overwrite && fs::exists(out)) {
        throw OutputExists("Output already exists: " + format_path(out));
    }
    // The branch without a destination has created no folder yet. Where resolve_destination has
    // already done so, this changes nothing.
    create_parents(out);
    return out;
}

// Only an absent name falls back to the source stem; a name given as an empty string is passed on
// as it is.
std::string signal_name_of(const RawSignalFile& record, const std::optional<std::string>& name) {
    return name ? *name : _path_stem(record.path);
}

// The record's element type decides the column type, so the samples can be handed over without
// conversion. Types outside this list throw while the table is being built, which is before the
// Parquet writer creates a folder.
parquet::ColumnType parquet_type_of(ElementType t) {
    switch (t) {
        case ElementType::Bool:
            return parquet::ColumnType::Bool;
        case ElementType::Int8:
            return parquet::ColumnType::Int8;
        case ElementType::Int16:
            return parquet::ColumnType::Int16;
        case ElementType::Int32:
            return parquet::ColumnType::Int32;
        case ElementType::Int64:
            return parquet::ColumnType::Int64;
        case ElementType::UInt8:
            return parquet::ColumnType::UInt8;
        case ElementType::UInt16:
            return parquet::ColumnType::UInt16;
        case ElementType::UInt32:
            return parquet::ColumnType::UInt32;
        case ElementType::UInt64:
            return parquet::ColumnType::UInt64;
        case ElementType::Float32:
            return parquet::ColumnType::Float32;
        case ElementType::Float64:
            return parquet::ColumnType::Float64;
        case ElementType::DateTime64ns:
            return parquet::ColumnType::TimestampNs;
        default:
            throw WrongKind("Cannot store samples of this element type in a Parquet column");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

double RawSignalFile::dt() const {
    // Refusing zero here keeps an infinite step out of T(), time() and the writers, which all get
    // their step from this method. An fs of 1000 gives 0.001.
    if (fs == 0.0) throw InvalidValue("Sampling frequency fs must be non-zero.");
    return 1.0 / fs;
}

double RawSignalFile::T() const {
    // The duration counts one full step per sample, so it lies one step beyond the last value of
    // time(): 500 samples at 1000 give T = 0.5, with the last sample at 0.499.
    return static_cast<double>(n_samples()) * dt();
}

DataArray RawSignalFile::time() const {
    double step = dt();
    std::size_t n = n_samples();
    // The array starts with no defined contents, so the loop has to fill all n slots.
    DataArray t = DataArray::uninitialized(DType(ElementType::Float64), Shape{n});
    double* out = t.data<double>();
    // Each time is computed from its index rather than by adding the step repeatedly, so rounding
    // errors do not build up over a long signal.
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<double>(k) * step;
    return t;
}

DataValue RawSignalFile::get(std::string_view name) const {
    // Names are matched without regard to case except for "T", which is compared as given; a
    // lower-case "t" ends in NameMissing. dt, T and time are computed anew on each request, so
    // asking for them throws when fs is zero.
    std::string key = lower(name);
    if (key == "x" || key == "signal" || key == "data") return DataValue(signal);
    if (key == "fs") return DataValue(fs);
    if (key == "dt") return DataValue(dt());
    if (name == "T") return DataValue(T());
    if (key == "time") return DataValue(time());
    if (key == "dtype_name" || key == "type" || key == "dtype") return DataValue(dtype_name);
    throw NameMissing("Unknown raw-signal field " + quote(name) + ". Available: signal, fs, dt, T, time, dtype");
}

std::pair<DType, std::string> _normalize_raw_signal_dtype(DType dtype) {
    // Both overloads end here, so the accepted element types and the names returned with them are
    // settled in one place.
    std::string name = dtype.name();
    if (name == "int16") return {DType(ElementType::Int16), name};
    if (name == "float32") return {DType(ElementType::Float32), name};
    throw InvalidValue("Unsupported canonical dtype name: " + name);
}

std::pair<DType, std::string> _normalize_raw_signal_dtype(std::string_view dtype) {
    // Case and surrounding blanks do not matter: " Fixed-Point " gives int16. The words carry
    // fixed widths, "int" meaning 16 bits and "float" 32. The name returned is the canonical one,
    // so "i16" comes back as "int16".
    std::string key = lower(trim(dtype));
    static const char* const ints[] = {"int", "integer", "fixed", "fixed-point", "fixed_point", "i16", "int16"};
    static const char* const floats[] = {"float",          "floating", "float-point", "floating-point",
                                         "floating_point", "f32",      "float32"};
    for (const char* w : ints) {
        if (key == w) return _normalize_raw_signal_dtype(DType(ElementType::Int16));
    }
    for (const char* w : floats) {
        if (key == w) return _normalize_raw_signal_dtype(DType(ElementType::Float32));
    }
    throw InvalidValue("Unsupported raw-signal dtype " + quote(dtype) +
                       ". Use int/int16 (fixed-point) or float/float32 (floating-point).");
}

// ---------------------------------------------------------------------------
// Destinations

fs::path _resolve_raw_signal_hdf5_destination(const fs::path& source, const fs::path& destination) {
    // Both suffixes are kept when given, but a file placed in a folder gets ".h5". The call
    // creates folders as well as returning a path, as do its Parquet and MAT counterparts.
    return resolve_destination(source, destination, {".hdf5", ".h5"}, ".h5");
}

fs::path _resolve_raw_signal_parquet_destination(const fs::path& source, const fs::path& destination) {
    return resolve_destination(source, destination, {".pq", ".parquet"}, ".parquet");
}

fs::path _resolve_raw_signal_mat_destination(const fs::path& source, const fs::path& destination) {
    return resolve_destination(source, destination, {".mat"}, ".mat");
}

// ---------------------------------------------------------------------------
// Writers

fs::path write_raw_signal_to_hdf5(const RawSignalFile& record, const std::optional<fs::path>& destination,
                                  const RawSignalHdf5Options& options) {
    h5::silence_library();
    // An empty level means no compression, which is what an absent or empty compression text
    // selects. compression_opts is checked only when gzip is asked for.
    std::optional<int> level;
    if (options.compression && !options.compression->empty()) {
        if (lower(*options.compression) != "gzip") {
            throw InvalidValue("Unsupported HDF5 compression " + quote(*options.compression) + ". Use 'gzip' or none.");
        }
        if (options.compression_opts < 0 || options.compression_opts > 9) {
            throw InvalidValue("Invalid gzip compression level " + std::to_string(options.compression_opts) +
                               ". Use 0 to 9.");
        }
        level = options.compression_opts;
    }
    const std::string name = signal_name_of(record, options.signal_name);
    // Computing these before prepare_output means that a zero fs throws while the disk is still
    // untouched.
    const double dt = record.dt();
    const double T = record.T();
    const std::size_t n = record.n_samples();

    fs::path out = prepare_output(record, destination, options.overwrite, {".hdf5", ".h5"}, ".h5");
    TemporaryFile temp(out);
    {
        // The file is built under the temporary path, and this block ends its handle before the
        // commit below.
        h5::Id file = h5::create_file(temp.path());
        h5::set_attribute(file, "description", "Raw binary signal converted to HDF5");
        h5::set_attribute(file, "source_format", "raw_signal");
        h5::set_attribute(file, "source_path", std::string_view(format_path(record.path)));
        h5::set_attribute(file, "source_name", std::string_view(path_utf8(record.path.filename())));
        h5::set_attribute(file, "fs", record.fs);
        h5::set_attribute(file, "dt", dt);
        h5::set_attribute(file, "T", T);
        // The parameters are stored twice, as attributes of the file here and as scalars further
        // down, so a change to one set belongs in the other too.
        h5::set_count_attribute(file, "n_samples", n);
        h5::set_attribute(file, "dtype", std::string_view(record.dtype_name));
        h5::set_attribute(file, "n_variables", std::int32_t{1});
        if (options.recipe) h5::set_attribute(file, RECIPE_HDF5_ATTRIBUTE, std::string_view(*options.recipe));
        {
            // The inner scope releases the group before the file is closed. By default HDF5 keeps
            // a file open while objects inside it are still open.
            h5::Id vars = h5::create_group(file, "variables");
            // The stored object gets a name adapted to HDF5, and the signal's own name is passed
            // along with it and listed in variable_names.
            write_h5_variable(vars, _safe_h5_name(name), name, record.signal, H5VariableOptions{level});
        }
        h5::write_string_list(file, "variable_names", {name});
        h5::write_scalar(file, "fs", record.fs);
        h5::write_scalar(file, "dt", dt);
        h5::write_scalar(file, "T", T);
        // The count is an int32 up to 2147483647 and a double above that, so 3000000000 is stored
        // as 3e9. Code that reads n_samples has to accept both types.
        if (n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            h5::write_scalar(file, "n_samples", static_cast<std::int32_t>(n));
        } else {
            h5::write_scalar(file, "n_samples", static_cast<double>(n));
        }
        h5::write_scalar(file, "dtype", std::string_view(record.dtype_name));
        // Closing explicitly, before the commit, lets a failed final flush be reported while the
        // output is still under its temporary name.
        file.close("close file " + format_path(temp.path()));
    }
    temp.commit();
    return out;
}

// The signal column points into the record's own memory instead of copying it, so the record must
// outlive the table and keep its samples unchanged until the table has been written.
parquet::Table _raw_signal_to_dataframe(const RawSignalFile& record, const std::optional<std::string>& signal_name) {
    const std::string name = signal_name_of(record, signal_name);
    const double dt = record.dt();
    const double T = record.T();
    const std::size_t n = record.n_samples();
    parquet::Table table;
    parquet::ColumnType type = parquet_type_of(record.signal.element_type());
    parquet::Column signal;
    signal.name = name;
    signal.type = type;
    signal.borrowed = record.signal.raw_data();
    signal.borrowed_length = n;
    if (n == 0) {
        // An empty column still needs a typed value list.
        signal.borrowed = nullptr;
        signal.values = std::vector<double>{};
        if (type == parquet::ColumnType::Int16) signal.values = std::vector<std::int16_t>{};
        if (type == parquet::ColumnType::Float32) signal.values = std::vector<float>{};
    }
    table.columns.push_back(std::move(signal));
    // Columns of a table need equal lengths, so each parameter is repeated for every row: three
    // samples at fs 1000 give three rows of 1000.0.
    table.columns.push_back(parquet::Column::of("fs", parquet::ColumnType::Float64, std::vector<double>(n, record.fs)));
    table.columns.push_back(parquet::Column::of("dt", parquet::ColumnType::Float64, std::vector<double>(n, dt)));
    table.columns.push_back(parquet::Column::of("T", parquet::ColumnType::Float64, std::vector<double>(n, T)));
    // The metadata holds the parameters once, as text. For an empty signal the columns have no
    // rows, and fs, dt and T are found only here.
    table.key_value_metadata = {
        {"source_path", format_path(record.path)},
        {"source_name", path_utf8(record.path.filename())},
        {"source_format", "raw_signal"},
        {"dtype", record.dtype_name},
        {"fs", format_real(record.fs)},
        {"dt", format_real(dt)},
        {"T", format_real(T)},
    };
    return table;
}

fs::path write_raw_signal_to_parquet(const RawSignalFile& record, const std::optional<fs::path>& destination,
                                     const RawSignalParquetOptions& options) {
    parquet::check_engine(options.engine);
    const std::string name = signal_name_of(record, options.signal_name);
    // A signal with one of these names would collide with a parameter column. The comparison is
    // exact, so "t" is allowed and "T" is not.
    if (name == "fs" || name == "dt" || name == "T") {
        throw InvalidValue("Signal name " + quote(name) +
                           " is reserved for a parameter of the Parquet file; "
                           "choose another name");
    }
    // The borrowed samples stay valid because the table is local and is written before this
    // function returns.
    parquet::Table table = _raw_signal_to_dataframe(record, name);
    if (options.recipe) table.key_value_metadata.emplace_back(RECIPE_PARQUET_KEY, *options.recipe);
    ParquetTableWriteOptions wo;
    wo.engine = options.engine;
    wo.compression = options.compression;
    wo.index = options.index;
    fs::path out = prepare_output(record, destination, options.overwrite, {".pq", ".parquet"}, ".parquet");
    // The table writer writes under a temporary name and renames it into place.
    _write_parquet_table(out, table, wo);
    return out;
}

fs::path write_raw_signal_to_mat(const RawSignalFile& record, const std::optional<fs::path>& destination,
                                 const RawSignalMatOptions& options) {
    mat::install_log();
    const std::string name = signal_name_of(record, options.signal_name);
    // The check below uses the converted variable name, not the one given, since that is the name
    // that would collide with a parameter inside the MAT-file.
    const std::string var_name = mat_variable_name(name);
    static const char* const params[] = {"fs", "dt", "T", "n_samples", "dtype", "source_name", "source_path"};
    for (const char* p : params) {
        if (var_name == p) {
            throw InvalidValue("Signal name " + quote(name) +
                               " is reserved for a parameter of the MAT-file; "
                               "choose another name");
        }
    }
    const double dt = record.dt();
    const double T = record.T();
    const std::size_t n = record.n_samples();
    // n_samples is written as an int32 here, with no fallback to double as in the HDF5 writer, so
    // longer signals are refused before any output is prepared.
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw InvalidValue("Too many samples for a MAT-file variable: " + std::to_string(n));
    }
    matio_classes klass = mat_class_of(record.signal);

    fs::path out = prepare_output(record, destination, options.overwrite, {".mat"}, ".mat");
    TemporaryFile temp(out);
    {
        mat::PlainWriter writer(temp.path(), options.do_compression);
        // The samples form a column of n rows and one column, taken straight from the record's
        // memory; the last argument tells the writer whether they are booleans.
        writer.numeric(var_name, klass, record.signal.raw_data(), {n, 1},
                       record.signal.element_type() == ElementType::Bool);
        writer.scalar("fs", record.fs);
        writer.scalar("dt", dt);
        writer.scalar("T", T);
        writer.scalar("n_samples", static_cast<std::int32_t>(n));
        writer.char_row("dtype", record.dtype_name);
        writer.char_row("source_name", path_utf8(record.path.filename()));
        writer.char_row("source_path", format_path(record.path));
        // The writer is closed, and its scope ended, before the temporary file is committed.
        writer.close();
    }
    temp.commit();
    return out;
}

// Lets a caller test a name before writing. The name goes through the same conversion as in the
// HDF5 and MAT writers, and any format other than "hdf5" or "parquet" is judged by the MAT rules.
// The Parquet and MAT lists repeat those in the writers and must be changed together with them.
bool _raw_signal_name_is_reserved(std::string_view name, std::string_view format) {
    if (format == "hdf5") return _safe_h5_name(name) == "fs";
    if (format == "parquet") return name == "fs" || name == "dt" || name == "T";
    const std::string var = mat_variable_name(name);
    static const char* const params[] = {"fs", "dt", "T", "n_samples", "dtype", "source_name", "source_path"};
    return std::any_of(std::begin(params), std::end(params), [&](const char* p) { return var == p; });
}

}  // namespace Quarnel
