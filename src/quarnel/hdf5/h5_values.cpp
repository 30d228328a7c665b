/*
 * Turns HDF5 datasets and attributes into arrays or values in memory. A read fetches the type and
 * dataspace, works out the extent, and then takes one of two ways: read_typed converts numbers,
 * texts, enumerations, complex pairs and object references straight into an array, while
 * read_structured loads nested types into a raw buffer that decode_elements takes apart
 * recursively. Both charge their memory to a budget shared by the whole process, which
 * set_size_limit must start afresh for each file. Where a failed HDF5 call is an expected outcome,
 * the error stack is cleared and a fallback used.
 */
#include "quarnel/hdf5/h5_values.h"

#include "quarnel/fresh_memory.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>

#include "quarnel/hdf5/hdf5.h"
#include "quarnel/memory.h"

namespace Quarnel::h5 {

namespace {

// The read budget of the file being read and what its values took so far.
std::uint64_t g_size_limit = std::numeric_limits<std::uint64_t>::max();
// Grows with each successful check_size_limit and falls only through release_size_to or
// set_size_limit. It is plain global state without a lock, so reads share one running total.
std::uint64_t g_size_used = 0;

using Reader = std::function<herr_t(hid_t mem_type, void* buf)>;

// Hands the type id to an owner that closes it with H5Tclose, so it must only get ids the caller
// has to close, never the library's predefined types.
Id owned_type(hid_t t) {
    return Id(t, H5Tclose);
}

// Names of the registered third-party filters that files commonly need.
std::string known_filter_name(H5Z_filter_t id) {
    // Consulted only when the file stores no name for the filter. An empty result makes
    // check_filters print the number alone.
    switch (id) {
        case 305:
            return "lzo";
        case 307:
            return "bzip2";
        case 32000:
            return "lzf";
        case 32001:
            return "blosc";
        case 32004:
            return "lz4";
        case 32008:
            return "bitshuffle";
        case 32013:
            return "zfp";
        case 32015:
            return "zstd";
        case 32017:
            return "sz";
        case 32026:
            return "blosc2";
        default:
            return {};
    }
}

const char* class_name(H5T_class_t c) {
    switch (c) {
        case H5T_INTEGER:
            return "INTEGER";
        case H5T_FLOAT:
            return "FLOAT";
        case H5T_TIME:
            return "TIME";
        case H5T_STRING:
            return "STRING";
        case H5T_BITFIELD:
            return "BITFIELD";
        case H5T_OPAQUE:
            return "OPAQUE";
        case H5T_COMPOUND:
            return "COMPOUND";
        case H5T_REFERENCE:
            return "REFERENCE";
        case H5T_ENUM:
            return "ENUM";
        case H5T_VLEN:
            return "VLEN";
        case H5T_ARRAY:
            return "ARRAY";
        default:
            return "UNKNOWN";
    }
}

// True for an enumeration of exactly two members named "FALSE" and "TRUE", in either order and
// whatever their values. The comparison is case-sensitive, so "True" does not count.
bool is_bool_enum(hid_t type) {
    if (H5Tget_nmembers(type) != 2) return false;
    bool ok = true;
    for (unsigned i = 0; i < 2; ++i) {
        char* name = H5Tget_member_name(type, i);
        if (!name) return false;
        std::string n(name);
        H5free_memory(name);
        ok = ok && (n == "FALSE" || n == "TRUE");
    }
    return ok;
}

// Complex numbers stored as a compound of two reals; the member indices of the parts.
bool complex_members(hid_t type, unsigned& re, unsigned& im) {
    // Accepts two real members whose names, in any letter case, form a pair such as r/i, re/im or
    // real/imag, in either order. The outputs are set only when the answer is true: members {imag,
    // real} give re = 1 and im = 0.
    if (H5Tget_nmembers(type) != 2) return false;
    std::string names[2];
    for (unsigned i = 0; i < 2; ++i) {
        hid_t mt = H5Tget_member_type(type, i);
        if (mt < 0) return false;
        const H5T_class_t mc = H5Tget_class(mt);
        const bool real = mc == H5T_FLOAT || mc == H5T_INTEGER;
        H5Tclose(mt);
        if (!real) return false;
        char* name = H5Tget_member_name(type, i);
        if (!name) return false;
        names[i] = name;
        H5free_memory(name);
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 127 may be in a plain char.
        std::transform(names[i].begin(), names[i].end(), names[i].begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    }
    const auto is_re = [](const std::string& s) { return s == "r" || s == "re" || s == "real"; };
    const auto is_im = [](const std::string& s) { return s == "i" || s == "im" || s == "imag"; };
    if (is_re(names[0]) && is_im(names[1])) {
        re = 0;
        im = 1;
        return true;
    }
    if (is_im(names[0]) && is_re(names[1])) {
        re = 1;
        im = 0;
        return true;
    }
    return false;
}

// Sizes other than 1, 2 and 4 take the 64-bit type, so a 3-byte integer is widened to 8 bytes.
// Callers cap the size at 8 first.
ElementType integer_type(std::size_t size, bool is_signed) {
    switch (size) {
        case 1:
            return is_signed ? ElementType::Int8 : ElementType::UInt8;
        case 2:
            return is_signed ? ElementType::Int16 : ElementType::UInt16;
        case 4:
            return is_signed ? ElementType::Int32 : ElementType::UInt32;
        default:
            return is_signed ? ElementType::Int64 : ElementType::UInt64;
    }
}

// The memory type that matches an element type. Whatever is not listed maps to double, so pass
// only the integer and real types here.
hid_t native_of(ElementType t) {
    switch (t) {
        case ElementType::Int8:
            return H5T_NATIVE_INT8;
        case ElementType::Int16:
            return H5T_NATIVE_INT16;
        case ElementType::Int32:
            return H5T_NATIVE_INT32;
        case ElementType::Int64:
            return H5T_NATIVE_INT64;
        case ElementType::UInt8:
            return H5T_NATIVE_UINT8;
        case ElementType::UInt16:
            return H5T_NATIVE_UINT16;
        case ElementType::UInt32:
            return H5T_NATIVE_UINT32;
        case ElementType::UInt64:
            return H5T_NATIVE_UINT64;
        case ElementType::Float32:
            return H5T_NATIVE_FLOAT;
        default:
            return H5T_NATIVE_DOUBLE;
    }
}

// The first call asks for the length, which leaves out the terminator. The buffer therefore gets
// one character more for the second call and is cut back afterwards. An object without a name
// gives an empty string.
std::string object_path(hid_t obj) {
    ssize_t n = H5Iget_name(obj, nullptr, 0);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    H5Iget_name(obj, s.data(), s.size());
    s.resize(static_cast<std::size_t>(n));
    return s;
}

// An uninitialised numeric array; large ones ask for transparent huge pages,
// which spares most of the cost of first touching fresh memory.
DataArray fresh_array(DType dtype, const Shape& shape) {
    // The result holds indeterminate bytes, so the caller must write each element or prefill the
    // buffer. Below 4 MiB the array allocates for itself; from there on it adopts a block from
    // fresh_block.
    const std::size_t bytes = shape_size(shape) * dtype.item_size();
    if (bytes < HUGE_PAGE_WORTHWHILE) return DataArray::uninitialized(dtype, shape);
    return DataArray::adopt(dtype, shape, fresh_block(bytes));
}

// Reads a one-dimensional chunked dataset stored with the deflate filter alone,
// in the machine's own element layout, by decompressing its chunks directly
// with libdeflate (several times faster than the library's zlib path). Returns
// false, having read nothing, when the dataset does not qualify.
bool read_deflated_chunks(hid_t dataset, hid_t file_type, hid_t memory_type, std::size_t count, void* out) {
    // The types must be equal, byte order included, because the decompressed bytes land in the
    // result without conversion. H5Tequal may also answer negative for an error, which counts as
    // not equal.
    if (count == 0 || H5Tequal(file_type, memory_type) <= 0) return false;
    Id dcpl(H5Dget_create_plist(dataset), H5Pclose);
    // Deflate must be the only filter: with a second one, such as shuffle, the decompressed bytes
    // would still need another step. Contiguous and compact layouts have no chunks to fetch.
    if (!dcpl.valid() || H5Pget_layout(dcpl) != H5D_CHUNKED || H5Pget_nfilters(dcpl) != 1) {
        H5Eclear2(H5E_DEFAULT);
        return false;
    }
    unsigned flags = 0;
    std::size_t nelmts = 0;
    if (H5Pget_filter2(dcpl, 0, &flags, &nelmts, nullptr, 0, nullptr, nullptr) != H5Z_FILTER_DEFLATE) {
        H5Eclear2(H5E_DEFAULT);
        return false;
    }
    hsize_t chunk = 0;
    // The call returns the rank of the chunks, so anything but 1 means the dataset is not
    // one-dimensional. The test for zero protects the divisions below.
    if (H5Pget_chunk(dcpl, 1, &chunk) != 1 || chunk == 0) {
        H5Eclear2(H5E_DEFAULT);
        return false;
    }
    Id space(H5Dget_space(dataset), H5Sclose);
    hsize_t n_chunks = 0;
    if (!space.valid() || H5Dget_num_chunks(dataset, space, &n_chunks) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return false;
    }
    const std::size_t es = H5Tget_size(memory_type);
    // The expected number of chunks is the element count divided by the chunk length, rounded up:
    // 10 elements in chunks of 4 need (10 + 3) / 4 = 3.
    const std::size_t chunk_bytes = static_cast<std::size_t>(chunk) * es;
    // Every chunk must be present (missing ones would need the fill value).
    if (n_chunks != (count + chunk - 1) / chunk) return false;
    // One decompressor serves all chunks, and the smart pointer frees it even when a damaged chunk
    // throws.
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(libdeflate_alloc_decompressor(),
                                                                                   libdeflate_free_decompressor);
    if (!d) return false;
    std::vector<unsigned char> packed, tail;
    auto* dst = static_cast<unsigned char*>(out);
    // From here on problems throw instead of returning false, since part of the output may already
    // be written. Chunks are visited in index order, and each one's own offset says where it goes.
    for (hsize_t i = 0; i < n_chunks; ++i) {
        hsize_t offset = 0;
        unsigned mask = 0;
        haddr_t addr = 0;
        hsize_t size = 0;
        check(H5Dget_chunk_info(dataset, space, i, &offset, &mask, &addr, &size), "locate a chunk");
        // An offset must lie on a chunk border and inside the dataset. That keeps count - first
        // below from wrapping around and the write inside the output buffer.
        if (offset % chunk != 0 || offset >= count) throw Failure("HDF5: chunk outside its dataset");
        // Limits the allocation when the stored size is damaged. A chunk of 8000 bytes may take up
        // to 8000 + 4000 + 1024 = 13024 bytes in the file.
        if (size > chunk_bytes + chunk_bytes / 2 + 1024) throw Failure("HDF5: chunk larger than it can be");
        packed.resize(static_cast<std::size_t>(size));
        uint32_t filters = 0;
        check(H5Dread_chunk(dataset, H5P_DEFAULT, &offset, &filters, packed.data()), "read a chunk");
        const std::size_t first = static_cast<std::size_t>(offset);
        // The bytes of this chunk that belong to the dataset. With 10 elements of 8 bytes in
        // chunks of 4, the chunk at offset 8 gives min(4, 2) * 8 = 16.
        const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(chunk), count - first) * es;
        unsigned char* target = dst + first * es;
        // A set bit in the mask means that the filter at that position was skipped for this chunk.
        // Bit 0 stands for deflate, the only filter here.
        if (filters & 1u) {  // stored without compression
            if (packed.size() < want) throw Failure("HDF5: short chunk");
            std::memcpy(target, packed.data(), want);
            continue;
        }
        std::size_t actual = 0;
        libdeflate_result r;
        // A chunk wholly inside the dataset decompresses straight into its place, without a second
        // copy.
        if (want == chunk_bytes) {
            r = libdeflate_zlib_decompress(d.get(), packed.data(), packed.size(), target, want, &actual);
        } else {  // the last chunk is stored at full size
            tail.resize(chunk_bytes);
            r = libdeflate_zlib_decompress(d.get(), packed.data(), packed.size(), tail.data(), chunk_bytes, &actual);
            // Only the leading part belongs to the dataset. Decompressing into the output directly
            // would write past its end.
            if (r == LIBDEFLATE_SUCCESS && actual >= want) std::memcpy(target, tail.data(), want);
        }
        // A stream that decompresses cleanly but yields too few bytes is damage as well, because
        // the rest of the target would stay uninitialised.
        if (r != LIBDEFLATE_SUCCESS || actual < want)
            throw Failure("HDF5: could not decompress a chunk (damaged data)");
    }
    return true;
}

// A dataset whose fill time is "never" leaves unwritten elements untouched by
// a read (whatever the buffer held before). Such elements read as the
// dataset's fill value, or zeros when it has none: the buffer is filled first.
void prefill_unwritten(hid_t dataset, hid_t memory_type, void* buf, std::size_t count) {
    // Attributes come here with an invalid dataset id and have no fill settings, so nothing is
    // done for them.
    if (dataset < 0 || count == 0) return;
    Id dcpl(H5Dget_create_plist(dataset), H5Pclose);
    H5D_fill_time_t stored = H5D_FILL_TIME_IFSET;
    if (!dcpl.valid() || H5Pget_fill_time(dcpl, &stored) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return;
    }
    // The library copies the file's byte, which a damaged file may hold
    // outside the enumeration: it is looked at as the number it is.
    using Number = std::underlying_type_t<H5D_fill_time_t>;
    Number when = 0;
    std::memcpy(&when, &stored, sizeof when);
    // With the other fill times the read supplies the fill value itself, so the buffer needs no
    // preparation.
    if (when != static_cast<Number>(H5D_FILL_TIME_NEVER)) return;
    const std::size_t es = H5Tget_size(memory_type);
    auto* out = static_cast<unsigned char*>(buf);
    // Zeros go in first, so the early returns below leave a defined buffer even when the fill
    // value cannot be obtained.
    std::memset(out, 0, count * es);
    H5D_fill_value_t status = H5D_FILL_VALUE_UNDEFINED;
    if (H5Pfill_value_defined(dcpl, &status) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return;
    }
    if (status != H5D_FILL_VALUE_USER_DEFINED) return;
    std::vector<unsigned char> one(es, 0);
    // The library converts the fill value to the memory type, so its bytes can be copied as they
    // are next to elements the read will write.
    if (H5Pget_fill_value(dcpl, memory_type, one.data()) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return;
    }
    // The buffer is already zero, so a fill value of all zero bytes needs no second pass.
    if (std::all_of(one.begin(), one.end(), [](unsigned char c) { return c == 0; })) return;
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + i * es, one.data(), es);
}

// An object array of the given shape (zero-dimensional for an empty shape).
DataArray object_array(std::vector<DataValue>&& values, const Shape& shape) {
    // A scalar takes the other way: its empty shape still means one element, so values must hold
    // at least one entry, and at(0) throws when it does not.
    if (!shape.empty()) return DataArray::from_values(std::move(values), shape);
    DataArray a(DType(ElementType::Object), Shape{});
    a.data<DataValue>()[0] = std::move(values.at(0));
    return a;
}

// ---- structured element types ----------------------------------------------
//
// Compounds, array types, variable-length sequences, opaque data and region
// references are read in the machine's own layout into one buffer and then
// taken apart element by element: `at` holds the address of every element.

std::string member_name(hid_t type, unsigned i) {
    // HDF5 allocates the name, so the text is copied into a string before the memory goes back. A
    // missing name becomes an empty one.
    char* name = H5Tget_member_name(type, i);
    std::string out = utf8_valid(name ? std::string_view(name) : std::string_view());
    if (name) H5free_memory(name);
    return out;
}

// The text a region reference stands for: the dataset's path and the selected
// part, as half-open ranges per dimension ("[0:2, 1:3]") or as points.
std::string region_text(hid_t loc, const void* ref) {
    // Dereferencing first finds out whether the dataset still exists and gives its path; the
    // selection is fetched separately below. Failures on the way come back as descriptive text, so
    // one dangling reference does not stop the read of its neighbours.
    hid_t target = H5Rdereference2(loc, H5P_DEFAULT, H5R_DATASET_REGION, ref);
    if (target < 0) {
        H5Eclear2(H5E_DEFAULT);
        return "<region reference to a missing dataset>";
    }
    const std::string path = object_path(target);
    H5Oclose(target);
    hid_t space = H5Rget_region(loc, H5R_DATASET_REGION, ref);
    if (space < 0) {
        H5Eclear2(H5E_DEFAULT);
        return "<region of " + path + ">";
    }
    Id owned(space, H5Sclose);
    const int rank = H5Sget_simple_extent_ndims(space);
    // A failed or scalar rank becomes 0, and the cases below then stop before they index by
    // dimension.
    const std::size_t r = rank > 0 ? static_cast<std::size_t>(rank) : 0;
    std::string out = "<region of " + path + ": ";
    switch (H5Sget_select_type(space)) {
        case H5S_SEL_ALL:
            out += "all";
            break;
        case H5S_SEL_NONE:
            out += "nothing";
            break;
        case H5S_SEL_HYPERSLABS: {
            const hssize_t n = H5Sget_select_hyper_nblocks(space);
            if (n < 0 || r == 0) break;
            // Each block takes two corners of r coordinates with 8 bytes each, hence 16 * r. The
            // charge comes before the allocation, because the number of blocks is read from the
            // file.
            check_size_limit(static_cast<std::size_t>(n), 16 * r, "a region reference");
            std::vector<hsize_t> b(static_cast<std::size_t>(n) * 2 * r);
            if (n > 0) H5Sget_select_hyper_blocklist(space, 0, static_cast<hsize_t>(n), b.data());
            for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
                if (k) out += " + ";
                out += '[';
                for (std::size_t d = 0; d < r; ++d) {
                    if (d) out += ", ";
                    // A block is stored as its r start coordinates followed by its r end
                    // coordinates. The end is inclusive, so 1 is added for a half-open range:
                    // start (0, 1) and end (1, 2) print as [0:2, 1:3].
                    const hsize_t lo = b[k * 2 * r + d], hi = b[k * 2 * r + r + d];
                    out += std::to_string(lo) + ":" + std::to_string(hi + 1);
                }
                out += ']';
            }
            break;
        }
        case H5S_SEL_POINTS: {
            const hssize_t n = H5Sget_select_elem_npoints(space);
            if (n < 0 || r == 0) break;
            // A point has one corner only, so it is charged 8 * r bytes, half of what a block
            // takes.
            check_size_limit(static_cast<std::size_t>(n), 8 * r, "a region reference");
            std::vector<hsize_t> pts(static_cast<std::size_t>(n) * r);
            if (n > 0) H5Sget_select_elem_pointlist(space, 0, static_cast<hsize_t>(n), pts.data());
            out += "points ";
            for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
                if (k) out += ", ";
                out += '(';
                for (std::size_t d = 0; d < r; ++d) {
                    if (d) out += ", ";
                    // Points lie one after another with r coordinates each: in two dimensions,
                    // point 3 starts at index 6.
                    out += std::to_string(pts[k * r + d]);
                }
                out += ')';
            }
            break;
        }
        default:
            out += "unknown selection";
    }
    // Clears whatever the selection calls above left on the error stack, since their failures are
    // not reported on their own.
    H5Eclear2(H5E_DEFAULT);
    return out + ">";
}

