/*
 * Combines several HDF5 or Parquet files into one output. The folder functions select the sources,
 * work out the output path, take that output out of the selection, print a listing if asked and
 * hand over to the functions that take a list of files. A table merge makes two passes: the first
 * gathers names, types, row counts and nulls, from which the stacked columns are planned, and the
 * second reads one source at a time and appends its rows. Both passes must find the same table in
 * a source, or the merge stops. The nested layout instead copies each source's members under a
 * group of its own.
 */
#include "quarnel/convert/merges.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <system_error>
#include <utility>
#include <variant>

#include "quarnel/conversion.h"
#include "quarnel/convert/stacking.h"
#include "quarnel/atomic_file.h"
#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/matio.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/signal/signal_layouts.h"
#include "quarnel/supervised.h"
#include "quarnel/text.h"

namespace fs = std::filesystem;

namespace Quarnel {

namespace {

// Works without throwing: each step that fails falls back to a weaker form, first to the path as
// given, then to the absolute path tidied by its text alone. A path that does not exist yet, such
// as a new output, can therefore still be compared with others.
fs::path absolute_resolved(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    fs::path r = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : r;
}

// Resolving first lets "." give the real name of the current folder. A path that still ends in a
// separator has an empty last part, so its parent is taken: "/data/run1/" gives "run1".
std::string folder_name(const fs::path& folder) {
    fs::path abs = absolute_resolved(folder);
    if (!abs.has_filename()) abs = abs.parent_path();
    return path_utf8(abs.filename());
}

// With the error code, a path that cannot be examined counts as not being a file, so it ends in
// the same PathMissing as an absent one instead of a filesystem_error.
void require_file(const fs::path& p, std::string_view prefix) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) throw PathMissing(std::string(prefix) + format_path(p));
}

// Copies the root attributes and the root members of `from` (an open file or
// group) into `group`; returns the number of members.
std::size_t copy_source_members(const fs::path& src, hid_t from, hid_t group) {
    // The root attributes have no member to travel with, so they are copied by themselves onto the
    // receiving group.
    h5::copy_attributes(from, group);
    const std::vector<std::string> members = h5::member_names(from);
    for (const std::string& m : members)
        h5::copy_object(from, m, group, m, "copy " + quote(m) + " of " + format_path(src));
    return members.size();
}

// The same for the source file itself.
std::size_t copy_file_members(const fs::path& src, hid_t group) {
    h5::Id in = h5::open_file(src, false);
    return copy_source_members(src, in, group);
}

// Builds files/<group> for each source. Of the options it uses only overwrite, source_directory
// and progress; objects are copied as they stand, so column choice, source columns and compression
// play no part here.
fs::path write_nested(const std::vector<fs::path>& sources, const fs::path& output, const Hdf5MergeOptions& o) {
    // The names are made for the whole list at once because uniqueness depends on all of them;
    // groups[i] belongs to sources[i] from here on.
    const std::vector<std::string> groups = _nested_group_names(sources);
    write_atomically(output, o.overwrite, [&](const fs::path& into) {
        h5::Id file = h5::create_file_in_order(into);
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
                h5::Id group = h5::create_group_in_order(files, groups[i]);
                std::size_t members = 0;
                if (supervised_reading()) {
                    // A source from outside is copied by a supervised child into a
                    // scratch file of ours; the parent copies from that file only.
                    AtomicFile scratch(into);
                    (void)supervised_read<bool>(src, "HDF5", [&] {
                        // The child puts the members in a group "source" rather than at the
                        // scratch file's root, so the copied root attributes and members sit
                        // together and the parent can pass that one group to copy_source_members.
                        // The scratch file is closed before the child returns, because the parent
                        // opens it next.
                        h5::Id copy = h5::create_file_in_order(scratch.path());
                        copy_file_members(src, h5::create_group_in_order(copy, "source"));
                        copy.close("close file " + format_path(scratch.path()));
                        return true;
                    });
                    h5::Id copy = h5::open_file(scratch.path(), false);
                    h5::Id root = h5::open_group(copy, "source");
                    members = copy_source_members(src, root, group);
                } else {
                    members = copy_file_members(src, group);
                }
                // The source's root attributes were copied onto this group just before and may
                // already include a source_path or source_name, for example when the source was
                // itself taken out of a merge. These two are therefore replaced, and must be
                // written after the copy.
                h5::replace_text_attribute(group, "source_path", format_path(src));
                h5::replace_text_attribute(group, "source_name", path_utf8(src.filename()));
                h5::set_count_attribute(group, "n_top_items", members);
                if (o.progress)
                    o.progress(i + 1, sources.size(), static_cast<double>(i + 1) / static_cast<double>(sources.size()));
            }
        }
        // The list holds the group names, not the plain file names, so each entry can be looked up
        // under "files" even when two sources share a stem.
        h5::write_string_list(file, "file_names", groups);
        // The block above has released its group handles by now. HDF5 by default keeps a file open
        // while an object in it is open, so closing with handles left would not finish the file.
        // The explicit close also gives a failure its own message.
        file.close("close file " + format_path(into));
    });
    return output;
}

