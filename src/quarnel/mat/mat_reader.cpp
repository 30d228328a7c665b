/*
 * Turns a MAT file on disk into a MatFile record and renders such records as text. read_mat_file
 * checks the path, looks for the HDF5 signature in the content and picks the classic or version
 * 7.3 loader; both fill the same record, so the listing, lookup and printing functions need not
 * know the version. Unless told otherwise, it also registers arrays and scalars as data vectors, a
 * side effect that the path overloads of the listing, lookup and printing functions switch off
 * before they forward to the overloads taking a record.
 */
#include "quarnel/mat/mat_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "quarnel/files.h"
#include "quarnel/formats.h"
#include "quarnel/mat/classic.h"
#include "quarnel/mat/v73.h"
#include "quarnel/printing.h"
#include "quarnel/registry.h"
#include "quarnel/supervised.h"
#include "quarnel/wire.h"

namespace Quarnel {

namespace wire {
void put(Writer& w, const mat::V73Contents& v) {
    put(w, v.variables);
    put(w, v.meta);
}
// Reads the fields in the order put writes them; a field added to or moved in one function needs
// the same change in the other.
void get(Reader& r, mat::V73Contents& v) {
    get(r, v.variables);
    get(r, v.meta);
}
void put(Writer& w, const MatFile& v) {
    w.text(v.format);
    put(w, v.variables);
    put(w, v.meta);
}
// Leaves v.path as it was, because put does not send it; whoever needs the path sets it
// afterwards.
void get(Reader& r, MatFile& v) {
    v.format = r.text();
    get(r, v.variables);
    get(r, v.meta);
}
}  // namespace wire

namespace fs = std::filesystem;

namespace {

const std::string kEquals(72, '=');
const std::string kDashes(72, '-');

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. For "é" (0xC3
// 0xA9) the first byte counts and the second does not, giving 1.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Stops at the lead byte of the character after the last wanted one, so the cut never splits a
// multi-byte sequence. A text with fewer than count characters comes back whole.
std::string first_code_points(std::string_view s, std::size_t count) {
    std::size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == count) break;
            ++n;
        }
    }
    return std::string(s.substr(0, i));
}

std::string format_opaque(const DataValue::Struct& s, const std::string& klass) {
    std::string shape;
    // Without a "shape" array the shape text stays empty and the rest of the line is still
    // produced.
    if (const auto* sh = s.find("shape"); sh && sh->is_array()) {
        Shape dims;
        const DataArray& a = sh->array();
        for (std::size_t i = 0; i < a.size(); ++i) dims.push_back(static_cast<std::size_t>(a.as_double(i)));
        shape = format_shape(dims);
    }
    if (klass == "sparse") {
        std::string out = "sparse matrix shape=" + shape;
        // The number of nonzeros is the length of the stored "values" array, not something
        // computed from the shape.
        if (const auto* v = s.find("values"); v && v->is_array())
            out += " nnz=" + std::to_string(v->array().size()) + " dtype=" + v->array().dtype().name();
        return out;
    }
    return "MATLAB " + klass + " shape=" + shape + " (opaque)";
}

}  // namespace

