/*
 * Writes a one-dimensional signal and its sampling facts to HDF5, Parquet or MAT, and reads a WAV
 * file into the same kind of record. Each format has two writers, one for samples held in memory
 * and one for samples delivered in chunks. Both reduce their record to LayoutFacts and pass the
 * samples, as a callback or a column, to one shared layout function, so the surrounding items are
 * the same either way. Options, names and sample types are checked before prepare_output, which
 * may create the output's parent folder.
 */
#include "quarnel/signal/signal_file.h"

#include "quarnel/wav/wav.h"

#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/matio.h"
#include "quarnel/mat/names.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/signal/recipe_text.h"
#include "quarnel/printing.h"
#include "quarnel/sample_chunks.h"
#include "quarnel/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <functional>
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

// Steps 1-4 shared by the three writers.
fs::path prepare_output(const fs::path& record_path, const std::optional<fs::path>& destination, bool overwrite,
                        Format format) {
    // Without a destination the output lands beside the record, with the format's default suffix
    // in place of its own. Both routes then pass through with_format_suffix.
    const fs::path out =
        with_format_suffix(destination ? resolve_destination(record_path, *destination, format)
                                       : _with_suffix(record_path, format_info(format).default_suffix()),
                           format);
    // Refuses an existing output before its parent folder is touched and before samples are
    // written. The overwrite flag is also handed to the function that later writes the file.
    if (!overwrite && fs::exists(out)) {
        throw OutputExists("Output already exists: " + format_path(out));
    }
    _ensure_parent(out);
    return out;
}

// An explicit name is used as given, even an empty one; otherwise the file name without its suffix
// serves, so "run7.bin" gives "run7".
std::string signal_name_of(const RawSignalFile& record, const std::optional<std::string>& name) {
    return name ? *name : _path_stem(record.path);
}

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
            // Types without a case above are refused here, before an output path has been
            // prepared.
            throw WrongKind("Cannot store samples of this element type in a Parquet column");
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

double RawSignalFile::dt() const {
    // Both T() and time() go through this check, so a zero fs throws there too, even for a signal
    // without samples.
    if (fs == 0.0) throw InvalidValue("Sampling frequency fs must be non-zero.");
    return 1.0 / fs;
}

// Counts n whole steps, not the distance from first to last sample: 500 samples at fs = 1000 give
// T = 0.5, while the last entry of time() is 0.499.
double RawSignalFile::T() const {
    return static_cast<double>(n_samples()) * dt();
}

DataArray RawSignalFile::time() const {
    double step = dt();
    std::size_t n = n_samples();
    DataArray t = DataArray::uninitialized(DType(ElementType::Float64), Shape{n});
    double* out = t.data<double>();
    // Multiplies the index instead of adding up steps, so rounding errors do not pile up along a
    // long signal.
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<double>(k) * step;
    return t;
}

// Names match in any letter case, except "T", which is compared as typed: "FS" works, but "t" ends
// in NameMissing. The values of dt, T and time are computed on each call, so asking for one of
// them with fs = 0 throws InvalidValue.
DataValue RawSignalFile::get(std::string_view name) const {
    std::string key = lower(name);
    if (key == "x" || key == "signal" || key == "data") return DataValue(signal);
    if (key == "fs") return DataValue(fs);
    if (key == "dt") return DataValue(dt());
    if (name == "T") return DataValue(T());
    if (key == "time") return DataValue(time());
    if (key == "dtype_name" || key == "type" || key == "dtype") return DataValue(dtype_name);
    throw NameMissing("Unknown raw-signal field " + quote(name) + ". Available: signal, fs, dt, T, time, dtype");
}

// Decides by the type's name, and accepts just two. The returned pair keeps the type and its
// stored name in step.
std::pair<DType, std::string> _normalize_raw_signal_dtype(DType dtype) {
    std::string name = dtype.name();
    if (name == "int16") return {DType(ElementType::Int16), name};
    if (name == "float32") return {DType(ElementType::Float32), name};
    throw InvalidValue("Unsupported canonical dtype name: " + name);
}