using Addresses = std::vector<const unsigned char*>;

DataValue decode_elements(hid_t mt, const Addresses& at, const Shape& shape, hid_t loc, const std::string& what,
                          int depth);

// Gathers scattered elements into one dense array. There must be as many addresses as the shape
// has elements, and T must have the width of both the stored element and dtype. Copying by memcpy
// asks for no alignment of the addresses.
template <class T>
DataArray copy_out(DType dtype, const Addresses& at, const Shape& shape) {
    DataArray a(dtype, shape);
    T* out = a.data<T>();
    for (std::size_t i = 0; i < at.size(); ++i) std::memcpy(out + i, at[i], sizeof(T));
    return a;
}

// Picks the C++ type by width and sign and copies the bytes unchanged, so the elements must
// already be in the machine's own byte order, as the native type of read_structured provides.
DataArray integers_out(hid_t mt, std::size_t size, bool sgn, const Addresses& at, const Shape& shape) {
    switch (integer_type(std::min<std::size_t>(size, 8), sgn)) {
        case ElementType::Int8:
            return copy_out<std::int8_t>(DType(ElementType::Int8), at, shape);
        case ElementType::Int16:
            return copy_out<std::int16_t>(DType(ElementType::Int16), at, shape);
        case ElementType::Int32:
            return copy_out<std::int32_t>(DType(ElementType::Int32), at, shape);
        case ElementType::Int64:
            return copy_out<std::int64_t>(DType(ElementType::Int64), at, shape);
        case ElementType::UInt8:
            return copy_out<std::uint8_t>(DType(ElementType::UInt8), at, shape);
        case ElementType::UInt16:
            return copy_out<std::uint16_t>(DType(ElementType::UInt16), at, shape);
        case ElementType::UInt32:
            return copy_out<std::uint32_t>(DType(ElementType::UInt32), at, shape);
        default:
            (void)mt;
            return copy_out<std::uint64_t>(DType(ElementType::UInt64), at, shape);
    }
}

