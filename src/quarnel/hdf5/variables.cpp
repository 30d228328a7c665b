/*
 * Stores arrays and text columns as HDF5 datasets, each with attributes recording its original
 * name, shape and element type. A whole array takes one call, while a long column goes through
 * H5VariableAppender: construct it with the total length, append the parts in order, then call
 * finish, which adds the attributes. Both ways share the same element-type mapping, text pointers
 * and attribute sets, so their datasets are described alike. write_variables_file builds the file
 * around them inside an atomic write and leaves the group's contents to the callbacks of its
 * layout.
 */
#include "quarnel/hdf5/variables.h"

#include <algorithm>
#include <deque>
#include <limits>

#include "quarnel/errors.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"

namespace Quarnel {

// Pairs the type an element has in the file with the one it has in memory. Plain numbers use
// HDF5's predefined little-endian file types, which need no closing. Boolean and complex types are
// built here and held by `owned`, so the result must outlive every use of its `file` and `memory`
// ids.
h5::NumericTypes h5::numeric_types(ElementType t) {
    h5::NumericTypes r;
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
        // Timestamps are 64-bit counts of nanoseconds, so they share the integer type; only the
        // attributes tell them apart from plain integers.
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
            // HDF5 copies the member value through the pointer, so it must have the enumeration's
            // base type, a signed 8-bit integer.
            h5::check(H5Tenum_insert(r.owned, "FALSE", &f), "define a boolean type");
            h5::check(H5Tenum_insert(r.owned, "TRUE", &tr), "define a boolean type");
            set(r.owned.get(), r.owned.get());
            break;
        }
        case ElementType::Complex64:
        case ElementType::Complex128: {
            bool wide = t == ElementType::Complex128;
            // Size of one part in bytes, and so also the offset of the imaginary part: a
            // Complex128 is 16 bytes with "r" at 0 and "i" at 8.
            std::size_t part = wide ? 8 : 4;
            r.owned = h5::Id(h5::check_id(H5Tcreate(H5T_COMPOUND, 2 * part), "create a complex type"), H5Tclose);
            hid_t real = wide ? H5T_NATIVE_DOUBLE : H5T_NATIVE_FLOAT;
            h5::check(H5Tinsert(r.owned, "r", 0, real), "define a complex type");
            h5::check(H5Tinsert(r.owned, "i", part, real), "define a complex type");
            set(r.owned.get(), r.owned.get());
            break;
        }
        // Object and Text elements land here too, because strings are written with the
        // variable-length string type instead.
        default:
            throw WrongKind("Cannot store elements of type " + DType(t).name() + " as HDF5 numbers");
    }
    return r;
}

// Picks the attribute's type from the value: text stays text, a scalar becomes a number, and
// anything else is stored as its printed text.
void h5::set_value_attribute(hid_t loc, const std::string& name, const DataValue& value) {
    if (const auto* t = value.if_text()) {
        h5::set_attribute(loc, name, std::string_view(*t));
    } else if (const auto* s = value.if_scalar()) {
        // An integer within the 32-bit range is stored as int32, and any other scalar as a double:
        // 7 stays an integer, while 3000000000 and 2.5 become doubles.
        if (s->is_integer() && s->to_int64() >= std::numeric_limits<std::int32_t>::min() &&
            s->to_int64() <= std::numeric_limits<std::int32_t>::max()) {
            h5::set_attribute(loc, name, static_cast<std::int32_t>(s->to_int64()));
        } else {
            h5::set_attribute(loc, name, s->to_double());
        }
    } else {
        h5::set_attribute(loc, name, std::string_view(stored_text(value)));
    }
}

// Extents as 32-bit integers, with larger ones cut to the maximum: {3, 3000000000} gives {3,
// 2147483647}. The dataset's own dataspace is created from the full extents, so the attribute is
// descriptive only.
std::vector<std::int32_t> h5::shape_attribute(const Shape& shape) {
    std::vector<std::int32_t> out;
    out.reserve(shape.size());
    for (std::size_t d : shape) {
        out.push_back(d > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
                          ? std::numeric_limits<std::int32_t>::max()
                          : static_cast<std::int32_t>(d));
    }
    return out;
}