// Maps spellings to one of the two canonical types after trimming and lower-casing, so " I16 "
// becomes int16. It ends in the DType overload, which makes that the one place that sets the
// canonical name.
std::pair<DType, std::string> _normalize_raw_signal_dtype(std::string_view dtype) {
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
    return resolve_destination(source, destination, Format::Hdf5);
}

fs::path _resolve_raw_signal_parquet_destination(const fs::path& source, const fs::path& destination) {
    return resolve_destination(source, destination, Format::Parquet);
}

fs::path _resolve_raw_signal_mat_destination(const fs::path& source, const fs::path& destination) {
    return resolve_destination(source, destination, Format::Mat);
}

// ---------------------------------------------------------------------------
// Writers

namespace {

// The HDF5 compression level the options ask for (none for no compression).
std::optional<int> hdf5_level(const RawSignalHdf5Options& options) {
    // No compression and an empty string mean the same. The level is then not looked at, so an
    // out-of-range compression_opts matters only together with gzip.
    if (!options.compression || options.compression->empty()) return std::nullopt;
    if (lower(*options.compression) != "gzip") {
        throw InvalidValue("Unsupported HDF5 compression " + quote(*options.compression) + ". Use 'gzip' or none.");
    }
    if (options.compression_opts < 0 || options.compression_opts > 9) {
        throw InvalidValue("Invalid gzip compression level " + std::to_string(options.compression_opts) +
                           ". Use 0 to 9.");
    }
    // Level 0 is returned as a value, which differs from the empty result for no compression.
    return options.compression_opts;
}

// Where the facts every layout stores come from.
struct LayoutFacts {
    fs::path record_path;
    double fs = 0.0;
    std::string dtype_name;
    std::size_t n = 0;
    double dt = 0.0;
    double T = 0.0;
};

using MemberWriter = std::function<void(hid_t vars, const std::string& link, const std::string& name)>;

// The HDF5 raw-signal layout around a member written by `member`; with
// `with_sampling_frequency` also the items the sampling-frequency pass
// attaches, so the file is final as written.
fs::path write_hdf5_layout(const LayoutFacts& f, const std::string& name, const std::optional<fs::path>& destination,
                           const RawSignalHdf5Options& options, const MemberWriter& member) {
    const bool attach = options.with_sampling_frequency;
    // The extra "fs" member goes into the same group as the signal, so their links would collide.
    // The test uses the converted name because that is what becomes the link. Without the extra
    // member "fs" is allowed: the other fs dataset sits at the file's root, not in this group.
    if (attach && _safe_h5_name(name) == "fs") {
        throw InvalidValue("Signal name " + quote(name) +
                           " is reserved for a parameter of the HDF5 file; choose another name");
    }
    // Must list the same members that layout.members writes below.
    std::vector<std::string> names = {name};
    if (attach) names.emplace_back("fs");
    fs::path out = prepare_output(f.record_path, destination, options.overwrite, Format::Hdf5);
    VariablesFileLayout layout;
    layout.description = "Raw binary signal converted to HDF5";
    layout.source_format = "raw_signal";
    layout.source = f.record_path;
    layout.variable_names = names;
    layout.track_order = false;
    // The callbacks below capture this function's locals and parameters by reference, so layout
    // must not be kept beyond the write_variables_file call.
    layout.before_count = [&](hid_t file) {
        h5::set_attribute(file, "fs", f.fs);
        h5::set_attribute(file, "dt", f.dt);
        h5::set_attribute(file, "T", f.T);
        h5::set_count_attribute(file, "n_samples", f.n);
        h5::set_attribute(file, "dtype", std::string_view(f.dtype_name));
    };
    layout.after_count = [&](hid_t file) {
        if (attach) h5::set_attribute(file, "sampling_frequency", f.fs);
        // read_recipe_text looks for this root attribute, so both sides share the constant.
        if (options.recipe) h5::set_attribute(file, RECIPE_HDF5_ATTRIBUTE, std::string_view(*options.recipe));
    };
    layout.members = [&](hid_t vars) {
        // The converted name becomes the link, and the original goes along so that it can be
        // stored as an attribute.
        member(vars, _safe_h5_name(name), name);
        if (attach) {
            h5::write_scalar(vars, "fs", f.fs);
            // Opened again after writing, because the attribute needs a handle to the dataset.
            h5::Id fs_member = h5::open_dataset(vars, "fs");
            h5::set_attribute(fs_member, "original_name", "fs");
        }
    };
    // Repeats the root attributes set in before_count as scalar datasets. A change to one set
    // needs the same change in the other.
    layout.finish = [&](hid_t file) {
        h5::write_scalar(file, "fs", f.fs);
        h5::write_scalar(file, "dt", f.dt);
        h5::write_scalar(file, "T", f.T);
        // A count up to 2147483647 is stored as a 32-bit integer. From 2147483648 on it becomes a
        // double, which holds whole numbers exactly up to 2^53, so a reader must accept both
        // types.
        if (f.n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            h5::write_scalar(file, "n_samples", static_cast<std::int32_t>(f.n));
        } else {
            h5::write_scalar(file, "n_samples", static_cast<double>(f.n));
        }
        h5::write_scalar(file, "dtype", std::string_view(f.dtype_name));
    };
    write_variables_file(out, options.overwrite, options.into, layout);
    return out;
}

// Whether samples of this element type go through the chunked writers as
// plain numbers (everything else keeps the general array rules).
bool plain_number(ElementType t) {
    return is_integer(t) || t == ElementType::Float32 || t == ElementType::Float64;
}

// The four-column Parquet table around the signal column; fs, dt and T are
// constant columns (one dictionary entry each, never materialised).
Table raw_signal_table(Column signal, const LayoutFacts& f) {
    Table table;
    // The signal comes first. The constant columns take their length from f.n, so the signal
    // column must have exactly f.n rows.
    table.columns.push_back(std::move(signal));
    table.columns.push_back(Column::constant("fs", ColumnType::Float64, f.fs, f.n));
    table.columns.push_back(Column::constant("dt", ColumnType::Float64, f.dt, f.n));
    table.columns.push_back(Column::constant("T", ColumnType::Float64, f.T, f.n));
    // Carries the parameters as text as well, so they can be read from the footer without decoding
    // a column.
    table.key_value_metadata = {
        {"source_path", format_path(f.record_path)},
        {"source_name", path_utf8(f.record_path.filename())},
        {"source_format", "raw_signal"},
        {"dtype", f.dtype_name},
        {"fs", format_real(f.fs)},
        {"dt", format_real(f.dt)},
        {"T", format_real(f.T)},
    };
    return table;
}

// Compares the names as they are, with letter case, since a Parquet column takes the name
// unconverted: "T" is refused and "t" is accepted.
void check_parquet_name(const std::string& name) {
    if (name == "fs" || name == "dt" || name == "T") {
        throw InvalidValue("Signal name " + quote(name) +
                           " is reserved for a parameter of the Parquet file; "
                           "choose another name");
    }
}

fs::path write_parquet_layout(Table table, const fs::path& record_path, const std::optional<fs::path>& destination,
                              const RawSignalParquetOptions& options) {
    // Must be added before the table is written, as the metadata goes into the footer, where
    // read_recipe_text searches for this key.
    if (options.recipe) table.key_value_metadata.emplace_back(RECIPE_PARQUET_KEY, *options.recipe);
    ParquetTableWriteOptions wo;
    wo.engine = options.engine;
    wo.compression = options.compression;
    wo.index = options.index;
    wo.progress = options.progress;
    wo.overwrite = options.overwrite;
    wo.into = options.into;
    fs::path out = prepare_output(record_path, destination, options.overwrite, Format::Parquet);
    // The table writer writes the file through an AtomicFile.
    _write_parquet_table(out, table, wo);
    return out;
}

// Returns the name converted for MAT, and compares that form, because two different originals can
// end up as the same variable. The list must cover each variable that write_mat_layout adds, and
// must match the one in _raw_signal_name_is_reserved.
std::string checked_mat_name(const std::string& name) {
    const std::string var_name = mat_variable_name(name);
    static const char* const params[] = {"fs", "dt", "T", "n_samples", "dtype", "source_name", "source_path"};
    for (const char* p : params) {
        if (var_name == p) {
            throw InvalidValue("Signal name " + quote(name) +
                               " is reserved for a parameter of the MAT-file; "
                               "choose another name");
        }
    }
    return var_name;
}

using MatMemberWriter = std::function<void(mat::PlainWriter& writer, const std::string& var_name)>;

fs::path write_mat_layout(const LayoutFacts& f, const std::string& var_name, const std::optional<fs::path>& destination,
                          const RawSignalMatOptions& options, const MatMemberWriter& member) {
    // n_samples is stored as a 32-bit integer, and this limit of 2147483647 is what keeps the cast
    // further down from overflowing.
    if (f.n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw InvalidValue("Too many samples for a MAT-file variable: " + std::to_string(f.n));
    }
    fs::path out = prepare_output(f.record_path, destination, options.overwrite, Format::Mat);
    // The callback must write to the path it receives, not to out; write_atomically takes care of
    // bringing the result to out.
    write_atomically(out, options.overwrite, options.into, [&](const fs::path& into) {
        mat::PlainWriter writer(into, options.do_compression);
        member(writer, var_name);
        writer.scalar("fs", f.fs);
        writer.scalar("dt", f.dt);
        writer.scalar("T", f.T);
        writer.scalar("n_samples", static_cast<std::int32_t>(f.n));
        writer.char_row("dtype", f.dtype_name);
        writer.char_row("source_name", path_utf8(f.record_path.filename()));
        writer.char_row("source_path", format_path(f.record_path));
        // Closed before the callback returns, so write_atomically gets control back only when the
        // writer has finished.
        writer.close();
    });
    return out;
}

// The values are matched to the fields by position, so the order here must follow LayoutFacts.
// Calling dt() and T() also makes a zero fs throw at this point, before an output file exists.
LayoutFacts facts_of(const RawSignalFile& r) {
    return {r.path, r.fs, r.dtype_name, r.n_samples(), r.dt(), r.T()};
}

LayoutFacts facts_of(const RawSignalChunks& r) {
    return {r.path, r.fs, r.dtype_name, r.n_samples(), r.dt(), r.T()};
}

// The chunked writers describe samples by a plain numeric type alone, so other element types are
// turned away before the output is prepared.
void check_chunk_type(const SampleChunks& samples) {
    if (!plain_number(samples.element_type())) {
        throw WrongKind("Cannot store samples of type " + samples.dtype().name() + " chunk by chunk");
    }
}

}  // namespace