// Elements of an inner type laid out contiguously after each address.
Addresses inner_addresses(const Addresses& at, std::size_t per_element, std::size_t inner_size) {
    // Two addresses p and q with three inner elements of 4 bytes give p, p+4, p+8, q, q+4, q+8.
    // The inner index runs fastest, which fits a shape with the inner dimensions appended at the
    // end.
    Addresses out;
    out.reserve(at.size() * per_element);
    for (const unsigned char* p : at)
        for (std::size_t j = 0; j < per_element; ++j) out.push_back(p + j * inner_size);
    return out;
}

// Decodes the elements at the given addresses by the class of the memory type mt. Simple classes
// copy their values out; compounds, arrays and sequences compute new addresses into the same
// buffer and call this function again. The buffer, and the memory its pointers lead to, must
// therefore stay alive until the outermost call returns. loc serves only to resolve references,
// and what only to word messages.
DataValue decode_elements(hid_t mt, const Addresses& at, const Shape& shape, hid_t loc, const std::string& what,
                          int depth) {
    // The nesting comes from the file, so the recursion needs a bound. The outermost type has
    // depth 0, and depth 32 is the last one accepted.
    if (depth > 32) throw Failure("HDF5: cannot read " + what + ": its element type is nested too deeply");
    const H5T_class_t cls = H5Tget_class(mt);
    const std::size_t size = H5Tget_size(mt);
    switch (cls) {
        case H5T_INTEGER:
            return DataValue(integers_out(mt, size, H5Tget_sign(mt) == H5T_SGN_2, at, shape));
        case H5T_BITFIELD:
            return DataValue(integers_out(mt, size, false, at, shape));
        case H5T_FLOAT:
            if (size == 4) return DataValue(copy_out<float>(DType(ElementType::Float32), at, shape));
            if (size == 8) return DataValue(copy_out<double>(DType(ElementType::Float64), at, shape));
            // Only 4-byte and 8-byte reals have a matching element type here. A 16-byte real ends
            // with a message about "128-bit reals".
            throw Failure("HDF5: cannot read " + what + ": " + std::to_string(8 * size) +
                          "-bit reals are not supported");
        case H5T_ENUM: {
            if (is_bool_enum(mt)) {
                Id base = owned_type(check_id(H5Tget_super(mt), "inspect an enumeration"));
                DataArray a(DType(ElementType::Bool), shape);
                // Member values by name; anything but FALSE's value is true.
                std::vector<unsigned char> false_value(size, 0);
                // The members may be stored in either order, so the bytes that mean false are
                // looked up by name and then compared with each element.
                for (unsigned i = 0; i < 2; ++i)
                    if (member_name(mt, i) == "FALSE") H5Tget_member_value(mt, i, false_value.data());
                for (std::size_t i = 0; i < at.size(); ++i)
                    a.data<bool>()[i] = std::memcmp(at[i], false_value.data(), size) != 0;
                return DataValue(std::move(a));
            }
            // Enumerations read as their stored integers, everywhere.
            Id base = owned_type(check_id(H5Tget_super(mt), "inspect an enumeration"));
            // Width and sign come from the base integer type, since the enumeration only adds
            // names to it.
            return DataValue(integers_out(base, H5Tget_size(base), H5Tget_sign(base) == H5T_SGN_2, at, shape));
        }
        case H5T_STRING: {
            std::vector<DataValue> texts;
            texts.reserve(at.size());
            // In memory a variable-length text is a pointer to characters that HDF5 allocated. The
            // pointer is copied out of the element, and a null one reads as empty text.
            if (H5Tis_variable_str(mt) > 0) {
                for (const unsigned char* p : at) {
                    const char* s = nullptr;
                    std::memcpy(&s, p, sizeof s);
                    texts.emplace_back(utf8_valid(s ? std::string_view(s) : std::string_view()));
                }
            } else {
                const H5T_str_t pad = H5Tget_strpad(mt);
                for (const unsigned char* p : at) {
                    std::string_view s(reinterpret_cast<const char*>(p), size);
                    // The view is bounded by the type's size, so a text that fills the whole width
                    // without a terminator is still read correctly. Otherwise it ends at the first
                    // null byte.
                    if (auto nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
                    // Trailing spaces are padding only when the type says so. In other texts they
                    // belong to the value and stay.
                    if (pad == H5T_STR_SPACEPAD)
                        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
                    texts.emplace_back(utf8_valid(s));
                }
            }
            return DataValue(object_array(std::move(texts), shape));
        }
        case H5T_COMPOUND: {
            unsigned re = 0, im = 1;
            // A pair of 4-byte or 8-byte reals becomes one complex array. A pair of integers with
            // the same names falls through and is returned as a structure of two fields.
            if (complex_members(mt, re, im)) {
                Id rt = owned_type(check_id(H5Tget_member_type(mt, re), "inspect a compound"));
                // The offsets are taken from the type, so the order of the parts and padding
                // between them do not matter.
                const std::size_t ro = H5Tget_member_offset(mt, re), io = H5Tget_member_offset(mt, im);
                const bool single = H5Tget_class(rt) == H5T_FLOAT && H5Tget_size(rt) == 4;
                if (H5Tget_class(rt) == H5T_FLOAT && (H5Tget_size(rt) == 4 || H5Tget_size(rt) == 8)) {
                    DataArray a(DType(single ? ElementType::Complex64 : ElementType::Complex128), shape);
                    for (std::size_t i = 0; i < at.size(); ++i) {
                        if (single) {
                            float r = 0, m = 0;
                            std::memcpy(&r, at[i] + ro, 4);
                            std::memcpy(&m, at[i] + io, 4);
                            a.data<std::complex<float>>()[i] = {r, m};
                        } else {
                            double r = 0, m = 0;
                            std::memcpy(&r, at[i] + ro, 8);
                            std::memcpy(&m, at[i] + io, 8);
                            a.data<std::complex<double>>()[i] = {r, m};
                        }
                    }
                    return DataValue(std::move(a));
                }
            }
            // A structure of its fields, each an array of the dataset's shape.
            ValueMap fields;
            const int n = H5Tget_nmembers(mt);
            for (int i = 0; i < n; ++i) {
                const auto u = static_cast<unsigned>(i);
                Id ft = owned_type(check_id(H5Tget_member_type(mt, u), "inspect a compound member"));
                const std::size_t off = H5Tget_member_offset(mt, u);
                Addresses sub;
                sub.reserve(at.size());
                // A field is reached by shifting each element's address by the field's offset;
                // nothing is copied until a simple type is decoded. An element at byte 32 with a
                // field at offset 8 gives 40.
                for (const unsigned char* p : at) sub.push_back(p + off);
                std::string name = member_name(mt, u);
                // The field name is added to the description, so an error deep inside names its
                // whole route, such as "dataset 'd' field 'a' field 'b'".
                fields.set(name, decode_elements(ft, sub, shape, loc, what + " field '" + name + "'", depth + 1));
            }
            return DataValue(std::move(fields));
        }
        case H5T_ARRAY: {
            const int rank = H5Tget_array_ndims(mt);
            if (rank < 0) throw Failure("HDF5: cannot read " + what + ": damaged array type");
            std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
            if (rank > 0) H5Tget_array_dims2(mt, dims.data());
            Id base = owned_type(check_id(H5Tget_super(mt), "inspect an array type"));
            // The array type's dimensions follow those of the dataset. Shape (5) with a 3 x 2
            // array type gives (5, 3, 2), per = 6 and 30 inner addresses.
            Shape full = shape;
            std::size_t per = 1;
            for (auto d : dims) {
                full.push_back(static_cast<std::size_t>(d));
                per *= static_cast<std::size_t>(d);
            }
            // The address list can outgrow the data itself, one pointer for each inner element, so
            // it is charged before it is built.
            check_size_limit(at.size(), per * sizeof(void*), what);
            return decode_elements(base, inner_addresses(at, per, H5Tget_size(base)), full, loc, what, depth + 1);
        }
        case H5T_OPAQUE: {
            Shape full = shape;
            // Opaque elements read as raw bytes with their width as an extra last dimension: 10
            // elements of 4 bytes give a 10 x 4 array.
            full.push_back(size);
            check_size_limit(at.size(), size * sizeof(void*), what);
            Addresses bytes = inner_addresses(at, size, 1);
            return DataValue(copy_out<std::uint8_t>(DType(ElementType::UInt8), bytes, full));
        }
        case H5T_VLEN: {
            // A list of arrays: one array (of its own length) per element.
            Id base = owned_type(check_id(H5Tget_super(mt), "inspect a sequence type"));
            const std::size_t bs = H5Tget_size(base);
            std::vector<DataValue> items;
            items.reserve(at.size());
            for (const unsigned char* p : at) {
                // Each element is a length and a pointer to memory that HDF5 allocated. A null
                // pointer counts as an empty sequence whatever length stands beside it.
                hvl_t v{};
                std::memcpy(&v, p, sizeof v);
                const auto* data = static_cast<const unsigned char*>(v.p);
                const std::size_t len = data ? v.len : 0;
                Addresses inner;
                inner.reserve(len);
                for (std::size_t j = 0; j < len; ++j) inner.push_back(data + j * bs);
                // Each sequence is decoded on its own as a one-dimensional value, so neighbours
                // may differ in length. The outer shape is put back around them below.
                items.push_back(decode_elements(base, inner, Shape{len}, loc, what, depth + 1));
            }
            return DataValue(object_array(std::move(items), shape));
        }
        case H5T_REFERENCE: {
            std::vector<DataValue> out;
            out.reserve(at.size());
            const bool object = H5Tequal(mt, H5T_STD_REF_OBJ) > 0;
            const bool region = H5Tequal(mt, H5T_STD_REF_DSETREG) > 0;
            if (!object && !region)
                throw Failure("HDF5: cannot read " + what + ": this kind of reference is not supported");
            for (const unsigned char* p : at) {
                if (std::all_of(p, p + size, [](unsigned char c) { return c == 0; })) {
                    out.emplace_back();  // a null reference
                    continue;
                }
                if (region) {
                    out.emplace_back(region_text(loc, p));
                    continue;
                }
                // A reference whose target cannot be opened reads as an empty value, the same as a
                // null reference, and the remaining elements are still decoded.
                hid_t obj = H5Rdereference2(loc, H5P_DEFAULT, H5R_OBJECT, p);
                if (obj < 0) {
                    H5Eclear2(H5E_DEFAULT);
                    out.emplace_back();
                    continue;
                }
                out.emplace_back(utf8_valid(object_path(obj)));
                H5Oclose(obj);
            }
            return DataValue(object_array(std::move(out), shape));
        }
        default:
            throw Failure(std::string("HDF5: cannot read ") + what + ": element type " + class_name(cls) +
                          " is not supported");
    }
}

// Chooses between the two readers. Complex pairs and plain object references have a direct form in
// read_typed; other compounds and references, arrays, sequences and opaque data need
// decode_elements.
bool needs_structured_read(hid_t file_type) {
    switch (H5Tget_class(file_type)) {
        case H5T_COMPOUND: {
            unsigned re = 0, im = 1;
            return !complex_members(file_type, re, im);
        }
        case H5T_ARRAY:
        case H5T_VLEN:
        case H5T_OPAQUE:
            return true;
        case H5T_REFERENCE:
            return H5Tequal(file_type, H5T_STD_REF_OBJ) <= 0;
        default:
            return false;
    }
}

// Reads a dataset or attribute of a structured element type whole.
DataValue read_structured(hid_t file_type, hid_t space, const Shape& shape, std::size_t count, const Reader& read,
                          hid_t loc, const std::string& what) {
    // The native type mirrors the file type, nested members included, with the machine's byte
    // order and alignment. Sizes and offsets must be taken from it, not from the file type.
    Id mt = owned_type(check_id(H5Tget_native_type(file_type, H5T_DIR_ASCEND), "map the element type of " + what));
    const std::size_t size = H5Tget_size(mt);
    // Each element costs its own bytes plus one pointer in the address list. The charge precedes
    // both allocations.
    check_size_limit(count, std::max<std::size_t>(size, 1) + sizeof(void*), what);
    // The buffer starts as zeros, so pointers inside elements that the read leaves untouched are
    // null and decode as empty texts or sequences.
    std::vector<unsigned char> buf(count * size, 0);
    if (count) check(read(mt, buf.data()), "read " + what);
    // Variable-length parts live in memory HDF5 allocated; hand it back however decoding ends.
    const bool has_vlen = H5Tdetect_class(mt, H5T_VLEN) > 0 || H5Tdetect_class(mt, H5T_STRING) > 0;
    // Declared after the buffer and the type, so it is destroyed before them and both are still
    // valid when the memory goes back. Fixed-width texts switch it on too, and then there is
    // nothing to release.
    struct Reclaim {
        hid_t type, space;
        unsigned char* data;
        bool on;
        ~Reclaim() {
            if (on) H5Dvlen_reclaim(type, space, H5P_DEFAULT, data);
        }
    } reclaim{mt, space, buf.data(), has_vlen && count > 0};
    Addresses at(count);
    // Element i starts at i * size: with 24-byte elements, the third one is at byte 48.
    for (std::size_t i = 0; i < count; ++i) at[i] = buf.data() + i * size;
    return decode_elements(mt, at, shape, loc, what, 0);
}

// The filters a dataset needs that are not available here, named by id and
// name; a read would otherwise fail on the search for a plugin folder.
void check_filters(hid_t dataset, const std::string& what) {
    // Throws for the first filter in the pipeline that is missing. A dataset without filters, or
    // one whose creation settings cannot be read, passes, and the read itself then decides.
    Id dcpl(H5Dget_create_plist(dataset), H5Pclose);
    if (!dcpl.valid()) {
        H5Eclear2(H5E_DEFAULT);
        return;
    }
    const int n = H5Pget_nfilters(dcpl);
    for (int i = 0; i < n; ++i) {
        unsigned flags = 0, config = 0;
        std::size_t nelmts = 0;
        char name[256] = {0};
        const H5Z_filter_t id =
            H5Pget_filter2(dcpl, static_cast<unsigned>(i), &flags, &nelmts, nullptr, sizeof name, name, &config);
        if (id < 0) {
            H5Eclear2(H5E_DEFAULT);
            continue;
        }
        // An optional filter may still have been applied to the chunks: reading needs it too.
        const htri_t avail = H5Zfilter_avail(id);
        // The availability test can leave errors behind, for example from looking for a plugin, so
        // the stack is cleared whatever the answer.
        H5Eclear2(H5E_DEFAULT);
        if (avail > 0) continue;
        // The name may fill all 256 characters without a terminator, hence the bounded length.
        std::string label = utf8_valid(std::string_view(name, strnlen(name, sizeof name)));
        if (label.empty()) label = known_filter_name(id);
        throw Failure("HDF5: cannot read " + what + ": it needs the filter " + std::to_string(id) +
                      (label.empty() ? std::string() : " (" + label + ")") + ", which is not available here");
    }
}

// Reads `count` elements of `file_type` through `read` into an array of `shape`.
DataArray read_typed(hid_t file_type, hid_t space, const Shape& shape, std::size_t count, const Reader& read,
                     hid_t loc_for_refs, const std::string& what, hid_t dataset = H5I_INVALID_HID) {
    // Each case follows the same order: charge the budget, allocate, prefill where a fill time of
    // "never" matters, then read with HDF5 converting to the memory type. A valid dataset id is
    // passed for datasets only and enables the prefill and the direct chunk path; for attributes
    // it stays invalid.
    const H5T_class_t cls = H5Tget_class(file_type);
    const std::size_t size = H5Tget_size(file_type);
    if (needs_structured_read(file_type)) {
        DataValue v = read_structured(file_type, space, shape, count, read, loc_for_refs, what);
        // Array types, sequences, opaque data and region references still come back as one array.
        // A compound record decodes to a map of fields, which this return type cannot hold.
        if (const auto* a = v.if_array()) return *a;
        throw Failure("HDF5: cannot read " + what + " as one array: its elements are compound records");
    }
    const auto limit_check = [&](std::size_t item) { check_size_limit(count, item, what); };
    switch (cls) {
        case H5T_INTEGER:
        case H5T_BITFIELD: {
            const bool sgn = cls == H5T_INTEGER && H5Tget_sign(file_type) == H5T_SGN_2;
            // Odd widths are read into the next larger type with the library converting: a 3-byte
            // signed integer becomes Int64.
            const ElementType et = integer_type(std::min<std::size_t>(size, 8), sgn);
            limit_check(DType(et).item_size());
            DataArray a = fresh_array(DType(et), shape);
            if (count) {
                if (cls == H5T_BITFIELD) {
                    // Bit fields convert only to bit fields: read them as native bits of their width.
                    hid_t bits = a.item_size() == 1   ? H5T_NATIVE_B8
                                 : a.item_size() == 2 ? H5T_NATIVE_B16
                                 : a.item_size() == 4 ? H5T_NATIVE_B32
                                                      : H5T_NATIVE_B64;
                    // The prefill must use the same memory type as the read that follows, because
                    // the fill value is laid out in that type.
                    prefill_unwritten(dataset, bits, a.raw_data(), count);
                    check(read(bits, a.raw_data()), "read " + what);
                } else if (!(dataset >= 0 && shape.size() == 1 &&
                             read_deflated_chunks(dataset, file_type, native_of(et), count, a.raw_data()))) {
                    // Reached when the direct chunk path declined or does not apply. The prefill
                    // has to come before the read, or it would overwrite the values just read.
                    prefill_unwritten(dataset, native_of(et), a.raw_data(), count);
                    check(read(native_of(et), a.raw_data()), "read " + what);
                }
            }
            return a;
        }
        case H5T_FLOAT: {
            // Half precision widens to Float32. Reals wider than 8 bytes are read as Float64 and
            // lose the digits that do not fit.
            const ElementType et = size <= 4 ? ElementType::Float32 : ElementType::Float64;
            limit_check(size <= 4 ? 4 : 8);
            DataArray a = fresh_array(DType(et), shape);
            // The fast path is tried first and only for one-dimensional datasets; when it returns
            // true, the array is complete and the library's read is skipped.
            if (count && !(dataset >= 0 && shape.size() == 1 &&
                           read_deflated_chunks(dataset, file_type, native_of(et), count, a.raw_data()))) {
                prefill_unwritten(dataset, native_of(et), a.raw_data(), count);
                check(read(native_of(et), a.raw_data()), "read " + what);
            }
            return a;
        }
        case H5T_ENUM: {
            Id base = owned_type(check_id(H5Tget_super(file_type), "inspect the enumeration of " + what));
            const std::size_t bsize = H5Tget_size(base);
            // Charged at 8 bytes an element, whatever the stored width, which covers the 64-bit
            // values a boolean enumeration passes through.
            limit_check(8);
            if (is_bool_enum(file_type)) {
                std::vector<std::int64_t> raw(count);
                // A memory enumeration with the file's member names but fixed values. HDF5
                // converts enumerations by name, so a file that stores TRUE as 5 still delivers 1.
                Id mem = owned_type(check_id(H5Tenum_create(H5T_NATIVE_INT64), "create an enumeration"));
                std::int64_t v0 = 0, v1 = 1;
                // Map the file's member values onto 0/1 by name.
                for (unsigned i = 0; i < 2; ++i) {
                    char* name = H5Tget_member_name(file_type, i);
                    // v0 and v1 hold 0 and 1, so the pointer picks the value that the member of
                    // this name gets in memory.
                    std::int64_t* v = std::string(name ? name : "") == "TRUE" ? &v1 : &v0;
                    check(H5Tenum_insert(mem, name, v), "map an enumeration");
                    H5free_memory(name);
                }
                if (count) check(read(mem, raw.data()), "read " + what);
                DataArray a(DType(ElementType::Bool), shape);
                for (std::size_t i = 0; i < count; ++i) a.data<bool>()[i] = raw[i] != 0;
                return a;
            }
            const bool sgn = H5Tget_sign(base) == H5T_SGN_2;
            const ElementType et = integer_type(std::min<std::size_t>(bsize, 8), sgn);
            // Read the stored integers without the enumeration's name mapping, then convert
            // them from the base type in place (the buffer holds the wider of the two).
            DataArray a = DataArray::uninitialized(DType(et), shape);
            if (count) {
                // H5Tconvert works in place, so each element needs room for the wider form: 2-byte
                // enumeration values based on a 2-byte integer need 2, while 3-byte ones widened
                // to Int64 need 8.
                std::vector<unsigned char> buf(count * std::max(size, a.item_size()));
                // Reading with a copy of the file's own type moves the bytes without conversion,
                // so values that have no member name survive.
                Id copy = owned_type(check_id(H5Tcopy(file_type), "copy a type"));
                check(read(copy, buf.data()), "read " + what);
                check(H5Tconvert(base, native_of(et), count, buf.data(), nullptr, H5P_DEFAULT), "convert " + what);
                std::memcpy(a.raw_data(), buf.data(), count * a.item_size());
            }
            return a;
        }
        case H5T_COMPOUND: {
            unsigned re = 0, im = 1;
            if (!complex_members(file_type, re, im))
                throw Failure("HDF5: cannot read " + what + ": compound type is not supported");
            hid_t m0 = H5Tget_member_type(file_type, 0);
            const std::size_t part = H5Tget_size(m0);
            // The first member decides the width of the result. Integer parts, even small ones,
            // are read as doubles and give Complex128.
            const bool single = part <= 4 && H5Tget_class(m0) == H5T_FLOAT;
            H5Tclose(m0);
            const std::size_t ps = single ? 4 : 8;
            limit_check(2 * ps);
            Id mem = owned_type(check_id(H5Tcreate(H5T_COMPOUND, 2 * ps), "create a compound type"));
            char* n_re = H5Tget_member_name(file_type, re);
            char* n_im = H5Tget_member_name(file_type, im);
            // The real part is placed at offset 0 and the imaginary part right after it, the
            // layout of std::complex. HDF5 matches compound members by name, so the file's own
            // names are used, and a file with the imaginary part first is put in order by the
            // read.
            check(H5Tinsert(mem, n_re, 0, single ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE), "build a complex type");
            check(H5Tinsert(mem, n_im, ps, single ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE), "build a complex type");
            H5free_memory(n_re);
            H5free_memory(n_im);
            DataArray a(DType(single ? ElementType::Complex64 : ElementType::Complex128), shape);
            // The fill value is converted to the same two-part memory type, so unwritten elements
            // become complete complex numbers.
            prefill_unwritten(dataset, mem, a.raw_data(), count);
            if (count) check(read(mem, a.raw_data()), "read " + what);
            return a;
        }
        case H5T_STRING: {
            // The charge is at least 16 bytes a text, so even one-character texts count for more
            // than their stored width.
            limit_check(std::max<std::size_t>(size, 16));
            std::vector<DataValue> texts;
            texts.reserve(count);
            const H5T_cset_t cset = H5Tget_cset(file_type);
            const htri_t variable = check(H5Tis_variable_str(file_type), "inspect the text type of " + what);
            Id mem = owned_type(check_id(H5Tcopy(H5T_C_S1), "copy a string type"));
            // The memory type takes over the file's character set, so the read asks for no change
            // of encoding.
            check(H5Tset_cset(mem, cset == H5T_CSET_UTF8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII), "set a string encoding");
            if (variable > 0) {
                check(H5Tset_size(mem, H5T_VARIABLE), "set a string size");
                // Null pointers at the start mean that an element without text reads as an empty
                // string.
                std::vector<char*> ptrs(count, nullptr);
                if (count) check(read(mem, ptrs.data()), "read " + what);
                for (char* p : ptrs) texts.emplace_back(utf8_valid(p ? std::string_view(p) : std::string_view()));
                // The strings were allocated by HDF5 and are copied by now, so they go back here.
                // The same memory type and dataspace as in the read tell the library where the
                // pointers are.
                if (count) H5Dvlen_reclaim(mem, space, H5P_DEFAULT, ptrs.data());
            } else {
                if (size == 0) throw Failure("HDF5: cannot read " + what + ": zero-length text type");
                check(H5Tset_size(mem, size), "set a string size");
                // Null padding in memory: a null-terminated type of the same size would
                // lose its last character when the writer filled the whole width.
                const H5T_str_t pad = H5Tget_strpad(file_type);
                check(H5Tset_strpad(mem, H5T_STR_NULLPAD), "set a string padding");
                // Texts lie side by side without separators, each exactly size bytes wide: with
                // size 8, text 2 covers bytes 16 to 23.
                std::vector<char> buf(count * size);
                if (count) check(read(mem, buf.data()), "read " + what);
                for (std::size_t i = 0; i < count; ++i) {
                    std::string_view s(buf.data() + i * size, size);
                    // Null padding is cut at the first null byte. Trailing spaces are dropped only
                    // when the file declares space padding.
                    if (auto nul = s.find('\0'); nul != std::string_view::npos) s = s.substr(0, nul);
                    if (pad == H5T_STR_SPACEPAD)
                        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
                    texts.emplace_back(utf8_valid(s));
                }
            }
            return object_array(std::move(texts), shape);
        }
        case H5T_REFERENCE: {
            if (H5Tequal(file_type, H5T_STD_REF_OBJ) <= 0)
                throw Failure("HDF5: cannot read " + what + ": region references are not supported");
            limit_check(sizeof(hobj_ref_t));
            std::vector<hobj_ref_t> refs(count);
            if (count) check(read(H5T_STD_REF_OBJ, refs.data()), "read " + what);
            std::vector<DataValue> out;
            out.reserve(count);
            for (auto r : refs) {
                // An all-zero object reference is null and becomes an empty value without asking
                // the library.
                if (r == 0) {
                    out.emplace_back();
                    continue;
                }
                hid_t obj = H5Rdereference2(loc_for_refs, H5P_DEFAULT, H5R_OBJECT, &r);
                // The target no longer exists or cannot be opened, which leaves this one element
                // empty and the others readable.
                if (obj < 0) {
                    H5Eclear2(H5E_DEFAULT);
                    out.emplace_back();
                    continue;
                }
                // The path must be taken while the object is open, because the id is no longer
                // valid after the close.
                std::string p = object_path(obj);
                H5Oclose(obj);
                out.emplace_back(utf8_valid(p));
            }
            return object_array(std::move(out), shape);
        }
        default:
            throw Failure(std::string("HDF5: cannot read ") + what + ": element type " + class_name(cls) +
                          " is not supported");
    }
}

Shape to_shape(const std::vector<hsize_t>& dims) {
    Shape s;
    for (auto d : dims) s.push_back(static_cast<std::size_t>(d));
    return s;
}

}  // namespace