void h5::set_bool_attribute(hid_t loc, const std::string& name, bool value) {
    // H5Acreate2 fails on a name that already exists, so the old attribute has to go before a new
    // value can be set.
    if (attribute_exists(loc, name)) delete_attribute(loc, name);
    NumericTypes types = numeric_types(ElementType::Bool);
    Id space(check_id(H5Screate(H5S_SCALAR), "create a scalar dataspace"), H5Sclose);
    Id attr(check_id(H5Acreate2(loc, name.c_str(), types.file, space, H5P_DEFAULT, H5P_DEFAULT),
                     "create attribute '" + name + "'"),
            H5Aclose);
    const std::int8_t byte = value ? 1 : 0;
    check(H5Awrite(attr, types.memory, &byte), "write attribute '" + name + "'");
}

// Counts up to 2147483647 are stored as int32 and larger ones as a double, which is exact up to
// 2^53. Readers must therefore accept either type.
void h5::set_count_attribute(hid_t loc, const std::string& name, std::size_t n) {
    if (n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        h5::set_attribute(loc, name, static_cast<std::int32_t>(n));
    } else {
        h5::set_attribute(loc, name, static_cast<double>(n));
    }
}

// Makes a name usable as a single link name. A slash would otherwise be taken as a path through
// groups, and a lone "." as the current group. " a/b:c. " becomes "a_b_c". Different names can
// give the same result, which unique_h5_names resolves.
std::string _safe_h5_name(std::string_view name) {
    std::string s(name);
    for (char& c : s) {
        if (c == '\\' || c == '/' || c == ':' || c == '\n' || c == '\t' || c == '\r') c = '_';
    }
    auto b = s.find_first_not_of(" .");
    // Reached for an empty name and for one made only of spaces and dots, such as "..".
    if (b == std::string::npos) return "unnamed";
    auto e = s.find_last_not_of(" .");
    s = s.substr(b, e - b + 1);
    return s.empty() ? "unnamed" : s;
}

namespace {

// Attributes of a text or object array written as variable-length UTF-8 strings.
ValueMap text_attributes(const DType& dtype) {
    ValueMap attrs;
    attrs.set("dtype_original", DataValue(dtype.name()));
    attrs.set("kind", DataValue("string"));
    return attrs;
}

// The texts of a text or object array as C strings for a variable-length string
// dataset: an object element that is a text is pointed at where it lies, a
// missing one (absent or NaN) is empty, any other is printed into `held`.
std::vector<const char*> text_pointers(const DataArray& array, std::deque<std::string>& held) {
    // Static, so that pointers to it stay valid after the function returns.
    static const char empty[] = "";
    const std::size_t n = array.size();
    std::vector<const char*> ptrs(n);
    if (n == 0) return ptrs;
    if (array.element_type() == ElementType::Text) {
        // A deque does not move its elements when it grows at the end, so pointers taken earlier
        // stay valid. In a vector, growth would move short strings and leave their pointers
        // dangling.
        for (std::size_t i = 0; i < n; ++i) ptrs[i] = held.emplace_back(array.text_at(i)).c_str();
        return ptrs;
    }
    const DataValue* values = array.data<DataValue>();
    for (std::size_t i = 0; i < n; ++i) {
        const DataValue& v = values[i];
        if (const auto* s = v.if_text()) {
            // Points into the array's own storage, so the array must stay alive and unchanged
            // until the pointers have been written.
            ptrs[i] = s->c_str();
        } else if (v.is_absent() || v.is_nan()) {
            ptrs[i] = empty;
        } else {
            ptrs[i] = held.emplace_back(stored_text(v)).c_str();
        }
    }
    return ptrs;
}

// Attributes of a numeric, boolean or timestamp array (timestamps are stored
// as int64 nanoseconds).
ValueMap number_attributes(const DType& dtype) {
    ValueMap attrs;
    attrs.set("dtype_original", DataValue(dtype.name()));
    if (dtype.type == ElementType::DateTime64ns) {
        attrs.set("units", DataValue("ns since 1970-01-01"));
        attrs.set("kind", DataValue("datetime64[ns]"));
    }
    return attrs;
}

}  // namespace

