/*
 * Turns CSV tables into MAT, HDF5 and Parquet files, through the same layers for each format. A
 * write function takes a record already in memory, settles the output path, checks for an existing
 * file, creates the parent folder and then writes. The single-file converter wraps it with a
 * source check, the CSV read and the report lines. The directory converter packs its arguments
 * into a CsvDirectoryRun and passes the write function as a callback to the shared loop. Column
 * order comes from the record's variable_names throughout, and the variables are looked up by
 * those names.
 */
#include "quarnel/convert/csv_conversions.h"

#include "quarnel/conversion.h"
#include "quarnel/convert/parquet_hdf5.h"
#include "quarnel/convert/payload_support.h"
#include "quarnel/csv/csv_read.h"
#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/mat_writer.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

// An empty vector gives an empty list value, so callers can store a missing header or no comments
// without a special case.
DataValue text_list(const std::vector<std::string>& texts) {
    DataValue::List out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.emplace_back(t);
    return out;
}

// Stored as a signed 64-bit integer and shaped 1x1, because MATLAB treats a scalar as a 1x1
// matrix.
DataValue count_value(std::size_t n) {
    return DataArray::scalar(static_cast<std::int64_t>(n)).reshaped({1, 1});
}

// Follows variable_names rather than the iteration order of the variables, so column k of a matrix
// built from the result belongs to the k-th name.
std::vector<DataArray> columns_in_order(const CsvDataFile& item) {
    std::vector<DataArray> columns;
    columns.reserve(item.variable_names.size());
    for (const auto& name : item.variable_names) columns.push_back(item.variables.at(name));
    return columns;
}

// Registration is a separate argument because it is not part of CsvReading: the single-file
// converters pass the caller's flag, while a directory run passes false for its files.
CsvDataFile read_source(const fs::path& file, const CsvReading& reading, bool register_vectors) {
    ReadCsvOptions read;
    read.has_header = reading.has_header;
    read.delimiter = reading.delimiter;
    read.columns = reading.columns;
    read.encoding = reading.encoding;
    read.register_vectors = register_vectors;
    return read_csv_file(file, read);
}

// Called after the write with the path the write function returned, so the report names the file
// on disk even where that differs from the requested destination. The label arrives complete with
// its padding and colon because its text differs by format.
void report_single(std::ostream& out, const fs::path& source, std::string_view destination_label,
                   const fs::path& output, const CsvDataFile& record) {
    _report(out, "Source CSV file           : " + format_path(source));
    _report(out, std::string(destination_label) + format_path(output));
    _report(out, "  variables : " + std::to_string(record.n_variables()));
    _report(out, "  samples   : " + std::to_string(record.n_samples()));
    _report(out, "  has_header: " + format_bool(record.has_header));
    if (record.header) _report(out, "  header    : " + format_list(*record.header));
    if (!record.comments.empty())
        _report(out, "  comments  : " + std::to_string(record.comments.size()) + " leading line(s)");
}

// The path, pattern and reading members are references to the directory converter's own arguments,
// so an object of this type must not outlive that call.
struct CsvDirectoryRun {
    const fs::path& source;
    const fs::path& destination;
    const std::string& pattern;
    bool recursive;
    const CsvReading& reading;
    bool skip_invalid;
    bool verbose;
    // Needs three entries in the order source, destination, count: the header callback reads
    // indexes 0 to 2 without a check.
    std::vector<std::string> header_lines;  // prefixes; source, destination and count are appended
    const char* format_name;
    const char* default_extension;
};

