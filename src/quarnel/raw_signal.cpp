/*
 * Stores a raw-signal record as an HDF5, Parquet or MAT-file, and holds the naming, array and
 * temporary-file helpers this rests on. A writer settles the signal name, dt and T first, lets
 * prepare_output find the path and create its folders, and only then writes. The HDF5 and MAT
 * writers fill a TemporaryFile and commit it once the file inside is closed; the Parquet writer
 * builds a table that borrows the samples and passes it on. The signal name is kept verbatim in
 * Parquet, cleaned for MAT, and in HDF5 cleaned for the link but verbatim in an attribute and in
 * variable_names.
 */
#include "quarnel/raw_signal.h"

#include "quarnel/hdf5.h"
#include "quarnel/mat.h"
#include "quarnel/parquet/table.h"
#include "quarnel/parquet_io.h"
#include "quarnel/printing.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <limits>
#include <random>

#if !defined(_WIN32)
#include <clocale>
#include <locale.h>
#include <wctype.h>
#endif

namespace Quarnel {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for negative values, which the bytes of
    // non-ASCII text are where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the argument, so it lives no longer than the text it came from. Text
// of white space alone gives an empty view.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// The suffix of the final component: from its last dot, provided that dot is
// neither the first nor the last character of the component.
std::string suffix_of(const fs::path& p) {
    std::string name = p.filename().string();
    auto dot = name.rfind('.');
    // So ".bin" and "take." have no suffix, while "a.tar.gz" has ".gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

std::string stem_of(const fs::path& p) {
    std::string name = p.filename().string();
    std::string suffix = suffix_of(p);
    return name.substr(0, name.size() - suffix.size());
}

// Replaces the last suffix only: "run.1.bin" becomes "run.1.h5". A name such as "run.1" counts
// ".1" as its suffix and becomes "run.h5".
fs::path with_suffix(const fs::path& p, const std::string& suffix) {
    return p.parent_path() / (stem_of(p) + suffix);
}

// The suffixes passed in must be lower case with their dot, since only the path's own suffix is
// lowered; "OUT.H5" then matches ".h5".
bool has_suffix_in(const fs::path& p, std::initializer_list<const char*> suffixes) {
    std::string s = lower(suffix_of(p));
    return std::any_of(suffixes.begin(), suffixes.end(), [&](const char* x) { return s == x; });
}

void create_parents(const fs::path& p) {
    fs::path parent = p.parent_path();
    // A bare file name has an empty parent, which cannot be created and needs no creating.
    if (!parent.empty()) fs::create_directories(parent);
}

fs::path resolve_destination(const fs::path& source, const fs::path& destination,
                             std::initializer_list<const char*> own, const char* ext) {
    // The suffix alone decides whether the destination is a file or a folder. With source "a.bin"
    // and the HDF5 suffixes, "out/b.h5" is taken as the file, while "out" becomes a folder and
    // gives "out/a.h5". Either way folders are created here, so callers do their argument checks
    // beforehand.
    if (has_suffix_in(destination, own)) {
        create_parents(destination);
        return destination;
    }
    fs::create_directories(destination);
    return destination / (stem_of(source) + ext);
}

// Steps 1-4 shared by the three writers.
fs::path prepare_output(const RawSignalFile& record, const std::optional<fs::path>& destination, bool overwrite,
                        std::initializer_list<const char*> own, const char* ext) {
    // Without a destination the output lands beside the source, under the same stem with the
    // format's suffix.
    fs::path out =
        destination ? resolve_destination(record.path, *destination, own, ext) : with_suffix(record.path, ext);
    if (!has_suffix_in(out, own)) out = with_suffix(out, ext);
    // This test needs the final path, so it follows the suffix handling. With overwriting on, an
    // existing file stays in place until the finished one replaces it.
    if (!overwrite && fs::exists(out)) {
        throw OutputExists("Output already exists: " + format_path(out));
    }
    create_parents(out);
    return out;
}

std::string signal_name_of(const RawSignalFile& record, const std::optional<std::string>& name) {
    // Only an absent name falls back to the stem; an explicit empty name is kept as given.
    return name ? *name : stem_of(record.path);
}

#if !defined(_WIN32)
// A character-type locale of our own, created once on first use and kept for the life of the
// process. Classification thus does not depend on, or change, the program's global locale. Null
// when the system offers neither of the two locales, which the caller must handle.
locale_t utf8_ctype() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr))
            l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}
