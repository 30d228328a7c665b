/*
 * Combines several MAT files into one output: a MAT file with one structure per source, an HDF5
 * file with one group per source, or an HDF5 table with the rows stacked. The writers get their
 * input through a MatSources function, so the same code serves files already in memory and files
 * read from disk one by one. They let go of each source before asking for the next, except that
 * the table layout leaves the sequence to _write_streamed_hdf5 and can ask for a source twice. The
 * directory merges build the file list, leave the output itself out of it, and pass it to these
 * writers.
 */
#include "quarnel/convert/mat_merges.h"

#include <functional>
#include <memory>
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

// The sources of a merge one at a time: get(i) gives source i, which is let
// go when the caller drops it (files already in memory are lent).
using MatSources = std::function<std::shared_ptr<const MatFile>(std::size_t i)>;

MatSources lent(const std::vector<MatFile>& files) {
    // The shared_ptr has an empty owner: it points at the file without counting references or
    // deleting it. The vector behind files must therefore outlive both this function object and
    // the pointers it hands out.
    return
        [&files](std::size_t i) { return std::shared_ptr<const MatFile>(std::shared_ptr<const MatFile>(), &files[i]); };
}

// Reads source i of `files` (registration off), printing its line when verbose.
MatSources read_from(const std::vector<fs::path>& files, bool verbose, std::ostream& out) {
    // Each call reads the file again, as nothing is cached. files and out are captured by
    // reference and must outlive the returned function.
    return [&files, verbose, &out](std::size_t i) {
        ReadMatOptions read;
        read.register_vectors = false;
        auto r = std::make_shared<const MatFile>(read_mat_file(files[i], read));
        // Printed after the read, so a line appears only for a file that could be read. For i = 0
        // of 12 files it starts with [1/12].
        if (verbose) {
            _report(out, "  [" + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "] " +
                             path_utf8(files[i].filename()) + " (" + std::to_string(r->n_variables()) +
                             " vars, format=" + r->format + ")");
        }
        return r;
    };
}

// The structure of one file in the combined MAT file.
DataValue file_structure(const MatFile& f) {
    static const std::set<std::string> own_fields = {"source_name", "source_path", "mat_format"};
    DataValue::Struct fields;
    for (const auto& [name, value] : f.variables) {
        std::string field = _safe_mat_name(name);
        // A variable named like one of the file's facts keeps its value under another name.
        while (own_fields.count(field) != 0) field += "_2";
        fields.set(field, _to_mat_compatible(value));
    }
    // The loop above has moved variables with these names aside, for example mat_format to
    // mat_format_2, so setting the three facts last overwrites no variable.
    fields.set("source_name", path_utf8(f.path.filename()));
    fields.set("source_path", format_path(f.path));
    fields.set("mat_format", f.format);
    return DataValue(std::move(fields));
}

// The combined payload one file at a time: each(name, value) gets the file's
// structures in order, then n_files, file_names, source_paths and, when
// given, source_directory. The payload's own variables are taken, so a file
// called n_files.mat cannot be replaced by the count.
void each_combined_variable(std::size_t n, const MatSources& get, const std::optional<fs::path>& source_directory,
                            const std::function<void(const std::string&, const DataValue&)>& each,
                            const MergeProgress& progress = {}) {
    // source_directory is reserved even when none is given, so the structure names do not depend
    // on that option.
    MatNameAllocator names({"n_files", "file_names", "source_paths", "source_directory"});
    std::vector<std::string> struct_names, source_paths;
    for (std::size_t i = 0; i < n; ++i) {
        {
            // The inner block drops f before progress is reported, so no source is held here while
            // that callback runs. The structure passed to each is a temporary: a receiver that
            // needs it later has to copy it.
            const std::shared_ptr<const MatFile> f = get(i);
            std::string name = names.take(_path_stem(f->path));
            each(name, file_structure(*f));
            // file_names receives the names given to the structures, which can differ from the
            // file names. Entry i of it belongs to entry i of source_paths.
            struct_names.push_back(std::move(name));
            source_paths.push_back(format_path(f->path));
        }
        if (progress) progress(i + 1, n, static_cast<double>(i + 1) / static_cast<double>(n));
    }
    // MATLAB has no zero-dimensional values, so the count is stored as a 1 x 1 matrix.
    each("n_files", DataArray::scalar(static_cast<std::int32_t>(n)).reshaped({1, 1}));
    each("file_names", text_list(struct_names));
    each("source_paths", text_list(source_paths));
    if (source_directory) each("source_directory", format_path(*source_directory));
}