// Write is called as write(record, output) for one file at a time; it is the only step that
// differs in behaviour between the formats, the rest of the difference being labels and the
// extension.
template <class Write>
std::vector<fs::path> run_csv_directory(const CsvDirectoryRun& r, const FileRoute& first_route, std::ostream& out,
                                        Write write) {
    // The callbacks below capture r and write by reference. That holds because c is local and the
    // loop runs to its end before this function returns.
    DirectoryConversion c;
    c.parameter_name = "csv_directory";
    c.select = [&](const fs::path& src) { return _iter_csv_paths(src, r.pattern, r.recursive); };
    c.no_files_message = "No CSV files matching " + quote(r.pattern) + " under " + format_path(r.source);
    c.header = [&](std::size_t n, std::ostream& o) {
        _report(o, r.header_lines[0] + format_path(r.source));
        _report(o, r.header_lines[1] + format_path(r.destination));
        _report(o, r.header_lines[2] + std::to_string(n));
    };
    // output_for stays unset, so the loop's default naming applies: with ".mat", run1.csv becomes
    // run1.mat in the destination folder.
    c.default_extension = r.default_extension;
    // An exception from the read or the write, including OutputExists when overwrite is off,
    // counts as this file's failure: it ends the run, or skips the file when skip_invalid is on.
    c.convert = [&](const fs::path& file, const fs::path& output) {
        const CsvDataFile record = read_source(file, r.reading, false);
        write(record, output);
        return " (" + std::to_string(record.n_variables()) + " vars, " + std::to_string(record.n_samples()) +
               " samples)";
    };
    c.first_route = first_route;
    c.format_name = r.format_name;
    c.source_kind = "CSV";
    c.skip_invalid = r.skip_invalid;
    c.verbose = r.verbose;
    return run_directory_conversion(r.source, r.destination, c, out);
}

}  // namespace

// ---- MAT -------------------------------------------------------------------

ValueMap _csv_to_mat_payload(const CsvDataFile& item) {
    // The payload's own variables are taken, so a column called "data" or
    // "delimiter" is stored as "data_2" rather than being overwritten.
    MatNameAllocator names({"data", "variable_names", "mat_variable_names", "has_header", "header", "comments",
                            "delimiter", "n_rows", "n_columns", "source_name", "source_path"});
    ValueMap payload;
    std::vector<std::string> stored;
    for (const auto& name : item.variable_names) {
        // The allocated name is only the key in the payload; the data is still looked up under the
        // CSV name. For columns "speed" and "data", stored becomes "speed", "data_2", and index i
        // of variable_names and mat_variable_names refers to the same column.
        std::string var = names.take(name);
        payload.set(var, _to_mat_compatible(DataValue(item.variables.at(name))));
        // Moved only here, after set() has used the name as its key.
        stored.push_back(std::move(var));
    }
    // The name "data" stays reserved even when the columns form no single matrix and this variable
    // is left out, so a column's MAT name does not depend on the other columns' types.
    if (auto matrix = _column_matrix(columns_in_order(item))) payload.set("data", *matrix);
    payload.set("variable_names", text_list(item.variable_names));
    payload.set("mat_variable_names", text_list(stored));
    DataArray has_header(DType(ElementType::Bool), Shape{1, 1});
    has_header.data<bool>()[0] = item.has_header;
    payload.set("has_header", has_header);
    // Without a header an empty list is stored, so the variable is present in either case and
    // has_header tells the two apart.
    payload.set("header", text_list(item.header.value_or(std::vector<std::string>{})));
    payload.set("comments", text_list(item.comments));
    payload.set("delimiter", item.delimiter);
    payload.set("n_rows", count_value(item.n_samples()));
    payload.set("n_columns", count_value(item.n_variables()));
    payload.set("source_name", path_utf8(item.path.filename()));
    payload.set("source_path", format_path(item.path));
    return payload;
}

fs::path write_csv_to_mat(const CsvDataFile& item, const std::optional<fs::path>& output, const CsvMatWrite& options) {
    const fs::path out = output ? _resolve_csv_mat_destination(item.path, *output) : _with_suffix(item.path, ".mat");
    // Checked before the parent folder is made, so a refused overwrite leaves no new folder
    // behind.
    _check_overwrite(out, options.overwrite);
    _ensure_parent(out);
    write_mat_payload(out, _csv_to_mat_payload(item), options.do_compression, options.overwrite);
    return out;
}

// The destination is resolved before the CSV is read, so a failure there costs no parsing. The
// resolved path goes through the same rule again in write_csv_to_mat, which is why the report uses
// the returned path.
fs::path convert_csv_file_to_mat(const fs::path& csv_file, const fs::path& destination,
                                 const CsvFileToMatOptions& options, std::ostream& out) {
    const fs::path src = _require_source_file(csv_file, "CSV file not found: ");
    const fs::path output = _resolve_csv_mat_destination(src, destination);
    const CsvDataFile record = read_source(src, options.reading, options.register_vectors);
    // The braces fill CsvMatWrite by position: overwrite first, then do_compression. Both are
    // bool, so swapping them would still compile.
    const fs::path written = write_csv_to_mat(record, output, {options.overwrite, options.do_compression});
    if (options.verbose) report_single(out, src, "Destination MATLAB file   : ", written, record);
    return written;
}

