#include "quarnel/convert/mat_merges.h"

#include <set>
#include <utility>

#include "quarnel/atomic_file.h"
#include "quarnel/conversion.h"
#include "quarnel/convert/mat_conversions.h"
#include "quarnel/convert/merges.h"
#include "quarnel/convert/parquet_hdf5.h"
#include "quarnel/convert/payload_support.h"
#include "quarnel/convert/stacking.h"
#include "quarnel/files.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/mat/mat_writer.h"
#include "quarnel/mat/names.h"
#include "quarnel/printing.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

DataValue text_list(const std::vector<std::string>& texts) {
    DataValue::List out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.emplace_back(t);
    return out;
}

std::vector<fs::path> paths_of(const std::vector<MatFile>& files) {
    std::vector<fs::path> paths;
    paths.reserve(files.size());
    for (const auto& f : files) paths.push_back(f.path);
    return paths;
}

// Reads every selected file (registration off), printing its line when verbose.
std::vector<MatFile> read_sources(const std::vector<fs::path>& files, bool verbose, std::ostream& out) {
    std::vector<MatFile> records;
    records.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        ReadMatOptions read;
        read.register_vectors = false;
        records.push_back(read_mat_file(files[i], read));
        const MatFile& r = records.back();
        if (verbose) {
            _report(out, "  [" + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "] " +
                             path_utf8(files[i].filename()) + " (" + std::to_string(r.n_variables()) +
                             " vars, format=" + r.format + ")");
        }
    }
    return records;
}

}  // namespace

// ---- MAT into MAT ----------------------------------------------------------

ValueMap _combined_mat_payload(const std::vector<MatFile>& files, const std::optional<fs::path>& source_directory) {
    // The payload's own variables are taken, so a file called n_files.mat
    // cannot be replaced by the count.
    MatNameAllocator names({"n_files", "file_names", "source_paths", "source_directory"});
    static const std::set<std::string> own_fields = {"source_name", "source_path", "mat_format"};
    ValueMap payload;
    std::vector<std::string> struct_names, source_paths;
    for (const MatFile& f : files) {
        DataValue::Struct fields;
        for (const auto& [name, value] : f.variables) {
            std::string field = _safe_mat_name(name);
            // A variable named like one of the file's facts keeps its value under another name.
            while (own_fields.count(field) != 0) field += "_2";
            fields.set(field, _to_mat_compatible(value));
        }
        fields.set("source_name", path_utf8(f.path.filename()));
        fields.set("source_path", format_path(f.path));
        fields.set("mat_format", f.format);
        std::string name = names.take(_path_stem(f.path));
        payload.set(name, DataValue(std::move(fields)));
        struct_names.push_back(std::move(name));
        source_paths.push_back(format_path(f.path));
    }
    payload.set("n_files", DataArray::scalar(static_cast<std::int32_t>(files.size())).reshaped({1, 1}));
    payload.set("file_names", text_list(struct_names));
    payload.set("source_paths", text_list(source_paths));
    if (source_directory) payload.set("source_directory", format_path(*source_directory));
    return payload;
}

fs::path write_combined_mat_file(const std::vector<MatFile>& files, const fs::path& output,
                                 const CombinedMatOptions& options) {
    if (files.empty()) throw InvalidValue("No .mat files to combine (empty list).");
    const fs::path out = _resolve_mat_output_path(output);
    _check_overwrite(out, options.overwrite);
    _ensure_parent(out);
    write_mat_payload(out, _combined_mat_payload(files, options.source_directory), options.do_compression,
                      options.overwrite);
    return out;
}

fs::path merge_mat_directory_to_mat(const fs::path& source_directory, const fs::path& destination,
                                    const MatDirectoryToMatOptions& o, std::ostream& out) {
    const fs::path src = _require_source_folder(source_directory, "source_directory");
    // The output is only named here; it is created after every source was read.
    const fs::path planned = _directory_merge_output(src, destination, Format::Mat, "_mat.mat", /*create=*/false);
    const std::vector<fs::path> files = _without_output(find_mat_files(src, o.pattern, o.recursive), planned);
    if (files.empty()) throw PathMissing("No .mat files matching " + quote(o.pattern) + " under " + format_path(src));
    if (o.verbose) {
        _report(out, "Source MATLAB directory : " + format_path(src));
        _report(out, "Files to merge          : " + std::to_string(files.size()));
    }
    const std::vector<MatFile> records = read_sources(files, o.verbose, out);
    const fs::path output = _directory_merge_output(src, destination, Format::Mat, "_mat.mat");
    CombinedMatOptions w;
    w.source_directory = src;
    w.overwrite = o.overwrite;
    w.do_compression = o.do_compression;
    const fs::path written = write_combined_mat_file(records, output, w);
    if (o.verbose) _report(out, "Saved combined MATLAB file: " + format_path(written));
    return written;
}

// ---- MAT into HDF5 ---------------------------------------------------------

std::vector<std::string> _mat_array_column_names(const MatFile& item) {
    std::vector<std::string> names;
    for (const auto& [name, value] : item.variables) {
        if (value.is_struct() || _mat_value_is_scalar(value)) continue;
        try {
            for (const auto& entry : _mat_array_to_columns(name, value)) names.push_back(entry.key);
        } catch (const WrongKind&) {}
    }
    return names;
}

