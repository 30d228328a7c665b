#include "cli/hdf5_view.h"

#include <ostream>

#include "cli/value_json.h"
#include "quarnel/json.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/printing.h"

namespace ondrel::cli {

namespace fs = std::filesystem;

namespace {

bool table_layout(const fs::path& path, const Hdf5ViewOptions& options) {
    if (options.quantities || options.names) return false;
    return Quarnel::has_hdf5_variables_group(path);
}

Quarnel::Hdf5Contents read_any(const fs::path& path, const Hdf5ViewOptions& options) {
    return Quarnel::read_hdf5_quantities(path, {.names = options.names, .register_vectors = false});
}

}  // namespace

void hdf5_list(const fs::path& path, const Hdf5ViewOptions& options, std::ostream& out) {
    if (table_layout(path, options)) {
        for (const auto& name : Quarnel::list_hdf5_variables(path)) out << name << '\n';
        return;
    }
    if (options.names) {
        for (const auto& key : read_any(path, options).dataset_names()) out << key << '\n';
        return;
    }
    for (const auto& p : Quarnel::list_hdf5_quantities(path)) out << p << '\n';
}

void hdf5_facts(const Quarnel::Hdf5Contents& rec, std::ostream& out) {
    out << "{\"path\": ";
    Quarnel::json_string(out, Quarnel::format_path(rec.path));
    out << ", \"format\": \"hdf5\", \"variables\": [";
    bool first = true;
    for (const auto& [p, value] : rec.quantities) {
        out << (first ? "" : ", ");
        first = false;
        write_named_facts(out, p, value);
    }
    out << "]";
    if (const auto* v = rec.quantities.find("fs");
        v && v->is_scalar() && !v->scalar().is_complex() && !v->scalar().is_bool())
        out << ", \"fs\": " << Quarnel::format_real(v->scalar().to_double());
    out << "}\n";
}

void hdf5_dump(const Quarnel::Hdf5Contents& rec, std::ostream& out) {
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