// Starts a new budget and forgets what earlier values used, so it belongs before the first read of
// a file and not between its reads.
void set_size_limit(std::uint64_t bytes) {
    g_size_limit = bytes;
    g_size_used = 0;
}

// Makes two tests and charges the budget only when both pass. A value that alone exceeds the limit
// is reported as Failure; one that would fit but for the values read before it is reported as
// OverBudget. With a limit of 1000 and 600 used, 126 elements of 8 bytes fail the first test, and
// 100 elements, 800 bytes, fail the second.
void check_size_limit(std::size_t count, std::size_t item_size, const std::string& what) {
    // Dividing the limit instead of multiplying the count avoids overflow, and passing this test
    // guarantees that the product below fits. An item size of 0 is excluded from the division.
    if (item_size != 0 && count > g_size_limit / item_size)
        throw Failure("HDF5: " + what + " is larger than its file could hold (" + std::to_string(count) + " elements)");
    const std::uint64_t bytes = std::uint64_t{count} * item_size;
    // The min keeps the unsigned subtraction from wrapping around.
    const std::uint64_t left = g_size_limit - std::min(g_size_used, g_size_limit);
    if (bytes > left)
        throw OverBudget("HDF5: " + what + " needs " + byte_count(bytes) + ", which with the values read before it " +
                         "from this file is more than the read budget of " + byte_count(g_size_limit));
    g_size_used += bytes;
}