// Gives the array in its storable form with the attributes that describe it. Text and object
// arrays become new arrays of texts in the same shape, with missing elements as empty texts.
// write_h5_variable calls this only for the other element types, having its own route for texts.
std::pair<DataArray, ValueMap> _prepare_h5_array(const DataArray& array) {
    ElementType t = array.element_type();
    if (t == ElementType::Object || t == ElementType::Text) {
        std::vector<DataValue> texts;
        texts.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (t == ElementType::Text) {
                texts.emplace_back(array.text_at(i));
                continue;
            }
            DataValue v = array.element(i);
            if (v.is_absent() || v.is_nan()) {
                texts.emplace_back(std::string());
            } else if (const auto* s = v.if_text()) {
                texts.emplace_back(*s);
            } else {
                texts.emplace_back(stored_text(v));
            }
        }
        ValueMap attrs = text_attributes(array.dtype());
        attrs.set(H5_DTYPE_MARKER, DataValue("vlen-utf-8"));
        return {DataArray::from_values(std::move(texts), array.shape()), attrs};
    }
    ValueMap attrs = number_attributes(array.dtype());
    // Relabels the same storage as Int64 without converting any element; the unit and the original
    // type survive in the attributes.
    if (t == ElementType::DateTime64ns)
        return {DataArray::adopt(DType(ElementType::Int64), array.shape(), array.storage()), attrs};
    return {array, attrs};
}

namespace {

// A variable-length UTF-8 string member with its attributes.
void write_text_member(hid_t group, const std::string& link_name, const std::string& original_name,
                       const std::vector<const char*>& ptrs, const Shape& shape, const DType& dtype,
                       const H5VariableOptions& options) {
    h5::ArrayOptions ao;
    ao.deflate_level = options.deflate_level;
    const std::vector<hsize_t> dims(shape.begin(), shape.end());
    h5::Id type = h5::utf8_string_type();
    // The one string type serves as both file and memory type, and the elements handed over are
    // pointers, hence the item size of a `const char*`.
    h5::Id dset = h5::write_array(group, link_name, type, type, ptrs.data(), dims, sizeof(const char*), ao);
    h5::set_attribute(dset, "original_name", std::string_view(original_name));
    h5::set_attribute(dset, "shape", h5::shape_attribute(shape));
    for (const auto& entry : text_attributes(dtype)) h5::set_value_attribute(dset, entry.key, entry.value);
}

}  // namespace

// Writes a whole array of any supported element type as one dataset. `link_name` is used as given,
// so the caller must already have made it valid and unique within the group; `original_name` is
// kept as an attribute.
void write_h5_variable(hid_t group, const std::string& link_name, const std::string& original_name,
                       const DataArray& array, const H5VariableOptions& options) {
    if (array.element_type() == ElementType::Object || array.element_type() == ElementType::Text) {
        // Texts go to the dataset straight from the array, without copies per element.
        std::deque<std::string> held;
        write_text_member(group, link_name, original_name, text_pointers(array, held), array.shape(), array.dtype(),
                          options);
        return;
    }
    // `prepared` must stay alive until write_array returns, since its raw data is written from
    // there.
    auto [prepared, attrs] = _prepare_h5_array(array);
    h5::ArrayOptions ao;
    ao.deflate_level = options.deflate_level;
    const std::vector<hsize_t> dims(array.shape().begin(), array.shape().end());
    // The type comes from the prepared array, not the original, so that a timestamp array is
    // written as the integers it now holds.
    h5::NumericTypes types = h5::numeric_types(prepared.element_type());
    h5::Id dset = h5::write_array(group, link_name, types.file, types.memory, prepared.raw_data(), dims,
                                  prepared.item_size(), ao);
    h5::set_attribute(dset, "original_name", std::string_view(original_name));
    h5::set_attribute(dset, "shape", h5::shape_attribute(array.shape()));
    for (const auto& entry : attrs) h5::set_value_attribute(dset, entry.key, entry.value);
}