std::vector<fs::path> convert_csv_directory_to_mat(const fs::path& csv_directory, const fs::path& mat_directory,
                                                   const CsvDirectoryToMatOptions& o, std::ostream& out) {
    const CsvDirectoryRun run{
        csv_directory,
        mat_directory,
        o.pattern,
        o.recursive,
        o.reading,
        o.skip_invalid,
        o.verbose,
        {"Source CSV directory      : ", "Destination MATLAB directory: ", "Files to convert          : "},
        "MATLAB",
        ".mat"};
    // The loop has already chosen the output and collects the paths itself, so the returned path
    // is dropped.
    return run_csv_directory(run, o.first_route, out, [&](const CsvDataFile& record, const fs::path& output) {
        (void)write_csv_to_mat(record, output, {o.overwrite, o.do_compression});
    });
}

// ---- HDF5 ------------------------------------------------------------------

fs::path write_csv_to_hdf5(const CsvDataFile& item, const std::optional<fs::path>& output,
                           const CsvHdf5Write& options) {
    // A record without columns is refused before the file system is touched. The MAT writer has no
    // such check, since its payload still carries the descriptive variables.
    if (item.variables.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    // Worked out ahead of the path steps, so a compression setting that is rejected fails before
    // any folder or file is created.
    const std::optional<int> level = _hdf5_deflate_level(options.compression, options.compression_opts);
    const fs::path out = output ? with_format_suffix(_resolve_csv_hdf5_destination(item.path, *output), Format::Hdf5)
                                : default_hdf5_path(item.path);
    _check_overwrite(out, options.overwrite);
    _ensure_parent(out);
    // Filling the layout writes nothing. Its callbacks refer to item and level by reference and
    // run inside write_variables_file below, while both are still alive.
    VariablesFileLayout layout;
    layout.description = "Data vectors converted from a CSV table";
    layout.source_format = "csv";
    layout.source = item.path;
    layout.variable_names = item.variable_names;
    layout.before_count = [&](hid_t file) { h5::set_count_attribute(file, "n_samples", item.n_samples()); };
    layout.after_count = [&](hid_t file) {
        h5::set_bool_attribute(file, "has_header", item.has_header);
        h5::set_attribute(file, "delimiter", std::string_view(item.delimiter));
    };
    layout.members = [&](hid_t vars) {
        // The links are made unique for the file, and the original column name is passed beside
        // each one. links[i] and variable_names[i] must therefore stay in step.
        const auto links = unique_h5_names(item.variable_names);
        for (std::size_t i = 0; i < links.size(); ++i) {
            const auto& name = item.variable_names[i];
            write_h5_variable(vars, links[i], name, item.variables.at(name), H5VariableOptions{level});
        }
    };
    layout.finish = [&](hid_t file) {
        h5::write_string_list(file, "header", item.header.value_or(std::vector<std::string>{}));
        h5::write_string_list(file, "comments", item.comments);
        // The extra "data" dataset is written only when the columns form one matrix and it is
        // numeric; otherwise the values are found only in the separate variables. The null test
        // comes first, so is_numeric() is not called on an empty result.
        if (auto matrix = _column_matrix(columns_in_order(item)); matrix && matrix->is_numeric()) {
            h5::NumericTypes types = h5::numeric_types(matrix->element_type());
            h5::ArrayOptions ao;
            ao.deflate_level = level;
            (void)h5::write_array(file, "data", types.file, types.memory, matrix->raw_data(),
                                  std::vector<hsize_t>{matrix->shape()[0], matrix->shape()[1]}, matrix->item_size(),
                                  ao);
        }
    };
    write_variables_file(out, options.overwrite, nullptr, layout);
    return out;
}

fs::path convert_csv_file_to_hdf5(const fs::path& csv_file, const fs::path& destination,
                                  const CsvFileToHdf5Options& options, std::ostream& out) {
    const fs::path src = _require_source_file(csv_file, "CSV file not found: ");
    const fs::path output = _resolve_csv_hdf5_destination(src, destination);
    const CsvDataFile record = read_source(src, options.reading, options.register_vectors);
    // CsvHdf5Write starts with the compression fields and ends with overwrite, unlike the MAT and
    // Parquet option structs, so this list cannot be copied between the formats.
    const fs::path written =
        write_csv_to_hdf5(record, output, {options.compression, options.compression_opts, options.overwrite});
    if (options.verbose) report_single(out, src, "Destination HDF5 file     : ", written, record);
    return written;
}

std::vector<fs::path> convert_csv_directory_to_hdf5(const fs::path& csv_directory, const fs::path& hdf5_directory,
                                                    const CsvDirectoryToHdf5Options& o, std::ostream& out) {
    const CsvDirectoryRun run{
        csv_directory, hdf5_directory,
        o.pattern,     o.recursive,
        o.reading,     o.skip_invalid,
        o.verbose,     {"Source CSV directory      : ", "Destination HDF5 directory: ", "Files to convert          : "},
        "HDF5",        ".h5"};
    return run_csv_directory(run, o.first_route, out, [&](const CsvDataFile& record, const fs::path& output) {
        (void)write_csv_to_hdf5(record, output, {o.compression, o.compression_opts, o.overwrite});
    });
}

// ---- Parquet ---------------------------------------------------------------

Table _csv_to_dataframe(const CsvDataFile& item) {
    Table table;
    table.columns.reserve(item.variable_names.size());
    // Names go in unchanged here, whereas the MAT and HDF5 routes first make them fit and unique.
    for (const auto& name : item.variable_names)
        table.columns.push_back(_vector_to_column(name, item.variables.at(name)));
    return table;
}

fs::path write_csv_to_parquet(const CsvDataFile& item, const std::optional<fs::path>& output,
                              const CsvParquetWrite& options) {
    if (item.variables.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    const fs::path out = output
                             ? with_format_suffix(_resolve_csv_parquet_destination(item.path, *output), Format::Parquet)
                             : _with_suffix(item.path, ".parquet");
    _check_overwrite(out, options.overwrite);
    _ensure_parent(out);
    ParquetTableWriteOptions wo;
    wo.engine = options.engine;
    wo.compression = options.compression;
    wo.index = options.index;
    wo.progress = options.progress;
    // The table is built only now, so a refused overwrite does not pay for converting the columns.
    _write_parquet_table(out, _csv_to_dataframe(item), wo);
    return out;
}

fs::path convert_csv_file_to_parquet(const fs::path& csv_file, const fs::path& destination,
                                     const CsvFileToParquetOptions& options, std::ostream& out) {
    const fs::path src = _require_source_file(csv_file, "CSV file not found: ");
    const fs::path output = _resolve_csv_parquet_destination(src, destination);
    const CsvDataFile record = read_source(src, options.reading, options.register_vectors);
    // The fourth value is index, fixed to false: a converted CSV gets no index column, and only
    // direct callers of write_csv_to_parquet can ask for one.
    const fs::path written = write_csv_to_parquet(
        record, output, {options.overwrite, options.engine, options.compression, false, options.progress});
    if (options.verbose) report_single(out, src, "Destination Parquet file  : ", written, record);
    return written;
}

std::vector<fs::path> convert_csv_directory_to_parquet(const fs::path& csv_directory, const fs::path& parquet_directory,
                                                       const CsvDirectoryToParquetOptions& o, std::ostream& out) {
    const CsvDirectoryRun run{
        csv_directory,
        parquet_directory,
        o.pattern,
        o.recursive,
        o.reading,
        o.skip_invalid,
        o.verbose,
        {"Source CSV directory        : ", "Destination Parquet directory: ", "Files to convert            : "},
        "Parquet",
        ".parquet"};
    // The list stops after index, so progress keeps its empty default; a directory run reports by
    // file rather than by row group.
    return run_csv_directory(run, o.first_route, out, [&](const CsvDataFile& record, const fs::path& output) {
        (void)write_csv_to_parquet(record, output, {o.overwrite, o.engine, o.compression, false});
    });
}

}  // namespace Quarnel