fs::path write_raw_signal_to_hdf5(const RawSignalFile& record, const std::optional<fs::path>& destination,
                                  const RawSignalHdf5Options& options) {
    h5::silence_library();
    // Worked out up front so that a bad compression option throws before the output path is
    // prepared.
    const std::optional<int> level = hdf5_level(options);
    const LayoutFacts f = facts_of(record);
    return write_hdf5_layout(f, signal_name_of(record, options.signal_name), destination, options,
                             [&](hid_t vars, const std::string& link, const std::string& name) {
                                 write_h5_variable(vars, link, name, record.signal, H5VariableOptions{level});
                                 // The array is written in a single call, so progress is reported
                                 // once, as complete.
                                 if (options.progress) options.progress(1.0);
                             });
}

fs::path write_raw_signal_to_hdf5(const RawSignalChunks& record, const std::optional<fs::path>& destination,
                                  const RawSignalHdf5Options& options) {
    h5::silence_library();
    const std::optional<int> level = hdf5_level(options);
    const SampleChunks& samples = record.samples;
    check_chunk_type(samples);
    const LayoutFacts f = facts_of(record);
    // Same naming rule as signal_name_of, which takes only the in-memory record.
    const std::string name = options.signal_name ? *options.signal_name : _path_stem(record.path);
    return write_hdf5_layout(
        f, name, destination, options, [&](hid_t vars, const std::string& link, const std::string& original) {
            h5::NumericTypes types = h5::numeric_types(samples.element_type());
            h5::ArrayOptions ao;
            ao.deflate_level = level;
            ao.progress = options.progress;
            // Asks for the samples range by range, lending a scratch buffer to each request, so
            // the signal need not be in memory as a whole.
            h5::Id dset = h5::write_array_chunks(
                vars, link, types.file, types.memory,
                [&samples](std::size_t first, std::size_t count, std::vector<unsigned char>& scratch) {
                    return samples.chunk(first, count, scratch);
                },
                samples.size(), samples.item_size(), ao);
            // The attributes write_h5_variable gives a plain numeric vector.
            h5::set_attribute(dset, "original_name", std::string_view(original));
            h5::set_attribute(dset, "shape", h5::shape_attribute(Shape{samples.size()}));
            h5::set_attribute(dset, "dtype_original", std::string_view(samples.dtype().name()));
        });
}

