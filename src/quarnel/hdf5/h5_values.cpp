/*
 * Turns HDF5 datasets and attributes into in-memory arrays, choosing an element type from the
 * stored type class. The dataset and attribute readers work out shape and element count, wrap the
 * matching HDF5 read call in a callback, and hand both to one shared routine that switches on the
 * class, checks a process-wide size limit, allocates and converts. Plain one-dimensional numeric
 * datasets may bypass the callback and have their chunks decompressed straight into the result.
 * Stored data that cannot be represented raises Failure, which the attribute lister catches and
 * records per attribute. The size limit must be set before a read to have any effect on it.
 */
#include "quarnel/hdf5/h5_values.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "quarnel/hdf5/hdf5.h"

namespace Quarnel::h5 {

namespace {

// Starts at the largest value, so practically nothing is refused until set_size_limit is called.
// It is shared by all reads in the process, whichever file they concern.
std::uint64_t g_size_limit = std::numeric_limits<std::uint64_t>::max();

using Reader = std::function<herr_t(hid_t mem_type, void* buf)>;

// Pairs a datatype handle with H5Tclose so that it is released on every exit, including a thrown
// Failure. Do not pass the predefined H5T_NATIVE_* types, which belong to the library.
Id owned_type(hid_t t) {
    return Id(t, H5Tclose);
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

// Member names within an HDF5 enumeration are unique, so two members that both pass the test must
// be one FALSE and one TRUE, in either order. The comparison is case-sensitive, and the stored
// values play no part.
bool is_bool_enum(hid_t type) {
    if (H5Tget_nmembers(type) != 2) return false;
    bool ok = true;
    for (unsigned i = 0; i < 2; ++i) {
        char* name = H5Tget_member_name(type, i);
        if (!name) return false;
        std::string n(name);
        // The library allocated the name, so it goes back through H5free_memory; the copy is made
        // first because the pointer is dead afterwards.
        H5free_memory(name);
        ok = ok && (n == "FALSE" || n == "TRUE");
    }
    return ok;
}

// Complex numbers stored as a compound of two reals; the member indices of the parts.
bool complex_members(hid_t type, unsigned& re, unsigned& im) {
    // Returns true only when both parts are numeric and their names form a pair; re and im are
    // left untouched otherwise. Names may be mixed between styles, so "r" with "imag" is accepted.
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
        // Lower-casing makes "Re" and "REAL" match too. The cast to unsigned char is required
        // because std::tolower is undefined for negative char values.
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
    // The imaginary part may be stored first: members "i", "r" give re = 1 and im = 0.
    if (is_im(names[0]) && is_re(names[1])) {
        re = 1;
        im = 0;
        return true;
    }
    return false;
}

// Any size other than 1, 2 or 4 is widened to 64 bits, so a 3-byte integer becomes Int64 or
// UInt64. Callers clamp the size to 8 first, which sends a 16-byte integer the same way.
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

// The default branch serves Float64 and would also catch any non-numeric type, so call it only
// with integer or real element types. The returned handles are owned by the library and must not
// be closed.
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

std::string object_path(hid_t obj) {
    // The first call only measures the name, without its terminator. For "/a/b" it returns 4, the
    // buffer gets 5 bytes so that the library can write the final NUL, and the string is then cut
    // back to 4. An object without a name gives an empty string.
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
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t bytes = shape_size(shape) * dtype.item_size();
    // Below 4 MiB the ordinary allocation is used, since such an array could span at most one or
    // two huge pages.
    if (bytes < 2 * kHuge) return DataArray::uninitialized(dtype, shape);
    // std::aligned_alloc wants a size that is a multiple of the alignment. With 2 MiB pages,
    // 5,000,000 bytes round up to three pages, or 6,291,456 bytes.
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, rounded);
    if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // The result is ignored because this is only a hint: the memory is usable whether or not the
    // kernel grants huge pages.
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    // The deleter has to be std::free to match std::aligned_alloc; the array keeps the block alive
    // through the shared pointer.
    return DataArray::adopt(dtype, shape, std::shared_ptr<void>(p, [](void* q) { std::free(q); }));
}

// Reads a one-dimensional chunked dataset stored with the deflate filter alone,
// in the machine's own element layout, by decompressing its chunks directly
// with libdeflate (several times faster than the library's zlib path). Returns
// false, having read nothing, when the dataset does not qualify.
bool read_deflated_chunks(hid_t dataset, hid_t file_type, hid_t memory_type, std::size_t count, void* out) {
    // No conversion happens on this path, so the stored type must equal the memory type exactly,
    // byte order included. A big-endian dataset on a little-endian machine therefore goes to the
    // ordinary read, as does a failed comparison.
    if (count == 0 || H5Tequal(file_type, memory_type) <= 0) return false;
    Id dcpl(H5Dget_create_plist(dataset), H5Pclose);
    // Exactly one filter is allowed: shuffle followed by deflate counts as two and is left to the
    // library, because the shuffle would have to be undone as well.
    if (!dcpl.valid() || H5Pget_layout(dcpl) != H5D_CHUNKED || H5Pget_nfilters(dcpl) != 1) {
        // A failed probe is not an error for the caller, so its traces are cleared from the HDF5
        // error stack before falling back.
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
    // H5Pget_chunk returns the rank of the chunks, so this also confirms that the dataset is
    // one-dimensional, which the single offset used below depends on. The zero test protects the
    // divisions and remainders by chunk.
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
    // The chunk count expected next is the element count divided by the chunk length, rounded up:
    // 1000 elements in chunks of 300 need (1000 + 299) / 300 = 4.
    const std::size_t chunk_bytes = static_cast<std::size_t>(chunk) * es;
    // Every chunk must be present (missing ones would need the fill value).
    if (n_chunks != (count + chunk - 1) / chunk) return false;
    // One decompressor serves all chunks. If it cannot be allocated, the function still returns
    // false, as the output has not been touched.
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(libdeflate_alloc_decompressor(),
                                                                                   libdeflate_free_decompressor);
    if (!d) return false;
    std::vector<unsigned char> packed, tail;
    auto* dst = static_cast<unsigned char*>(out);
    // From here on problems throw instead of returning false, because part of the output may
    // already be written.
    for (hsize_t i = 0; i < n_chunks; ++i) {
        hsize_t offset = 0;
        unsigned mask = 0;
        haddr_t addr = 0;
        hsize_t size = 0;
        check(H5Dget_chunk_info(dataset, space, i, &offset, &mask, &addr, &size), "locate a chunk");
        // The offset comes from the file and decides where the output is written. It must lie on a
        // chunk boundary and before the end of the data, otherwise the target pointer and the
        // subtraction below would go out of range.
        if (offset % chunk != 0 || offset >= count) throw Failure("HDF5: chunk outside its dataset");
        // Bounds the buffer allocated from a size stored in the file. The allowance is half a
        // chunk plus 1024 bytes, since incompressible data may grow slightly: an 8000-byte chunk
        // may occupy up to 13024 bytes.
        if (size > chunk_bytes + chunk_bytes / 2 + 1024) throw Failure("HDF5: chunk larger than it can be");
        packed.resize(static_cast<std::size_t>(size));
        uint32_t filters = 0;
        check(H5Dread_chunk(dataset, H5P_DEFAULT, &offset, &filters, packed.data()), "read a chunk");
        const std::size_t first = static_cast<std::size_t>(offset);
        // The number of bytes that belong to the array, which is less than a full chunk at the
        // end. With 1000 eight-byte elements in chunks of 300, the chunk at offset 900 contributes
        // min(300, 100) * 8 = 800 of its 2400 bytes.
        const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(chunk), count - first) * es;
        unsigned char* target = dst + first * es;
        // Bit 0 of the mask stands for the first filter in the pipeline, here deflate, and is set
        // when that filter was skipped on writing.
        if (filters & 1u) {  // stored without compression
            if (packed.size() < want) throw Failure("HDF5: short chunk");
            std::memcpy(target, packed.data(), want);
            continue;
        }
        std::size_t actual = 0;
        libdeflate_result r;
        // A full chunk is decompressed in place, with no intermediate copy.
        if (want == chunk_bytes) {
            r = libdeflate_zlib_decompress(d.get(), packed.data(), packed.size(), target, want, &actual);
        } else {  // the last chunk is stored at full size
            // Decompressing straight into the array would run out of room there, so the whole
            // chunk goes to a side buffer and only the wanted front part is copied.
            tail.resize(chunk_bytes);
            r = libdeflate_zlib_decompress(d.get(), packed.data(), packed.size(), tail.data(), chunk_bytes, &actual);
            if (r == LIBDEFLATE_SUCCESS && actual >= want) std::memcpy(target, tail.data(), want);
        }
        // A stream can be valid and still too short. Passing the actual length to libdeflate makes
        // it accept short output, so the length has to be compared here or the end of the array
        // would stay uninitialised.
        if (r != LIBDEFLATE_SUCCESS || actual < want)
            throw Failure("HDF5: could not decompress a chunk (damaged data)");
    }
    return true;
}

// An object array of the given shape (zero-dimensional for an empty shape).
DataArray object_array(std::vector<DataValue>&& values, const Shape& shape) {
    // A scalar has an empty shape and exactly one value, which is moved into a zero-dimensional
    // array; at(0) throws if the list is empty.
    if (!shape.empty()) return DataArray::from_values(std::move(values), shape);
    DataArray a(DType(ElementType::Object), Shape{});
    a.data<DataValue>()[0] = std::move(values.at(0));
    return a;
}

// Reads `count` elements of `file_type` through `read` into an array of `shape`.
DataArray read_typed(hid_t file_type, hid_t space, const Shape& shape, std::size_t count, const Reader& read,
                     hid_t loc_for_refs, const std::string& what, hid_t dataset = H5I_INVALID_HID) {
    // The callback hides whether H5Dread or H5Aread does the work. A valid `dataset` handle
    // additionally permits direct chunk decompression; attributes leave it at the invalid default.
    // Each supported class checks the size limit before allocating its element buffers.
    const H5T_class_t cls = H5Tget_class(file_type);
    const std::size_t size = H5Tget_size(file_type);
    const auto limit_check = [&](std::size_t item) {
        // Dividing the limit avoids overflow in count * item. With a limit of 1000 bytes and
        // 8-byte items, 125 elements pass and 126 are refused.
        if (item != 0 && count > g_size_limit / item)
            throw Failure("HDF5: " + what + " is larger than its file could hold (" + std::to_string(count) +
                          " elements)");
    };
    switch (cls) {
        case H5T_INTEGER:
        case H5T_BITFIELD: {
            // Bit fields carry no sign, so they always map to unsigned types.
            const bool sgn = cls == H5T_INTEGER && H5Tget_sign(file_type) == H5T_SGN_2;
            const ElementType et = integer_type(std::min<std::size_t>(size, 8), sgn);
            limit_check(DType(et).item_size());
            DataArray a = fresh_array(DType(et), shape);
            limit_check(a.item_size());
            if (count) {
                if (cls == H5T_BITFIELD) {
                    // Bit fields convert only to bit fields: read them as native bits of their width.
                    hid_t bits = a.item_size() == 1   ? H5T_NATIVE_B8
                                 : a.item_size() == 2 ? H5T_NATIVE_B16
                                 : a.item_size() == 4 ? H5T_NATIVE_B32
                                                      : H5T_NATIVE_B64;
                    check(read(bits, a.raw_data()), "read " + what);
                } else if (!(dataset >= 0 && shape.size() == 1 &&
                             read_deflated_chunks(dataset, file_type, native_of(et), count, a.raw_data()))) {
                    check(read(native_of(et), a.raw_data()), "read " + what);
                }
            }
            return a;
        }
        case H5T_FLOAT: {
            // Reals of up to 4 bytes, including half precision, are read as float32; wider ones,
            // including extended precision, as float64. The library converts during the read.
            const ElementType et = size <= 4 ? ElementType::Float32 : ElementType::Float64;
            limit_check(size <= 4 ? 4 : 8);
            DataArray a = fresh_array(DType(et), shape);
            if (count && !(dataset >= 0 && shape.size() == 1 &&
                           read_deflated_chunks(dataset, file_type, native_of(et), count, a.raw_data())))
                check(read(native_of(et), a.raw_data()), "read " + what);
            return a;
        }
        case H5T_ENUM: {
            Id base = owned_type(check_id(H5Tget_super(file_type), "inspect the enumeration of " + what));
            const std::size_t bsize = H5Tget_size(base);
            // Counted as 8 bytes per element whatever the base width, since the boolean branch
            // goes through a 64-bit buffer.
            limit_check(8);
            if (is_bool_enum(file_type)) {
                std::vector<std::int64_t> raw(count);
                // HDF5 converts between enumerations by member name, not by value. A file that
                // stores FALSE as 5 and TRUE as 7 therefore arrives in the buffer as 0 and 1.
                Id mem = owned_type(check_id(H5Tenum_create(H5T_NATIVE_INT64), "create an enumeration"));
                std::int64_t v0 = 0, v1 = 1;
                // Map the file's member values onto 0/1 by name.
                for (unsigned i = 0; i < 2; ++i) {
                    char* name = H5Tget_member_name(file_type, i);
                    std::int64_t* v = std::string(name ? name : "") == "TRUE" ? &v1 : &v0;
                    check(H5Tenum_insert(mem, name, v), "map an enumeration");
                    // Free the name only after H5Tenum_insert has used it.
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
                // H5Tconvert works in place, so each slot must fit both the stored and the final
                // element. A 3-byte base becomes a 64-bit integer, so 10 elements need 10 * max(3,
                // 8) = 80 bytes.
                std::vector<unsigned char> buf(count * std::max(size, a.item_size()));
                // Reading with a copy of the file's own type makes the library deliver the stored
                // bytes unchanged. Byte order and width are then settled by the conversion from
                // the base type.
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
            // The width follows the first member: a real of up to 4 bytes gives complex64, while
            // integers or wider reals give complex128. The library converts the second member to
            // the same width.
            const bool single = part <= 4 && H5Tget_class(m0) == H5T_FLOAT;
            H5Tclose(m0);
            const std::size_t ps = single ? 4 : 8;
            limit_check(2 * ps);
            // The memory layout has the real part at offset 0 and the imaginary part at ps,
            // whatever the file's order. HDF5 matches compound members by name, so the file's own
            // spelling is reused. For stored members i, r in double precision, r lands at 0 and i
            // at 8.
            Id mem = owned_type(check_id(H5Tcreate(H5T_COMPOUND, 2 * ps), "create a compound type"));
            char* n_re = H5Tget_member_name(file_type, re);
            char* n_im = H5Tget_member_name(file_type, im);
            check(H5Tinsert(mem, n_re, 0, single ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE), "build a complex type");
            check(H5Tinsert(mem, n_im, ps, single ? H5T_NATIVE_FLOAT : H5T_NATIVE_DOUBLE), "build a complex type");
            H5free_memory(n_re);
            H5free_memory(n_im);
            DataArray a =
                DataArray::uninitialized(DType(single ? ElementType::Complex64 : ElementType::Complex128), shape);
            if (count) check(read(mem, a.raw_data()), "read " + what);
            return a;
        }
        case H5T_STRING: {
            // Each text counts as at least 16 bytes, because even a one-character text takes up a
            // whole value in the result.
            limit_check(std::max<std::size_t>(size, 16));
            std::vector<DataValue> texts;
            texts.reserve(count);
            const H5T_cset_t cset = H5Tget_cset(file_type);
            const htri_t variable = check(H5Tis_variable_str(file_type), "inspect the text type of " + what);
            Id mem = owned_type(check_id(H5Tcopy(H5T_C_S1), "copy a string type"));
            // The memory type has to carry the file's character set, since HDF5 does not convert
            // between ASCII and UTF-8 texts.
            check(H5Tset_cset(mem, cset == H5T_CSET_UTF8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII), "set a string encoding");
            if (variable > 0) {
                check(H5Tset_size(mem, H5T_VARIABLE), "set a string size");
                std::vector<char*> ptrs(count, nullptr);
                if (count) check(read(mem, ptrs.data()), "read " + what);
                // A null pointer stands for a text that was never written and is read as an empty
                // one.
                for (char* p : ptrs) texts.emplace_back(utf8_valid(p ? std::string_view(p) : std::string_view()));
                // The library allocated each string during the read, and this call frees them. It
                // must come after the loop, as the pointers are invalid from here on.
                if (count) H5Dvlen_reclaim(mem, space, H5P_DEFAULT, ptrs.data());
            } else {
                if (size == 0) throw Failure("HDF5: cannot read " + what + ": zero-length text type");
                check(H5Tset_size(mem, size), "set a string size");
                // Null padding in memory: a null-terminated type of the same size would
                // lose its last character when the writer filled the whole width.
                const H5T_str_t pad = H5Tget_strpad(file_type);
                check(H5Tset_strpad(mem, H5T_STR_NULLPAD), "set a string padding");
                std::vector<char> buf(count * size);
                if (count) check(read(mem, buf.data()), "read " + what);
                for (std::size_t i = 0; i < count; ++i) {
                    // The view is bounded by the field width because a full-width text has no
                    // terminator. Cutting at the first NUL comes before stripping spaces: the
                    // 6-byte field "ab", two spaces, NUL, "x" becomes "ab" followed by two spaces,
                    // and then "ab" if the type is space-padded.
                    std::string_view s(buf.data() + i * size, size);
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
                // A zero reference is the null reference. It gives a default value, so positions
                // in the result still line up with those in the file.
                if (r == 0) {
                    out.emplace_back();
                    continue;
                }
                hid_t obj = H5Rdereference2(loc_for_refs, H5P_DEFAULT, H5R_OBJECT, &r);
                // A reference whose target cannot be opened is treated like a null one, so it does
                // not fail the whole read.
                if (obj < 0) {
                    H5Eclear2(H5E_DEFAULT);
                    out.emplace_back();
                    continue;
                }
                // Take the path while the object is still open; the handle is closed on the next
                // line.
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

// Applies to later reads only, and replaces the earlier limit rather than tightening it.
void set_size_limit(std::uint64_t bytes) {
    g_size_limit = bytes;
}

// Same rule as the check inside read_typed, for callers that know count and item size themselves.
// Reaching the limit exactly is allowed, and a zero item size passes.
void check_size_limit(std::size_t count, std::size_t item_size, const std::string& what) {
    if (item_size != 0 && count > g_size_limit / item_size)
        throw Failure("HDF5: " + what + " is larger than its file could hold (" + std::to_string(count) + " elements)");
}

bool is_text_type(hid_t type) {
    return H5Tget_class(type) == H5T_STRING;
}

// Names the type without reading data, so its choices must be kept in step with those in
// read_typed. A change to the width or sign rules there has to be repeated here.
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
            if (!base.valid()) return "ENUM";
            return DType(integer_type(std::min<std::size_t>(H5Tget_size(base), 8), H5Tget_sign(base) == H5T_SGN_2))
                .name();
        }
        case H5T_COMPOUND: {
            unsigned re = 0, im = 1;
            if (complex_members(type, re, im)) {
                hid_t m0 = H5Tget_member_type(type, 0);
                // The same test as in read_typed: only a first member that is a real of up to 4
                // bytes gives the single-precision name.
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

std::optional<std::vector<hsize_t>> dataspace_dims(hid_t space) {
    const H5S_class_t sc = H5Sget_simple_extent_type(space);
    // Keeps two cases apart that both lack dimensions: a null dataspace gives nullopt and no
    // values, while a scalar has rank 0 and gives an empty list, meaning one value.
    if (sc == H5S_NULL || sc == H5S_NO_CLASS) return std::nullopt;
    const int rank = check(H5Sget_simple_extent_ndims(space), "get the rank of a dataspace");
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    if (rank > 0) check(H5Sget_simple_extent_dims(space, dims.data(), nullptr), "get the dimensions of a dataspace");
    return dims;
}

std::optional<DataArray> read_dataset(hid_t dataset) {
    const std::string what = "dataset '" + object_name(dataset) + "'";
    Id type = owned_type(check_id(H5Dget_type(dataset), "get the type of " + what));
    Id space(check_id(H5Dget_space(dataset), "get the dataspace of " + what), H5Sclose);
    auto dims = dataspace_dims(space);
    if (!dims) return std::nullopt;
    const Shape shape = to_shape(*dims);
    // Starting at 1 gives a scalar its single element. Shape 3 by 4 gives 12, and a zero dimension
    // makes the count 0. The division before each multiplication catches a product that would wrap
    // around and slip past the size limit.
    std::size_t count = 1;
    for (auto d : shape) {
        if (d != 0 && count > std::numeric_limits<std::size_t>::max() / d)
            throw Failure("HDF5: " + what + " has too many elements");
        count *= d;
    }
    // The callback captures the handle by reference and is used only within this call. H5S_ALL on
    // both sides reads the complete dataset, so the buffer must hold count elements of the memory
    // type.
    Reader read = [&](hid_t mem, void* buf) { return H5Dread(dataset, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf); };
    // The dataset is passed twice: first as the location from which object references are
    // resolved, then as the handle that allows direct chunk decompression.
    return read_typed(type, space, shape, count, read, dataset, what, dataset);
}

std::optional<DataArray> read_attribute(hid_t attribute) {
    std::string name;
    {
        // Measures first, then fetches with room for the terminator, like object_path. Note that
        // H5Aget_name takes the size before the buffer, unlike H5Iget_name.
        ssize_t n = H5Aget_name(attribute, 0, nullptr);
        if (n > 0) {
            name.resize(static_cast<std::size_t>(n) + 1);
            H5Aget_name(attribute, name.size(), name.data());
            name.resize(static_cast<std::size_t>(n));
        }
    }
    const std::string what = "attribute '" + name + "'";
    Id type = owned_type(check_id(H5Aget_type(attribute), "get the type of " + what));
    Id space(check_id(H5Aget_space(attribute), "get the dataspace of " + what), H5Sclose);
    auto dims = dataspace_dims(space);
    if (!dims) return std::nullopt;
    const Shape shape = to_shape(*dims);
    std::size_t count = 1;
    for (auto d : shape) {
        if (d != 0 && count > std::numeric_limits<std::size_t>::max() / d)
            throw Failure("HDF5: " + what + " has too many elements");
        count *= d;
    }
    Reader read = [&](hid_t mem, void* buf) { return H5Aread(attribute, mem, buf); };
    // Without a dataset argument the chunk path stays off, as attributes are not stored in chunks.
    return read_typed(type, space, shape, count, read, attribute, what);
}

bool is_object_reference_type(hid_t type) {
    return H5Tget_class(type) == H5T_REFERENCE && H5Tequal(type, H5T_STD_REF_OBJ) > 0;
}

// Expects a dataset whose type passes is_object_reference_type. The dimensions are returned
// through `shape`: an empty list for a scalar, and a single 0 for a null dataspace, which yields
// no references.
std::vector<hobj_ref_t> read_object_references(hid_t dataset, std::vector<hsize_t>& shape) {
    Id space(check_id(H5Dget_space(dataset), "get a dataspace"), H5Sclose);
    auto dims = dataspace_dims(space);
    shape = dims.value_or(std::vector<hsize_t>{0});
    std::size_t count = 1;
    for (auto d : shape) {
        // Each reference takes 8 bytes, so the limit is divided by 8 and then by the dimension to
        // avoid overflow. With a limit of 800 bytes, 10 by 10 passes because 10 is not above 800 /
        // 8 / 10 = 10.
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

std::vector<RawAttribute> read_all_attributes(hid_t object) {
    std::vector<RawAttribute> out;
    H5O_info_t info;
    // When the attribute count cannot be obtained, the object is treated as having no attributes.
    if (H5Oget_info2(object, &info, H5O_INFO_NUM_ATTRS) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return out;
    }
    for (hsize_t i = 0; i < info.num_attrs; ++i) {
        hid_t a = H5Aopen_by_idx(object, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT);
        if (a < 0) {
            H5Eclear2(H5E_DEFAULT);
            // An attribute that cannot be opened has no name to report and is skipped, so the
            // result can be shorter than the attribute count.
            continue;
        }
        Id attr(a, H5Aclose);
        RawAttribute ra;
        ssize_t n = H5Aget_name(attr, 0, nullptr);
        if (n > 0) {
            ra.name.resize(static_cast<std::size_t>(n) + 1);
            H5Aget_name(attr, ra.name.size(), ra.name.data());
            ra.name.resize(static_cast<std::size_t>(n));
        }
        ra.name = utf8_valid(ra.name);
        // One unreadable attribute must not lose the others: its message goes into `error` and its
        // value stays empty. An attribute with a null dataspace also has no value, so `error` is
        // what tells the two apart. Exceptions other than Failure, such as running out of memory,
        // still propagate.
        try {
            ra.value = read_attribute(attr);
        } catch (const Failure& e) {
            ra.error = e.what();
        }
        out.push_back(std::move(ra));
    }
    return out;
}

}  // namespace Quarnel::h5
