// The sampling-frequency pass: after a writer has produced a signal file, `fs`
// is attached to it in the form each format's readers expect.
#include <algorithm>
#include <cstring>

#include "quarnel/atomic_file.h"
#include "quarnel/files.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/mat/matio.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/parquet/parquet_io.h"
#include "quarnel/printing.h"
#include "quarnel/signal/signal_file.h"
#include "quarnel/text.h"

namespace Quarnel {

namespace fs = std::filesystem;

namespace {

// Compares stored bytes rather than values: a NaN equals the same NaN and so forces no rewrite,
// while 0.0 and -0.0 count as different.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void set_root_fs_dataset(hid_t file, double fs_hz) {
    if (h5::link_exists(file, "fs")) {
        bool written = false;
        try {
            h5::Id ds = h5::open_dataset(file, "fs");
            // Overwriting in place is tried first; if the existing dataset cannot be opened or
            // take the value, its link is replaced below. That step stands outside the `try`, so
            // `ds` is released before the link is deleted and a failure of the replacement reaches
            // the caller.
            h5::overwrite_scalar(ds, fs_hz);
            written = true;
        } catch (const h5::Failure&) {}
        if (!written) {
            h5::delete_link(file, "fs");
            h5::write_scalar(file, "fs", fs_hz);
        }
    } else {
        h5::write_scalar(file, "fs", fs_hz);
    }
}

void set_fs_member(hid_t file, double fs_hz) {
    h5::Id vars =
        h5::link_exists(file, "variables") ? h5::open_group(file, "variables") : h5::create_group(file, "variables");
    // The old member is dropped whole, whatever its type or shape, and its attributes go with it,
    // which is why `original_name` is set again afterwards.
    if (h5::link_exists(vars, "fs")) h5::delete_link(vars, "fs");
    h5::write_scalar(vars, "fs", fs_hz);
    h5::Id member = h5::open_dataset(vars, "fs");
    h5::set_attribute(member, "original_name", "fs");
}

void set_variable_names(hid_t file, const std::vector<std::string>& names) {
    if (h5::link_exists(file, "variable_names")) h5::delete_link(file, "variable_names");
    h5::write_string_list(file, "variable_names", names);
    // The count is stored apart from the list, so both must be written together to stay in
    // agreement.
    h5::set_attribute(file, "n_variables", static_cast<std::int32_t>(names.size()));
}

// The list the pass leaves: the signal name first (when missing), "fs" last
// (when missing).
std::vector<std::string> names_after_pass(std::vector<std::string> names, const std::string& name) {
    // For the signal "x", the list {"a"} becomes {"x", "a", "fs"}, and {"a", "x", "fs"} stays as
    // it is, because names already present keep their place. An empty signal name adds nothing.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
        names.insert(names.begin(), name);
    }
    if (std::find(names.begin(), names.end(), "fs") == names.end()) names.emplace_back("fs");
    return names;
}

}  // namespace

// Plans the work from what the writer reported, without opening the file. For HDF5, a file with no
// frequency attached gets its attributes, member and name list even when the value is the same,
// whereas the root dataset depends on the value alone. MAT and Parquet need a change only when the
// value differs.
SamplingFrequencyChanges _sampling_frequency_changes(const WrittenSignalFile& written, double fs_hz,
                                                     std::string_view signal_name) {
    SamplingFrequencyChanges c;
    const bool same = same_bits(written.fs, fs_hz);
    if (written.format == "hdf5") {
        const bool attached = written.sampling_frequency_attached;
        c.hdf5_attributes = !attached || !same;
        c.hdf5_root_dataset = !same;
        c.hdf5_member = !attached || !same;
        std::vector<std::string> names = names_after_pass(written.variable_names, std::string(signal_name));
        // The list is compared before it is moved; an unset option tells the apply step to leave
        // the stored names alone.
        if (!attached || names != written.variable_names) c.hdf5_variable_names = std::move(names);
    } else if (written.format == "matlab") {
        c.mat_variable = !same;
    } else if (written.format == "parquet") {
        c.parquet_column = !same;
    } else {
        throw InvalidValue("Unknown signal-file format " + quote(written.format));
    }
    return c;
}

void _apply_sampling_frequency_changes(const fs::path& path, const SamplingFrequencyChanges& changes, double fs_hz) {
    if (changes.empty()) return;
    if (changes.mat_variable) _attach_fs_to_mat(path, fs_hz);
    if (changes.parquet_column) _attach_fs_to_parquet(path, fs_hz);
    // A plan for a MAT or Parquet file ends here, since the code below would try to open that file
    // as HDF5.
    if (!changes.hdf5_attributes && !changes.hdf5_root_dataset && !changes.hdf5_member &&
        !changes.hdf5_variable_names) {
        return;
    }
    h5::Id file = h5::open_file(path, /*writable=*/true);
    if (changes.hdf5_attributes) {
        h5::set_attribute(file, "fs", fs_hz);
        h5::set_attribute(file, "sampling_frequency", fs_hz);
    }
    if (changes.hdf5_root_dataset) set_root_fs_dataset(file, fs_hz);
    if (changes.hdf5_member) set_fs_member(file, fs_hz);
    if (changes.hdf5_variable_names) set_variable_names(file, *changes.hdf5_variable_names);
    file.close("close file '" + format_path(path) + "'");
}