#endif

bool is_unicode_alnum(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<unsigned char>(c)) != 0;
#if defined(_WIN32)
    // wchar_t has 16 bits on Windows, so characters above U+FFFF cannot be classified and count as
    // not alphanumeric.
    return c <= 0xFFFF && std::iswalnum(static_cast<wint_t>(c)) != 0;
#else
    locale_t loc = utf8_ctype();
    if (loc != static_cast<locale_t>(nullptr)) return iswalnum_l(static_cast<wint_t>(c), loc) != 0;
    // Without a UTF-8 locale: Latin-1 letters, everything from U+0100 on that
    // is not in the common punctuation, symbol and space blocks.
    if (c < 0x100) return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF20) &&
           !(c >= 0x1F000 && c <= 0x1FAFF) && !(c >= 0x0300 && c <= 0x036F);
#endif
}

matio_classes mat_class_of(const DataArray& a) {
    matio_classes k = mat::class_for(a.dtype().name());
    // The empty class serves as the answer for types without a MAT counterpart. The writer asks
    // before it prepares the output, so a refusal leaves no folder or file behind.
    if (k == MAT_C_EMPTY) {
        throw WrongKind("Cannot store samples of type " + a.dtype().name() + " in a MAT-file");
    }
    return k;
}

parquet::ColumnType parquet_type_of(ElementType t) {
    switch (t) {
        case ElementType::Bool:
            return parquet::ColumnType::Bool;
        case ElementType::Int8:
            return parquet::ColumnType::Int8;
        case ElementType::Int16:
            return parquet::ColumnType::Int16;
        case ElementType::Int32:
            return parquet::ColumnType::Int32;
        case ElementType::Int64:
            return parquet::ColumnType::Int64;
        case ElementType::UInt8:
            return parquet::ColumnType::UInt8;
        case ElementType::UInt16:
            return parquet::ColumnType::UInt16;
        case ElementType::UInt32:
            return parquet::ColumnType::UInt32;
        case ElementType::UInt64:
            return parquet::ColumnType::UInt64;
        case ElementType::Float32:
            return parquet::ColumnType::Float32;
        case ElementType::Float64:
            return parquet::ColumnType::Float64;
        // Timestamps are 64-bit nanosecond counts, so the column can borrow them like the plain
        // integers.
        case ElementType::DateTime64ns:
            return parquet::ColumnType::TimestampNs;
        default:
            // Text, object and complex samples end here.
            throw WrongKind("Cannot store samples of this element type in a Parquet column");
    }
}

// HDF5 file and memory types of a numeric element type.
struct H5Types {
    // file and memory are plain handles that may refer to this type, so the struct must live until
    // the dataset has been written. The predefined types belong to the library and leave it empty.
    h5::Id owned;  // for derived types (bool enumeration, complex compounds)
    hid_t file = H5I_INVALID_HID;
    hid_t memory = H5I_INVALID_HID;
};

