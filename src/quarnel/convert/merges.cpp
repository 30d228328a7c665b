#include "quarnel/convert/merges.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "quarnel/conversion.h"
#include "quarnel/convert/stacking.h"
#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

fs::path absolute_resolved(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    fs::path r = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : r;
}

std::string folder_name(const fs::path& folder) {
    fs::path abs = absolute_resolved(folder);
    if (!abs.has_filename()) abs = abs.parent_path();
    return path_utf8(abs.filename());
}

void require_file(const fs::path& p, std::string_view prefix) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) throw PathMissing(std::string(prefix) + format_path(p));
}

// A text attribute written in place when it exists, so that it keeps its
// position among the attributes; created otherwise.
void replace_text_attribute(hid_t loc, const std::string& name, std::string_view value) {
    if (h5::attribute_exists(loc, name)) {
        h5::Id attr(H5Aopen(loc, name.c_str(), H5P_DEFAULT), H5Aclose);
        if (attr.valid()) {
            h5::Id type(H5Aget_type(attr), H5Tclose);
            h5::Id space(H5Aget_space(attr), H5Sclose);
            if (type.valid() && space.valid() && H5Tget_class(type) == H5T_STRING && H5Tis_variable_str(type) > 0 &&
                H5Sget_simple_extent_type(space) == H5S_SCALAR) {
                const std::string text(value);
                const char* ptr = text.c_str();
                h5::Id utf8 = h5::utf8_string_type();
                h5::check(H5Awrite(attr, utf8, &ptr), "write attribute " + quote(name));
                return;
            }
        }
    }
    h5::set_attribute(loc, name, value);
}

// ---- nested layout: copying a source's root ---------------------------------

// Copies every root attribute of `src` to `dst`; one that cannot be copied is skipped.
void copy_root_attributes(hid_t src, hid_t dst) {
    const hsize_t n = [&] {
        H5O_info_t info;
        if (H5Oget_info2(src, &info, H5O_INFO_NUM_ATTRS) < 0) return hsize_t{0};
        return info.num_attrs;
    }();
    for (hsize_t i = 0; i < n; ++i) {
        hid_t attr = H5Aopen_by_idx(src, ".", H5_INDEX_CRT_ORDER, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT);
        if (attr < 0) attr = H5Aopen_by_idx(src, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT);
        if (attr < 0) continue;
        h5::Id a(attr, H5Aclose);
        const ssize_t name_len = H5Aget_name(a, 0, nullptr);
        if (name_len < 0) continue;
        std::string name(static_cast<std::size_t>(name_len), '\0');
        if (H5Aget_name(a, static_cast<std::size_t>(name_len) + 1, name.data()) < 0) continue;
        const hid_t type_id = H5Aget_type(a);
        if (type_id < 0) continue;
        h5::Id type(type_id, H5Tclose);
        const H5T_class_t cls = H5Tget_class(type);
        if (cls == H5T_REFERENCE || cls == H5T_NO_CLASS) continue;  // points into the source file
        const hid_t space_id = H5Aget_space(a);
        if (space_id < 0) continue;
        h5::Id space(space_id, H5Sclose);
        const hssize_t points = H5Sget_simple_extent_npoints(space);
        const std::size_t size = H5Tget_size(type);
        if (points < 0 || size == 0) continue;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(points) * size + 1);
        if (H5Aread(a, type, buffer.data()) < 0) continue;
        const bool variable =
            H5Tdetect_class(type, H5T_VLEN) > 0 || (cls == H5T_STRING && H5Tis_variable_str(type) > 0);
        if (H5Aexists(dst, name.c_str()) > 0) H5Adelete(dst, name.c_str());
        hid_t out = H5Acreate2(dst, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
        if (out >= 0) {
            H5Awrite(out, type, buffer.data());
            H5Aclose(out);
        }
        if (variable) H5Dvlen_reclaim(type, space, H5P_DEFAULT, buffer.data());
    }
}

