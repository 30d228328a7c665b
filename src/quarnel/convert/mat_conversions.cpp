/*
 * Turns the variables of a MAT file into an HDF5 file or into one flat Parquet table. The HDF5
 * path walks each value recursively and keeps nesting as groups; the Parquet path first reduces
 * the variables to named vectors of one length and then wraps those as table columns. Both
 * single-file converters check the source, resolve the destination, read, write and report, in
 * that order. The directory converter fills a DirectoryConversion with callbacks and leaves the
 * run to run_directory_conversion. Array elements are copied as raw bytes, so the index arithmetic
 * depends on row-major storage.
 */
#include "quarnel/convert/mat_conversions.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "quarnel/conversion.h"
#include "quarnel/convert/parquet_hdf5.h"
#include "quarnel/convert/payload_support.h"
#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/supervised.h"

namespace fs = std::filesystem;

namespace Quarnel {

// Stacks elements of one shape along a new first dimension: four arrays of shape {2, 3} give {4,
// 2, 3}. Each element is flattened, _column_matrix sets them side by side in a common type, and
// the result is transposed so that the values of one element lie together. One text, structure,
// time scalar or nested list makes the whole list non-uniform.
std::optional<DataArray> _uniform_list_array(const DataValue::List& list) {
    // An empty list counts as uniform and becomes a Float64 array of length 0. A caller for which
    // an empty list means no data has to test for it first, as as_array does.
    if (list.empty()) return DataArray(DType(ElementType::Float64), Shape{0});
    std::vector<DataArray> flat;
    flat.reserve(list.size());
    Shape shape;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DataValue& e = list[i];
        DataArray a;
        if (const Scalar* s = e.if_scalar()) {
            if (s->type == ElementType::DateTime64ns) return std::nullopt;
            a = scalar_array(*s);
        } else if (const DataArray* arr = e.if_array()) {
            if (!arr->is_numeric() && arr->element_type() != ElementType::Bool) return std::nullopt;
            a = *arr;
        } else {
            return std::nullopt;
        }
        // The first element fixes the shape. Comparing sizes alone would let a {2, 3} array sit
        // beside a {3, 2} one and mix up their axes.
        if (i == 0)
            shape = a.shape();
        else if (a.shape() != shape)
            return std::nullopt;
        flat.push_back(a.reshaped({a.size()}));
    }
    const auto matrix = _column_matrix(flat);  // element k of list item i at [k, i]
    if (!matrix || !(matrix->is_numeric() || matrix->element_type() == ElementType::Bool)) return std::nullopt;
    const std::size_t n = list.size(), size = shape_size(shape), item = matrix->item_size();
    DataArray out = DataArray::uninitialized(matrix->dtype(), {n, size});
    const auto* src = static_cast<const unsigned char*>(matrix->raw_data());
    auto* dst = static_cast<unsigned char*>(out.raw_data());
    // The source has one list item per column, the target one per row. With n = 3 items of size =
    // 2, value k = 0 of item i = 1 moves from position 0 * 3 + 1 = 1 to position 1 * 2 + 0 = 2.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < size; ++k) std::memcpy(dst + (i * size + k) * item, src + (k * n + i) * item, item);
    Shape full{n};
    full.insert(full.end(), shape.begin(), shape.end());
    return out.reshaped(full);
}

// ---- HDF5 ------------------------------------------------------------------

namespace {

void set_string_attributes(hid_t dset, const std::string& original_name) {
    h5::set_attribute(dset, "original_name", std::string_view(original_name));
    h5::set_attribute(dset, "kind", "string");
}

}  // namespace