// Writes the combined MAT file a structure at a time.
void write_combined(const fs::path& out, std::size_t n, const MatSources& get,
                    const std::optional<fs::path>& source_directory, bool compress, bool overwrite,
                    const MergeProgress& progress) {
    _SourceErrors errors;
    // Sources are read while the output is being written. Reads go through errors.read and the
    // whole write through errors.write, so the two kinds of failure pass through separate
    // wrappers; a further read added here should use read, not get.
    const MatSources read = [&](std::size_t i) { return errors.read([&] { return get(i); }); };
    errors.write([&] {
        write_atomically(out, overwrite, [&](const fs::path& into) {
            mat::Writer writer(into, compress);
            each_combined_variable(
                n, read, source_directory,
                [&](const std::string& name, const DataValue& value) {
                    mat::Var v = mat::variable(name, value);
                    writer.write(*v);
                },
                progress);
            // Closed inside the callback, so that an error while finishing the file is raised
            // before write_atomically goes on.
            writer.close();
        });
    });
}

// The folders `path` lacks, outermost first.
std::vector<fs::path> missing_folders(const fs::path& path) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // Walks up until a folder exists. With /data present, /data/a/b gives {/data/a, /data/a/b}. A
    // relative path ends at the empty parent, and a root, which is its own parent, is caught by
    // the break.
    for (fs::path p = path; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.insert(missing.begin(), p);
        if (p == p.parent_path()) break;
    }
    return missing;
}

// Runs `work`; when it fails, the folders in `created` that are still empty are removed again.
template <class Work>
auto removing_new_folders_on_failure(const std::vector<fs::path>& created, Work&& work) {
    try {
        return work();
    } catch (...) {
        std::error_code ec;
        // Goes from the innermost folder outwards, because a parent becomes empty only after its
        // child is removed. Folders that hold anything stay. The error_code overloads keep a
        // failed cleanup from replacing the exception that is thrown on.
        for (auto it = created.rbegin(); it != created.rend(); ++it)
            if (fs::is_empty(*it, ec) && !ec) fs::remove(*it, ec);
        throw;
    }
}

}  // namespace

// ---- MAT into MAT ----------------------------------------------------------

ValueMap _combined_mat_payload(const std::vector<MatFile>& files, const std::optional<fs::path>& source_directory) {
    // Uses the same routine as the file writer, so the map has the same names and order as the
    // combined file, but all structures are in memory at once.
    ValueMap payload;
    each_combined_variable(files.size(), lent(files), source_directory,
                           [&](const std::string& name, const DataValue& value) { payload.set(name, value); });
    return payload;
}

fs::path write_combined_mat_file(const std::vector<MatFile>& files, const fs::path& output,
                                 const CombinedMatOptions& options) {
    if (files.empty()) throw InvalidValue("No .mat files to combine (empty list).");
    const fs::path out = _resolve_mat_output_path(output);
    _check_overwrite(out, options.overwrite);
    _ensure_parent(out);
    write_combined(out, files.size(), lent(files), options.source_directory, options.do_compression, options.overwrite,
                   {});
    return out;
}

fs::path merge_mat_directory_to_mat(const fs::path& source_directory, const fs::path& destination,
                                    const MatDirectoryToMatOptions& o, std::ostream& out) {
    const fs::path src = _require_source_folder(source_directory, "source_directory");
    // Only plans the path. If no source file is found, the function throws below without having
    // created a folder.
    const fs::path planned = _directory_merge_output(src, destination, Format::Mat, "_mat.mat", /*create=*/false);
    // Keeps a combined file from an earlier run in the same folder from being merged into its
    // successor.
    const std::vector<fs::path> files = _without_output(find_mat_files(src, o.pattern, o.recursive), planned);
    if (files.empty()) throw PathMissing("No .mat files matching " + quote(o.pattern) + " under " + format_path(src));
    if (o.verbose) {
        _report(out, "Source MATLAB directory : " + format_path(src));
        _report(out, "Files to merge          : " + std::to_string(files.size()));
    }
    // The sources are read and written one at a time; a failed merge leaves
    // no folder it created behind.
    const std::vector<fs::path> created = missing_folders(planned.parent_path());
    const fs::path written = removing_new_folders_on_failure(created, [&] {
        // Resolved a second time, now with folder creation. This has to happen inside the guarded
        // work and after created was listed, or a failed merge could not tell new folders from old
        // ones.
        const fs::path output = _directory_merge_output(src, destination, Format::Mat, "_mat.mat");
        const fs::path target = _resolve_mat_output_path(output);
        _check_overwrite(target, o.overwrite);
        _ensure_parent(target);
        write_combined(target, files.size(), read_from(files, o.verbose, out), src, o.do_compression, o.overwrite,
                       o.progress);
        return target;
    });
    if (o.verbose) _report(out, "Saved combined MATLAB file: " + format_path(written));
    return written;
}