// Writes a column of texts with optional validity flags; empty `valid` means that all are valid.
// An invalid entry is stored as an empty text, so it can't be told from a truly empty one
// afterwards: {"a", "b"} with flags {1, 0} is stored as "a", "". The recorded element type is that
// of an object array.
void write_h5_texts(hid_t group, const std::string& link_name, const std::string& original_name,
                    std::span<const std::string> texts, std::span<const std::uint8_t> valid,
                    const H5VariableOptions& options) {
    if (!valid.empty() && valid.size() != texts.size())
        throw InvalidValue("Text column " + quote(original_name) + " has " + std::to_string(texts.size()) +
                           " values but " + std::to_string(valid.size()) + " validity flags");
    static const char empty[] = "";
    std::vector<const char*> ptrs(texts.size());
    // The condition groups as (no flags or flag set), so `valid` is indexed only when it has
    // entries.
    for (std::size_t i = 0; i < texts.size(); ++i) ptrs[i] = valid.empty() || valid[i] ? texts[i].c_str() : empty;
    write_text_member(group, link_name, original_name, ptrs, Shape{texts.size()}, DType(ElementType::Object), options);
}

// Creates the one-dimensional dataset for `n` elements up front. The type ids are kept in members,
// so that built types such as boolean and complex stay open while parts are appended.
H5VariableAppender::H5VariableAppender(hid_t group, const std::string& link_name, std::string original_name,
                                       const DType& dtype, std::size_t n, const H5VariableOptions& options)
    : original_name_(std::move(original_name)), dtype_(dtype), n_(n) {
    h5::ArrayOptions ao;
    ao.deflate_level = options.deflate_level;
    texts_ = dtype.type == ElementType::Object || dtype.type == ElementType::Text;
    if (texts_) {
        // Texts are stored as write_h5_variable stores an object array of them.
        dtype_ = DType(ElementType::Object);
        text_type_ = h5::utf8_string_type();
        array_.emplace(group, link_name, text_type_, text_type_, n, sizeof(const char*), ao);
        return;
    }
    // Timestamps are appended as Int64, while `dtype_` keeps the original type for finish to
    // record.
    const ElementType stored = dtype.type == ElementType::DateTime64ns ? ElementType::Int64 : dtype.type;
    types_ = h5::numeric_types(stored);
    item_size_ = DType(stored).item_size();
    array_.emplace(group, link_name, types_.file, types_.memory, n, item_size_, ao);
}

// Appends one part after those already written. Its type must match the variable's exactly, except
// that Int64 parts are accepted for a timestamp variable, being stored the same way. Text
// variables are refused here and take append_texts.
void H5VariableAppender::append(const DataArray& part) {
    const ElementType t = part.element_type();
    if (texts_ || (t != dtype_.type && !(t == ElementType::Int64 && dtype_.type == ElementType::DateTime64ns)))
        throw WrongKind("Cannot append elements of type " + part.dtype().name() + " to variable " +
                        quote(original_name_) + " of type " + dtype_.name());
    array_->append(part.raw_data(), part.size());
}

// The element type of raw memory can't be checked here: `values` must hold `count` elements laid
// out as the stored type, so int64 nanoseconds for a timestamp variable.
void H5VariableAppender::append(const void* values, std::size_t count) {
    if (texts_) throw WrongKind("Cannot append numbers to text variable " + quote(original_name_));
    array_->append(values, count);
}