// The type tag picks both the conversion and the element type of the result; tags without a case
// of their own become double. Unsigned cases take the std::uint64_t alternative directly, so a
// UInt64 above the int64 range keeps its value. std::get throws std::bad_variant_access if tag and
// stored alternative disagree.
DataArray scalar_array(const Scalar& s) {
    switch (s.type) {
        case ElementType::Bool:
            return DataArray::scalar<bool>(std::get<bool>(s.value));
        case ElementType::Int8:
            return DataArray::scalar<std::int8_t>(static_cast<std::int8_t>(s.to_int64()));
        case ElementType::Int16:
            return DataArray::scalar<std::int16_t>(static_cast<std::int16_t>(s.to_int64()));
        case ElementType::Int32:
            return DataArray::scalar<std::int32_t>(static_cast<std::int32_t>(s.to_int64()));
        case ElementType::Int64:
            return DataArray::scalar<std::int64_t>(s.to_int64());
        case ElementType::UInt8:
            return DataArray::scalar<std::uint8_t>(static_cast<std::uint8_t>(std::get<std::uint64_t>(s.value)));
        case ElementType::UInt16:
            return DataArray::scalar<std::uint16_t>(static_cast<std::uint16_t>(std::get<std::uint64_t>(s.value)));
        case ElementType::UInt32:
            return DataArray::scalar<std::uint32_t>(static_cast<std::uint32_t>(std::get<std::uint64_t>(s.value)));
        case ElementType::UInt64:
            return DataArray::scalar<std::uint64_t>(std::get<std::uint64_t>(s.value));
        case ElementType::Float32:
            return DataArray::scalar<float>(static_cast<float>(s.to_double()));
        case ElementType::Complex64:
            return DataArray::scalar<std::complex<float>>(std::complex<float>(s.to_complex()));
        case ElementType::Complex128:
            return DataArray::scalar<std::complex<double>>(s.to_complex());
        // Built by hand because the timestamp is held as an int64 count: going through
        // scalar<std::int64_t>, as Int64 does, would not name DateTime64ns as the element type.
        case ElementType::DateTime64ns: {
            DataArray a(DType(ElementType::DateTime64ns), Shape{});
            a.data<std::int64_t>()[0] = s.to_int64();
            return a;
        }
        default:
            return DataArray::scalar<double>(s.to_double());
    }
}

// Decides by content alone. A file that cannot be opened, sized or read gives false, so
// read_mat_file then hands it to the classic reader.
bool _is_v73_mat(const fs::path& path) {
    static constexpr unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1A, '\n'};
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) return false;
    // HDF5 allows a user block before its signature, so the search starts at 0, jumps to 512 and
    // then doubles. The bound asks for all 8 bytes: a 520-byte file is still checked at 512, a
    // 519-byte one only at 0.
    for (std::uint64_t offset = 0; offset + 8 <= size; offset = offset == 0 ? 512 : offset * 2) {
        unsigned char buf[8];
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(buf), 8)) return false;
        if (std::equal(buf, buf + 8, kSignature)) return true;
    }
    return false;
}

MatFile _load_classic_mat(const fs::path& path) {
    mat::ClassicContents c = mat::read_classic(path);
    MatFile rec;
    rec.path = path;
    rec.format = "classic";
    rec.variables = std::move(c.variables);
    rec.meta = std::move(c.meta);
    return rec;
}

MatFile _load_v73_mat(const fs::path& path) {
    // Version 7.3 files are HDF5 files from outside: read under supervision when it is on.
    mat::V73Contents c = supervised_read<mat::V73Contents>(path, "HDF5", [&] { return mat::read_v73(path); });
    MatFile rec;
    rec.path = path;
    rec.format = "v7.3";
    rec.variables = std::move(c.variables);
    rec.meta = std::move(c.meta);
    return rec;
}

MatFile read_mat_file(const fs::path& path, const ReadMatOptions& options) {
    const fs::path p = _as_path(path);
    if (!fs::is_regular_file(p)) throw PathMissing("Not a file: " + format_path(p));
    if (!has_format_suffix(p, Format::Mat)) throw InvalidValue("Expected a .mat file, got: " + format_path(p));
    // Both versions share the .mat suffix, so only the signature can choose the loader.
    MatFile rec = _is_v73_mat(p) ? _load_v73_mat(p) : _load_classic_mat(p);
    // The loaders stored the converted path p; the record should carry the path as the caller gave
    // it, which is also the one the registry key is made from.
    rec.path = path;
    if (options.register_vectors) {
        ValueMap entry;
        // Only arrays and scalars are registered, scalars as zero-dimensional arrays so that every
        // entry is an array. Texts, structures, lists and opaque values stay in the record alone.
        for (const auto& [name, value] : rec.variables) {
            if (value.is_array())
                entry.set(name, value);
            else if (value.is_scalar())
                entry.set(name, DataValue(scalar_array(value.scalar())));
        }
        register_data_vectors(registry_key(path, options.store_key), std::move(entry));
    }
    return rec;
}