// Builds the table without checking for reserved names; write_raw_signal_to_parquet does that
// before calling it. A caller that uses the table directly can therefore get two columns named
// "fs".
Table _raw_signal_to_dataframe(const RawSignalFile& record, const std::optional<std::string>& signal_name) {
    const std::string name = signal_name_of(record, signal_name);
    const LayoutFacts f = facts_of(record);
    ColumnType type = parquet_type_of(record.signal.element_type());
    Column signal;
    signal.name = name;
    signal.type = type;
    // The column points into the record's samples and does not own them, so the record must
    // outlive the table and keep its samples unchanged.
    signal.borrowed = record.signal.raw_data();
    signal.borrowed_length = f.n;
    if (f.n == 0) {
        // An empty column still needs a typed value list.
        signal.borrowed = nullptr;
        signal.values = std::vector<double>{};
        if (type == ColumnType::Int16) signal.values = std::vector<std::int16_t>{};
        if (type == ColumnType::Float32) signal.values = std::vector<float>{};
    }
    return raw_signal_table(std::move(signal), f);
}

fs::path write_raw_signal_to_parquet(const RawSignalFile& record, const std::optional<fs::path>& destination,
                                     const RawSignalParquetOptions& options) {
    parquet::check_engine(options.engine);
    const std::string name = signal_name_of(record, options.signal_name);
    check_parquet_name(name);
    // The table borrows from record, which stays alive until the write in the next statement has
    // returned.
    Table table = _raw_signal_to_dataframe(record, name);
    return write_parquet_layout(std::move(table), record.path, destination, options);
}