// Appends texts under the same rules as write_h5_texts, with flags covering this part only. The
// pointer list lives just for this call, while the texts belong to the caller.
void H5VariableAppender::append_texts(std::span<const std::string> texts, std::span<const std::uint8_t> valid) {
    if (!texts_)
        throw WrongKind("Cannot append texts to variable " + quote(original_name_) + " of type " + dtype_.name());
    if (!valid.empty() && valid.size() != texts.size())
        throw InvalidValue("Text column " + quote(original_name_) + " has " + std::to_string(texts.size()) +
                           " values but " + std::to_string(valid.size()) + " validity flags");
    static const char empty[] = "";
    std::vector<const char*> ptrs(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) ptrs[i] = valid.empty() || valid[i] ? texts[i].c_str() : empty;
    array_->append(ptrs.data(), ptrs.size());
}

// Must be called once, after the last append. The attributes are set here because the dataset
// handle is only obtained from the array's own finish.
void H5VariableAppender::finish() {
    h5::Id dset = array_->finish();
    h5::set_attribute(dset, "original_name", std::string_view(original_name_));
    // The length is the one announced to the constructor, not a count of the appended elements.
    h5::set_attribute(dset, "shape", h5::shape_attribute(Shape{n_}));
    const ValueMap attrs = texts_ ? text_attributes(dtype_) : number_attributes(dtype_);
    for (const auto& entry : attrs) h5::set_value_attribute(dset, entry.key, entry.value);
    // Ends the appender's use: the append methods and finish all go through `array_`, which is now
    // empty.
    array_.reset();
}

// Gives each name a distinct link name, in the same order. {"a/b", "a:b"} becomes {"a_b",
// "a_b_2"}.
std::vector<std::string> unique_h5_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& n : names) {
        std::string base = _safe_h5_name(n);
        std::string candidate = base;
        // Each candidate is checked against all names given out so far, suffixed ones included:
        // for {"x", "x_2", "x"} the third name finds both "x" and "x_2" taken and becomes "x_3".
        // The search is linear, so the cost grows with the square of the number of names.
        for (int k = 2; std::find(out.begin(), out.end(), candidate) != out.end(); ++k) {
            candidate = base + "_" + std::to_string(k);
        }
        out.push_back(candidate);
    }
    return out;
}

// Writes a complete file in the "variables" layout. The callbacks are optional and run at fixed
// points between the standard attributes, so a caller can place its own among them; with order
// tracking on, that position is part of the result.
void write_variables_file(const std::filesystem::path& target, bool overwrite, const AtomicFile* into,
                          const VariablesFileLayout& layout) {
    // The callback must write to the `path` it receives, which need not be `target`.
    write_atomically(target, overwrite, into, [&](const std::filesystem::path& path) {
        h5::Id file = layout.track_order ? h5::create_file_in_order(path) : h5::create_file(path);
        h5::set_attribute(file, "description", layout.description);
        h5::set_attribute(file, "source_format", layout.source_format);
        if (layout.before_source) layout.before_source(file);
        h5::set_attribute(file, "source_path", std::string_view(format_path(layout.source)));
        h5::set_attribute(file, "source_name", std::string_view(path_utf8(layout.source.filename())));
        if (layout.before_count) layout.before_count(file);
        // The count and the name list below both come from `variable_names`. What `members` writes
        // is not compared with them, so the caller must keep the two in step.
        h5::set_count_attribute(file, "n_variables", layout.variable_names.size());
        if (layout.after_count) layout.after_count(file);
        {
            // The block closes the group before the file is closed. By default HDF5 keeps a file
            // open for as long as an object in it is open.
            h5::Id vars =
                layout.track_order ? h5::create_group_in_order(file, "variables") : h5::create_group(file, "variables");
            if (layout.members) layout.members(vars);
        }
        h5::write_string_list(file, "variable_names", layout.variable_names);
        if (layout.finish) layout.finish(file);
        // Closed explicitly, as the last step of the callback, so that nothing of the file is
        // still open when control returns to write_atomically.
        file.close("close file " + format_path(path));
    });
}

}  // namespace Quarnel
