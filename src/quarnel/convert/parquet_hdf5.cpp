/*
 * Converts records between Parquet and HDF5 in both directions, for one record, one file or a
 * folder, by reading each source into a ParquetDataFile and passing it to the other format's
 * writer. The HDF5 writers here all end in _write_table_members_hdf5, which prepares the output
 * path and the link names and leaves the variables themselves to a callback. Toward Parquet,
 * write_hdf5_to_parquet first turns the record into a Table whose columns borrow the record's
 * arrays, so the record has to stay alive until the write returns. Folder conversions fill a
 * DirectoryConversion with callbacks and leave the loop to run_directory_conversion. The
 * compression level, missing vectors and unequal lengths are checked before an output is opened.
 */
#include "quarnel/convert/parquet_hdf5.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <variant>

#include "quarnel/conversion.h"
#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/supervised.h"
#include "quarnel/text.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

std::string count_text(std::size_t n) {
    return std::to_string(n);
}

// An empty selection throws here, so load_parquet_files and parquet_files_to_hdf5 have at least
// one path to work on. The folder conversions call _iter_parquet_paths directly instead and pass
// their message on in no_files_message.
std::vector<fs::path> select_parquet(const fs::path& source, const std::string& pattern, bool recursive) {
    std::vector<fs::path> paths = _iter_parquet_paths(source, pattern, recursive);
    if (paths.empty())
        throw PathMissing("No Parquet files matching " + quote(pattern) + " under " + format_path(source));
    return paths;
}

ReadParquetOptions parquet_read(const std::optional<std::vector<std::string>>& columns, bool reg) {
    ReadParquetOptions r;
    // An unset optional is passed on unset, which is different from a list that is present but
    // empty.
    r.columns = columns;
    r.register_vectors = reg;
    return r;
}

ReadHdf5Options hdf5_read(const std::optional<std::vector<std::string>>& columns, bool reg) {
    ReadHdf5Options r;
    r.columns = columns;
    r.register_vectors = reg;
    return r;
}

// The leading space lets the note follow other text directly: 3 variables of 1000 samples give "
// (3 vars, 1000 samples)".
std::string vars_samples_note(const ParquetDataFile& r) {
    return " (" + count_text(r.n_variables()) + " vars, " + count_text(r.n_samples()) + " samples)";
}

}  // namespace

// Holds the records of all selected files in memory together, in selection order. If one read
// throws, the records already loaded are dropped with the vector and the caller gets none.
std::vector<ParquetDataFile> load_parquet_files(const fs::path& source, const LoadParquetOptions& options) {
    std::vector<ParquetDataFile> out;
    for (const fs::path& p : select_parquet(source, options.pattern, options.recursive))
        out.push_back(read_parquet_file(p, parquet_read(options.columns, options.register_vectors)));
    return out;
}

// Turns the compression setting into a deflate level, or nullopt for no compression. The word is
// compared in lower case, so "GZIP" with 4 gives 4. With no word or an empty one the level is not
// looked at: an unset compression with level 12 gives nullopt and no error. Level 0 is a valid
// gzip level and is returned as 0, not as nullopt.
std::optional<int> _hdf5_deflate_level(const std::optional<std::string>& compression, int level) {
    if (!compression || compression->empty()) return std::nullopt;
    if (lower(*compression) != "gzip")
        throw InvalidValue("Unsupported HDF5 compression " + quote(*compression) + ". Use 'gzip' or none.");
    if (level < 0 || level > 9)
        throw InvalidValue("Invalid gzip compression level " + std::to_string(level) + ". Use 0 to 9.");
    return level;
}

namespace {

// The table-layout file: `write_member(group, i, link)` writes variable i.
fs::path write_table_file(const fs::path& source, const std::vector<std::string>& variable_names, std::size_t n_samples,
                          const fs::path& output, bool overwrite,
                          const std::function<void(hid_t group, std::size_t i, const std::string& link)>& write_member,
                          const std::function<void(hid_t file)>& finish) {
    // Adapts a writer of single variables to the callback that receives the whole group, for
    // callers that write one variable after another.
    return _write_table_members_hdf5(
        source, variable_names, n_samples, output, overwrite,
        [&](hid_t vars, const std::vector<std::string>& links) {
            // The index i serves for the link and for the caller's own arrays or columns, so links
            // must keep the order and the length of variable_names.
            for (std::size_t i = 0; i < links.size(); ++i) write_member(vars, i, links[i]);
        },
        finish);
}

}  // namespace