fs::path write_raw_signal_to_parquet(const RawSignalChunks& record, const std::optional<fs::path>& destination,
                                     const RawSignalParquetOptions& options) {
    parquet::check_engine(options.engine);
    const std::string name = options.signal_name ? *options.signal_name : _path_stem(record.path);
    check_parquet_name(name);
    const SampleChunks& samples = record.samples;
    check_chunk_type(samples);
    const LayoutFacts f = facts_of(record);
    // The column holds a function instead of samples. It refers to record.samples, so the record
    // must stay alive until the table is written.
    Column signal =
        Column::produced(name, parquet_type_of(samples.element_type()), samples.size(),
                         [&samples](std::size_t first, std::size_t count, std::vector<std::uint8_t>& scratch) {
                             return samples.chunk(first, count, scratch);
                         });
    Table table = raw_signal_table(std::move(signal), f);
    return write_parquet_layout(std::move(table), record.path, destination, options);
}

fs::path write_raw_signal_to_mat(const RawSignalFile& record, const std::optional<fs::path>& destination,
                                 const RawSignalMatOptions& options) {
    mat::install_log();
    const std::string var_name = checked_mat_name(signal_name_of(record, options.signal_name));
    const LayoutFacts f = facts_of(record);
    const matio_classes klass = mat_class_of(record.signal);
    const bool logical = record.signal.element_type() == ElementType::Bool;
    return write_mat_layout(f, var_name, destination, options, [&](mat::PlainWriter& writer, const std::string& var) {
        // Booleans need the logical flag, and other types that are not plain numbers have no
        // chunked route, so both are written whole. Plain numbers take the same chunked call as
        // the other overload.
        if (logical || !plain_number(record.signal.element_type())) {
            // The dimensions make a column vector: 500 samples become 500 rows by 1 column.
            writer.numeric(var, klass, record.signal.raw_data(), {f.n, 1}, logical);
            if (options.progress) options.progress(1.0);
        } else {
            writer.numeric_chunks(var, klass, SampleChunks::of(record.signal), options.progress);
        }
    });
}