// A path that is not a regular file is searched as a folder, and finding nothing there is an error
// rather than an empty result. An exception from one file ends the whole call, so no partial list
// is returned.
std::vector<MatFile> load_mat_files(const fs::path& source, const LoadMatOptions& options) {
    const fs::path p = _as_path(source);
    std::vector<fs::path> files;
    if (fs::is_regular_file(p)) {
        files.push_back(p);
    } else {
        files = find_mat_files(p, options.pattern, options.recursive);
        if (files.empty())
            throw PathMissing("No files matching " + quote(options.pattern) + " under " + format_path(source));
    }
    std::vector<MatFile> out;
    // store_key is left unset for every file; one fixed key would be shared by all of them.
    for (const auto& f : files) out.push_back(read_mat_file(f, {.register_vectors = options.register_vectors}));
    return out;
}

std::vector<std::string> list_mat_variables(const MatFile& source) {
    return source.variable_names();
}
// Reads the complete file, data included, just to list names; callers with several questions about
// one file do better to read it once and use the record overloads.
std::vector<std::string> list_mat_variables(const fs::path& source) {
    return list_mat_variables(read_mat_file(source, {.register_vectors = false}));
}
ValueMap list_mat_parameters(const MatFile& source) {
    return source.scalar_parameters();
}
ValueMap list_mat_parameters(const fs::path& source) {
    return list_mat_parameters(read_mat_file(source, {.register_vectors = false}));
}
DataValue get_mat_variable(std::string_view name, const MatFile& source) {
    return source.get(name);
}
// The result is returned by value because the record read here is destroyed when the call ends.
DataValue get_mat_variable(std::string_view name, const fs::path& source) {
    return get_mat_variable(name, read_mat_file(source, {.register_vectors = false}));
}

std::string _format_mat_value(const DataValue& value, std::size_t max_elems) {
    switch (value.kind()) {
        case ValueKind::Text: {
            const std::string& t = value.text();
            // The limit counts characters, not bytes: 80 are shown in full, while 81 become 77
            // plus three dots, which is 80 again before quoting.
            if (code_points(t) > 80) return quote(first_code_points(t, 77) + "...");
            return quote(t);
        }
        case ValueKind::Scalar:
            return format_scalar(value.scalar());
        case ValueKind::Array: {
            const DataArray& a = value.array();
            std::string head = "ndarray shape=" + format_shape(a.shape()) + " dtype=" + a.dtype().name();
            // Empty and one-element arrays return early, so the statistics and the preview below
            // deal with at least two elements.
            if (a.size() == 0) return head + " (empty)";
            if (a.size() == 1) return head + " value=" + format_repr(a.element(0));
            if (a.is_numeric()) {
                if (is_complex(a.element_type())) {
                    const ArrayStats st = array_stats(a, false);
                    if (st.found) head += " min=" + st.min + " max=" + st.max;
                } else {
                    // One typed pass; the extremes print as doubles in %.6g.
                    const ArrayStats st = array_stats(a, false);
                    // When no extremes are found, a real array still prints both as nan, whereas
                    // the complex branch above leaves them out.
                    if (st.found)
                        head += " min=" + format_general(st.min_value) + " max=" + format_general(st.max_value);
                    else
                        head += " min=nan max=nan";
                }
            }
            head += " [";
            // With max_elems 8, an array of 10 shows its first 8 elements followed by ", ..."; an
            // array of 8 shows all without dots. The order is that of the flat index.
            const std::size_t shown = std::min(max_elems, a.size());
            for (std::size_t i = 0; i < shown; ++i) {
                if (i) head += ", ";
                head += format_repr(a.element(i));
            }
            if (shown < a.size()) head += ", ...";
            return head + "]";
        }
        case ValueKind::Struct: {
            const auto& s = value.as_struct();
            // Must come before the general case: opaque values are structures too and would
            // otherwise be listed by their internal field names.
            if (std::string klass = mat::opaque_class(value); !klass.empty()) return format_opaque(s, klass);
            std::string out = "struct/dict with " + std::to_string(s.size()) + " field(s): {";
            // The count in the text is the full one, but at most 12 names follow: 15 fields print
            // as "15 field(s)" with 12 names and dots.
            const std::size_t shown = std::min<std::size_t>(12, s.size());
            for (std::size_t i = 0; i < shown; ++i) {
                if (i) out += ", ";
                out += s.entry(i).key;
            }
            if (shown < s.size()) out += ", ...";
            return out + "}";
        }
        case ValueKind::List:
            return "list length=" + std::to_string(value.list().size());
        default: {
            std::string printed = format_value(value);
            return type_word(value) + ": " + first_code_points(printed, 80);
        }
    }
}