// What the HDF5 table merge reads of a source: the samples of a signal file
// (with its signal's name and fs), or the variables of a table.
struct MergeSourceRead {
    ParquetDataFile values;
    std::string signal_name;  // empty: a table
    double fs = 0.0;
};

// Carries a read from the supervised child to the parent. The fields have no labels, so get must
// take them in exactly this order; a field added here has to be added there at the same place.
void put(wire::Writer& w, const MergeSourceRead& v) {
    wire::put(w, v.values);
    wire::put(w, v.signal_name);
    char text[32];
    // to_chars without a precision writes the shortest text that reads back as the same double, at
    // most 24 characters, so the buffer of 32 is enough and 0.1 travels as "0.1".
    wire::put(w, std::string(text, std::to_chars(text, text + sizeof text, v.fs).ptr));  // exact
}

void get(wire::Reader& r, MergeSourceRead& v) {
    wire::get(r, v.values);
    wire::get(r, v.signal_name);
    std::string fs;
    wire::get(r, fs);
    std::from_chars(fs.data(), fs.data() + fs.size(), v.fs);
}

// Tries the source as a signal file first, but only when signal files are wanted and no columns
// were asked for, since a column choice refers to a table's variables. A source that gives no
// signal is read as a table. The result's signal_name is what tells stacked_source which of the
// two happened.
MergeSourceRead read_merge_source(const fs::path& src, const Hdf5MergeOptions& o) {
    MergeSourceRead read;
    if (std::optional<SignalFile> signal =
            o.signal_files && !o.columns ? read_hdf5_signal_file(src) : std::optional<SignalFile>()) {
        read.values.variables.set("signal", std::move(signal->record.signal));
        read.signal_name = signal->name;
        read.fs = signal->record.fs;
    } else {
        ReadHdf5Options r;
        r.columns = o.columns;
        r.register_vectors = false;
        read.values = read_hdf5_file(src, r);
    }
    read.values.path = src;
    return read;
}

// A source's table as the HDF5 table merge stacks it.
StackedSource stacked_source(MergeSourceRead read, const fs::path& src, const Hdf5MergeOptions& o) {
    auto kept = std::make_shared<ParquetDataFile>(std::move(read.values));
    Table t;
    if (!read.signal_name.empty()) {
        // Single-signal files stack their samples in one column, as the MAT table merge does.
        const std::size_t n = kept->variables.at("signal").size();
        // A signal "vib" of 3 samples at fs 1000 becomes 3 rows: signal_variable is "vib" and fs
        // is 1000 on each, with the samples between them in "signal". The row count comes from the
        // samples.
        t.columns.push_back(Column::constant("signal_variable", ColumnType::String, read.signal_name, n));
        t.columns.push_back(_vector_to_column("signal", kept->variables.at("signal")));
        t.columns.push_back(Column::constant("fs", ColumnType::Float64, read.fs, n));
    } else {
        t = _datafile_to_dataframe(*kept);
    }
    if (o.add_source_columns) _add_source_columns(t, src, true);
    // The data file is handed back with the table, so the values live as long as the table built
    // from them.
    return {std::move(t), std::move(kept)};
}

// Supplies _write_streamed_hdf5 with its two callbacks: facts(i) for the planning pass and read(i)
// for the writing pass. Both hold references to the sources, the options and the two readers
// declared here, so m must not be used after this function returns.
fs::path write_hdf5_table_merge(const std::vector<fs::path>& sources, const fs::path& output,
                                const Hdf5MergeOptions& o) {
    StreamedTableMerge m;
    m.sources = sources;
    m.progress = o.progress;
    // One supervised child reads the facts of all the sources (only the facts
    // come back, not the values), another their values, one source at a time.
    SupervisedReads<std::vector<std::string>> facts_of(
        "HDF5",
        [&o](const fs::path& src) {
            // The child builds the complete stacked table, source columns included, and reduces it
            // to facts there. The facts therefore describe exactly what m.read will deliver later,
            // and cross over as plain strings.
            return _stacked_facts_texts(_stacked_source_facts(stacked_source(read_merge_source(src, o), src, o).table));
        },
        [](const fs::path&) { return true; });
    SupervisedReads<MergeSourceRead> values_of(
        "HDF5", [&o](const fs::path& src) { return read_merge_source(src, o); }, [](const fs::path&) { return true; });
    m.facts = [&](std::size_t i) {
        const fs::path& src = sources[i];
        require_file(src, "HDF5 file not found: ");
        return _stacked_facts_from_texts(facts_of(src));
    };
    m.read = [&](std::size_t i) {
        require_file(sources[i], "HDF5 file not found: ");
        MergeSourceRead read = values_of(sources[i]);
        // The path is set again on the parent's side, so it names this source whatever the
        // transfer from the child carried.
        read.values.path = sources[i];
        return stacked_source(std::move(read), sources[i], o);
    };
    Hdf5TableWriteOptions w;
    w.compression = o.compression;
    w.compression_opts = o.compression_opts;
    w.overwrite = o.overwrite;
    return _write_streamed_hdf5(m, output, w, "Multiple HDF5 (.h5) tables combined into one HDF5 file", "hdf5",
                                o.source_directory);
}