// Together with release_size_to this works as a mark: take the value before a read, and give it
// back once the memory of that read has been freed.
std::uint64_t size_used() noexcept {
    return g_size_used;
}

// Can only lower the total. A mark above the present use changes nothing.
void release_size_to(std::uint64_t used) noexcept {
    g_size_used = std::min(g_size_used, used);
}

bool is_text_type(hid_t type) {
    return H5Tget_class(type) == H5T_STRING;
}

// Names the element type that a read of this type would produce, without reading anything. Its
// width rules repeat those of read_typed, so the two must change together. Types that need a
// structured read get their HDF5 class name instead.
std::string element_type_name(hid_t type) {
    const H5T_class_t cls = H5Tget_class(type);
    const std::size_t size = H5Tget_size(type);
    switch (cls) {
        case H5T_INTEGER:
            return DType(integer_type(std::min<std::size_t>(size, 8), H5Tget_sign(type) == H5T_SGN_2)).name();
        case H5T_BITFIELD:
            return DType(integer_type(std::min<std::size_t>(size, 8), false)).name();
        case H5T_FLOAT:
            return size <= 4 ? "float32" : "float64";
        case H5T_STRING:
            return "object";
        case H5T_ENUM: {
            if (is_bool_enum(type)) return "bool";
            Id base = owned_type(H5Tget_super(type));
            // Falls back to a general name instead of throwing, so a listing can still show a type
            // whose base cannot be opened.
            if (!base.valid()) return "ENUM";
            return DType(integer_type(std::min<std::size_t>(H5Tget_size(base), 8), H5Tget_sign(base) == H5T_SGN_2))
                .name();
        }
        case H5T_COMPOUND: {
            unsigned re = 0, im = 1;
            if (complex_members(type, re, im)) {
                hid_t m0 = H5Tget_member_type(type, 0);
                const bool single = m0 >= 0 && H5Tget_class(m0) == H5T_FLOAT && H5Tget_size(m0) <= 4;
                if (m0 >= 0) H5Tclose(m0);
                return single ? "complex64" : "complex128";
            }
            return "COMPOUND";
        }
        case H5T_REFERENCE:
            return H5Tequal(type, H5T_STD_REF_OBJ) > 0 ? "object" : "REFERENCE";
        default:
            return class_name(cls);
    }
}