// Writes every form of fs without comparing it with what the file holds, and needs no plan: the
// names come from the file itself, or start empty when it has no list.
void _attach_fs_to_hdf5(const fs::path& path, double fs_hz, const std::string& name) {
    h5::Id file = h5::open_file(path, /*writable=*/true);
    h5::set_attribute(file, "fs", fs_hz);
    h5::set_attribute(file, "sampling_frequency", fs_hz);
    set_root_fs_dataset(file, fs_hz);
    set_fs_member(file, fs_hz);

    std::vector<std::string> names;
    if (h5::link_exists(file, "variable_names")) {
        // The names must be read before the link is deleted, because the new list is built from
        // the old one.
        names = h5::read_string_list(file, "variable_names");
        h5::delete_link(file, "variable_names");
    }
    names = names_after_pass(std::move(names), name);
    h5::write_string_list(file, "variable_names", names);
    h5::set_attribute(file, "n_variables", static_cast<std::int32_t>(names.size()));
    file.close("close file '" + format_path(path) + "'");
}

void _attach_fs_to_mat(const fs::path& path, double fs_hz) {
    // Nothing changes when fs already holds this value as a 1x1 double.
    if (mat::Var current = mat::read_variable(path, "fs")) {
        // The order of the tests matters: a complex variable's `data` does not point at plain
        // doubles, the two dimensions may be read only once the rank is known to be 2, and the
        // null check must precede the byte comparison.
        if (current->class_type == MAT_C_DOUBLE && !current->isComplex && current->rank == 2 && current->dims[0] == 1 &&
            current->dims[1] == 1 && current->data != nullptr &&
            std::memcmp(current->data, &fs_hz, sizeof fs_hz) == 0) {
            return;
        }
    }
    // A Level 5 file keeps every other variable byte for byte; only fs is
    // written anew (the samples are never inflated).
    {
        AtomicFile temp(path);
        bool done = false;
        try {
            {
                // The inner block ends the writer's life before the commit, so the file is
                // complete and closed when it replaces the target.
                mat::PlainWriter writer(temp.path(), /*compress=*/true);
                done = writer.copy_replacing(path, "fs", [&](mat::PlainWriter& w) { w.scalar("fs", fs_hz); });
                writer.close();
            }
            // When the copy reports false, nothing is committed: the target stays as it was and
            // the full rewrite below takes over.
            if (done) temp.commit();
        } catch (...) {
            temp.rethrow_naming_target();
        }
        if (done) return;
    }
    std::vector<mat::Var> vars = mat::read_variables(path);
    mat::Var value = mat::scalar("fs", fs_hz);
    // Replacing the element keeps the variable's position in the file, while a new `fs` goes last.
    // The null check comes first because `strcmp` needs a real string.
    auto it = std::find_if(vars.begin(), vars.end(),
                           [](const mat::Var& v) { return v->name != nullptr && std::strcmp(v->name, "fs") == 0; });
    if (it != vars.end()) {
        *it = std::move(value);
    } else {
        vars.push_back(std::move(value));
    }
    write_atomically(path, /*overwrite=*/true, [&](const fs::path& into) {
        mat::Writer writer(into, /*compress=*/true);
        for (auto& v : vars) writer.write(*v);
        writer.close();
    });
}

void _attach_fs_to_parquet(const fs::path& path, double fs_hz) {
    namespace pq = parquet;
    // Only the fs column is read to see whether anything would change.
    const std::vector<std::string> names = pq::read_parquet_column_names(path);
    if (std::find(names.begin(), names.end(), "fs") != names.end()) {
        pq::ReadOptions only_fs;
        only_fs.columns = {"fs"};
        pq::Table current = pq::read_parquet_table(path, only_fs);
        const pq::Column& c = current.columns.front();
        // A column of another type, or one with nulls, skips the comparison and is rewritten even
        // if its values equal the wanted one.
        if (c.type == pq::ColumnType::Float64 && !c.has_nulls()) {
            const auto& v = c.get<double>();
            // One differing row is enough to rewrite: 1000, 1000, 500 against 1000 does not return
            // here. With zero rows `all_of` is true, so such a file is left alone.
            if (std::all_of(v.begin(), v.end(), [&](double x) { return same_bits(x, fs_hz); })) return;
        }
    }
    // A file of this writer keeps its other columns byte for byte; only fs
    // is written anew (the samples are never decoded).
    {
        AtomicFile temp(path);
        bool done = false;
        try {
            done = pq::replace_with_constant_column(path, temp.path(), "fs", fs_hz);
            if (done) temp.commit();
        } catch (...) {
            temp.rethrow_naming_target();
        }
        if (done) return;
    }
    // This path decodes the whole table, so it costs memory and time in proportion to the samples,
    // unlike the column replacement above.
    pq::Table table = _read_dataframe(path);
    std::size_t n = table.num_rows();
    auto it =
        std::find_if(table.columns.begin(), table.columns.end(), [](const pq::Column& c) { return c.name == "fs"; });
    // A table column needs one value per row, hence the row count: 3 rows at 1000 Hz give 1000,
    // 1000, 1000.
    pq::Column column = pq::Column::constant("fs", pq::ColumnType::Float64, fs_hz, n);
    if (it != table.columns.end()) {
        *it = std::move(column);
    } else {
        table.columns.push_back(std::move(column));
    }
    // Written back without an index column, Snappy-compressed.
    _write_parquet_table(path, table, {});
}

}  // namespace Quarnel