// The element type of a planned column's written array.
DType written_dtype(const StackedColumn& c) {
    switch (c.written_type()) {
        case ColumnType::Bool:
            return ElementType::Bool;
        case ColumnType::Int8:
            return ElementType::Int8;
        case ColumnType::Int16:
            return ElementType::Int16;
        case ColumnType::Int32:
            return ElementType::Int32;
        case ColumnType::Int64:
            return ElementType::Int64;
        case ColumnType::UInt8:
            return ElementType::UInt8;
        case ColumnType::UInt16:
            return ElementType::UInt16;
        case ColumnType::UInt32:
            return ElementType::UInt32;
        case ColumnType::UInt64:
            return ElementType::UInt64;
        case ColumnType::Float32:
        case ColumnType::Float64:
            return ElementType::Float64;
        case ColumnType::TimestampNs:
            return ElementType::DateTime64ns;
        case ColumnType::String:
        case ColumnType::Binary:
            break;
    }
    return ElementType::Object;
}

// Whether a source's table is the one its facts describe.
bool as_planned(const Table& t, const StackedSourceFacts& f) {
    if (t.columns.size() != f.columns.columns.size() || t.num_rows() != f.rows) return false;
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].name != f.columns.columns[i].name || t.columns[i].type != f.columns.columns[i].type)
            return false;
    return true;
}

}  // namespace

// Gives the layout in the one spelling the callers compare with: " Nested " becomes "nested". The
// error quotes the text as it was given, not the trimmed form.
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

// Settles the final path, the overwrite question and the parent folder before any source is read,
// so a long merge does not get under way towards a path it may not use.
fs::path _merge_output(const fs::path& output, Format format, bool overwrite) {
    const fs::path out = with_format_suffix(output, format);
    _check_overwrite(out, overwrite);
    _ensure_parent(out);
    return out;
}

// A destination with the format's extension is the file itself and is returned unchanged;
// otherwise it is a folder. From source /data/run1, destination "out" and suffix "_hdf5.h5" comes
// out/all_files_run1_hdf5.h5. With create false the path is only worked out and nothing is made on
// disk.
fs::path _directory_merge_output(const fs::path& source_directory, const fs::path& destination, Format format,
                                 std::string_view suffix, bool create) {
    if (has_format_suffix(destination, format)) {
        if (create) _ensure_parent(destination);
        return destination;
    }
    if (create) fs::create_directories(destination);
    return destination / path_from_utf8("all_files_" + folder_name(source_directory) + std::string(suffix));
}

// Recognises an earlier HDF5 or MAT merge by what the merges write into their outputs. Paths of
// other formats, Parquet among them, give false without being opened.
bool _is_merge_output(const fs::path& path) {
    try {
        if (has_format_suffix(path, Format::Hdf5)) {
            h5::silence_library();
            h5::Id file = h5::open_file(path, false);
            if (!h5::attribute_exists(file, "n_files") || !h5::attribute_exists(file, "description") ||
                !h5::link_exists(file, "file_names"))
                return false;
            const std::string description = h5::read_attribute_string(file, "description");
            // The start and end of the text are matched, leaving the middle free: both "Multiple
            // HDF5 (.h5) files nested into one HDF5 file" and "Multiple HDF5 (.h5) tables combined
            // into one HDF5 file" fit. A new description for a merge has to keep this frame, or
            // its outputs would be merged again as sources.
            return description.starts_with("Multiple ") &&
                   (description.ends_with(" into one HDF5 file") || description.ends_with(" into one HDF5 table"));
        }
        if (has_format_suffix(path, Format::Mat)) {
            return mat::read_variable(path, "n_files") && mat::read_variable(path, "file_names") &&
                   mat::read_variable(path, "source_paths");
        }
    } catch (const std::exception&) {
        // Not readable as a merge output: an ordinary source (its reader reports it).
    }
    return false;
}