// Names of the root members of a file, in name order.
std::vector<std::string> root_member_names(hid_t file) {
    std::vector<std::string> names;
    auto visit = [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
        static_cast<std::vector<std::string>*>(data)->emplace_back(name);
        return 0;
    };
    h5::check(H5Literate(file, H5_INDEX_NAME, H5_ITER_INC, nullptr, visit, &names), "list the root members");
    return names;
}

fs::path write_nested(const std::vector<fs::path>& sources, const fs::path& output, const Hdf5MergeOptions& o) {
    const std::vector<std::string> groups = _nested_group_names(sources);
    TemporaryFile temp(output);
    try {
        h5::Id file = h5::create_file_in_order(temp.path());
        h5::set_attribute(file, "description", "Multiple HDF5 (.h5) files nested into one HDF5 file");
        h5::set_attribute(file, "source_format", "hdf5");
        h5::set_attribute(file, "layout", "nested");
        h5::set_count_attribute(file, "n_files", sources.size());
        if (o.source_directory)
            h5::set_attribute(file, "source_directory", std::string_view(format_path(*o.source_directory)));
        {
            h5::Id files = h5::create_group_in_order(file, "files");
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const fs::path& src = sources[i];
                require_file(src, "HDF5 file not found: ");
                h5::Id in = h5::open_file(src, false);
                h5::Id group = h5::create_group_in_order(files, groups[i]);
                copy_root_attributes(in, group);
                const std::vector<std::string> members = root_member_names(in);
                for (const std::string& m : members) {
                    h5::check(H5Ocopy(in, m.c_str(), group, m.c_str(), H5P_DEFAULT, H5P_DEFAULT),
                              "copy " + quote(m) + " of " + format_path(src));
                }
                replace_text_attribute(group, "source_path", format_path(src));
                replace_text_attribute(group, "source_name", path_utf8(src.filename()));
                h5::set_count_attribute(group, "n_top_items", members.size());
            }
        }
        h5::write_string_list(file, "file_names", groups);
        file.close("close file " + format_path(temp.path()));
        temp.commit();
    } catch (...) {
        temp.rethrow_naming_target();
    }
    return output;
}

fs::path write_hdf5_table_merge(const std::vector<fs::path>& sources, const fs::path& output,
                                const Hdf5MergeOptions& o) {
    // Records stay alive while their tables borrow them.
    std::vector<ParquetDataFile> records;
    records.reserve(sources.size());
    std::vector<Table> tables;
    tables.reserve(sources.size());
    for (const fs::path& src : sources) {
        require_file(src, "HDF5 file not found: ");
        ReadHdf5Options r;
        r.columns = o.columns;
        r.register_vectors = false;
        records.push_back(read_hdf5_file(src, r));
        Table t = _datafile_to_dataframe(records.back());
        if (o.add_source_columns) _add_source_columns(t, src, true);
        tables.push_back(std::move(t));
    }
    Table stacked = _stack_tables(tables);
    tables.clear();
    records.clear();
    Hdf5TableWriteOptions w;
    w.compression = o.compression;
    w.compression_opts = o.compression_opts;
    w.overwrite = o.overwrite;
    return _write_stacked_hdf5(std::move(stacked), output, w, "Multiple HDF5 (.h5) tables combined into one HDF5 file",
                               "hdf5", sources, o.source_directory);
}

}  // namespace

std::string _merge_layout(std::string_view layout) {
    const std::string word = lower(trim(layout));
    if (word != "table" && word != "nested")
        throw InvalidValue("layout must be 'table' or 'nested', got " + quote(layout));
    return word;
}

std::vector<fs::path> _merge_sources(const std::vector<fs::path>& paths, std::string_view empty_message) {
    std::vector<fs::path> out;
    out.reserve(paths.size());
    for (const fs::path& p : paths) out.push_back(_as_path(p));
    if (out.empty()) throw InvalidValue(std::string(empty_message));
    return out;
}

fs::path _merge_output(const fs::path& output, std::initializer_list<std::string_view> own,
                       std::string_view default_extension, bool overwrite) {
    const fs::path out = _has_extension(output, own) ? output : _with_suffix(output, default_extension);
    _check_overwrite(out, overwrite);
    _ensure_parent(out);
    return out;
}

