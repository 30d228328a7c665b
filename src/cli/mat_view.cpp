/*
 * Turns one MAT file into text on a stream in four ways: bare variable names, a readable summary,
 * one line of JSON facts, or a JSON object with the values themselves. Each entry point reads the
 * file anew through the same small helper, and nothing is kept between calls. The JSON is streamed
 * by hand around the shared value writers, so its commas and brackets have to be kept in step
 * here.
 */
#include "cli/mat_view.h"

#include <ostream>

#include "cli/value_json.h"
#include "quarnel/json.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/printing.h"

namespace ondrel::cli {

namespace fs = std::filesystem;

namespace {

Quarnel::MatFile read(const fs::path& path) {
    return Quarnel::read_mat_file(path, {.register_vectors = false});
}

}  // namespace

void mat_list(const fs::path& path, std::ostream& out) {
    for (const auto& name : Quarnel::list_mat_variables(read(path))) out << name << '\n';
}

void mat_summary(const fs::path& path, std::ostream& out) {
    Quarnel::print_mat_summary(read(path), {}, out);
}

void mat_facts(const fs::path& path, std::ostream& out) {
    const Quarnel::MatFile rec = read(path);
    out << "{\"path\": ";
    Quarnel::json_string(out, Quarnel::format_path(rec.path));
    out << ", \"format\": \"mat\", \"mat_format\": ";
    Quarnel::json_string(out, rec.format);
    out << ", \"variables\": [";
    bool first = true;
    for (const auto& [name, value] : rec.variables) {
        out << (first ? "" : ", ");
        first = false;
        write_named_facts(out, name, value);
    }
    out << "]";
    const Quarnel::ValueMap scalars = rec.scalar_parameters();
    // The key is left out, not set to null, unless fs is a real numeric scalar; a complex or
    // boolean one is passed over. The pointer is tested first because a file need not hold an fs.
    if (const auto* v = scalars.find("fs"); v && v->is_scalar() && !v->scalar().is_complex() && !v->scalar().is_bool())
        out << ", \"fs\": " << Quarnel::format_real(v->scalar().to_double());
    out << "}\n";
}

void mat_dump(const fs::path& path, std::ostream& out) {
    const Quarnel::MatFile rec = read(path);
    out << "{\"path\": ";
    Quarnel::json_string(out, Quarnel::format_path(rec.path));
    out << ", \"format\": ";
    Quarnel::json_string(out, rec.format);
    out << ", \"variables\": [";
    bool first = true;
    for (const auto& [name, value] : rec.variables) {
        out << (first ? "" : ", ") << "{\"name\": ";
        first = false;
        Quarnel::json_string(out, name);
        out << ", \"value\": ";
        write_value(out, value);
        out << '}';
    }
    out << "], \"meta\": ";
    write_map(out, rec.meta);
    out << "}\n";
}

}  // namespace ondrel::cli