// Keeps the order of the remaining sources. Both sides are resolved before they are compared, so a
// relative path or a link to the output is still found to be the output.
std::vector<fs::path> _without_output(std::vector<fs::path> selection, const fs::path& output) {
    const fs::path own = absolute_resolved(output);
    selection.erase(std::remove_if(selection.begin(), selection.end(),
                                   [&](const fs::path& p) {
                                       const fs::path abs = absolute_resolved(p);
                                       if (abs == own) return true;
                                       // An earlier merge into the same folder.
                                       return abs.parent_path() == own.parent_path() && _is_merge_output(p);
                                   }),
                    selection.end());
    return selection;
}

void _complete_table_merge(hid_t file, std::string_view description, std::string_view source_format,
                           std::size_t n_files, const std::optional<fs::path>& source_directory,
                           const std::vector<std::string>& file_names) {
    h5::replace_text_attribute(file, "description", description);
    h5::replace_text_attribute(file, "source_format", source_format);
    h5::set_count_attribute(file, "n_files", n_files);
    if (source_directory) h5::set_attribute(file, "source_directory", std::string_view(format_path(*source_directory)));
    // HDF5 refuses to create a link under a name already in use, so a "file_names" that the table
    // writer or a stacked variable of that name has left is unlinked before the list is written.
    if (h5::link_exists(file, "file_names")) h5::delete_link(file, "file_names");
    h5::write_string_list(file, "file_names", file_names);
}

// Returns one name per path in the same order. a/run.h5 and b/run.h5 share the stem "run", which
// is why the stems go through unique_h5_names before they can serve as groups.
std::vector<std::string> _nested_group_names(const std::vector<fs::path>& paths) {
    std::vector<std::string> stems;
    stems.reserve(paths.size());
    for (const fs::path& p : paths) stems.push_back(_path_stem(p));
    return unique_h5_names(stems);
}

// Leaves the values behind and keeps one empty column per source column, so facts for every source
// can be held at once. nulls[i] belongs to columns[i]. The rows are stored separately because the
// empty columns cannot tell them.
StackedSourceFacts _stacked_source_facts(const Table& table) {
    StackedSourceFacts f;
    f.rows = table.num_rows();
    for (const Column& c : table.columns) {
        Column head;
        head.name = c.name;
        head.type = c.type;
        f.columns.columns.push_back(std::move(head));
        f.nulls.push_back(c.has_nulls());
    }
    return f;
}

// Writes the row count, then two texts per column: its name and its type number, with an "n" added
// if it has nulls. 3 rows and one column "t" with type number 5 and a null give "3", "t", "5n".
std::vector<std::string> _stacked_facts_texts(const StackedSourceFacts& facts) {
    std::vector<std::string> out{std::to_string(facts.rows)};
    for (std::size_t i = 0; i < facts.columns.columns.size(); ++i) {
        const Column& c = facts.columns.columns[i];
        out.push_back(c.name);
        out.push_back(std::to_string(static_cast<int>(c.type)) + (facts.nulls[i] ? "n" : ""));
    }
    return out;
}

StackedSourceFacts _stacked_facts_from_texts(const std::vector<std::string>& texts) {
    // One text for the rows and two per column always make an odd number, so an even or empty list
    // cannot have come from _stacked_facts_texts.
    if (texts.empty() || texts.size() % 2 != 1) throw InvalidValue("Malformed facts of a merge source");
    StackedSourceFacts f;
    f.rows = static_cast<std::size_t>(std::stoull(texts[0]));
    for (std::size_t i = 1; i + 1 < texts.size(); i += 2) {
        Column c;
        c.name = texts[i];
        const std::string& type = texts[i + 1];
        // stoi stops at the first character that is not a digit, so "5n" gives 5 and the "n" is
        // left for the null flag below. The number is only meaningful between processes that share
        // the same ColumnType numbering.
        c.type = static_cast<ColumnType>(std::stoi(type));
        f.columns.columns.push_back(std::move(c));
        f.nulls.push_back(type.ends_with('n'));
    }
    return f;
}