// Common end of the HDF5 writers here. `members` gets the open group and one link name per
// variable and must write the datasets itself; `finish` is handed on to write_variables_file and
// may be empty, as write_parquet_to_hdf5 passes it.
fs::path _write_table_members_hdf5(
    const fs::path& source, const std::vector<std::string>& variable_names, std::size_t n_samples,
    const fs::path& output, bool overwrite,
    const std::function<void(hid_t group, const std::vector<std::string>& links)>& members,
    const std::function<void(hid_t file)>& finish) {
    // Checked before the parent folder is made, so a refused output does not leave a new folder
    // behind.
    _check_overwrite(output, overwrite);
    _ensure_parent(output);
    // Link names can differ from the variable names, since they have to be unique and usable as
    // HDF5 names. The unchanged names go into layout.variable_names.
    const std::vector<std::string> links = unique_h5_names(variable_names);

    VariablesFileLayout layout;
    // This text and the source format are the same for every caller, also when the table did not
    // come from Parquet.
    layout.description = "Data vectors converted from Apache Parquet";
    layout.source_format = "parquet";
    layout.source = source;
    layout.variable_names = variable_names;
    // The lambdas in the layout capture parameters and `links` by reference. That holds because
    // the file is written before this function returns; the layout must not be kept for later.
    layout.before_count = [&](hid_t file) { h5::set_count_attribute(file, "n_samples", n_samples); };
    layout.members = [&](hid_t vars) { members(vars, links); };
    layout.finish = finish;
    write_variables_file(output, overwrite, nullptr, layout);
    return output;
}