fs::path _directory_merge_output(const fs::path& source_directory, const fs::path& destination,
                                 std::initializer_list<std::string_view> own, std::string_view suffix) {
    if (_has_extension(destination, own)) {
        _ensure_parent(destination);
        return destination;
    }
    fs::create_directories(destination);
    return destination / path_from_utf8("all_files_" + folder_name(source_directory) + std::string(suffix));
}

std::vector<fs::path> _without_output(std::vector<fs::path> selection, const fs::path& output) {
    const fs::path own = absolute_resolved(output);
    selection.erase(std::remove_if(selection.begin(), selection.end(),
                                   [&](const fs::path& p) { return absolute_resolved(p) == own; }),
                    selection.end());
    return selection;
}

void _complete_table_merge(hid_t file, std::string_view description, std::string_view source_format,
                           std::size_t n_files, const std::optional<fs::path>& source_directory,
                           const std::vector<std::string>& file_names) {
    replace_text_attribute(file, "description", description);
    replace_text_attribute(file, "source_format", source_format);
    h5::set_count_attribute(file, "n_files", n_files);
    if (source_directory) h5::set_attribute(file, "source_directory", std::string_view(format_path(*source_directory)));
    if (h5::link_exists(file, "file_names")) h5::delete_link(file, "file_names");
    h5::write_string_list(file, "file_names", file_names);
}

std::vector<std::string> _nested_group_names(const std::vector<fs::path>& paths) {
    std::vector<std::string> stems;
    stems.reserve(paths.size());
    for (const fs::path& p : paths) stems.push_back(_path_stem(p));
    return unique_h5_names(stems);
}

fs::path _write_stacked_hdf5(Table&& stacked, const fs::path& output, const Hdf5TableWriteOptions& write,
                             std::string_view description, std::string_view source_format,
                             const std::vector<fs::path>& sources, const std::optional<fs::path>& source_directory) {
    std::vector<std::string> names;
    names.reserve(sources.size());
    for (const fs::path& p : sources) names.push_back(path_utf8(p.filename()));
    return _write_table_columns_hdf5(std::move(stacked), output, write, [&](hid_t file) {
        _complete_table_merge(file, description, source_format, sources.size(), source_directory, names);
    });
}

fs::path write_hdf5_files_to_hdf5(const std::vector<fs::path>& paths, const fs::path& output,
                                  const Hdf5MergeOptions& options) {
    h5::silence_library();
    const std::string layout = _merge_layout(options.layout);
    const std::vector<fs::path> sources = _merge_sources(paths, "No HDF5 files to write (empty list).");
    const fs::path out = _merge_output(output, {".h5", ".hdf5"}, ".h5", options.overwrite);
    if (layout == "nested") return write_nested(sources, out, options);
    (void)_hdf5_deflate_level(options.compression, options.compression_opts);
    return write_hdf5_table_merge(sources, out, options);
}

fs::path merge_hdf5_directory_to_hdf5(const fs::path& source_directory, const fs::path& destination,
                                      const Hdf5DirectoryMergeOptions& o, std::ostream& out) {
    const fs::path src = _require_source_folder(source_directory, "source_directory");
    const fs::path output = _directory_merge_output(src, destination, {".h5", ".hdf5"}, "_hdf5.h5");
    const std::vector<fs::path> files = _without_output(_iter_hdf5_paths(src, o.pattern, o.recursive), output);
    if (files.empty()) throw PathMissing("No HDF5 files matching " + quote(o.pattern) + " under " + format_path(src));
    if (o.verbose) {
        _report(out, "Source HDF5 directory   : " + format_path(src));
        _report(out, "Destination HDF5 file   : " + format_path(output));
        _report(out, "Merge layout            : " + o.layout);
        _report(out, "Files to merge          : " + std::to_string(files.size()));
        const bool nested = lower(trim(o.layout)) == "nested";
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string info;
            try {
                info = nested ? std::to_string(list_hdf5_quantities(files[i]).size()) + " datasets"
                              : std::to_string(list_hdf5_variables(files[i]).size()) + " variables";
            } catch (const std::exception& e) {
                info = error_kind_name(e);
            }
            _report(out, "  [" + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "] " +
                             path_utf8(files[i].filename()) + " (" + info + ")");
        }
    }
    Hdf5MergeOptions w;
    w.source_directory = src;
    w.columns = o.columns;
    w.add_source_columns = o.add_source_columns;
    w.overwrite = o.overwrite;
    w.compression = o.compression;
    w.compression_opts = o.compression_opts;
    w.layout = o.layout;
    const fs::path written = write_hdf5_files_to_hdf5(files, output, w);
    if (o.verbose) _report(out, "Saved combined HDF5 file: " + format_path(written));
    return written;
}