// Writes any table merge whose sources can be described and read again through m. All facts are
// held in memory, but the rows of only one source at a time.
fs::path _write_streamed_hdf5(const StreamedTableMerge& m, const fs::path& output, const Hdf5TableWriteOptions& write,
                              std::string_view description, std::string_view source_format,
                              const std::optional<fs::path>& source_directory) {
    h5::silence_library();
    const std::size_t n_sources = m.sources.size();
    // First pass: the stacked columns and whether each has missing rows.
    std::vector<StackedSourceFacts> facts;
    facts.reserve(n_sources);
    for (std::size_t i = 0; i < n_sources; ++i) facts.push_back(m.facts(i));
    std::vector<const Table*> tables;
    // The pointers refer to elements of facts, which must not grow or move from here on.
    for (const StackedSourceFacts& f : facts) tables.push_back(&f.columns);
    std::vector<StackedColumn> plan = _stacked_columns(tables);
    if (plan.empty()) throw InvalidValue("No variables to write from " + format_path(output));
    std::size_t total = 0;
    for (const StackedSourceFacts& f : facts) total += f.rows;
    for (StackedColumn& c : plan)
        for (const StackedSourceFacts& f : facts) {
            const auto& cols = f.columns.columns;
            const auto at = static_cast<std::size_t>(
                std::find_if(cols.begin(), cols.end(), [&](const Column& k) { return k.name == c.name; }) -
                cols.begin());
            // A source without the column leaves a gap only if it has rows: 3 rows without "x"
            // make x missing on those 3, while an empty source changes nothing. A source that has
            // the column passes on its own null flag.
            c.missing = c.missing || (at == cols.size() ? f.rows > 0 : f.nulls[at]);
        }
    const std::optional<int> level = _hdf5_deflate_level(write.compression, write.compression_opts);
    std::vector<std::string> names, file_names;
    for (const StackedColumn& c : plan) names.push_back(c.name);
    for (const fs::path& p : m.sources) file_names.push_back(path_utf8(p.filename()));

    // Second pass: every source's rows appended to every column.
    constexpr std::size_t kSliceRows = std::size_t{1} << 16;
    _SourceErrors errors;
    // Called by the table writer with the group for the variables and one link name per planned
    // column, so links[k], names[k] and plan[k] go together. One appender per column stays open
    // across all sources, each created for the full total, so every source must add exactly its
    // planned rows to every column.
    auto members = [&](hid_t vars, const std::vector<std::string>& links) {
        std::vector<H5VariableAppender> columns;
        columns.reserve(plan.size());
        for (std::size_t k = 0; k < plan.size(); ++k)
            columns.emplace_back(vars, links[k], names[k], written_dtype(plan[k]), total, H5VariableOptions{level});
        std::size_t rows_done = 0;
        for (std::size_t i = 0; i < n_sources; ++i) {
            {
                // The source is held in this inner block only, so its memory is released before
                // the next one is read.
                const StackedSource source = errors.read([&] { return m.read(i); });
                const Table& t = source.table;
                if (!as_planned(t, facts[i])) throw InvalidValue(format_path(m.sources[i]) + " changed while merging");
                for (std::size_t k = 0; k < plan.size(); ++k) {
                    // The written form of a column goes in slices, so that a
                    // source's constant texts never become a row of strings each.
                    const Column* part = t.find(plan[k].name);
                    for (std::size_t first = 0; first < t.num_rows(); first += kSliceRows) {
                        // 150000 rows go out as slices of 65536, 65536 and 18928. A column this
                        // source lacks has a null part but still passes through here, because its
                        // dataset needs the same number of rows as the others.
                        const std::size_t count = std::min(kSliceRows, t.num_rows() - first);
                        Column out = _written_column(plan[k]);
                        StackedColumn seen = plan[k];
                        seen.missing = seen.not_a_time = false;
                        _append_written_rows(plan[k], part, first, count, out, seen);
                        // Too few or too many values here would shift the rows of every later
                        // source in this column against the other columns.
                        if (out.size() != count)
                            throw InvalidValue(format_path(m.sources[i]) + " changed while merging");
                        // Only texts are passed on with their validity. For other types the values
                        // go alone, so a missing row must already be expressed in the written form
                        // that _append_written_rows produced.
                        if (out.type == ColumnType::String) {
                            columns[k].append_texts(out.get<std::string>(), out.valid);
                        } else {
                            std::visit([&](const auto& v) { columns[k].append(v.data(), v.size()); }, out.values);
                        }
                    }
                    // A long source moves the progress a column at a time.
                    if (m.progress && total > 0 && k + 1 < plan.size())
                        m.progress(i, n_sources,
                                   (static_cast<double>(rows_done) + static_cast<double>(t.num_rows()) *
                                                                         static_cast<double>(k + 1) /
                                                                         static_cast<double>(plan.size())) /
                                       static_cast<double>(total));
                }
                // Added only when all columns of the source are done, because the progress above
                // counts a part of the current source on top of it. With sources of 100 and 300
                // rows and 4 columns, the first column of the second source gives (100 + 300 *
                // 1/4) / 400 = 0.4375.
                rows_done += t.num_rows();
            }
            if (m.progress)
                m.progress(i + 1, n_sources,
                           total > 0 ? static_cast<double>(rows_done) / static_cast<double>(total)
                                     : static_cast<double>(i + 1) / static_cast<double>(n_sources));
        }
        for (H5VariableAppender& c : columns) c.finish();
    };
    fs::path written;
    errors.write([&] {
        written = _write_table_members_hdf5(output, names, total, output, write.overwrite, members, [&](hid_t file) {
            _complete_table_merge(file, description, source_format, n_sources, source_directory, file_names);
        });
    });
    return written;
}

