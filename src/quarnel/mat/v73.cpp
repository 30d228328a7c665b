/*
 * Turns an HDF5 file in MATLAB's 7.3 layout into a map of variables and a map of metadata.
 * read_v73 sets the size limit and opens the file; read_v73_file then resets the object counter
 * and hands the root members to decode_v73_object, which picks the dataset or the group decoder.
 * Those two call back into decode_v73_object for references and members with the depth raised by
 * one, so both the depth and the shared counter bound the recursion. The counter and its budget
 * are file-wide globals, so one read has to finish before the next begins.
 */
#include "quarnel/mat/v73.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "quarnel/files.h"
#include "quarnel/memory.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/h5_values.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/mat/classic.h"
#include "quarnel/printing.h"

namespace Quarnel::mat {

namespace {

namespace fs = std::filesystem;

// References may point at the same objects many times over (up to the depth
// limit, so a few references can stand for exponentially many objects). MATLAB
// refers to each object once, so a file may not make the decoder visit more
// objects than it could hold: one per 8 bytes of the file, at least 10000.
constexpr std::uint64_t kMinDecodeBudget = 10'000;
// Objects that passed the depth check in decode_v73_object since read_v73_file last set this to
// zero.
std::uint64_t g_decoded = 0;
std::uint64_t g_budget = kMinDecodeBudget;

// An attribute that is missing and one that fails to read both give nullopt, so a damaged
// attribute counts as absent and does not stop its object from being decoded.
std::optional<DataValue> attribute_value(hid_t obj, const char* name) {
    h5::Id attr = h5::open_attribute_if_present(obj, name);
    if (!attr.valid()) return std::nullopt;
    try {
        return _decode_h5_attr_value(h5::read_attribute(attr));
    } catch (const h5::Failure&) {
        return std::nullopt;
    }
}

// Gives the class name in lower case, or "" without a usable attribute. The decoders compare it
// with lower-case literals only.
std::string matlab_class(hid_t obj) {
    auto v = attribute_value(obj, "MATLAB_class");
    if (!v || v->is_absent()) return {};
    std::string s = _h5_as_str(*v);
    // std::tolower is undefined for negative arguments, hence the step through unsigned char for
    // bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return s;
}

// Row-major copy with all axes reversed (MATLAB's column-major order read back).
DataArray reverse_axes(const DataArray& a) {
    const Shape& s = a.shape();
    if (s.size() < 2) return a;
    Shape r(s.rbegin(), s.rend());
    const std::size_t nd = r.size();
    // Strides of the source (row-major over s) for each axis of r.
    std::vector<std::size_t> src_stride(nd);
    {
        // Row-major strides of s, last axis first. For s = (2, 3) st becomes (3, 1), and turned
        // round src_stride is (1, 3) for r = (3, 2).
        std::vector<std::size_t> st(nd);
        std::size_t acc = 1;
        for (std::size_t k = nd; k-- > 0;) {
            st[k] = acc;
            acc *= s[k];
        }
        for (std::size_t k = 0; k < nd; ++k) src_stride[k] = st[nd - 1 - k];
    }
    const std::size_t n = a.size();
    std::vector<std::size_t> idx(nd, 0);
    // Object arrays are copied value by value; the other types take the byte copy further down,
    // which walks the axes in the same way.
    if (a.element_type() == ElementType::Object) {
        std::vector<DataValue> out(n);
        std::size_t src = 0;
        // idx counts through r like an odometer, last axis fastest, and src follows it. When an
        // axis runs over, its whole span src_stride[k] * r[k] is taken back before the axis to its
        // left advances. For r = (3, 2) with strides (1, 3) the source positions are 0, 3, 1, 4,
        // 2, 5.
        for (std::size_t dst = 0; dst < n; ++dst) {
            out[dst] = a.element(src);
            for (std::size_t k = nd; k-- > 0;) {
                ++idx[k];
                src += src_stride[k];
                if (idx[k] < r[k]) break;
                src -= src_stride[k] * r[k];
                idx[k] = 0;
            }
        }
        return DataArray::from_values(std::move(out), r);
    }
    DataArray out = DataArray::uninitialized(a.dtype(), r);
    const std::size_t es = a.item_size();
    const auto* in = static_cast<const unsigned char*>(a.raw_data());
    auto* o = static_cast<unsigned char*>(out.raw_data());
    std::size_t src = 0;
    for (std::size_t dst = 0; dst < n; ++dst) {
        std::memcpy(o + dst * es, in + src * es, es);
        for (std::size_t k = nd; k-- > 0;) {
            ++idx[k];
            src += src_stride[k];
            if (idx[k] < r[k]) break;
            src -= src_stride[k] * r[k];
            idx[k] = 0;
        }
    }
    return out;
}

// Drops dimensions of length 1 and keeps those of length 0: (1, 5) becomes (5), (1, 0) becomes (0)
// and (1, 1) becomes the empty shape. The element count stays the same, so a reshape is enough.
DataArray squeeze(const DataArray& a) {
    Shape s;
    for (auto d : a.shape())
        if (d != 1) s.push_back(d);
    if (s == a.shape()) return a;
    return a.reshaped(std::move(s));
}

// MATLAB dimensions of an array stored with the given HDF5 shape.
std::vector<std::size_t> matlab_dims(const Shape& stored) {
    return std::vector<std::size_t>(stored.rbegin(), stored.rend());
}

// The class key has to be set before "shape", because opaque maps carry it as their first key.
DataValue opaque(const std::string& klass, const std::vector<std::size_t>& dims) {
    DataValue::Struct s;
    s.set(OPAQUE_CLASS_KEY, DataValue(klass));
    std::vector<std::int64_t> d(dims.begin(), dims.end());
    s.set("shape", DataValue(DataArray::from_vector(std::move(d))));
    return DataValue(std::move(s));
}

// Names not listed, "double" and an empty class among them, fall through to Float64.
ElementType class_element_type(const std::string& klass) {
    if (klass == "single") return ElementType::Float32;
    if (klass == "int8") return ElementType::Int8;
    if (klass == "uint8") return ElementType::UInt8;
    if (klass == "int16") return ElementType::Int16;
    if (klass == "uint16") return ElementType::UInt16;
    if (klass == "int32") return ElementType::Int32;
    if (klass == "uint32") return ElementType::UInt32;
    if (klass == "int64") return ElementType::Int64;
    if (klass == "uint64") return ElementType::UInt64;
    if (klass == "logical") return ElementType::Bool;
    return ElementType::Float64;
}

// Rows of a char matrix stored as code units (stored shape: columns × rows).
DataValue char_rows(const DataArray& units) {
    const Shape& s = units.shape();
    // Units with fewer than two dimensions form a single row.
    std::size_t rows = 1, cols = units.size();
    if (s.size() >= 2) {
        // The last stored axis counts the rows, so the unit at row r, column c lies at c * rows +
        // r. With stored shape (3, 2) there are two rows of three units, and row 1 reads positions
        // 1, 3 and 5. Zero rows skip the division and end as an empty array of texts.
        rows = s.back();
        cols = rows ? units.size() / rows : 0;
    }
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < rows; ++r) {
        std::u32string row;
        for (std::size_t c = 0; c < cols; ++c) {
            const double u = units.as_double(c * rows + r);
            if (u == 0) continue;  // zero units are dropped
            // Written as a negation so that NaN, which fails both comparisons, is caught too. The
            // test has to come before the cast below, since converting a double that char32_t
            // cannot hold is undefined.
            if (!(u > 0 && u <= 0x10FFFF)) {
                row.push_back(U'\uFFFD');
                continue;
            }
            row.push_back(static_cast<char32_t>(u));
        }
        // Join UTF-16 surrogate pairs.
        std::u32string joined;
        for (std::size_t i = 0; i < row.size(); ++i) {
            char32_t c = row[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < row.size() && row[i + 1] >= 0xDC00 && row[i + 1] <= 0xDFFF) {
                // For example 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra ++i then skips the low half, which has been used up.
                c = 0x10000 + ((c - 0xD800) << 10) + (row[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                // A surrogate without its partner is no character and has no valid UTF-8 form.
                c = U'\uFFFD';
            }
            joined.push_back(c);
        }
        texts.push_back(utf8_encode(joined));
    }
    if (rows == 1) return DataValue(texts.empty() ? std::string() : texts.front());
    return DataValue(DataArray::from_texts(texts, Shape{rows}));
}

// Expands MATLAB's compressed columns into one row and one column index per stored value. Column c
// owns the entries jc[c] up to but not including jc[c + 1]: jc = (0, 2, 3) with ir = (0, 2, 1)
// gives rows (0, 2, 1) and cols (0, 0, 1). Indices stay zero-based.
DataValue decode_sparse(hid_t group, const std::string& klass) {
    auto rows_attr = attribute_value(group, "MATLAB_sparse");
    // The row count comes from the attribute because jc fixes only the number of columns. If it is
    // missing or negative, m is 0 and the first stored entry fails the row check below.
    std::size_t m = 0;
    if (rows_attr && rows_attr->is_scalar())
        m = static_cast<std::size_t>(std::max<std::int64_t>(0, rows_attr->scalar().to_int64()));
    auto read_member = [&](const char* name) -> std::optional<DataArray> {
        if (!h5::has_link(group, name)) return std::nullopt;
        h5::Id d = h5::open_dataset(group, name);
        return h5::read_dataset(d);
    };
    auto jc = read_member("jc");
    auto ir = read_member("ir");
    auto data = read_member("data");
    if (!jc || jc->size() == 0) throw h5::Failure("MAT 7.3 sparse matrix without column pointers");
    // There is one pointer more than there are columns, which is why an empty jc is refused first.
    const std::size_t n = jc->size() - 1;
    std::vector<std::int64_t> rows, cols;
    const std::size_t nir = ir ? ir->size() : 0;
    const std::size_t nd = data ? data->size() : 0;
    for (std::size_t c = 0; c < n; ++c) {
        const double a = jc->as_double(c), b = jc->as_double(c + 1);
        // Holding b to the shorter of ir and data keeps k valid for both. If either is absent its
        // length counts as 0, so only all-zero pointers pass and the inner loop, which
        // dereferences ir, is not entered. The negated form also refuses NaN.
        if (!(a >= 0 && b >= a && b <= static_cast<double>(std::min(nir, nd))))
            throw h5::Failure("MAT 7.3 sparse matrix with inconsistent column pointers");
        for (auto k = static_cast<std::size_t>(a); k < static_cast<std::size_t>(b); ++k) {
            const double r = ir->as_double(k);
            if (!(r >= 0 && r < static_cast<double>(m))) throw h5::Failure("MAT 7.3 sparse row index out of range");
            rows.push_back(static_cast<std::int64_t>(r));
            cols.push_back(static_cast<std::int64_t>(c));
        }
    }
    // If data is absent nnz is 0 here, so the loops below that dereference it do not run.
    const std::size_t nnz = rows.size();
    DataArray values;
    if (klass == "logical") {
        values = DataArray(DType(ElementType::Bool), Shape{nnz});
        for (std::size_t i = 0; i < nnz; ++i) values.data<bool>()[i] = data->as_double(i) != 0;
    } else if (data && is_complex(data->element_type())) {
        values = DataArray(DType(ElementType::Complex128), Shape{nnz});
        for (std::size_t i = 0; i < nnz; ++i) {
            DataValue e = data->element(i);
            values.data<std::complex<double>>()[i] = e.scalar().to_complex();
        }
    } else {
        // Real values of other classes are widened to double; the class itself is not recorded in
        // the result.
        values = DataArray(DType(ElementType::Float64), Shape{nnz});
        for (std::size_t i = 0; i < nnz; ++i) values.data<double>()[i] = data->as_double(i);
    }
    DataValue::Struct s;
    s.set(OPAQUE_CLASS_KEY, DataValue(std::string("sparse")));
    s.set("shape",
          DataValue(DataArray::copy_of<std::int64_t>({static_cast<std::int64_t>(m), static_cast<std::int64_t>(n)})));
    s.set("rows", DataValue(DataArray::from_vector(std::move(rows))));
    s.set("cols", DataValue(DataArray::from_vector(std::move(cols))));
    s.set("values", DataValue(std::move(values)));
    return DataValue(std::move(s));
}

DataValue decode_empty(hid_t dataset, const std::string& klass) {
    // An empty value stores its MATLAB dimensions as data.
    std::vector<std::size_t> dims;
    // A failed read is not fatal: without dimensions the shape below falls back to (0).
    try {
        if (auto raw = h5::read_dataset(dataset))
            for (std::size_t i = 0; i < raw->size() && i < 32; ++i)
                dims.push_back(static_cast<std::size_t>(std::max(0.0, raw->as_double(i))));
    } catch (const h5::Failure&) {}
    if (klass == "char") return DataValue(std::string());
    if (klass == "cell") return DataValue(DataValue::List{});
    if (klass == "struct") return DataValue(DataValue::List{});
    Shape s;
    for (auto d : dims)
        if (d != 1) s.push_back(d);
    // The array must have no elements, whatever the stored dimensions say. 0 by 3 gives (0, 3) and
    // 1 by 0 gives (0), while 2 by 3, or dimensions that are all 1, are replaced by (0). The
    // stored numbers are already in MATLAB order, so nothing is reversed.
    if (shape_size(s) != 0 || s.empty()) s = Shape{0};
    return DataValue(DataArray(DType(class_element_type(klass)), s));
}

// The order of the cases matters. Empty values come first because their data are dimensions and
// not elements, then opaque objects, whose contents are not read, then references, and only then
// is the dataset read as plain values.
DataValue decode_dataset(hid_t dataset, hid_t file, int depth) {
    const std::string klass = matlab_class(dataset);
    if (h5::has_attribute(dataset, "MATLAB_empty")) {
        auto e = attribute_value(dataset, "MATLAB_empty");
        // A flag that is zero or unreadable falls through, and the dataset is decoded like one
        // without the attribute.
        if (e && e->is_scalar() && e->scalar().to_double() != 0) return decode_empty(dataset, klass);
    }
    if (h5::has_attribute(dataset, "MATLAB_object_decode") || klass == "function_handle") {
        h5::Id space(h5::check_id(H5Dget_space(dataset), "get a dataset space"), H5Sclose);
        std::vector<std::size_t> dims;
        if (space.valid())
            if (auto d = h5::dataspace_dims(space)) dims = matlab_dims(Shape(d->begin(), d->end()));
        return opaque(klass.empty() ? std::string("object") : klass, dims);
    }
    h5::Id type(h5::check_id(H5Dget_type(dataset), "get a dataset type"), H5Tclose);
    if (h5::is_object_reference_type(type)) {
        std::vector<hsize_t> shape;
        // shape is filled by the call but not used afterwards: a cell array of several dimensions
        // comes back as a flat list.
        const auto refs = h5::read_object_references(dataset, shape);
        std::vector<DataValue> items;
        items.reserve(refs.size());
        for (auto r : refs) {
            if (r == 0) {
                // A null reference keeps its place as a default value, so the items after it do
                // not shift.
                items.emplace_back();
                continue;
            }
            h5::Id o = h5::dereference_object(dataset, r);
            items.push_back(decode_v73_object(o, file, depth + 1));
        }
        if (items.size() == 1) return std::move(items.front());
        return DataValue(DataValue::List(std::move(items)));
    }
    auto raw = h5::read_dataset(dataset);
    if (!raw) return DataValue();
    DataArray a = std::move(*raw);
    const bool text = a.element_type() == ElementType::Object || a.element_type() == ElementType::Text;
    if (text && a.ndim() == 0) return DataValue(_h5_as_str(a.element(0)));
    if (klass == "char") {
        if (text) {
            std::string joined;
            // Character data stored as HDF5 strings is joined into one text in stored order.
            for (std::size_t i = 0; i < a.size(); ++i) joined += _h5_as_str(a.element(i));
            return DataValue(joined);
        }
        // char_rows works on the stored axis order, so it has to get the array before the reversal
        // at the end.
        if (a.is_numeric()) return char_rows(a);
    }
    if (text) {
        if (a.size() == 1) return DataValue(_h5_as_str(a.element(0)));
        std::vector<DataValue> texts;
        for (std::size_t i = 0; i < a.size(); ++i) texts.emplace_back(_h5_as_str(a.element(i)));
        a = DataArray::from_values(std::move(texts), a.shape());
    }
    // Any nonzero number counts as true. The shape is still the stored one, so the reversal below
    // applies to the new array as well.
    if (klass == "logical" && a.is_numeric() && !is_complex(a.element_type())) {
        DataArray b(DType(ElementType::Bool), a.shape());
        for (std::size_t i = 0; i < a.size(); ++i) b.data<bool>()[i] = a.as_double(i) != 0;
        a = std::move(b);
    }
    // A stored (3, 1, 2) array becomes (2, 1, 3) here and is returned as (2, 3).
    if (a.ndim() >= 2) a = reverse_axes(a);
    return DataValue(squeeze(a));
}

DataValue decode_group(hid_t group, hid_t file, int depth) {
    const std::string klass = matlab_class(group);
    // Tested before anything else because a sparse matrix is a group too; klass then names the
    // type of its values, and without this test jc, ir and data would come out as fields of a
    // structure.
    if (h5::has_attribute(group, "MATLAB_sparse")) return decode_sparse(group, klass);
    if (klass == "function_handle" || h5::has_attribute(group, "MATLAB_object_decode")) return opaque(klass, {1, 1});
    DataValue::Struct fields;
    for (const auto& name : h5::member_names(group)) {
        if (name == "#subsystem#" || name == "#refs#") continue;
        h5::Id obj = h5::open_object_if_present(group, name);
        if (!obj.valid()) continue;  // a dangling soft or external link
        fields.set(h5::utf8_valid(name), decode_v73_object(obj, file, depth + 1));
    }
    return DataValue(std::move(fields));
}

}  // namespace

// The depth is tested before the object is counted, so objects cut off here use none of the
// budget. Depth 32 is still decoded; depth 33 gives the text instead of an error, and the rest of
// the variable survives.
DataValue decode_v73_object(hid_t object, hid_t file, int depth) {
    if (depth > V73_MAX_DEPTH) return DataValue(std::string("<max recursion depth>"));
    // Exactly g_budget objects pass. With a budget of 10,000 it is the 10,001st that throws, which
    // ends the whole read.
    if (++g_decoded > g_budget)
        throw h5::Failure("MAT 7.3 file refers to its objects more than " + std::to_string(g_budget) +
                          " times (reference cycles?)");
    switch (H5Iget_type(object)) {
        case H5I_DATASET:
            return decode_dataset(object, file, depth);
        case H5I_GROUP:
            return decode_group(object, file, depth);
        // Other kinds of object, such as a named datatype, give a default value.
        default:
            return DataValue();
    }
}

V73Contents read_v73(const fs::path& path) {
    h5::silence_library();
    std::error_code ec;
    // The error_code overload keeps a failed size query from throwing here; the limit is then
    // computed without a size, and the open below deals with the path.
    const std::uint64_t size = fs::file_size(path, ec);
    h5::set_size_limit(
        std::min(decoded_size_bound(ec ? std::nullopt : std::optional<std::uint64_t>(size)), record_read_budget()));
    h5::Id file = h5::open_file(path, false);
    return read_v73_file(file);
}

// Sets no size limit of its own, so a caller who opened the file reads under the limit already in
// force.
V73Contents read_v73_file(hid_t file) {
    V73Contents out;
    g_decoded = 0;
    const std::uint64_t file_size = h5::file_size_or_zero(file);
    // A file of 1,000,000 bytes may have 125,000 objects decoded; below 80,000 bytes the minimum
    // of 10,000 applies, also when the size comes back as zero.
    g_budget = std::max<std::uint64_t>(kMinDecodeBudget, file_size / 8);
    out.meta.set("__v73__", DataValue(Scalar(true)));
    out.meta.set("__root_attrs__", DataValue(_read_h5_attrs(file)));
    for (const auto& name : h5::member_names(file)) {
        // Only the member names of these groups are recorded. Their objects are decoded when a
        // reference in some variable leads to them.
        if (name == "#subsystem#" || name == "#refs#") {
            std::vector<std::string> keys;
            if (h5::Id grp = h5::open_object_if_present(file, name); grp.valid())
                for (const auto& k : member_names(grp)) keys.push_back(h5::utf8_valid(k));
            out.meta.set(name, DataValue("internal group with keys=" + format_list(keys)));
            continue;
        }
        h5::Id obj = h5::open_object_if_present(file, name);
        if (!obj.valid()) continue;
        out.variables.set(h5::utf8_valid(name), decode_v73_object(obj, file, 0));
    }
    return out;
}

}  // namespace Quarnel::mat