fs::path write_parquet_files_to_parquet(const std::vector<fs::path>& paths, const fs::path& output,
                                        const ParquetMergeOptions& options) {
    parquet::check_engine(options.engine);
    const std::vector<fs::path> sources = _merge_sources(paths, "No Parquet files to write (empty list).");
    const fs::path out = _merge_output(output, {".parquet", ".pq"}, ".parquet", options.overwrite);
    std::vector<Table> tables;
    tables.reserve(sources.size());
    for (const fs::path& src : sources) {
        require_file(src, "Parquet file not found: ");
        Table t = _read_dataframe(src, false);  // stacked tables hold flat columns
        if (options.columns) {
            std::vector<std::string> missing, all;
            for (const Column& c : t.columns) all.push_back(c.name);
            for (const std::string& name : *options.columns)
                if (!t.find(name)) missing.push_back(name);
            if (!missing.empty())
                throw NameMissing("Requested columns not in " + path_utf8(src.filename()) + ": " +
                                  format_list(missing) + ". Available: " + format_list(all));
            std::vector<Column> chosen;
            for (const std::string& name : *options.columns) {
                if (std::any_of(chosen.begin(), chosen.end(), [&](const Column& c) { return c.name == name; }))
                    continue;
                for (Column& c : t.columns)
                    if (c.name == name) {
                        chosen.push_back(std::move(c));
                        break;
                    }
            }
            t.columns = std::move(chosen);
        }
        if (options.add_source_columns) _add_source_columns(t, src, true);
        tables.push_back(std::move(t));
    }
    Table stacked = _stack_tables(tables);
    tables.clear();
    const ParquetDataFile record = _stacked_record(std::move(stacked), out, {sources.size(), "parquet", std::nullopt});
    const Table table = _datafile_to_dataframe(record);
    ParquetTableWriteOptions w;
    w.engine = options.engine;
    w.compression = options.compression;
    w.index = options.index;
    _write_parquet_table(out, table, w);
    return out;
}

fs::path merge_parquet_directory_to_parquet(const fs::path& source_directory, const fs::path& destination,
                                            const ParquetDirectoryMergeOptions& o, std::ostream& out) {
    const fs::path src = _require_source_folder(source_directory, "source_directory");
    const fs::path output = _directory_merge_output(src, destination, {".parquet", ".pq"}, "_parquet.parquet");
    const std::vector<fs::path> files = _without_output(_iter_parquet_paths(src, o.pattern, o.recursive), output);
    if (files.empty())
        throw PathMissing("No Parquet files matching " + quote(o.pattern) + " under " + format_path(src));
    if (o.verbose) {
        _report(out, "Source Parquet directory : " + format_path(src));
        _report(out, "Destination Parquet file : " + format_path(output));
        _report(out, "Files to merge           : " + std::to_string(files.size()));
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string count;
            try {
                count = std::to_string(list_parquet_variables(files[i]).size());
            } catch (const std::exception&) {
                count = "?";
            }
            _report(out, "  [" + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "] " +
                             path_utf8(files[i].filename()) + " (" + count + " variables)");
        }
    }
    ParquetMergeOptions w;
    w.columns = o.columns;
    w.add_source_columns = o.add_source_columns;
    w.overwrite = o.overwrite;
    w.engine = o.engine;
    w.compression = o.compression;
    const fs::path written = write_parquet_files_to_parquet(files, output, w);
    if (o.verbose) _report(out, "Saved combined Parquet file: " + format_path(written));
    return written;
}

}  // namespace Quarnel