fs::path write_hdf5_files_to_hdf5(const std::vector<fs::path>& paths, const fs::path& output,
                                  const Hdf5MergeOptions& options) {
    h5::silence_library();
    // A wrong layout and an empty list are both reported before the output path is touched.
    const std::string layout = _merge_layout(options.layout);
    const std::vector<fs::path> sources = _merge_sources(paths, "No HDF5 files to write (empty list).");
    const fs::path out = _merge_output(output, Format::Hdf5, options.overwrite);
    // For the table layout the deflate level is worked out next and its result dropped: it is
    // there so that settings it refuses stop the merge before the first pass has read every
    // source.
    if (layout == "nested") return write_nested(sources, out, options);
    (void)_hdf5_deflate_level(options.compression, options.compression_opts);
    return write_hdf5_table_merge(sources, out, options);
}

fs::path merge_hdf5_directory_to_hdf5(const fs::path& source_directory, const fs::path& destination,
                                      const Hdf5DirectoryMergeOptions& o, std::ostream& out) {
    const fs::path src = _require_source_folder(source_directory, "source_directory");
    const fs::path output = _directory_merge_output(src, destination, Format::Hdf5, "_hdf5.h5");
    // The output path has to be known before the files are chosen, since a destination inside the
    // source folder would otherwise put the previous result among the sources.
    const std::vector<fs::path> files = _without_output(_iter_hdf5_paths(src, o.pattern, o.recursive), output);
    if (files.empty()) throw PathMissing("No HDF5 files matching " + quote(o.pattern) + " under " + format_path(src));
    if (o.verbose) {
        _report(out, "Source HDF5 directory   : " + format_path(src));
        _report(out, "Destination HDF5 file   : " + format_path(output));
        _report(out, "Merge layout            : " + o.layout);
        _report(out, "Files to merge          : " + std::to_string(files.size()));
        // Only decides what the listing counts. A layout that is neither word is listed like a
        // table here and rejected by write_hdf5_files_to_hdf5 afterwards.
        const bool nested = lower(trim(o.layout)) == "nested";
        // One supervised child lists the files.
        SupervisedReads<std::vector<std::string>> names_in(
            "HDF5", [nested](const fs::path& f) { return nested ? list_hdf5_quantities(f) : list_hdf5_variables(f); },
            [](const fs::path&) { return true; });
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string info;
            try {
                info = std::to_string(names_in(files[i]).size()) + (nested ? " datasets" : " variables");
            } catch (const std::exception& e) {
                // A file that cannot be listed shows the kind of its error in place of a count and
                // does not end the listing; the merge itself decides whether the file stops it.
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
    w.signal_files = o.signal_files;
    w.progress = o.progress;
    const fs::path written = write_hdf5_files_to_hdf5(files, output, w);
    if (o.verbose) _report(out, "Saved combined HDF5 file: " + format_path(written));
    return written;
}

namespace {

// The columns a Parquet merge takes of a source's table, as positions in it:
// with `columns`, those (each once, in the order asked), else every one.
std::vector<std::size_t> chosen_columns(const Table& t, const std::optional<std::vector<std::string>>& columns,
                                        const fs::path& src) {
    std::vector<std::size_t> chosen;
    if (!columns) {
        for (std::size_t i = 0; i < t.columns.size(); ++i) chosen.push_back(i);
        return chosen;
    }
    // All absent names are collected before throwing, so one error names them all along with the
    // columns there are.
    std::vector<std::string> missing, all;
    for (const Column& c : t.columns) all.push_back(c.name);
    for (const std::string& name : *columns)
        if (!t.find(name)) missing.push_back(name);
    if (!missing.empty())
        throw NameMissing("Requested columns not in " + path_utf8(src.filename()) + ": " + format_list(missing) +
                          ". Available: " + format_list(all));
    for (const std::string& name : *columns) {
        // Asking for b, a, b from a table with a, b, c gives positions 1, 0. No position occurs
        // twice, which merged_columns relies on when it moves the columns out. If the table
        // repeats a name, its first column is taken.
        if (std::any_of(chosen.begin(), chosen.end(), [&](std::size_t i) { return t.columns[i].name == name; }))
            continue;
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            if (t.columns[i].name == name) {
                chosen.push_back(i);
                break;
            }
    }
    return chosen;
}

// A source's table as the merge stacks it: the chosen columns, then the
// source columns when asked. `per_column` (one entry per column, if given)
// follows the columns; the source columns get `fresh`.
template <class Extra = int>
void merged_columns(Table& t, const fs::path& src, const ParquetMergeOptions& o,
                    std::vector<Extra>* per_column = nullptr, Extra fresh = {}) {
    const std::vector<std::size_t> chosen = chosen_columns(t, o.columns, src);
    std::vector<Column> columns;
    std::vector<Extra> extra;
    for (std::size_t i : chosen) {
        columns.push_back(std::move(t.columns[i]));
        if (per_column) extra.push_back((*per_column)[i]);
    }
    t.columns = std::move(columns);
    if (o.add_source_columns) {
        _add_source_columns(t, src, true);
        // Relies on _add_source_columns putting exactly two columns in front. With nulls false,
        // true, false for a, b, c and the choice c, b, the entries become false, true and, with
        // the source columns, false, false, false, true. If that function changes, this line must
        // follow.
        if (per_column) extra.insert(extra.begin(), 2, fresh);
    }
    if (per_column) *per_column = std::move(extra);
}

struct ParquetSource {
    fs::path path;
    Table columns;  // no rows: the names and types the merge stacks
    std::size_t rows = 0;
    std::vector<bool> nulls;  // per column: whether it holds a missing value
};

// Whether two plans of a column write it alike.
bool written_alike(const StackedColumn& a, const StackedColumn& b) {
    return a.written_type() == b.written_type() && a.written_optional() == b.written_optional();
}

}  // namespace

fs::path write_parquet_files_to_parquet(const std::vector<fs::path>& paths, const fs::path& output,
                                        const ParquetMergeOptions& options) {
    parquet::check_engine(options.engine);
    const std::vector<fs::path> sources = _merge_sources(paths, "No Parquet files to write (empty list).");
    const fs::path out = _merge_output(output, Format::Parquet, options.overwrite);

    // The merge streams: the sources' layouts give the stacked columns, then
    // each source is read, appended to the output a row group at a time and
    // released, so that memory holds one source and one row group whatever
    // the number of sources.
    std::vector<ParquetSource> parts;
    parts.reserve(sources.size());
    for (const fs::path& src : sources) {
        require_file(src, "Parquet file not found: ");
        DataframeLayout layout = _read_dataframe_layout(src, false);  // stacked tables hold flat columns
        ParquetSource part;
        part.path = src;
        part.rows = layout.rows;
        part.nulls = std::move(layout.has_nulls);
        part.columns = std::move(layout.table);
        if (part.columns.columns.empty()) part.rows = 0;  // a table without columns has no rows
        // Applies the same choice and the same source columns to the layout as the second pass
        // applies to the data, with the null flags moving along, so that the later comparison is
        // between like and like.
        merged_columns(part.columns, src, options, &part.nulls, false);
        parts.push_back(std::move(part));
    }
    std::vector<const Table*> tables;
    for (const ParquetSource& part : parts) tables.push_back(&part.columns);
    std::vector<StackedColumn> plan = _stacked_columns(tables);
    if (plan.empty()) throw InvalidValue("No variables to write from " + format_path(out));
    // Missing rows as the sources' definition levels tell them.
    for (StackedColumn& c : plan)
        for (const ParquetSource& part : parts) {
            std::size_t at = part.columns.columns.size();
            // Setting at to i also ends the loop, since the next i is no longer below it. If
            // nothing matches, at keeps the column count, which means the source lacks the column.
            for (std::size_t i = 0; i < at; ++i)
                if (part.columns.columns[i].name == c.name) at = i;
            if (at == part.columns.columns.size()) {
                c.missing = c.missing || part.rows > 0;
            } else {
                c.missing = c.missing || part.nulls[at];
            }
        }

    ParquetTableWriteOptions w;
    w.engine = options.engine;
    w.compression = options.compression;
    w.index = options.index;
    const std::size_t group = parquet::WriteOptions{}.row_group_rows;
    std::size_t total_rows = 0;
    for (const ParquetSource& part : parts) total_rows += part.rows;
    // A plan the rows prove wrong (a not-a-time timestamp, a file changed
    // meanwhile) is corrected and the output written again; each correction
    // settles one column, and a complete pass settles all.
    for (std::size_t attempt = 0; attempt <= plan.size() + 1; ++attempt) {
        // The heads and the optional flags come from the plan, which an earlier attempt may have
        // corrected, so they are built anew for each attempt.
        Table heads;
        std::vector<bool> optional;
        for (const StackedColumn& c : plan) {
            heads.columns.push_back(_written_column(c));
            optional.push_back(c.written_optional());
        }
        std::vector<StackedColumn> seen = plan;
        // The flags start cleared so that seen ends up with what the rows of this attempt show,
        // independent of what the footers claimed.
        for (StackedColumn& c : seen) c.missing = c.not_a_time = false;
        // An attempt left by continue destroys this stream without finish(), and the next one
        // opens a new stream on the same path. Only the attempt that reaches finish() returns the
        // output.
        ParquetTableStream stream(out, heads, optional, w);
        Table pending = heads;
        std::size_t pending_rows = 0;
        // Empties the columns but keeps their names and types, so pending can be filled again at
        // once.
        auto flush = [&] {
            stream.write_rows(pending);
            for (Column& c : pending.columns) {
                std::visit([](auto& v) { v.clear(); }, c.values);
                c.valid.clear();
            }
            pending_rows = 0;
        };
        bool wrong = false;
        std::size_t rows_done = 0;
        // Each attempt reads the sources again from the first, so a progress callback can see the
        // fraction fall back when the plan had to be corrected.
        for (std::size_t s = 0; s < parts.size() && !wrong; ++s) {
            const ParquetSource& part = parts[s];
            Table t = _read_dataframe(part.path, false);
            merged_columns(t, part.path, options);
            bool same = t.columns.size() == part.columns.columns.size() && t.num_rows() == part.rows;
            for (std::size_t i = 0; same && i < t.columns.size(); ++i)
                same = t.columns[i].name == part.columns.columns[i].name &&
                       t.columns[i].type == part.columns.columns[i].type;
            if (!same) throw InvalidValue("Parquet file changed while merging: " + format_path(part.path));
            std::vector<const Column*> columns;
            for (const StackedColumn& c : plan) columns.push_back(t.find(c.name));
            for (std::size_t first = 0; first < part.rows && !wrong;) {
                // A row group may span sources. With a group of 100 and 70 rows pending, a source
                // of 50 gives 30 rows, which fill and flush the group, then 20 for the next.
                // pending_rows is below group at this point, because a full group is flushed at
                // once and a wrong plan ends the loop, so count is at least 1.
                const std::size_t count = std::min(group - pending_rows, part.rows - first);
                for (std::size_t k = 0; k < plan.size(); ++k)
                    _append_written_rows(plan[k], columns[k], first, count, pending.columns[k], seen[k]);
                for (std::size_t k = 0; k < plan.size(); ++k) {
                    StackedColumn now = plan[k];
                    // Flags are only raised here, never cleared, because the rows so far cannot
                    // prove that a later one has no gap. If a raised flag changes how the column
                    // is written, rows already appended have the old form and the attempt is given
                    // up. The loop still visits the remaining columns, so one attempt can correct
                    // several.
                    now.missing = now.missing || seen[k].missing;
                    now.not_a_time = now.not_a_time || seen[k].not_a_time;
                    if (!written_alike(now, plan[k])) wrong = true;
                    plan[k] = now;
                }
                first += count;
                pending_rows += count;
                if (!wrong && pending_rows == group) {
                    flush();
                    // A long source moves the progress a row group at a time.
                    if (options.progress && first < part.rows)
                        options.progress(s, parts.size(),
                                         static_cast<double>(rows_done + first) / static_cast<double>(total_rows));
                }
            }
            rows_done += part.rows;
            if (options.progress && !wrong)
                options.progress(s + 1, parts.size(),
                                 total_rows > 0 ? static_cast<double>(rows_done) / static_cast<double>(total_rows)
                                                : static_cast<double>(s + 1) / static_cast<double>(parts.size()));
        }
        if (wrong) continue;
        // Every row was seen: the footers' counts must have told the truth.
        for (std::size_t k = 0; k < plan.size(); ++k) {
            // Only after a complete pass can a flag be lowered. If a footer announced nulls and no
            // row had one, seen writes the column as not optional while the plan had it optional,
            // so the output is written once more with the exact flags.
            if (!written_alike(seen[k], plan[k])) wrong = true;
            plan[k].missing = seen[k].missing;
            plan[k].not_a_time = seen[k].not_a_time;
        }
        if (wrong) continue;
        // Writes the last, partly filled group. If the sources have no rows at all, nothing is
        // pending and finish() closes a table with columns only.
        if (pending_rows > 0) flush();
        stream.finish();
        return out;
    }
    // Reached when the plan still did not hold after plan.size() + 2 attempts, which is 5 for 3
    // columns.
    throw InvalidValue("The Parquet files changed while merging into " + format_path(out));
}

fs::path merge_parquet_directory_to_parquet(const fs::path& source_directory, const fs::path& destination,
                                            const ParquetDirectoryMergeOptions& o, std::ostream& out) {
    const fs::path src = _require_source_folder(source_directory, "source_directory");
    const fs::path output = _directory_merge_output(src, destination, Format::Parquet, "_parquet.parquet");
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
                // The count is for information only, so a file that cannot be listed shows "?" and
                // the merge goes on to meet the error itself.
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
    w.progress = o.progress;
    const fs::path written = write_parquet_files_to_parquet(files, output, w);
    if (o.verbose) _report(out, "Saved combined Parquet file: " + format_path(written));
    return written;
}

}  // namespace Quarnel