// ---- MAT into HDF5 ---------------------------------------------------------

std::vector<std::string> _mat_array_column_names(const MatFile& item) {
    std::vector<std::string> names;
    for (const auto& [name, value] : item.variables) {
        // Follows the sorting in _mat_to_columns so that scalars repeated over the rows are not
        // taken for array data. The columns are built just to learn their names.
        if (value.is_struct() || _mat_value_is_scalar(value)) continue;
        try {
            for (const auto& entry : _mat_array_to_columns(name, value)) names.push_back(entry.key);
        } catch (const WrongKind&) {}
    }
    return names;
}

// Lets files whose single vector has different names stack into one column. A file with a vector
// ecg of 1000 values and a number fs gets signal_variable (1000 times "ecg"), signal and fs. With
// no array column, or with two or more, the table is returned unchanged.
ArrayMap _prepare_mat_frame_for_merge(ArrayMap columns, const MatFile& item) {
    std::vector<std::string> from_arrays;
    // The list can name values that _mat_to_columns leaves out, such as a text, so each name is
    // checked against the table's own columns.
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

namespace {

// A file's table as the MAT table merge stacks it; the columns borrow the kept vectors.
StackedSource mat_merge_table(const MatFile& f, bool add_source_columns) {
    // The map lives on the heap and travels with the table in the returned StackedSource. Columns
    // that borrow from its vectors stay valid only as long as that second member is held.
    auto kept = std::make_shared<ArrayMap>(_prepare_mat_frame_for_merge(_mat_to_columns(f), f));
    Table t;
    for (const auto& [name, vector] : *kept) t.columns.push_back(_vector_to_column(name, vector));
    if (add_source_columns) _add_source_columns(t, f.path, true);
    return {std::move(t), std::move(kept)};
}

fs::path write_table_combined(const std::vector<fs::path>& paths, const MatSources& get, const fs::path& output,
                              const MatHdf5MergeOptions& options) {
    // Sources are described first through facts and handed out later through read. Both callbacks
    // build the table with mat_merge_table and the same options, so the facts match the rows that
    // follow.
    StreamedTableMerge m;
    m.sources = paths;
    m.progress = options.progress;
    m.facts = [&](std::size_t i) {
        // The file and its table are temporaries of this statement, so nothing but the facts
        // remains after it.
        return _stacked_source_facts(mat_merge_table(*get(i), options.add_source_columns).table);
    };
    // The second pass reads again without the report lines.
    m.read = [&](std::size_t i) {
        std::shared_ptr<const MatFile> f = options.reread ? options.reread(i) : get(i);
        StackedSource s = mat_merge_table(*f, options.add_source_columns);
        // Keeps the file and the column vectors together for as long as the stacked rows are in
        // use.
        return StackedSource{
            std::move(s.table),
            std::make_shared<std::pair<std::shared_ptr<const MatFile>, std::shared_ptr<const void>>>(f, s.keep)};
    };
    Hdf5TableWriteOptions w;
    w.compression = options.compression;
    w.compression_opts = options.compression_opts;
    w.overwrite = options.overwrite;
    return _write_streamed_hdf5(m, output, w, "Multiple MATLAB .mat files combined into one HDF5 table", "mat",
                                options.source_directory);
}

fs::path write_nested(const std::vector<fs::path>& paths, const MatSources& source, const fs::path& output,
                      const MatHdf5MergeOptions& options) {
    const std::optional<int> level = _hdf5_deflate_level(options.compression, options.compression_opts);
    // Entry i names the group of paths[i], and the same list is written as file_names at the end.
    const std::vector<std::string> groups = _nested_group_names(paths);
    _SourceErrors errors;
    const MatSources get = [&](std::size_t i) { return errors.read([&] { return source(i); }); };
    errors.write([&] {
        write_atomically(output, options.overwrite, [&](const fs::path& into) {
            h5::Id file = h5::create_file_in_order(into);
            h5::set_attribute(file, "description", "Multiple MATLAB .mat files nested into one HDF5 file");
            h5::set_attribute(file, "source_format", "mat");
            h5::set_attribute(file, "layout", "nested");
            h5::set_count_attribute(file, "n_files", paths.size());
            if (options.source_directory)
                h5::set_attribute(file, "source_directory", std::string_view(format_path(*options.source_directory)));
            {
                // The enclosing block closes this group before the file is closed. By default HDF5
                // keeps a file open while objects in it are still open.
                h5::Id all = h5::create_group_in_order(file, "files");
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    {
                        const std::shared_ptr<const MatFile> f = get(i);
                        h5::Id group = h5::create_group_in_order(all, groups[i]);
                        h5::set_attribute(group, "source_path", std::string_view(format_path(f->path)));
                        h5::set_attribute(group, "source_name", std::string_view(path_utf8(f->path.filename())));
                        h5::set_attribute(group, "mat_format", std::string_view(f->format));
                        h5::set_count_attribute(group, "n_variables", f->n_variables());
                        for (const auto& [name, value] : f->variables)
                            _write_mat_value_to_h5(group, name, value, level);
                    }
                    if (options.progress)
                        options.progress(i + 1, paths.size(),
                                         static_cast<double>(i + 1) / static_cast<double>(paths.size()));
                }
            }
            h5::write_string_list(file, "file_names", groups);
            // An explicit close inside the callback lets a failure be raised with the path, before
            // write_atomically goes on.
            file.close("close file " + format_path(into));
        });
    });
    return output;
}

// write_mat_files_to_hdf5 for sources handed out one at a time.
fs::path write_sources_to_hdf5(const std::vector<fs::path>& paths, const MatSources& get, const fs::path& output,
                               const MatHdf5MergeOptions& options) {
    // The layout name and the empty list are dealt with before _merge_output prepares the path, so
    // a wrong call does not touch the destination.
    const std::string layout = _merge_layout(options.layout);
    if (paths.empty()) throw InvalidValue("No .mat files to write (empty list).");
    const fs::path out = _merge_output(output, Format::Hdf5, options.overwrite);
    if (layout == "nested") return write_nested(paths, get, out, options);
    (void)_hdf5_deflate_level(options.compression, options.compression_opts);
    return write_table_combined(paths, get, out, options);
}

}  // namespace