// Tells three cases apart: no value for a null dataspace, an empty list for a scalar, and one
// entry per dimension otherwise, where an entry may be 0.
std::optional<std::vector<hsize_t>> dataspace_dims(hid_t space) {
    const H5S_class_t sc = H5Sget_simple_extent_type(space);
    if (sc == H5S_NULL || sc == H5S_NO_CLASS) return std::nullopt;
    const int rank = check(H5Sget_simple_extent_ndims(space), "get the rank of a dataspace");
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    if (rank > 0) check(H5Sget_simple_extent_dims(space, dims.data(), nullptr), "get the dimensions of a dataspace");
    return dims;
}

namespace {

// count is the product of the dimensions in shape: 1 for a scalar and 0 as soon as one dimension
// is 0.
struct Extent {
    Shape shape;
    std::size_t count = 0;
};

std::optional<Extent> extent_of(hid_t space, const std::string& what) {
    auto dims = dataspace_dims(space);
    if (!dims) return std::nullopt;
    Extent e{to_shape(*dims), 1};
    for (auto d : e.shape) {
        // Tests by division before multiplying, so the product cannot overflow. A dimension of 0
        // is left out of the division and makes the count 0.
        if (d != 0 && e.count > std::numeric_limits<std::size_t>::max() / d)
            throw Failure("HDF5: " + what + " has too many elements");
        e.count *= d;
    }
    return e;
}

std::string attribute_name(hid_t attribute) {
    std::string name;
    // Asks for the length first and reads the name second, with one extra character for the
    // terminator that is cut off again.
    ssize_t n = H5Aget_name(attribute, 0, nullptr);
    if (n > 0) {
        name.resize(static_cast<std::size_t>(n) + 1);
        H5Aget_name(attribute, name.size(), name.data());
        name.resize(static_cast<std::size_t>(n));
    }
    return name;
}

// Both public dataset reads end here. Asked for a DataValue, it returns compound records as a map
// of fields; asked for a DataArray, it leaves them to read_typed, which throws. A null dataspace
// gives no result at all, whereas an empty dataset gives an empty array.
template <class Result>
std::optional<Result> read_dataset_as(hid_t dataset) {
    const std::string what = "dataset '" + object_name(dataset) + "'";
    Id type = owned_type(check_id(H5Dget_type(dataset), "get the type of " + what));
    Id space(check_id(H5Dget_space(dataset), "get the dataspace of " + what), H5Sclose);
    auto e = extent_of(space, what);
    if (!e) return std::nullopt;
    // Runs before the read, so that a missing filter is reported by its number and name. Without
    // elements no chunk is decoded and no filter needed.
    if (e->count) check_filters(dataset, what);
    // Wraps the read so that the decoding code serves datasets and attributes alike. It captures
    // by reference and must not outlive this call.
    Reader read = [&](hid_t mem, void* buf) { return H5Dread(dataset, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf); };
    if constexpr (std::is_same_v<Result, DataValue>) {
        if (needs_structured_read(type)) return read_structured(type, space, e->shape, e->count, read, dataset, what);
        return DataValue(read_typed(type, space, e->shape, e->count, read, dataset, what, dataset));
    } else {
        return read_typed(type, space, e->shape, e->count, read, dataset, what, dataset);
    }
}

// The counterpart for attributes. No dataset id is passed on, so the filter check, the prefill and
// the direct chunk path do not take part.
template <class Result>
std::optional<Result> read_attribute_as(hid_t attribute) {
    const std::string what = "attribute '" + attribute_name(attribute) + "'";
    Id type = owned_type(check_id(H5Aget_type(attribute), "get the type of " + what));
    Id space(check_id(H5Aget_space(attribute), "get the dataspace of " + what), H5Sclose);
    auto e = extent_of(space, what);
    if (!e) return std::nullopt;
    Reader read = [&](hid_t mem, void* buf) { return H5Aread(attribute, mem, buf); };
    if constexpr (std::is_same_v<Result, DataValue>) {
        if (needs_structured_read(type)) return read_structured(type, space, e->shape, e->count, read, attribute, what);
        return DataValue(read_typed(type, space, e->shape, e->count, read, attribute, what));
    } else {
        return read_typed(type, space, e->shape, e->count, read, attribute, what);
    }
}

}  // namespace