// Writes a record whose vectors are in memory. The vectors are only read, so the same record can
// be written again or reported on afterwards.
fs::path _write_table_hdf5(const ParquetDataFile& item, const fs::path& output, const Hdf5TableWriteOptions& options,
                           const std::function<void(hid_t file)>& finish) {
    h5::silence_library();
    if (item.variable_names.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    // Resolved before the file is touched, so a bad compression setting cannot cost an existing
    // output.
    const std::optional<int> level = _hdf5_deflate_level(options.compression, options.compression_opts);
    // Every name must have its vector before anything is created.
    std::vector<const DataArray*> arrays;
    // The pointers refer to arrays inside `item`, which outlives the write, so no vector data is
    // copied here.
    arrays.reserve(item.variable_names.size());
    for (const std::string& name : item.variable_names) arrays.push_back(&item.get(name));
    return write_table_file(
        item.path, item.variable_names, item.n_samples(), output, options.overwrite,
        [&](hid_t group, std::size_t i, const std::string& link) {
            write_h5_variable(group, link, item.variable_names[i], *arrays[i], H5VariableOptions{level});
        },
        finish);
}

// Writes a table and uses it up: the columns are emptied one by one as they are written, so the
// peak memory falls during the write and the caller must not use the table afterwards. A table has
// no path of its own, so the output path stands in both as the recorded source and in the error
// text.
fs::path _write_table_columns_hdf5(Table&& table, const fs::path& output, const Hdf5TableWriteOptions& options,
                                   const std::function<void(hid_t file)>& finish) {
    h5::silence_library();
    if (table.columns.empty()) throw InvalidValue("No variables to write from " + format_path(output));
    const std::optional<int> level = _hdf5_deflate_level(options.compression, options.compression_opts);
    // The names are copied out first because each column, its name included, is reset once it is
    // written, while the list of names is needed for the whole file.
    std::vector<std::string> names;
    names.reserve(table.columns.size());
    for (const Column& c : table.columns) names.push_back(c.name);
    // The row count is taken by value here, while the columns are still full.
    return write_table_file(
        output, names, table.num_rows(), output, options.overwrite,
        [&](hid_t group, std::size_t i, const std::string& link) {
            Column& c = table.columns[i];
            // True only for a text column that holds its own plain vector of strings. Borrowed,
            // constant and produced columns keep their values in another way, and the last test
            // makes sure that get<std::string>() below finds the vector it expects.
            const bool owned_texts = c.type == ColumnType::String && !c.borrowed && !c.is_constant() &&
                                     !c.is_produced() && std::holds_alternative<std::vector<std::string>>(c.values);
            if (owned_texts) {
                // Writes the strings straight from the column together with its validity marks,
                // without first building a second array of the same texts.
                write_h5_texts(group, link, names[i], c.get<std::string>(), c.valid, H5VariableOptions{level});
            } else {
                // Numbers and the other kinds of text column are converted first. The move gives
                // the column up to the conversion, which is fine because it is reset right after.
                write_h5_variable(group, link, names[i], _series_to_vector(std::move(c)), H5VariableOptions{level});
            }
            // Each column's memory goes back as soon as it is written.
            c = Column();
        },
        finish);
}

fs::path write_parquet_to_hdf5(const ParquetDataFile& item, const std::optional<fs::path>& output,
                               const Hdf5TableWriteOptions& options) {
    // Tested before the output path is worked out, so an empty record fails with this message
    // whatever the output is.
    if (item.variable_names.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    const fs::path out = with_format_suffix(output ? *output : default_hdf5_path(item.path), Format::Hdf5);
    return _write_table_hdf5(item, out, options, {});
}

fs::path parquet_to_hdf5(const fs::path& path, const std::optional<fs::path>& output,
                         const ParquetToHdf5Options& options) {
    const ParquetDataFile record = read_parquet_file(path, parquet_read(options.columns, options.register_vectors));
    // The default is built from record.path, so write_parquet_to_hdf5 receives an explicit output
    // here and does not fall back on default_hdf5_path.
    return write_parquet_to_hdf5(record, output ? *output : _with_suffix(record.path, ".h5"), options.write);
}

// Converts one file into a folder under the source's stem. Existence and suffix are checked before
// the folder is created; the folder is created before the read, so it remains even when the read
// throws.
fs::path convert_parquet_file_to_hdf5(const fs::path& parquet_file, const fs::path& hdf5_directory,
                                      const ConvertParquetToHdf5Options& options, std::ostream& out) {
    const fs::path src = _require_source_file(parquet_file, "Parquet file not found: ");
    if (!has_format_suffix(src, Format::Parquet))
        throw InvalidValue("Expected a Parquet file, got: " + format_path(src));
    fs::create_directories(hdf5_directory);
    // The stem is UTF-8 text, so it goes through path_from_utf8: a path built directly from a
    // narrow string would be read in the local code page on Windows. For example, run1.parquet
    // becomes run1.h5.
    const fs::path output = hdf5_directory / path_from_utf8(_path_stem(src) + ".h5");
    const ParquetDataFile record = read_parquet_file(src, parquet_read(options.columns, options.register_vectors));
    Hdf5TableWriteOptions w;
    w.compression = options.compression;
    w.compression_opts = options.compression_opts;
    w.overwrite = options.overwrite;
    const fs::path written = write_parquet_to_hdf5(record, output, w);
    // The report comes after the write, so these lines appear only for a file that was saved.
    if (options.verbose) {
        _report(out, "Source Parquet file       : " + format_path(src));
        _report(out, "Destination HDF5 directory: " + format_path(hdf5_directory));
        _report(out, "Saved HDF5                : " + format_path(written));
        _report(out, "  variables : " + count_text(record.n_variables()));
        _report(out, "  samples   : " + count_text(record.n_samples()));
    }
    return written;
}

std::vector<fs::path> parquet_files_to_hdf5(const fs::path& source, const ParquetFilesToHdf5Options& options) {
    // Selecting first means that a pattern without matches throws before output_dir is created.
    const std::vector<fs::path> paths = select_parquet(source, options.pattern, options.recursive);
    if (options.output_dir) fs::create_directories(*options.output_dir);
    std::vector<fs::path> written;
    for (const fs::path& p : paths) {
        // The record lives for one turn of the loop, so one file's data is held at a time. An
        // exception ends the loop, and the files written before it stay on disk.
        const ParquetDataFile record = read_parquet_file(p, parquet_read(options.columns, options.register_vectors));
        const fs::path output =
            options.output_dir ? *options.output_dir / path_from_utf8(_path_stem(p) + ".h5") : default_hdf5_path(p);
        // With output_dir the stem alone names the output, so a recursive selection lands flat in
        // that folder: sub/run.parquet becomes run.h5 there.
        written.push_back(write_parquet_to_hdf5(record, output, options.write));
    }
    return written;
}

// Describes the conversion as callbacks and runs it. They capture the parameters and options by
// reference, which is valid because the run ends within this call.
std::vector<fs::path> convert_parquet_directory_to_hdf5(const fs::path& parquet_directory,
                                                        const fs::path& hdf5_directory,
                                                        const ParquetDirectoryToHdf5Options& o, std::ostream& out) {
    DirectoryConversion c;
    c.parameter_name = "parquet_directory";
    c.select = [&](const fs::path& src) { return _iter_parquet_paths(src, o.pattern, o.recursive); };
    c.no_files_message = "No Parquet files matching " + quote(o.pattern) + " under " + format_path(parquet_directory);
    c.header = [&](std::size_t n, std::ostream& os) {
        _report(os, "Source Parquet directory : " + format_path(parquet_directory));
        _report(os, "Destination HDF5 directory: " + format_path(hdf5_directory));
        _report(os, "Files to convert          : " + count_text(n));
    };
    // Called only for its exceptions, the level being dropped: a bad compression setting is an
    // error of the whole run and need not wait for the first file's write.
    c.before_files = [&] { (void)_hdf5_deflate_level(o.compression, o.compression_opts); };
    c.default_extension = ".h5";
    c.convert = [&](const fs::path& file, const fs::path& output) {
        // Vectors are not registered, since each record is dropped as soon as its file is
        // converted.
        const ParquetDataFile record = read_parquet_file(file, parquet_read(o.columns, false));
        Hdf5TableWriteOptions w;
        w.compression = o.compression;
        w.compression_opts = o.compression_opts;
        w.overwrite = o.overwrite;
        (void)write_parquet_to_hdf5(record, output, w);
        return vars_samples_note(record);
    };
    c.first_route = o.first_route;
    c.format_name = "HDF5";
    c.source_kind = "Parquet";
    // Fixed here, while the HDF5 to Parquet run takes this setting from its options.
    c.skip_invalid = false;
    c.verbose = o.verbose;
    return run_directory_conversion(parquet_directory, hdf5_directory, c, out);
}

// Builds the table without copying the arrays, one column per variable in the order of
// variable_names. The result must not outlive `item` or be used after its arrays change.
Table _datafile_to_dataframe(const ParquetDataFile& item) {
    if (item.variable_names.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    // The lengths are kept with their names so that the error can list every variable and show
    // which one differs.
    std::vector<std::pair<std::string, std::size_t>> sizes;
    std::size_t longest = 0;
    for (const std::string& name : item.variable_names) {
        const std::size_t n = item.get(name).size();
        sizes.emplace_back(name, n);
        longest = std::max(longest, n);
    }
    // Comparing with the first length is enough to find any difference. A signal of 1000 samples
    // beside a one-element fs gives 1000 and 1, so the record is refused; two vectors of 1000
    // pass.
    const bool unequal =
        std::any_of(sizes.begin(), sizes.end(), [&](const auto& s) { return s.second != sizes.front().second; });
    if (unequal)
        throw InvalidValue("Variables have unequal lengths in " + format_path(item.path) + ": " + format_map(sizes) +
                           ". Parquet requires equal-length columns.");
    Table table;
    table.columns.reserve(item.variable_names.size());
    // Arrays are stored in row-major order, so a column borrowing the storage
    // is the flattened vector.
    for (const std::string& name : item.variable_names)
        table.columns.push_back(_vector_to_column(name, item.get(name)));
    (void)longest;
    return table;
}

// Writes a record as one Parquet table. Without an output the file goes beside the source with the
// suffix .parquet; a given output may need resolving against the source's path first.
fs::path write_hdf5_to_parquet(const ParquetDataFile& item, const std::optional<fs::path>& output,
                               const ParquetWriteOptions& options) {
    if (item.variable_names.empty()) throw InvalidValue("No variables to write from " + format_path(item.path));
    fs::path out = output ? _resolve_hdf5_parquet_destination(item.path, *output) : _with_suffix(item.path, ".parquet");
    out = with_format_suffix(out, Format::Parquet);
    _check_overwrite(out, options.overwrite);
    // Built before the parent folder is created, so unequal lengths are reported without leaving a
    // folder. The table borrows from `item`, which the caller keeps alive through the write.
    const Table table = _datafile_to_dataframe(item);
    _ensure_parent(out);
    ParquetTableWriteOptions w;
    w.engine = options.engine;
    w.compression = options.compression;
    w.index = options.index;
    w.progress = options.progress;
    _write_parquet_table(out, table, w);
    return out;
}

fs::path convert_hdf5_file_to_parquet(const fs::path& hdf5_file, const fs::path& destination,
                                      const ConvertHdf5ToParquetOptions& options, std::ostream& out) {
    const fs::path src = _require_source_file(hdf5_file, "HDF5 file not found: ");
    if (!has_format_suffix(src, Format::Hdf5))
        throw InvalidValue("Expected an HDF5 file (.h5/.hdf5), got: " + format_path(src));
    // write_hdf5_to_parquet resolves its output once more, so resolving an already resolved file
    // path has to give the same path back.
    const fs::path output = _resolve_hdf5_parquet_destination(src, destination);
    const ParquetDataFile record = read_hdf5_file(src, hdf5_read(options.columns, options.register_vectors));
    // The index option is not among those copied, so it keeps the default of ParquetWriteOptions.
    ParquetWriteOptions w;
    w.overwrite = options.overwrite;
    w.engine = options.engine;
    w.compression = options.compression;
    w.progress = options.progress;
    const fs::path written = write_hdf5_to_parquet(record, output, w);
    if (options.verbose) {
        _report(out, "Source HDF5 file          : " + format_path(src));
        _report(out, "Destination Parquet file  : " + format_path(written));
        _report(out, "  variables : " + count_text(record.n_variables()));
        _report(out, "  samples   : " + count_text(record.n_samples()));
        _report(out, "  names     : " + format_list(record.variable_names));
    }
    return written;
}

// Runs like the Parquet to HDF5 folder conversion, except that the reads go through one supervised
// reader shared by all files. That reader and the options are captured by reference and must live
// until the run returns.
std::vector<fs::path> convert_hdf5_directory_to_parquet(const fs::path& hdf5_directory,
                                                        const fs::path& parquet_directory,
                                                        const Hdf5DirectoryToParquetOptions& o, std::ostream& out) {
    DirectoryConversion c;
    c.parameter_name = "hdf5_directory";
    c.select = [&](const fs::path& src) { return _iter_hdf5_paths(src, o.pattern, o.recursive); };
    c.no_files_message = "No HDF5 files matching " + quote(o.pattern) + " under " + format_path(hdf5_directory);
    c.header = [&](std::size_t n, std::ostream& os) {
        _report(os, "Source HDF5 directory       : " + format_path(hdf5_directory));
        _report(os, "Destination Parquet directory: " + format_path(parquet_directory));
        _report(os, "Files to convert            : " + count_text(n));
    };
    // An unusable engine is reported for the run as a whole, before any HDF5 file has been read
    // for it.
    c.before_files = [&] { parquet::check_engine(o.engine); };
    c.default_extension = ".parquet";
    // One supervised reader for the run's files, not one per file.
    SupervisedReads<ParquetDataFile> reads(
        "HDF5",
        [&](const fs::path& file) {
            ParquetDataFile rec = read_hdf5_file(file, hdf5_read(o.columns, false));
            // The reader serves many files in a row, so memory the HDF5 library keeps is given
            // back after each one instead of adding up.
            h5::release_kept_memory();
            return rec;
        },
        [](const fs::path&) { return true; });
    c.convert = [&](const fs::path& file, const fs::path& output) {
        ParquetDataFile record = reads(file);
        // The writer uses record.path in its errors and when it resolves the output, so it is set
        // to the path that was selected, whatever path the returned record carried.
        record.path = file;
        ParquetWriteOptions w;
        w.overwrite = o.overwrite;
        w.engine = o.engine;
        w.compression = o.compression;
        (void)write_hdf5_to_parquet(record, output, w);
        // The counts come from the record, which the write leaves intact because the table only
        // borrowed its arrays.
        return vars_samples_note(record);
    };
    c.first_route = o.first_route;
    c.format_name = "Parquet";
    c.source_kind = "HDF5";
    c.skip_invalid = o.skip_invalid;
    c.verbose = o.verbose;
    return run_directory_conversion(hdf5_directory, parquet_directory, c, out);
}

}  // namespace Quarnel