void print_mat_summary(const MatFile& source, const PrintMatOptions& options, std::ostream& out) {
    out << kEquals << '\n';
    out << "File   : " << format_path(source.path) << '\n';
    out << "Format : " << source.format << '\n';
    out << "Vars   : " << source.n_variables() << '\n';
    out << kDashes << '\n';
    std::vector<const ValueMap::Entry*> dunder, other_meta;
    // Splits the metadata by the "__" prefix. The lists hold pointers into source.meta, which
    // stays unchanged during the call. include_header governs only the prefixed group; the rest is
    // printed at the end either way.
    for (const auto& e : source.meta) (e.key.rfind("__", 0) == 0 ? dunder : other_meta).push_back(&e);
    if (options.include_header && !dunder.empty()) {
        out << "MATLAB file metadata" << '\n';
        for (const auto* e : dunder) out << "  " << e->key << ": " << _format_mat_value(e->value) << '\n';
        out << kDashes << '\n';
    }
    // Kept as named locals because the sorting below stores pointers to the entries, and because
    // the last section uses both maps to find what is left over.
    const ValueMap scalars = source.scalar_parameters();
    const ValueMap arrays = source.array_variables();
    out << "Scalar / parameter variables" << '\n';
    if (scalars.empty()) {
        out << "  (none)" << '\n';
    } else {
        std::vector<const ValueMap::Entry*> sorted;
        for (const auto& e : scalars) sorted.push_back(&e);
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes of non-ASCII names can be where char is signed.
        const auto lower = [](std::string s) {
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        // Names that differ only in case, such as "Gain" and "gain", compare equal and keep their
        // order from scalar_parameters.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const auto* a, const auto* b) { return lower(a->key) < lower(b->key); });
        for (const auto* e : sorted) out << "  " << e->key << ": " << _format_mat_value(e->value) << '\n';
    }
    out << kDashes << '\n';
    out << "Array / waveform variables" << '\n';
    if (arrays.empty()) {
        out << "  (none)" << '\n';
    } else {
        // Arrays are not sorted, and this is the only section where max_array_preview applies; the
        // others use the default of 8.
        for (const auto& e : arrays)
            out << "  " << e.key << ": " << _format_mat_value(e.value, options.max_array_preview) << '\n';
    }
    out << kDashes << '\n';
    out << "Other variables (structs, cells, strings, ...)" << '\n';
    bool any = false;
    for (const auto& e : source.variables) {
        // Selecting by exclusion means that a variable of any kind shows up in some section, even
        // one that neither map covers.
        if (scalars.contains(e.key) || arrays.contains(e.key)) continue;
        out << "  " << e.key << ": " << _format_mat_value(e.value) << '\n';
        any = true;
    }
    if (!any) out << "  (none)" << '\n';
    if (!other_meta.empty()) {
        out << kDashes << '\n';
        out << "Other metadata" << '\n';
        for (const auto* e : other_meta) out << "  " << e->key << ": " << _format_mat_value(e->value) << '\n';
    }
    out << kEquals << '\n';
    out.flush();
}

void print_mat_summary(const fs::path& source, const PrintMatOptions& options, std::ostream& out) {
    print_mat_summary(read_mat_file(source, {.register_vectors = false}), options, out);
}

}  // namespace Quarnel