std::optional<DataArray> read_dataset(hid_t dataset) {
    return read_dataset_as<DataArray>(dataset);
}

std::optional<DataValue> read_dataset_value(hid_t dataset) {
    return read_dataset_as<DataValue>(dataset);
}

std::optional<DataArray> read_attribute(hid_t attribute) {
    return read_attribute_as<DataArray>(attribute);
}

std::optional<DataValue> read_attribute_value(hid_t attribute) {
    return read_attribute_as<DataValue>(attribute);
}

bool is_object_reference_type(hid_t type) {
    return H5Tget_class(type) == H5T_REFERENCE && H5Tequal(type, H5T_STD_REF_OBJ) > 0;
}

// Returns the raw references in row-major order and their dimensions through shape, without
// resolving them. A null dataspace gives the shape {0} and no references, and a scalar gives an
// empty shape and one reference. The dataset must hold object references; is_object_reference_type
// tells.
std::vector<hobj_ref_t> read_object_references(hid_t dataset, std::vector<hsize_t>& shape) {
    Id space(check_id(H5Dget_space(dataset), "get a dataspace"), H5Sclose);
    auto dims = dataspace_dims(space);
    shape = dims.value_or(std::vector<hsize_t>{0});
    std::size_t count = 1;
    for (auto d : shape) {
        // Each reference takes 8 bytes, and dividing by 8 and then by d keeps the test free of
        // overflow. The size is compared with the limit only and not added to the running total.
        if (d != 0 && count > g_size_limit / 8 / d) throw Failure("HDF5: reference dataset too large for its file");
        count *= static_cast<std::size_t>(d);
    }
    if (!dims) count = 0;
    std::vector<hobj_ref_t> refs(count);
    if (count)
        check(H5Dread(dataset, H5T_STD_REF_OBJ, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()),
              "read the references of '" + object_name(dataset) + "'");
    return refs;
}