// The plain number types get a fixed little-endian type in the file and the host's type in memory;
// the library converts between them where they differ. The derived types use one type for both.
H5Types h5_types_of(ElementType t) {
    H5Types r;
    auto set = [&](hid_t file, hid_t memory) {
        r.file = file;
        r.memory = memory;
    };
    switch (t) {
        case ElementType::Int8:
            set(H5T_STD_I8LE, H5T_NATIVE_INT8);
            break;
        case ElementType::Int16:
            set(H5T_STD_I16LE, H5T_NATIVE_INT16);
            break;
        case ElementType::Int32:
            set(H5T_STD_I32LE, H5T_NATIVE_INT32);
            break;
        case ElementType::Int64:
        // HDF5 has no timestamp type in common use, so nanosecond times are stored as their
        // integer counts; _prepare_h5_array adds the attributes that say so.
        case ElementType::DateTime64ns:
            set(H5T_STD_I64LE, H5T_NATIVE_INT64);
            break;
        case ElementType::UInt8:
            set(H5T_STD_U8LE, H5T_NATIVE_UINT8);
            break;
        case ElementType::UInt16:
            set(H5T_STD_U16LE, H5T_NATIVE_UINT16);
            break;
        case ElementType::UInt32:
            set(H5T_STD_U32LE, H5T_NATIVE_UINT32);
            break;
        case ElementType::UInt64:
            set(H5T_STD_U64LE, H5T_NATIVE_UINT64);
            break;
        case ElementType::Float32:
            set(H5T_IEEE_F32LE, H5T_NATIVE_FLOAT);
            break;
        case ElementType::Float64:
            set(H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE);
            break;
        case ElementType::Bool: {
            // The FALSE/TRUE enumeration over 8-bit integers that h5py reads as bool.
            r.owned = h5::Id(h5::check_id(H5Tenum_create(H5T_NATIVE_INT8), "create a boolean type"), H5Tclose);
            std::int8_t f = 0, tr = 1;
            h5::check(H5Tenum_insert(r.owned, "FALSE", &f), "define a boolean type");
            h5::check(H5Tenum_insert(r.owned, "TRUE", &tr), "define a boolean type");
            set(r.owned.get(), r.owned.get());
            break;
        }
        case ElementType::Complex64:
        case ElementType::Complex128: {
            bool wide = t == ElementType::Complex128;
            // Real and imaginary part lie side by side, as in memory: for Complex128 "r" is at
            // offset 0 and "i" at 8 in a 16-byte element. The two field names are the ones h5py
            // reads as complex.
            std::size_t part = wide ? 8 : 4;
            r.owned = h5::Id(h5::check_id(H5Tcreate(H5T_COMPOUND, 2 * part), "create a complex type"), H5Tclose);
            hid_t real = wide ? H5T_NATIVE_DOUBLE : H5T_NATIVE_FLOAT;
            h5::check(H5Tinsert(r.owned, "r", 0, real), "define a complex type");
            h5::check(H5Tinsert(r.owned, "i", part, real), "define a complex type");
            set(r.owned.get(), r.owned.get());
            break;
        }
        default:
            throw WrongKind("Cannot store elements of type " + DType(t).name() + " as HDF5 numbers");
    }
    return r;
}

void set_h5_attribute(hid_t loc, const std::string& name, const DataValue& value) {
    if (const auto* t = value.if_text()) {
        h5::set_attribute(loc, name, std::string_view(*t));
    } else if (const auto* s = value.if_scalar()) {
        // Integers that fit are stored in 32 bits, other scalars as doubles: 48000 becomes an
        // int32, 3000000000 the double 3000000000.0. The integer test comes first so that a
        // fraction is not narrowed.
        if (s->is_integer() && s->to_int64() >= std::numeric_limits<std::int32_t>::min() &&
            s->to_int64() <= std::numeric_limits<std::int32_t>::max()) {
            h5::set_attribute(loc, name, static_cast<std::int32_t>(s->to_int64()));
        } else {
            h5::set_attribute(loc, name, s->to_double());
        }
    } else {
        // Anything that is neither text nor a scalar is stored in its printed form.
        h5::set_attribute(loc, name, std::string_view(format_value(value)));
    }
}

std::vector<std::int32_t> shape_attribute(const Shape& shape) {
    std::vector<std::int32_t> out;
    out.reserve(shape.size());
    for (std::size_t d : shape) {
        // Extents beyond the 32-bit range are capped: 3000000000 is recorded as 2147483647. The
        // dataset's own dimensions keep the true length.
        out.push_back(d > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
                          ? std::numeric_limits<std::int32_t>::max()
                          : static_cast<std::int32_t>(d));
    }
    return out;
}