// Recurses through structures, so the depth of the groups follows the nesting of the value.
// _safe_h5_name can alter a name, so each branch also passes on the unaltered one, as an attribute
// or to write_h5_variable.
void _write_mat_value_to_h5(hid_t group, const std::string& name, const DataValue& value,
                            std::optional<int> deflate_level) {
    const std::string link = _safe_h5_name(name);
    const H5VariableOptions array_options{deflate_level};
    switch (value.kind()) {
        case ValueKind::Struct: {
            h5::Id sub = h5::create_group_in_order(group, link);
            h5::set_attribute(sub, "kind", "struct");
            h5::set_attribute(sub, "original_name", std::string_view(name));
            for (const auto& [field, field_value] : value.as_struct())
                _write_mat_value_to_h5(sub, field, field_value, deflate_level);
            return;
        }
        case ValueKind::List: {
            // Uniform lists stay numeric. An empty list ends here too, so the text branch below
            // has at least one element.
            if (auto array = _uniform_list_array(value.list())) {
                write_h5_variable(group, link, name, *array, array_options);
                return;
            }
            std::vector<std::string> texts;
            texts.reserve(value.list().size());
            // Each element gives exactly one string, which keeps list positions: an absent element
            // becomes an empty string and is not dropped.
            for (const auto& e : value.list()) texts.push_back(e.is_absent() ? std::string() : stored_text(e));
            std::vector<const char*> ptrs;
            ptrs.reserve(texts.size());
            // The pointers refer to memory owned by texts. They are taken once that vector is
            // complete, and it must stay unchanged until write_array has returned.
            for (const auto& t : texts) ptrs.push_back(t.c_str());
            h5::Id type = h5::utf8_string_type();
            h5::ArrayOptions ao;
            ao.deflate_level = deflate_level;
            h5::Id dset = h5::write_array(group, link, type, type, ptrs.data(), std::vector<hsize_t>{texts.size()},
                                          sizeof(const char*), ao);
            set_string_attributes(dset, name);
            return;
        }
        case ValueKind::Text: {
            h5::write_scalar(group, link, std::string_view(value.text()));
            h5::Id dset = h5::open_dataset(group, link);
            set_string_attributes(dset, name);
            return;
        }
        case ValueKind::Scalar:
            write_h5_variable(group, link, name, scalar_array(value.scalar()), array_options);
            return;
        case ValueKind::Absent:
            write_h5_variable(group, link, name, DataArray(DType(ElementType::Object), Shape{}), array_options);
            return;
        case ValueKind::Array:
            write_h5_variable(group, link, name, value.array(), array_options);
            return;
    }
}