// Collects the attributes in ascending order of name. One that cannot be opened is left out; one
// that opens but fails to read stays in the list with its name and the message in error, so a
// single bad attribute does not hide the others.
std::vector<RawAttribute> read_all_attributes(hid_t object) {
    std::vector<RawAttribute> out;
    H5O_info_t info;
    // Only the attribute count is requested. When even that fails, the object is treated as having
    // no attributes.
    if (H5Oget_info2(object, &info, H5O_INFO_NUM_ATTRS) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return out;
    }
    for (hsize_t i = 0; i < info.num_attrs; ++i) {
        hid_t a = H5Aopen_by_idx(object, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT);
        if (a < 0) {
            H5Eclear2(H5E_DEFAULT);
            continue;
        }
        // Takes ownership at once, so the attribute is closed on each pass through the loop,
        // including when the read throws.
        Id attr(a, H5Aclose);
        RawAttribute ra;
        ssize_t n = H5Aget_name(attr, 0, nullptr);
        if (n > 0) {
            ra.name.resize(static_cast<std::size_t>(n) + 1);
            H5Aget_name(attr, ra.name.size(), ra.name.data());
            ra.name.resize(static_cast<std::size_t>(n));
        }
        ra.name = utf8_valid(ra.name);
        try {
            // For an attribute with a null dataspace the read returns no value and raises no
            // error, so value and error can both be empty.
            ra.value = read_attribute_value(attr);
        } catch (const Failure& e) {
            ra.error = e.what();
        }
        out.push_back(std::move(ra));
    }
    return out;
}

}  // namespace Quarnel::h5