void set_count_attribute(hid_t loc, const std::string& name, std::size_t n) {
    if (n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        h5::set_attribute(loc, name, static_cast<std::int32_t>(n));
    } else {
        // A double holds whole numbers exactly up to 2^53, so a large count loses nothing, but a
        // reader must accept both types.
        h5::set_attribute(loc, name, static_cast<double>(n));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The record

double RawSignalFile::dt() const {
    // Only zero is refused, negative zero included. T() and time() go through here, so they fail
    // in the same way, even for a record without samples.
    if (fs == 0.0) throw InvalidValue("Sampling frequency fs must be non-zero.");
    return 1.0 / fs;
}

double RawSignalFile::T() const {
    // The product can differ from n / fs in the last digit: 3 samples at 10 Hz give 3 * 0.1 =
    // 0.30000000000000004, not 0.3.
    return static_cast<double>(n_samples()) * dt();
}

DataArray RawSignalFile::time() const {
    double step = dt();
    std::size_t n = n_samples();
    DataArray t = DataArray::uninitialized(DType(ElementType::Float64), Shape{n});
    double* out = t.data<double>();
    // The array starts uninitialized, so the loop must fill all of it. Multiplying by k keeps
    // rounding errors from adding up as a running sum would. The last value is (n - 1) * dt, one
    // step short of T.
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<double>(k) * step;
    return t;
}

DataValue RawSignalFile::get(std::string_view name) const {
    std::string key = lower(name);
    if (key == "x" || key == "signal" || key == "data") return DataValue(signal);
    if (key == "fs") return DataValue(fs);
    if (key == "dt") return DataValue(dt());
    // Compared with the name as given: key is lower case and could not equal "T". A lower-case "t"
    // is therefore unknown.
    if (name == "T") return DataValue(T());
    if (key == "time") return DataValue(time());
    if (key == "dtype_name" || key == "type" || key == "dtype") return DataValue(dtype_name);
    throw NameMissing("Unknown raw-signal field " + quote(name) + ". Available: signal, fs, dt, T, time, dtype");
}

std::pair<DType, std::string> _normalize_raw_signal_dtype(DType dtype) {
    // Goes by the type's name and builds a fresh type from the element type, so the pair returned
    // is one of two fixed results.
    std::string name = dtype.name();
    if (name == "int16") return {DType(ElementType::Int16), name};
    if (name == "float32") return {DType(ElementType::Float32), name};
    throw InvalidValue("Unsupported canonical dtype name: " + name);
}

std::pair<DType, std::string> _normalize_raw_signal_dtype(std::string_view dtype) {
    // Case and surrounding blanks do not matter: " Fixed-Point " is looked up as "fixed-point" and
    // gives int16. Words with another width, such as "int32", match neither list.
    std::string key = lower(trim(dtype));
    static const char* const ints[] = {"int", "integer", "fixed", "fixed-point", "fixed_point", "i16", "int16"};
    static const char* const floats[] = {"float",          "floating", "float-point", "floating-point",
                                         "floating_point", "f32",      "float32"};
    for (const char* w : ints) {
        if (key == w) return _normalize_raw_signal_dtype(DType(ElementType::Int16));
    }
    for (const char* w : floats) {
        if (key == w) return _normalize_raw_signal_dtype(DType(ElementType::Float32));
    }
    throw InvalidValue("Unsupported raw-signal dtype " + quote(dtype) +
                       ". Use int/int16 (fixed-point) or float/float32 (floating-point).");
}

std::string _safe_h5_name(std::string_view name) {
    std::string s(name);
    for (char& c : s) {
        // A slash would make HDF5 treat the name as a path through groups.
        if (c == '\\' || c == '/' || c == ':' || c == '\n' || c == '\t' || c == '\r') c = '_';
    }
    // Blanks and dots are cut from both ends after the replacement, so " ../x " becomes "_x". A
    // name made of nothing else becomes "unnamed".
    auto b = s.find_first_not_of(" .");
    if (b == std::string::npos) return "unnamed";
    auto e = s.find_last_not_of(" .");
    s = s.substr(b, e - b + 1);
    return s.empty() ? "unnamed" : s;
}

std::string _safe_mat_name(std::string_view name) {
    // Working on code points turns a multi-byte character into one underscore, not one for each
    // byte.
    std::u32string text = utf8_decode(name);
    for (char32_t& c : text) {
        if (c != U'_' && !is_unicode_alnum(c)) c = U'_';
    }
    std::string out = utf8_encode(text);
    if (out.empty()) return "unnamed";
    // A variable name cannot begin with a digit: "1st" becomes "v_1st". The second test covers
    // digits outside ASCII, which isdigit does not see.
    if (std::isdigit(static_cast<unsigned char>(out.front())) != 0 ||
        (!text.empty() && text.front() >= 0x80 && std::iswdigit(static_cast<wint_t>(text.front())))) {
        out = "v_" + out;
    }
    return out;
}

// Turns an array into something HDF5 can store, together with the attributes that tell a reader
// what it was. Times become integers, text and objects become strings, and other types pass
// through with just dtype_original. The shape is kept in all three cases.
std::pair<DataArray, ValueMap> _prepare_h5_array(const DataArray& array) {
    ValueMap attrs;
    attrs.set("dtype_original", DataValue(array.dtype().name()));
    ElementType t = array.element_type();
    if (t == ElementType::DateTime64ns) {
        // The same storage is handed on under an integer type, as the element size and the bits
        // are the same.
        DataArray ns = DataArray::adopt(DType(ElementType::Int64), array.shape(), array.storage());
        attrs.set("units", DataValue("ns since 1970-01-01"));
        attrs.set("kind", DataValue("datetime64[ns]"));
        return {ns, attrs};
    }
    if (t == ElementType::Object || t == ElementType::Text) {
        std::vector<DataValue> texts;
        texts.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (t == ElementType::Text) {
                texts.emplace_back(array.text_at(i));
                continue;
            }
            DataValue v = array.element(i);
            // Missing values and NaN become empty strings, since a string dataset has no mark for
            // them; afterwards they look like texts that were empty.
            if (v.is_absent() || v.is_nan()) {
                texts.emplace_back(std::string());
            } else if (const auto* s = v.if_text()) {
                texts.emplace_back(*s);
            } else {
                texts.emplace_back(format_value(v));
            }
        }
        attrs.set("kind", DataValue("string"));
        // The marker is a message to write_h5_variable, which otherwise could not tell that the
        // array needs the string type.
        attrs.set(H5_DTYPE_MARKER, DataValue("vlen-utf-8"));
        return {DataArray::from_values(std::move(texts), array.shape()), attrs};
    }
    return {array, attrs};
}

fs::path _as_path(const fs::path& path) {
    std::error_code ec;
    // With the error code the test does not throw, so a path that cannot be examined is also
    // reported as missing.
    if (!fs::exists(path, ec)) throw PathMissing("Path not found: " + format_path(path));
    return path;
}

std::string mat_variable_name(std::string_view name) {
    std::string var = _safe_mat_name(name);
    // MATLAB refuses variable names that begin with an underscore.
    if (var.front() == '_') var.insert(0, "v");
    return var;
}

fs::path default_hdf5_path(const fs::path& path) {
    return with_suffix(path, ".h5");
}

// ---------------------------------------------------------------------------
// HDF5 "variables" layout

void write_h5_variable(hid_t group, const std::string& link_name, const std::string& original_name,
                       const DataArray& array, const H5VariableOptions& options) {
    auto [prepared, attrs] = _prepare_h5_array(array);
    bool as_text = attrs.contains(H5_DTYPE_MARKER);
    // The marker has done its work and must not end up as an attribute in the file.
    if (as_text) attrs.erase(H5_DTYPE_MARKER);

    std::vector<hsize_t> dims(prepared.shape().begin(), prepared.shape().end());
    h5::ArrayOptions ao;
    ao.deflate_level = options.deflate_level;
    h5::Id dset;
    if (as_text) {
        std::vector<std::string> texts;
        std::vector<const char*> ptrs;
        texts.reserve(prepared.size());
        // The pointers are taken in a second loop, after texts is complete, because they point
        // into its strings and these must not move. Both vectors have to outlive the write.
        for (std::size_t i = 0; i < prepared.size(); ++i) texts.push_back(prepared.element(i).text());
        // A string is stored up to its first NUL, since only the pointer is passed.
        for (const auto& s : texts) ptrs.push_back(s.c_str());
        h5::Id type = h5::utf8_string_type();
        dset = h5::write_array(group, link_name, type, type, ptrs.data(), dims, sizeof(const char*), ao);
    } else {
        H5Types types = h5_types_of(prepared.element_type());
        dset = h5::write_array(group, link_name, types.file, types.memory, prepared.raw_data(), dims,
                               prepared.item_size(), ao);
    }
    // The link may carry a cleaned or numbered name, so this attribute is what leads back to the
    // caller's name.
    h5::set_attribute(dset, "original_name", std::string_view(original_name));
    h5::set_attribute(dset, "shape", shape_attribute(array.shape()));
    for (const auto& entry : attrs) set_h5_attribute(dset, entry.key, entry.value);
}

// The result runs parallel to the input. Different names can clean to the same one: "a/b", "a:b"
// and "a_b_2" give "a_b", "a_b_2" and "a_b_2_2". A candidate is compared with the names already
// given out, so the first user of a name keeps it without a number.
std::vector<std::string> unique_h5_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& n : names) {
        std::string base = _safe_h5_name(n);
        std::string candidate = base;
        for (int k = 2; std::find(out.begin(), out.end(), candidate) != out.end(); ++k) {
            candidate = base + "_" + std::to_string(k);
        }
        out.push_back(candidate);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Destinations

fs::path _resolve_raw_signal_hdf5_destination(const fs::path& source, const fs::path& destination) {
    return resolve_destination(source, destination, {".hdf5", ".h5"}, ".h5");
}

fs::path _resolve_raw_signal_parquet_destination(const fs::path& source, const fs::path& destination) {
    return resolve_destination(source, destination, {".pq", ".parquet"}, ".parquet");
}

fs::path _resolve_raw_signal_mat_destination(const fs::path& source, const fs::path& destination) {
    return resolve_destination(source, destination, {".mat"}, ".mat");
}

// ---------------------------------------------------------------------------
// Writers

fs::path write_raw_signal_to_hdf5(const RawSignalFile& record, const std::optional<fs::path>& destination,
                                  const RawSignalHdf5Options& options) {
    h5::silence_library();
    // Stays empty for no compression, which is not the same as level 0: that one is passed on as a
    // level.
    std::optional<int> level;
    if (options.compression && !options.compression->empty()) {
        if (lower(*options.compression) != "gzip") {
            throw InvalidValue("Unsupported HDF5 compression " + quote(*options.compression) + ". Use 'gzip' or none.");
        }
        if (options.compression_opts < 0 || options.compression_opts > 9) {
            throw InvalidValue("Invalid gzip compression level " + std::to_string(options.compression_opts) +
                               ". Use 0 to 9.");
        }
        level = options.compression_opts;
    }
    const std::string name = signal_name_of(record, options.signal_name);
    // Computed before prepare_output, so an fs of zero throws while no folder has been created.
    const double dt = record.dt();
    const double T = record.T();
    const std::size_t n = record.n_samples();

    fs::path out = prepare_output(record, destination, options.overwrite, {".hdf5", ".h5"}, ".h5");
    TemporaryFile temp(out);
    {
        h5::Id file = h5::create_file(temp.path());
        h5::set_attribute(file, "description", "Raw binary signal converted to HDF5");
        h5::set_attribute(file, "source_format", "raw_signal");
        h5::set_attribute(file, "source_path", std::string_view(format_path(record.path)));
        h5::set_attribute(file, "source_name", std::string_view(record.path.filename().string()));
        h5::set_attribute(file, "fs", record.fs);
        h5::set_attribute(file, "dt", dt);
        h5::set_attribute(file, "T", T);
        set_count_attribute(file, "n_samples", n);
        h5::set_attribute(file, "dtype", std::string_view(record.dtype_name));
        h5::set_attribute(file, "n_variables", std::int32_t{1});
        {
            // The group has its own scope so that it is closed before the file; HDF5 normally
            // keeps a file open as long as an object in it is.
            h5::Id vars = h5::create_group(file, "variables");
            write_h5_variable(vars, _safe_h5_name(name), name, record.signal, H5VariableOptions{level});
        }
        // Holds the name as given, while the link under variables is the safe one: a signal "a/b"
        // is listed as "a/b" and stored at variables/a_b.
        h5::write_string_list(file, "variable_names", {name});
        // The parameters are stored a second time as root datasets, for readers that look at
        // datasets and not at attributes. A change to one must be made to both.
        h5::write_scalar(file, "fs", record.fs);
        h5::write_scalar(file, "dt", dt);
        h5::write_scalar(file, "T", T);
        if (n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            h5::write_scalar(file, "n_samples", static_cast<std::int32_t>(n));
        } else {
            h5::write_scalar(file, "n_samples", static_cast<double>(n));
        }
        h5::write_scalar(file, "dtype", std::string_view(record.dtype_name));
        // Closed explicitly, and before the commit: closing can still write data, and the rename
        // should only see a finished file.
        file.close("close file " + format_path(temp.path()));
    }
    temp.commit();
    return out;
}

parquet::Table _raw_signal_to_dataframe(const RawSignalFile& record, const std::optional<std::string>& signal_name) {
    const std::string name = signal_name_of(record, signal_name);
    const double dt = record.dt();
    const double T = record.T();
    const std::size_t n = record.n_samples();
    parquet::Table table;
    parquet::ColumnType type = parquet_type_of(record.signal.element_type());
    parquet::Column signal;
    signal.name = name;
    signal.type = type;
    // The samples are not copied here. The table holds a bare pointer into the record, which must
    // stay alive and unchanged until the table has been written.
    signal.borrowed = record.signal.raw_data();
    signal.borrowed_length = n;
    if (n == 0) {
        // An empty column still needs a typed value list.
        signal.borrowed = nullptr;
        // The list begins as doubles and is replaced for int16 and float32, so that its type
        // agrees with the column's.
        signal.values = std::vector<double>{};
        if (type == parquet::ColumnType::Int16) signal.values = std::vector<std::int16_t>{};
        if (type == parquet::ColumnType::Float32) signal.values = std::vector<float>{};
    }
    table.columns.push_back(std::move(signal));
    // The three parameters are repeated on every row: at a million samples they take 24 MB beside
    // the borrowed signal. An empty record has no row to hold them, and then only the metadata
    // below carries the values.
    table.columns.push_back(parquet::Column::of("fs", parquet::ColumnType::Float64, std::vector<double>(n, record.fs)));
    table.columns.push_back(parquet::Column::of("dt", parquet::ColumnType::Float64, std::vector<double>(n, dt)));
    table.columns.push_back(parquet::Column::of("T", parquet::ColumnType::Float64, std::vector<double>(n, T)));
    table.key_value_metadata = {
        {"source_path", format_path(record.path)},
        {"source_name", record.path.filename().string()},
        {"source_format", "raw_signal"},
        {"dtype", record.dtype_name},
        {"fs", format_real(record.fs)},
        {"dt", format_real(dt)},
        {"T", format_real(T)},
    };
    return table;
}

fs::path write_raw_signal_to_parquet(const RawSignalFile& record, const std::optional<fs::path>& destination,
                                     const RawSignalParquetOptions& options) {
    parquet::check_engine(options.engine);
    const std::string name = signal_name_of(record, options.signal_name);
    // Column names are stored verbatim, so the comparison is exact: "FS" is allowed, while "fs"
    // would give the table two columns of one name.
    if (name == "fs" || name == "dt" || name == "T") {
        throw InvalidValue("Signal name " + quote(name) +
                           " is reserved for a parameter of the Parquet file; "
                           "choose another name");
    }
    // Built before the output is prepared, so an unsupported sample type or an fs of zero leaves
    // the disk as it was.
    parquet::Table table = _raw_signal_to_dataframe(record, name);
    ParquetTableWriteOptions wo;
    wo.engine = options.engine;
    wo.compression = options.compression;
    wo.index = options.index;
    fs::path out = prepare_output(record, destination, options.overwrite, {".pq", ".parquet"}, ".parquet");
    // The table writer writes under a temporary name and renames it into place.
    _write_parquet_table(out, table, wo);
    return out;
}

fs::path write_raw_signal_to_mat(const RawSignalFile& record, const std::optional<fs::path>& destination,
                                 const RawSignalMatOptions& options) {
    mat::install_log();
    const std::string name = signal_name_of(record, options.signal_name);
    const std::string var_name = mat_variable_name(name);
    static const char* const params[] = {"fs", "dt", "T", "n_samples", "dtype", "source_name", "source_path"};
    for (const char* p : params) {
        // The cleaned name is compared because it is the one stored: "source-name" becomes
        // "source_name" and is refused. Otherwise the file would hold two variables of the same
        // name.
        if (var_name == p) {
            throw InvalidValue("Signal name " + quote(name) +
                               " is reserved for a parameter of the MAT-file; "
                               "choose another name");
        }
    }
    const double dt = record.dt();
    const double T = record.T();
    const std::size_t n = record.n_samples();
    // n_samples is stored as an int32 below, so the limit makes that cast exact.
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw InvalidValue("Too many samples for a MAT-file variable: " + std::to_string(n));
    }
    matio_classes klass = mat_class_of(record.signal);

    fs::path out = prepare_output(record, destination, options.overwrite, {".mat"}, ".mat");
    TemporaryFile temp(out);
    {
        mat::PlainWriter writer(temp.path(), options.do_compression);
        // The samples are stored as a column, n rows by 1. The last argument marks boolean
        // samples, which MATLAB keeps as a logical flag on an integer array.
        writer.numeric(var_name, klass, record.signal.raw_data(), {n, 1},
                       record.signal.element_type() == ElementType::Bool);
        writer.scalar("fs", record.fs);
        writer.scalar("dt", dt);
        writer.scalar("T", T);
        writer.scalar("n_samples", static_cast<std::int32_t>(n));
        writer.char_row("dtype", record.dtype_name);
        writer.char_row("source_name", record.path.filename().string());
        writer.char_row("source_path", format_path(record.path));
        // Closed before the commit so that the rename moves a complete file.
        writer.close();
    }
    temp.commit();
    return out;
}