// A record without variables is refused before any folder is created. The file is then described
// in a VariablesFileLayout, which write_variables_file carries out. The suffix rule applies to a
// given output as well, so the returned path can differ from the one passed in.
fs::path write_mat_to_hdf5(const MatFile& item, const std::optional<fs::path>& output, const MatHdf5Write& options) {
    if (item.variables.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    const std::optional<int> level = _hdf5_deflate_level(options.compression, options.compression_opts);
    const fs::path out = with_format_suffix(output ? *output : default_hdf5_path(item.path), Format::Hdf5);
    _check_overwrite(out, options.overwrite);
    _ensure_parent(out);
    // A failure part-way through a structure leaves no half-written file.
    VariablesFileLayout layout;
    layout.description = "Variables converted from a MATLAB .mat file";
    layout.source_format = "mat";
    layout.source = item.path;
    layout.variable_names = item.variable_names();
    layout.before_source = [&](hid_t file) { h5::set_attribute(file, "mat_format", std::string_view(item.format)); };
    layout.members = [&](hid_t vars) {
        for (const auto& [name, value] : item.variables) _write_mat_value_to_h5(vars, name, value, level);
    };
    write_variables_file(out, options.overwrite, nullptr, layout);
    return out;
}

namespace {

fs::path checked_mat_source(const fs::path& mat_file) {
    const fs::path src = _require_source_file(mat_file, "MATLAB .mat file not found: ");
    // Tested after existence, so a missing file is reported as missing even when its suffix is
    // wrong too.
    if (!has_format_suffix(src, Format::Mat)) throw InvalidValue("Expected a .mat file, got: " + format_path(src));
    return src;
}

MatFile read_source(const fs::path& src, bool register_vectors) {
    ReadMatOptions read;
    read.register_vectors = register_vectors;
    return read_mat_file(src, read);
}

void report_single(std::ostream& out, const fs::path& src, std::string_view destination_label, const fs::path& output,
                   const MatFile& record) {
    _report(out, "Source MATLAB file        : " + format_path(src));
    _report(out, std::string(destination_label) + format_path(output));
    _report(out, "  format    : " + record.format);
    _report(out, "  variables : " + std::to_string(record.n_variables()));
    _report(out, "  names     : " + format_list(record.variable_names()));
}

}  // namespace

fs::path convert_mat_file_to_hdf5(const fs::path& mat_file, const fs::path& destination,
                                  const MatFileToHdf5Options& options, std::ostream& out) {
    const fs::path src = checked_mat_source(mat_file);
    const fs::path output = _resolve_mat_hdf5_destination(src, destination);
    const MatFile record = read_source(src, options.register_vectors);
    // The braces fill MatHdf5Write by position, so a change to its field order has to be followed
    // here. The path returned is the one to report, since the suffix may have been adjusted.
    const fs::path written =
        write_mat_to_hdf5(record, output, {options.compression, options.compression_opts, options.overwrite});
    if (options.verbose) report_single(out, src, "Destination HDF5          : ", written, record);
    return written;
}

// ---- Tables ----------------------------------------------------------------

bool _mat_value_is_scalar(const DataValue& value) {
    // A single time value does not count as a scalar, and _mat_to_columns therefore leaves it out
    // of the table.
    if (const Scalar* s = value.if_scalar()) return s->type != ElementType::DateTime64ns;
    if (const DataArray* a = value.if_array())
        return a->size() == 1 && (a->is_numeric() || a->element_type() == ElementType::Bool);
    return false;
}

namespace {

// Brings a value into array form, so that _mat_array_to_columns has to test only element type and
// shape. Structures, absent values and empty lists reach the Object array at the end, which the
// caller turns into WrongKind.
DataArray as_array(const DataValue& value) {
    switch (value.kind()) {
        case ValueKind::Array:
            return value.array();
        case ValueKind::Scalar:
            return scalar_array(value.scalar());
        case ValueKind::Text:
            return DataArray::from_texts({value.text()}).reshaped({});
        case ValueKind::List: {
            // An empty cell array holds no values: it gives no column rather
            // than one of length 0 that no other column could match.
            if (value.list().empty()) break;
            // Empty lists have to be sorted out before this call, which would return a Float64
            // array of length 0 for them.
            if (auto a = _uniform_list_array(value.list())) return *a;
            DataValue::List copy = value.list();
            return DataArray::from_values(std::move(copy));
        }
        case ValueKind::Struct:
        case ValueKind::Absent:
            break;
    }
    return DataArray(DType(ElementType::Object), Shape{});
}

// A column of `rows` copies of a one-element array's element.
DataArray repeated(const DataArray& one, std::size_t rows) {
    DataArray out = DataArray::uninitialized(one.dtype(), {rows});
    const std::size_t item = one.item_size();
    auto* dst = static_cast<unsigned char*>(out.raw_data());
    // Reads the first element of one for each row, so one must not be empty. With rows == 0 the
    // loop does not run and the column has no values.
    for (std::size_t r = 0; r < rows; ++r) std::memcpy(dst + r * item, one.raw_data(), item);
    return out;
}

}  // namespace

ArrayMap _mat_array_to_columns(const std::string& name, const DataValue& value) {
    const DataArray a = as_array(value);
    if (a.element_type() == ElementType::Object) {
        throw WrongKind("Cannot store non-numeric MATLAB variable " + quote(name) + " (dtype=" + a.dtype().name() +
                        ") in Parquet.");
    }
    // Shapes 1 x 5 and 5 x 1 both reduce to {5}, 1 x 1 to {} and 3 x 1 x 4 to {3, 4}. A dimension
    // of 0 is kept, so a 0 x 0 matrix counts as 2-D with no columns and yields an empty map.
    Shape squeezed;
    for (std::size_t d : a.shape())
        if (d != 1) squeezed.push_back(d);
    ArrayMap columns;
    if (squeezed.size() == 0) {
        columns.set(name, a.reshaped({1}));
    } else if (squeezed.size() == 1) {
        columns.set(name, a.reshaped(squeezed));
    } else if (squeezed.size() == 2) {
        const std::size_t rows = squeezed[0], cols = squeezed[1], item = a.item_size();
        const auto* src = static_cast<const unsigned char*>(a.raw_data());
        for (std::size_t j = 0; j < cols; ++j) {
            DataArray col = DataArray::uninitialized(a.dtype(), {rows});
            auto* dst = static_cast<unsigned char*>(col.raw_data());
            // The values of column j lie cols elements apart. In a 2 x 3 matrix, column j = 1
            // takes positions 0 * 3 + 1 = 1 and 1 * 3 + 1 = 4.
            for (std::size_t r = 0; r < rows; ++r) std::memcpy(dst + r * item, src + (r * cols + j) * item, item);
            columns.set(name + "_" + std::to_string(j), col);
        }
    } else {
        throw WrongKind("Cannot store MATLAB variable " + quote(name) + " with shape " + format_shape(squeezed) +
                        " in a Parquet table (use 1-D / 2-D arrays or scalars).");
    }
    return columns;
}

// Works in three steps: sort the variables into arrays, scalars and skipped ones; take the row
// count from the arrays alone and stretch the scalars to it; put the columns back into the order
// of the variables.
ArrayMap _mat_to_columns(const MatFile& item) {
    if (item.variables.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    ArrayMap array_columns;
    OrderedMap<DataArray> scalars;  // one-element arrays
    std::vector<std::string> skipped;
    for (const auto& [name, value] : item.variables) {
        if (value.is_struct()) {
            skipped.push_back(name);
        } else if (_mat_value_is_scalar(value)) {
            const DataArray one = value.is_scalar() ? scalar_array(value.scalar()) : value.array();
            // Kept apart from the array columns, because a column of length 1 would fail the
            // equal-length check beside longer vectors.
            scalars.set(name, one.reshaped({1}));
        } else if (value.is_array() || value.is_list()) {
            try {
                // The whole map is built before the loop stores anything, so a variable that
                // throws leaves no partial set of columns. WrongKind alone means skip; other
                // errors end the conversion.
                for (auto& [col, vector] : _mat_array_to_columns(name, value)) array_columns.set(col, vector);
            } catch (const WrongKind&) {
                skipped.push_back(name);
            }
        } else {
            skipped.push_back(name);
        }
    }
    if (array_columns.empty() && scalars.empty()) {
        throw InvalidValue("No Parquet-compatible variables in " + format_path(item.path) +
                           ". Skipped: " + format_list(skipped));
    }
    std::size_t rows = 1;
    if (!array_columns.empty()) {
        rows = 0;
        // The longest column is the reference. Lengths 1000, 1000 and 999 give rows = 1000 and
        // equal = false, and the message then lists each array column with its length.
        for (const auto& [col, vector] : array_columns) rows = std::max(rows, vector.size());
        bool equal = true;
        std::vector<std::pair<std::string, std::size_t>> sizes;
        for (const auto& [col, vector] : array_columns) {
            sizes.emplace_back(col, vector.size());
            equal = equal && vector.size() == rows;
        }
        if (!equal) {
            throw InvalidValue("MATLAB arrays have unequal lengths in " + format_path(item.path) + ": " +
                               format_map(sizes) + ". Parquet requires equal-length columns.");
        }
    }
    // Scalars join once the row count is known. If the array columns all have length 0, rows is 0
    // and the scalars become empty columns too.
    ArrayMap all = array_columns;
    for (const auto& [name, one] : scalars) all.set(name, repeated(one, rows));

    // In all, the array columns come before the scalars. For a number fs followed by a 1000 x 2
    // matrix m, all holds m_0, m_1, fs, and ordered becomes fs, m_0, m_1.
    ArrayMap ordered;
    for (const auto& [name, value] : item.variables) {
        if (const DataArray* exact = all.find(name)) {
            if (!ordered.contains(name)) ordered.set(name, *exact);
            continue;
        }
        const std::string prefix = name + "_";
        // A matrix has no column under its own name, so its columns are found by prefix. The
        // prefix m_ also matches a column of another variable called m_gain, which then takes its
        // place here; the contains test keeps it from being set twice.
        for (const auto& [col, vector] : all) {
            if ((col == name || col.rfind(prefix, 0) == 0) && !ordered.contains(col)) ordered.set(col, vector);
        }
    }
    for (const auto& [col, vector] : all)
        if (!ordered.contains(col)) ordered.set(col, vector);
    return ordered;
}

Column _vector_to_kept_column(const std::string& name, const DataArray& vector) {
    Column c = _vector_to_column(name, vector);
    if (c.borrowed == nullptr) return c;
    // The column borrows the vector's storage: keep that storage alive with the column.
    const auto* base = static_cast<const unsigned char*>(c.borrowed);
    if (c.type == ColumnType::Bool) {
        // Booleans are not produced page by page: own a copy of the bytes.
        c.values = std::vector<uint8_t>(base, base + c.borrowed_length);
        c.borrowed = nullptr;
        c.borrowed_length = 0;
        return c;
    }
    const std::size_t item = vector.item_size();
    // Captured by the lambda just to hold the storage. Since base was taken from vector, this
    // relies on copies of a DataArray sharing one buffer.
    DataArray keep = vector;
    // The callback returns a pointer into the kept storage and leaves the buffer it is offered
    // unused. For 8-byte elements and first = 1000 that is base + 8000. Of c, the type and the
    // length carry over.
    Column kept =
        Column::produced(name, c.type, c.borrowed_length,
                         [keep, base, item](std::size_t first, std::size_t, std::vector<uint8_t>&) -> const void* {
                             return base + first * item;
                         });
    return kept;
}

Table _mat_to_dataframe(const MatFile& item) {
    Table table;
    // The map from _mat_to_columns is gone when this loop ends, while the table is returned. The
    // columns must therefore hold their storage themselves.
    for (const auto& [name, vector] : _mat_to_columns(item))
        table.columns.push_back(_vector_to_kept_column(name, vector));
    return table;
}

fs::path write_mat_to_parquet(const MatFile& item, const std::optional<fs::path>& output,
                              const MatParquetWrite& options) {
    const fs::path out = output
                             ? with_format_suffix(_resolve_mat_parquet_destination(item.path, *output), Format::Parquet)
                             : _with_suffix(item.path, ".parquet");
    // Checked before the table is built, so a refused overwrite costs no conversion work.
    _check_overwrite(out, options.overwrite);
    _ensure_parent(out);
    const Table table = _mat_to_dataframe(item);
    ParquetTableWriteOptions wo;
    wo.engine = options.engine;
    wo.compression = options.compression;
    wo.index = options.index;
    _write_parquet_table(out, table, wo);
    return out;
}

fs::path convert_mat_file_to_parquet(const fs::path& mat_file, const fs::path& destination,
                                     const MatFileToParquetOptions& options, std::ostream& out) {
    const fs::path src = checked_mat_source(mat_file);
    const fs::path output = _resolve_mat_parquet_destination(src, destination);
    const MatFile record = read_source(src, options.register_vectors);
    // MatParquetWrite is filled by position: overwrite, engine, compression, index. Its first and
    // last fields are both bool, so swapping them in the struct would still compile and change the
    // meaning here.
    const fs::path written =
        write_mat_to_parquet(record, output, {options.overwrite, options.engine, options.compression, false});
    if (options.verbose) report_single(out, src, "Destination Parquet file  : ", written, record);
    return written;
}

std::vector<fs::path> convert_mat_directory_to_parquet(const fs::path& mat_directory, const fs::path& parquet_directory,
                                                       const MatDirectoryToParquetOptions& o, std::ostream& out) {
    const fs::path src_dir = _require_source_folder(mat_directory, "mat_directory");
    const auto relative_to = [](const fs::path& p, const fs::path& base) {
        const fs::path rel = p.lexically_relative(base);
        // An empty result or a leading .. means that p does not lie below base; the bare file name
        // is printed then.
        if (rel.empty() || *rel.begin() == "..") return path_utf8(p.filename());
        return format_path(rel);
    };
    // The callbacks capture locals and parameters by reference, so c must not be kept beyond this
    // call.
    DirectoryConversion c;
    c.parameter_name = "mat_directory";
    c.select = [&](const fs::path& src) { return find_mat_files(src, o.pattern, o.recursive); };
    c.no_files_message = "No .mat files matching " + quote(o.pattern) + " under " + format_path(mat_directory);
    c.header = [&](std::size_t n, std::ostream& os) {
        _report(os, "Source MATLAB directory     : " + format_path(mat_directory));
        _report(os, "Destination Parquet directory: " + format_path(parquet_directory));
        _report(os, "Files to convert            : " + std::to_string(n));
        _report(os, "recursive / keep_tree       : " + format_bool(o.recursive) + " / " + format_bool(o.keep_tree));
    };
    c.default_extension = ".parquet";
    c.output_for = [&](const fs::path& file) {
        if (!o.keep_tree) return parquet_directory / _with_suffix(file.filename(), ".parquet");
        // Mirrors the subfolders: a/x.mat below src_dir becomes a/x.parquet below
        // parquet_directory. The folder a is created here, before the file is written into it.
        const fs::path rel = file.lexically_relative(src_dir);
        const fs::path output = parquet_directory / _with_suffix(rel, ".parquet");
        fs::create_directories(output.parent_path());
        return output;
    };
    // Version 7.3 files are read by one supervised reader for the run, not one per file.
    SupervisedReads<MatFile> reads(
        "HDF5",
        [](const fs::path& file) {
            MatFile rec = read_source(file, false);
            h5::release_kept_memory();
            return rec;
        },
        [](const fs::path& file) { return _is_v73_mat(file); });
    c.convert = [&](const fs::path& file, const fs::path& output) {
        MatFile record = reads(file);
        // Error messages in write_mat_to_parquet name the file through the record's path, so it is
        // set to the source whatever the reader stored.
        record.path = file;
        (void)write_mat_to_parquet(record, output, {o.overwrite, o.engine, o.compression, false});
        return " (" + std::to_string(record.n_variables()) + " vars, format=" + record.format + ")";
    };
    c.source_label = [&](const fs::path& file) { return relative_to(file, src_dir); };
    c.output_label = [&](const fs::path& output) { return relative_to(output, parquet_directory); };
    c.first_route = o.first_route;
    c.format_name = "Parquet";
    c.source_kind = ".mat";
    c.skip_invalid = o.skip_invalid;
    c.verbose = o.verbose;
    return run_directory_conversion(mat_directory, parquet_directory, c, out);
}

}  // namespace Quarnel