ArrayMap _prepare_mat_frame_for_merge(ArrayMap columns, const MatFile& item) {
    std::vector<std::string> from_arrays;
    for (const auto& name : _mat_array_column_names(item))
        if (columns.contains(name)) from_arrays.push_back(name);
    if (from_arrays.size() != 1) return columns;
    const std::string& waveform = from_arrays.front();
    // Renaming onto an existing other column would give the table two columns of one name.
    const bool rename = waveform != "signal" && !columns.contains("signal");
    ArrayMap out;
    if (!columns.contains("signal_variable")) {
        const std::size_t rows = columns.at(waveform).size();
        out.set("signal_variable", DataArray::from_texts(std::vector<std::string>(rows, waveform)));
    }
    for (auto& [name, vector] : columns) out.set(rename && name == waveform ? std::string("signal") : name, vector);
    return out;
}

fs::path _write_mat_files_table_combined(const std::vector<MatFile>& files, const fs::path& output,
                                         const MatHdf5MergeOptions& options) {
    // The tables borrow the vectors, which stay alive until the stacking is done.
    std::vector<ArrayMap> kept;
    kept.reserve(files.size());
    std::vector<Table> tables;
    tables.reserve(files.size());
    for (const MatFile& f : files) {
        kept.push_back(_prepare_mat_frame_for_merge(_mat_to_columns(f), f));
        Table t;
        for (const auto& [name, vector] : kept.back()) t.columns.push_back(_vector_to_column(name, vector));
        if (options.add_source_columns) _add_source_columns(t, f.path, true);
        tables.push_back(std::move(t));
    }
    Table stacked = _stack_tables(tables);
    tables.clear();
    kept.clear();
    Hdf5TableWriteOptions w;
    w.compression = options.compression;
    w.compression_opts = options.compression_opts;
    w.overwrite = options.overwrite;
    return _write_stacked_hdf5(std::move(stacked), output, w, "Multiple MATLAB .mat files combined into one HDF5 table",
                               "mat", paths_of(files), options.source_directory);
}

fs::path _write_mat_files_nested(const std::vector<MatFile>& files, const fs::path& output,
                                 const MatHdf5MergeOptions& options) {
    const std::optional<int> level = _hdf5_deflate_level(options.compression, options.compression_opts);
    const std::vector<std::string> groups = _nested_group_names(paths_of(files));
    write_atomically(output, options.overwrite, [&](const fs::path& into) {
        h5::Id file = h5::create_file_in_order(into);
        h5::set_attribute(file, "description", "Multiple MATLAB .mat files nested into one HDF5 file");
        h5::set_attribute(file, "source_format", "mat");
        h5::set_attribute(file, "layout", "nested");
        h5::set_count_attribute(file, "n_files", files.size());
        if (options.source_directory)
            h5::set_attribute(file, "source_directory", std::string_view(format_path(*options.source_directory)));
        {
            h5::Id all = h5::create_group_in_order(file, "files");
            for (std::size_t i = 0; i < files.size(); ++i) {
                const MatFile& f = files[i];
                h5::Id group = h5::create_group_in_order(all, groups[i]);
                h5::set_attribute(group, "source_path", std::string_view(format_path(f.path)));
                h5::set_attribute(group, "source_name", std::string_view(path_utf8(f.path.filename())));
                h5::set_attribute(group, "mat_format", std::string_view(f.format));
                h5::set_count_attribute(group, "n_variables", f.n_variables());
                for (const auto& [name, value] : f.variables) _write_mat_value_to_h5(group, name, value, level);
            }
        }
        h5::write_string_list(file, "file_names", groups);
        file.close("close file " + format_path(into));
    });
    return output;
}

fs::path write_mat_files_to_hdf5(const std::vector<MatFile>& files, const fs::path& output,
                                 const MatHdf5MergeOptions& options) {
    const std::string layout = _merge_layout(options.layout);
    if (files.empty()) throw InvalidValue("No .mat files to write (empty list).");
    const fs::path out = _merge_output(output, Format::Hdf5, options.overwrite);
    if (layout == "nested") return _write_mat_files_nested(files, out, options);
    (void)_hdf5_deflate_level(options.compression, options.compression_opts);
    return _write_mat_files_table_combined(files, out, options);
}

fs::path merge_mat_directory_to_hdf5(const fs::path& source_directory, const fs::path& destination,
                                     const MatDirectoryToHdf5Options& o, std::ostream& out) {
    const fs::path src = _require_source_folder(source_directory, "source_directory");
    const fs::path output = _directory_merge_output(src, destination, Format::Hdf5, "_mat.h5");
    const std::vector<fs::path> files = _without_output(find_mat_files(src, o.pattern, o.recursive), output);
    if (files.empty()) throw PathMissing("No .mat files matching " + quote(o.pattern) + " under " + format_path(src));
    if (o.verbose) {
        _report(out, "Source MATLAB directory : " + format_path(src));
        _report(out, "Destination HDF5 file   : " + format_path(output));
        _report(out, "Merge layout            : " + o.layout);
        _report(out, "Files to merge          : " + std::to_string(files.size()));
    }
    const std::vector<MatFile> records = read_sources(files, o.verbose, out);
    MatHdf5MergeOptions w;
    w.source_directory = src;
    w.add_source_columns = o.add_source_columns;
    w.compression = o.compression;
    w.compression_opts = o.compression_opts;
    w.overwrite = o.overwrite;
    w.layout = o.layout;
    const fs::path written = write_mat_files_to_hdf5(records, output, w);
    if (o.verbose) _report(out, "Saved combined HDF5 file: " + format_path(written));
    return written;
}

}  // namespace Quarnel