// ---------------------------------------------------------------------------
// TemporaryFile

TemporaryFile::TemporaryFile(const fs::path& target) : target_(target) {
    // One generator for each thread, so that threads writing at the same time share no state.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // The file sits in the target's own folder because a rename cannot cross file systems. For
    // "out.h5" the name is ".out.h5.tmp", 16 hex digits and ".h5"; keeping the suffix helps
    // writers that look at it.
    fs::path folder = target.parent_path();
    std::string base = "." + target.filename().string() + ".tmp";
    std::string ext = suffix_of(target);
    int error = 0;
    for (int attempt = 0; attempt < 32; ++attempt) {
        char tag[17];
        std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(rng()));
        fs::path candidate = folder / (base + tag + ext);
        // Reserve the name: "x" fails when the file exists.
        errno = 0;
        std::FILE* f = std::fopen(candidate.string().c_str(), "wbx");
        // Saved at once, since later calls may change errno.
        error = errno;
        if (f != nullptr) {
            // The empty file stays behind to hold the name; the writer opens it again by path.
            std::fclose(f);
            temp_ = candidate;
            return;
        }
        // Only a taken name is worth another try. Other causes, such as a folder without write
        // permission, would fail the same way 32 times.
        if (error != EEXIST) break;
    }
    throw fs::filesystem_error("cannot create a file beside the output", target,
                               std::error_code(error != 0 ? error : EACCES, std::generic_category()));
}

TemporaryFile::~TemporaryFile() {
    if (!committed_ && !temp_.empty()) {
        // The error code keeps the removal from throwing, which would end the program if the
        // destructor runs while another exception is being handled.
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

void TemporaryFile::commit() {
    // The flag is set only after the rename has succeeded; when it throws, the destructor still
    // removes the temporary file and the old target remains.
    fs::rename(temp_, target_);
    committed_ = true;
}

}  // namespace Quarnel
