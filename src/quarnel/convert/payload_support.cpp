#include "quarnel/convert/payload_support.h"

#include <complex>
#include <cstring>

#include "quarnel/files.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/variables.h"
#include "quarnel/mat/names.h"
#include "quarnel/text.h"

namespace Quarnel {

std::optional<int> _hdf5_deflate_level(const std::optional<std::string>& compression, int level) {
    if (!compression || compression->empty()) return std::nullopt;
    if (lower(*compression) != "gzip") {
        throw InvalidValue("Unsupported HDF5 compression " + quote(*compression) + ". Use 'gzip' or none.");
    }
    if (level < 0 || level > 9) {
        throw InvalidValue("Invalid gzip compression level " + std::to_string(level) + " (expected 0-9)");
    }
    return level;
}

namespace {

enum class MatrixKind { Same, Int64, Float64, Complex128, Object, None };

MatrixKind matrix_kind(const std::vector<DataArray>& columns) {
    const DType first = columns.front().dtype();
    bool same = true, any_generic = false, any_time = false, any_real = false, any_complex = false;
    for (const auto& c : columns) {
        same = same && c.dtype() == first;
        const ElementType t = c.element_type();
        any_generic = any_generic || t == ElementType::Object || t == ElementType::Text;
        any_time = any_time || t == ElementType::DateTime64ns;
        any_real = any_real || is_real(t);
        any_complex = any_complex || is_complex(t);
    }
    if (same && first.type != ElementType::Text && first.type != ElementType::Object) return MatrixKind::Same;
    if (any_generic) return MatrixKind::Object;
    if (any_time) return MatrixKind::None;
    if (any_complex) return MatrixKind::Complex128;
    if (any_real) return MatrixKind::Float64;
    return MatrixKind::Int64;
}

}  // namespace

std::optional<DataArray> _column_matrix(const std::vector<DataArray>& columns) {
    if (columns.empty()) return std::nullopt;
    const std::size_t rows = columns.front().size();
    for (const auto& c : columns) {
        if (c.ndim() != 1 || c.size() != rows) return std::nullopt;
    }
    const std::size_t cols = columns.size();
    const MatrixKind kind = matrix_kind(columns);
    switch (kind) {
        case MatrixKind::None:
            return std::nullopt;
        case MatrixKind::Same: {
            DataArray out = DataArray::uninitialized(columns.front().dtype(), {rows, cols});
            const std::size_t item = out.item_size();
            auto* dst = static_cast<unsigned char*>(out.raw_data());
            for (std::size_t c = 0; c < cols; ++c) {
                const auto* src = static_cast<const unsigned char*>(columns[c].raw_data());
                for (std::size_t r = 0; r < rows; ++r) std::memcpy(dst + (r * cols + c) * item, src + r * item, item);
            }
            return out;
        }
        case MatrixKind::Object: {
            DataArray out(DType(ElementType::Object), {rows, cols});
            auto* dst = out.data<DataValue>();
            for (std::size_t c = 0; c < cols; ++c)
                for (std::size_t r = 0; r < rows; ++r) dst[r * cols + c] = columns[c].element(r);
            return out;
        }
        case MatrixKind::Float64: {
            DataArray out = DataArray::uninitialized(DType(ElementType::Float64), {rows, cols});
            auto* dst = out.data<double>();
            for (std::size_t c = 0; c < cols; ++c)
                for (std::size_t r = 0; r < rows; ++r) dst[r * cols + c] = columns[c].as_double(r);
            return out;
        }
        case MatrixKind::Int64: {
            DataArray out = DataArray::uninitialized(DType(ElementType::Int64), {rows, cols});
            auto* dst = out.data<std::int64_t>();
            for (std::size_t c = 0; c < cols; ++c)
                for (std::size_t r = 0; r < rows; ++r) dst[r * cols + c] = columns[c].element(r).scalar().to_int64();
            return out;
        }
        case MatrixKind::Complex128: {
            DataArray out = DataArray::uninitialized(DType(ElementType::Complex128), {rows, cols});
            auto* dst = out.data<std::complex<double>>();
            for (std::size_t c = 0; c < cols; ++c)
                for (std::size_t r = 0; r < rows; ++r) dst[r * cols + c] = columns[c].element(r).scalar().to_complex();
            return out;
        }
    }
    return std::nullopt;
}

namespace {

h5::Id ordered_properties(hid_t klass) {
    h5::Id plist(h5::check_id(H5Pcreate(klass), "create creation properties"), H5Pclose);
    const unsigned flags = H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED;
    h5::check(H5Pset_link_creation_order(plist, flags), "track the creation order of members");
    h5::check(H5Pset_attr_creation_order(plist, flags), "track the creation order of attributes");
    return plist;
}

}  // namespace

h5::Id _create_ordered_file(const std::filesystem::path& path) {
    h5::silence_library();
    h5::Id fcpl = ordered_properties(H5P_FILE_CREATE);
    h5::Id fapl(h5::check_id(H5Pcreate(H5P_FILE_ACCESS), "create file access properties"), H5Pclose);
    h5::check(H5Pset_fclose_degree(fapl, H5F_CLOSE_SEMI), "set the file close degree");
    const std::string p = path.string();
    return h5::Id(h5::check_id(H5Fcreate(p.c_str(), H5F_ACC_TRUNC, fcpl, fapl), "create file '" + p + "'"), H5Fclose);
}

h5::Id _create_ordered_group(hid_t loc, const std::string& name) {
    h5::Id gcpl = ordered_properties(H5P_GROUP_CREATE);
    return h5::Id(
        h5::check_id(H5Gcreate2(loc, name.c_str(), H5P_DEFAULT, gcpl, H5P_DEFAULT), "create group '" + name + "'"),
        H5Gclose);
}

void _set_bool_attribute(hid_t loc, const std::string& name, bool value) {
    if (h5::attribute_exists(loc, name)) h5::delete_attribute(loc, name);
    h5::NumericTypes types = h5::numeric_types(ElementType::Bool);
    h5::Id space(h5::check_id(H5Screate(H5S_SCALAR), "create a scalar dataspace"), H5Sclose);
    h5::Id attr(h5::check_id(H5Acreate2(loc, name.c_str(), types.file, space, H5P_DEFAULT, H5P_DEFAULT),
                             "create attribute '" + name + "'"),
                H5Aclose);
    const std::int8_t byte = value ? 1 : 0;
    h5::check(H5Awrite(attr, types.memory, &byte), "write attribute '" + name + "'");
}

std::filesystem::path _force_extension(const std::filesystem::path& path,
                                       std::initializer_list<std::string_view> extensions,
                                       std::string_view default_extension) {
    if (_has_extension(path, extensions)) return path;
    return _with_suffix(path, default_extension);
}

MatNameAllocator::MatNameAllocator(std::initializer_list<std::string_view> reserved) {
    for (auto r : reserved) taken_.emplace(r);
}

std::string MatNameAllocator::take(std::string_view name) {
    const std::string base = mat_variable_name(name);
    std::string candidate = base;
    for (int k = 2; taken_.count(candidate) != 0; ++k) candidate = base + "_" + std::to_string(k);
    taken_.insert(candidate);
    return candidate;
}

}  // namespace Quarnel