fs::path write_raw_signal_to_mat(const RawSignalChunks& record, const std::optional<fs::path>& destination,
                                 const RawSignalMatOptions& options) {
    mat::install_log();
    const std::string name = options.signal_name ? *options.signal_name : _path_stem(record.path);
    const std::string var_name = checked_mat_name(name);
    // Admits plain numbers only, so this overload needs no branch for logical or other types.
    check_chunk_type(record.samples);
    const matio_classes klass = mat::class_for(record.samples.dtype().name());
    const LayoutFacts f = facts_of(record);
    return write_mat_layout(f, var_name, destination, options, [&](mat::PlainWriter& writer, const std::string& var) {
        writer.numeric_chunks(var, klass, record.samples, options.progress);
    });
}

// Has to follow the same rule as RawSignalFile::dt, or the two writers of a format would store
// different dt and T for the same signal.
double RawSignalChunks::dt() const {
    if (fs == 0.0) throw InvalidValue("Sampling frequency fs must be non-zero.");
    return 1.0 / fs;
}

double RawSignalChunks::T() const {
    return static_cast<double>(n_samples()) * dt();
}

// Lets a caller test a name without starting a write. For "hdf5" it reports "fs" as reserved
// whatever the options say, while the writer refuses it only with with_sampling_frequency. A
// format other than "hdf5" and "parquet" gets the MAT rules: "dtype" is reserved there but free in
// Parquet.
bool _raw_signal_name_is_reserved(std::string_view name, std::string_view format) {
    if (format == "hdf5") return _safe_h5_name(name) == "fs";
    if (format == "parquet") return name == "fs" || name == "dt" || name == "T";
    const std::string var = mat_variable_name(name);
    static const char* const params[] = {"fs", "dt", "T", "n_samples", "dtype", "source_name", "source_path"};
    return std::any_of(std::begin(params), std::end(params), [&](const char* p) { return var == p; });
}

RawSignalFile read_wav_file(const std::filesystem::path& path) {
    const std::filesystem::path wav_path = _as_path(path);
    WavData wav = read_wav_data(wav_path);
    RawSignalFile rec;
    rec.path = wav_path;
    // The samples are moved out here, so the lines below must ask rec.signal, not wav.samples, for
    // type and size.
    rec.signal = std::move(wav.samples);
    rec.fs = static_cast<double>(wav.info.sample_rate);
    rec.dtype_name = rec.signal.dtype().name();
    rec.meta.set("n_samples", DataValue(static_cast<std::int64_t>(rec.signal.size())));
    rec.meta.set("channels", DataValue(static_cast<std::int64_t>(wav.info.channels)));
    rec.meta.set("bits_per_sample", DataValue(static_cast<std::int64_t>(wav.info.bits_per_sample)));
    // Encoding 1 is the WAV code for PCM; other codes are reported as "float".
    rec.meta.set("format", DataValue(wav.encoding == 1 ? "pcm" : "float"));
    // The bytes of a WAV comment need not be valid UTF-8, so they are converted first. Without a
    // comment the key is left out instead of being set empty.
    if (wav.info.comment) rec.meta.set("comment", DataValue(to_valid_utf8(*wav.info.comment)));
    return rec;
}

}  // namespace Quarnel
