/*
 * Converts library values into matio variables and writes them as one MAT file. variable,
 * array_var and cell_of call one another to build nested values from the leaves up, each parent
 * taking over ownership of its children. Array data passes through the column-major helpers first,
 * since the library stores rows first and MAT files columns first. write_mat_payload drives this
 * for each payload entry; it does not apply _to_mat_compatible, which is a separate step for
 * callers that need it.
 */
#include "quarnel/mat/mat_writer.h"

#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quarnel/atomic_file.h"
#include "quarnel/files.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/mat/names.h"

namespace Quarnel {

// Works recursively, so nested structures get valid field names at every depth. Texts and arrays
// are returned unchanged, which means that elements inside an array are not converted.
DataValue _to_mat_compatible(const DataValue& value) {
    switch (value.kind()) {
        case ValueKind::Struct: {
            DataValue::Struct out;
            for (const auto& [key, field] : value.as_struct()) out.set(_safe_mat_name(key), _to_mat_compatible(field));
            return out;
        }
        case ValueKind::List: {
            DataValue::List out;
            out.reserve(value.list().size());
            for (const auto& item : value.list()) out.push_back(_to_mat_compatible(item));
            return out;
        }
        case ValueKind::Scalar:
            return scalar_array(value.scalar()).reshaped({1, 1});
        case ValueKind::Absent:
            return std::string();
        case ValueKind::Text:
        case ValueKind::Array:
            break;
    }
    return value;
}

namespace mat {

namespace {

// MATLAB dimensions of an array: 1-D as N×1, 0-D as 1×1.
std::vector<std::size_t> mat_dims(const Shape& shape) {
    if (shape.empty()) return {1, 1};
    if (shape.size() == 1) return {shape[0], 1};
    return {shape.begin(), shape.end()};
}

// For every element in column-major order, its row-major flat index.
std::vector<std::size_t> column_major_order(const Shape& shape) {
    const std::size_t n = shape_size(shape);
    std::vector<std::size_t> order(n);
    // With fewer than two dimensions both orders agree, so the identity is enough.
    if (shape.size() < 2) {
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        return order;
    }
    std::vector<std::size_t> strides(shape.size(), 1);
    // Strides are built from the last dimension back: shape {2, 3, 4} gives {12, 4, 1}.
    for (std::size_t d = shape.size() - 1; d > 0; --d) strides[d - 1] = strides[d] * shape[d];
    std::vector<std::size_t> index(shape.size(), 0);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t flat = 0;
        for (std::size_t d = 0; d < shape.size(); ++d) flat += index[d] * strides[d];
        order[k] = flat;
        // Counts like an odometer whose first digit turns fastest, which is column-major order.
        // Shape {2, 3} visits flat indices 0, 3, 1, 4, 2, 5. If a dimension is zero, n is 0 and
        // the loop never starts.
        for (std::size_t d = 0; d < shape.size(); ++d) {
            if (++index[d] < shape[d]) break;
            index[d] = 0;
        }
    }
    return order;
}

// The elements' bytes in column-major order.
std::vector<unsigned char> column_major_bytes(const DataArray& a) {
    const std::size_t item = a.item_size();
    std::vector<unsigned char> out(a.nbytes());
    const auto* src = static_cast<const unsigned char*>(a.raw_data());
    if (a.ndim() < 2) {
        // The check keeps memcpy away from the null pointers an empty array may have.
        if (!out.empty()) std::memcpy(out.data(), src, out.size());
        return out;
    }
    const auto order = column_major_order(a.shape());
    for (std::size_t k = 0; k < order.size(); ++k) std::memcpy(out.data() + k * item, src + order[k] * item, item);
    return out;
}

// matio gets no buffer length, so data must hold as many elements as dims multiply to. With the
// options used here matio copies the buffer, which is why callers can pass local vectors.
Var checked_create(const std::string& name, matio_classes klass, matio_types type, std::vector<std::size_t>& dims,
                   void* data, int opt) {
    install_log();
    matvar_t* v = Mat_VarCreate(name.c_str(), klass, type, static_cast<int>(dims.size()), dims.data(), data, opt);
    if (v == nullptr) throw Failure("MAT: could not create variable '" + name + "'");
    return Var(v);
}

Var cell_of(const std::string& name, std::vector<std::size_t> dims, std::vector<Var> items) {
    std::vector<matvar_t*> cells;
    cells.reserve(items.size());
    for (auto& item : items) cells.push_back(item.get());
    Var cell = checked_create(name, MAT_C_CELL, MAT_T_CELL, dims, cells.empty() ? nullptr : cells.data(), 0);
    // Ownership is given up only after the cell exists. If checked_create throws, the items still
    // own their variables and free them; releasing earlier would leak them, and not releasing
    // would free them twice.
    for (auto& item : items) (void)item.release();  // owned by the cell array now
    return cell;
}

template <class T>
Var complex_var(const std::string& name, matio_classes klass, matio_types type, const DataArray& a) {
    // Reordering comes first, on whole complex elements, so that each pair stays together before
    // being split into the separate real and imaginary arrays matio expects. T has to match the
    // stored component type, or the element size in the copy is wrong.
    const auto bytes = column_major_bytes(a);
    const std::size_t n = a.size();
    std::vector<T> re(n), im(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::complex<T> c;
        std::memcpy(&c, bytes.data() + i * sizeof(c), sizeof(c));
        re[i] = c.real();
        im[i] = c.imag();
    }
    mat_complex_split_t split{re.data(), im.data()};
    auto dims = mat_dims(a.shape());
    return checked_create(name, klass, type, dims, &split, MAT_F_COMPLEX);
}

Var array_var(const std::string& name, const DataArray& a) {
    auto dims = mat_dims(a.shape());
    switch (a.element_type()) {
        case ElementType::Text:
        case ElementType::Object: {
            // element takes a row-major index while the cell array expects its items column by
            // column, so the order table translates between them.
            const auto order = column_major_order(a.shape());
            std::vector<Var> items;
            items.reserve(order.size());
            for (std::size_t k : order) items.push_back(variable("", a.element(k)));
            return cell_of(name, dims, std::move(items));
        }
        case ElementType::Complex64:
            return complex_var<float>(name, MAT_C_SINGLE, MAT_T_SINGLE, a);
        case ElementType::Complex128:
            return complex_var<double>(name, MAT_C_DOUBLE, MAT_T_DOUBLE, a);
        // MATLAB logicals are uint8 data with a flag; without MAT_F_LOGICAL the values would load
        // as plain numbers.
        case ElementType::Bool: {
            auto bytes = column_major_bytes(a);
            return checked_create(name, MAT_C_UINT8, MAT_T_UINT8, dims, bytes.data(), MAT_F_LOGICAL);
        }
        case ElementType::DateTime64ns: {
            auto bytes = column_major_bytes(a);
            return checked_create(name, MAT_C_INT64, MAT_T_INT64, dims, bytes.data(), 0);
        }
        default: {
            const matio_classes klass = mat_class_of(a);
            auto bytes = column_major_bytes(a);
            // borrow keeps its default of false, so the variable has its own copy when bytes goes
            // out of scope.
            return numeric(name, klass, bytes.data(), dims);
        }
    }
}

}  // namespace

Var variable(const std::string& name, const DataValue& value) {
    switch (value.kind()) {
        case ValueKind::Absent:
            return char_row(name, "");
        case ValueKind::Text:
            return char_row(name, value.text());
        case ValueKind::Scalar:
            // The zero-dimensional array becomes 1×1 in mat_dims, so scalars work here whether or
            // not _to_mat_compatible ran first.
            return array_var(name, scalar_array(value.scalar()));
        case ValueKind::Array:
            return array_var(name, value.array());
        case ValueKind::Struct: {
            std::vector<std::pair<std::string, Var>> fields;
            // Keys become field names exactly as they are; making them valid is the job of
            // _to_mat_compatible.
            for (const auto& [key, field] : value.as_struct()) fields.emplace_back(key, variable(key, field));
            return structure(name, std::move(fields));
        }
        case ValueKind::List: {
            std::vector<Var> items;
            items.reserve(value.list().size());
            for (const auto& item : value.list()) items.push_back(variable("", item));
            // The size has to be taken before items is moved into cell_of. An empty list gives a
            // 1×0 cell array.
            std::vector<std::size_t> dims{1, items.size()};
            return cell_of(name, std::move(dims), std::move(items));
        }
    }
    return char_row(name, "");
}

}  // namespace mat

void write_mat_payload(const std::filesystem::path& path, const ValueMap& payload, bool compress, bool overwrite) {
    write_atomically(path, overwrite, [&](const std::filesystem::path& into) {
        mat::Writer writer(into, compress);
        for (const auto& [name, value] : payload) {
            // Each variable is freed at the end of its turn, so only one is held in matio form at
            // a time.
            mat::Var v = mat::variable(name, value);
            writer.write(*v);
        }
        // Closing inside the callback lets a failed close throw before write_atomically carries
        // on.
        writer.close();
    });
}

}  // namespace Quarnel
