/*
 * Prints an HDF5 file to a stream as a list of names, a summary, JSON facts or a full JSON dump.
 * Each entry point first asks table_layout which of two readings applies: a table of variables, or
 * quantities addressed by path. The table branch writes its output and returns early, so the code
 * after it deals only with quantities. Nothing is kept between calls.
 */
#include "cli/hdf5_view.h"

#include <ostream>

#include "cli/value_json.h"
#include "quarnel/json.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/printing.h"

namespace ondrel::cli {

namespace fs = std::filesystem;

namespace {

// Setting quantities or names forces the path reading even for a file that has a variables group;
// the file is consulted only when both are off.
bool table_layout(const fs::path& path, const Hdf5ViewOptions& options) {
    if (options.quantities || options.names) return false;
    return Quarnel::has_hdf5_variables_group(path);
}

Quarnel::Hdf5Contents read_any(const fs::path& path, const Hdf5ViewOptions& options) {
    return Quarnel::read_hdf5_quantities(path, {.names = options.names, .register_vectors = false});
}

// options.columns takes effect only here; read_any ignores it.
Quarnel::ParquetDataFile read_table(const fs::path& path, const Hdf5ViewOptions& options) {
    return Quarnel::read_hdf5_file(path, {.columns = options.columns, .register_vectors = false});
}

}  // namespace

void hdf5_list(const fs::path& path, const Hdf5ViewOptions& options, std::ostream& out) {
    if (table_layout(path, options)) {
        for (const auto& name : Quarnel::list_hdf5_variables(path)) out << name << '\n';
        return;
    }
    // Names come from the contents read by read_any, while the plain listing below needs no
    // read_any call.
    if (options.names) {
        for (const auto& key : read_any(path, options).dataset_names()) out << key << '\n';
        return;
    }
    for (const auto& p : Quarnel::list_hdf5_quantities(path)) out << p << '\n';
}

void hdf5_summary(const fs::path& path, const Hdf5ViewOptions& options, std::ostream& out) {
    if (table_layout(path, options)) {
        Quarnel::print_file_summary(read_table(path, options), {}, out);
        return;
    }
    Quarnel::print_hdf5_quantities(path, {.names = options.names, .register_vectors = false}, {}, out);
}

void hdf5_facts(const fs::path& path, const Hdf5ViewOptions& options, std::ostream& out) {
    if (table_layout(path, options)) {
        const Quarnel::ParquetDataFile r = read_table(path, options);
        write_table_facts(out, r.path, "hdf5", r.variables, r.variable_names);
        return;
    }
    // One dataset at a time: each one's facts are written and its values let go.
    out << "{\"path\": ";
    Quarnel::json_string(out, Quarnel::format_path(path));
    out << ", \"format\": \"hdf5\", \"variables\": [";
    bool first = true;
    // Held until the loop ends, because the visitor runs while the "variables" array is still open
    // and "fs" belongs to the enclosing object.
    std::optional<double> fs_value;
    Quarnel::each_hdf5_quantity(
        path, {.names = options.names, .register_vectors = false}, [](const Quarnel::Hdf5Contents&) {},
        [&](const std::string& p, const Quarnel::DataValue& value, const std::string*) {
            out << (first ? "" : ", ");
            first = false;
            write_named_facts(out, p, value);
            // The path must be exactly "fs", so "group/fs" does not count. is_scalar is tested
            // before scalar() is called, and complex and boolean values are ruled out before
            // to_double.
            if (p == "fs" && value.is_scalar() && !value.scalar().is_complex() && !value.scalar().is_bool())
                fs_value = value.scalar().to_double();
            return true;
        });
    out << "]";
    // Without a usable value the key is left out rather than written as null.
    if (fs_value) out << ", \"fs\": " << Quarnel::format_real(*fs_value);
    out << "}\n";
}

void hdf5_dump(const fs::path& path, const Hdf5ViewOptions& options, std::ostream& out) {
    if (table_layout(path, options)) {
        Quarnel::dump_record_json(read_table(path, options), out);
        out << '\n';
        return;
    }
    // Unlike hdf5_facts, this holds the contents of the whole file while writing, so memory use
    // grows with the file.
    const Quarnel::Hdf5Contents rec = read_any(path, options);
    out << "{\"path\": ";
    Quarnel::json_string(out, Quarnel::format_path(rec.path));
    out << ", \"groups\": [";
    for (std::size_t i = 0; i < rec.groups.size(); ++i) {
        if (i) out << ", ";
        Quarnel::json_string(out, rec.groups[i]);
    }
    out << "], \"quantities\": [";
    bool first = true;
    for (const auto& [p, value] : rec.quantities) {
        out << (first ? "" : ", ") << "{\"path\": ";
        first = false;
        Quarnel::json_string(out, p);
        out << ", \"value\": ";
        write_value(out, value);
        out << ", \"attrs\": ";
        // A quantity with no attributes entry gives a null pointer; the empty map then keeps
        // "attrs" present in each element.
        const auto* attrs = rec.attributes.find(p);
        write_map(out, attrs ? *attrs : Quarnel::ValueMap{});
        out << '}';
    }
    out << "], \"root_attributes\": ";
    const auto* root = rec.attributes.find("");
    write_map(out, root ? *root : Quarnel::ValueMap{});
    out << "}\n";
}

}  // namespace ondrel::cli