// Goes straight to the table writer: options.layout is not looked at, and output is used as
// passed, without the empty-list check and path preparation of write_mat_files_to_hdf5.
fs::path _write_mat_files_table_combined(const std::vector<MatFile>& files, const fs::path& output,
                                         const MatHdf5MergeOptions& options) {
    return write_table_combined(paths_of(files), lent(files), output, options);
}

fs::path _write_mat_files_nested(const std::vector<MatFile>& files, const fs::path& output,
                                 const MatHdf5MergeOptions& options) {
    return write_nested(paths_of(files), lent(files), output, options);
}

fs::path write_mat_files_to_hdf5(const std::vector<MatFile>& files, const fs::path& output,
                                 const MatHdf5MergeOptions& options) {
    return write_sources_to_hdf5(paths_of(files), lent(files), output, options);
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
    // The layout name is passed on as given; write_sources_to_hdf5 checks it.
    MatHdf5MergeOptions w;
    w.source_directory = src;
    w.add_source_columns = o.add_source_columns;
    w.compression = o.compression;
    w.compression_opts = o.compression_opts;
    w.overwrite = o.overwrite;
    w.layout = o.layout;
    w.progress = o.progress;
    // Each file is read when it is merged (the table layout reads it twice:
    // once for the columns, once for the rows) and let go again.
    w.reread = read_from(files, false, out);
    // The reader given here prints a line for each file when verbose is set, while w.reread stays
    // silent, so the table layout does not list the files twice.
    const fs::path written = write_sources_to_hdf5(files, read_from(files, o.verbose, out), output, w);
    if (o.verbose) _report(out, "Saved combined HDF5 file: " + format_path(written));
    return written;
}

}  // namespace Quarnel
