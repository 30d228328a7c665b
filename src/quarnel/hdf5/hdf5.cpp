/*
 * Wraps the HDF5 C library: identifiers are held in Id handles that close them, and failing calls
 * go through check() or check_id(), which throw Failure with a reason taken from the HDF5 error
 * stack. The library is started before main, and a flag shared by the closing functions decides
 * whether it is shut down at exit. Arrays go through create_array, which chooses between HDF5's
 * own write path and chunks compressed here by ChunkPipeline and stored as they are. write_array
 * and write_array_chunks write an array in one call; ArrayAppender takes it in parts and needs
 * finish() once the announced number of elements has arrived.
 */
#include "quarnel/hdf5/hdf5.h"

#include "quarnel/text.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace Quarnel::h5 {

namespace {

// The descriptions of the current HDF5 error stack, outermost first.
herr_t walk_errors(unsigned /*n*/, const H5E_error2_t* err, void* client) {
    // `client` is the vector that current_error_text passes to H5Ewalk2. Returning 0 keeps the
    // walk going; another value would end it early.
    auto* out = static_cast<std::vector<std::string>*>(client);
    if (err != nullptr && err->desc != nullptr && *err->desc != '\0') out->emplace_back(err->desc);
    return 0;
}

// Why the last HDF5 call failed, in plain words: the system's reason when a
// read or write of the file failed (HDF5 quotes it among its own details),
// else the innermost description; `saved_errno` when the stack says nothing.
std::string current_error_text(int saved_errno) {
    // The walk runs from the outermost call inwards, so descs.back() is the innermost cause. The
    // stack is cleared straight after, or its entries could turn up in the message of a later
    // failure.
    std::vector<std::string> descs;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, walk_errors, &descs);
    H5Eclear2(H5E_DEFAULT);
    constexpr std::string_view marker = "error message = '";
    for (const std::string& d : descs) {
        const std::size_t at = d.find(marker);
        if (at == std::string::npos) continue;
        // A description holding "error message = 'No space left on device', ..." gives "No space
        // left on device": the text from behind the marker up to the next quote. An empty or
        // unclosed quote is passed over and the search goes on.
        const std::size_t from = at + marker.size();
        const std::size_t to = d.find('\'', from);
        if (to != std::string::npos && to > from) return d.substr(from, to - from);
    }
    // An innermost description that mentions errno is a list of details rather than a plain
    // sentence, so the system's text for saved_errno is preferred to it.
    if (!descs.empty() && descs.back().find("errno") == std::string::npos) return descs.back();
    if (saved_errno != 0) return std::strerror(saved_errno);
    // Cuts the details behind the first colon: "file open failed: errno = 0" becomes "file open
    // failed". Without a colon, find() gives npos and substr keeps the whole text.
    return descs.empty() ? std::string() : descs.back().substr(0, descs.back().find(':'));
}

// `what` completes the sentence "HDF5: could not ...", so callers pass a phrase such as "open file
// 'a.h5'". Without a known reason the message ends after that phrase.
[[noreturn]] void fail(std::string_view what) {
    // Taken before anything else, because the calls that walk the error stack may change errno.
    const int saved_errno = errno;
    std::string reason = current_error_text(saved_errno);
    std::string message = "HDF5: could not ";
    message += what;
    if (!reason.empty()) {
        message += ": ";
        message += reason;
    }
    throw Failure(message);
}

std::string qt(const std::string& s) {
    return "'" + s + "'";
}

// Gives " in '/group'" to append to a message, or nothing when the object has no name, so that the
// sentence still reads well.
std::string in_object(hid_t loc) {
    std::string name = object_name(loc);
    return name.empty() ? std::string() : " in " + qt(name);
}

// A close that fails (the file's final flush hits a full disk or a file-size
// limit) leaves HDF5 holding an identifier whose object it has already freed;
// the library's own exit handler would close it once more and crash the
// process at exit. The library is therefore shut down by our exit handler,
// which skips the shutdown once a close has failed: the system closes the
// process's files, and every file this library wrote is closed already.
std::atomic<bool> g_close_failed{false};

void shut_down_library() {
    if (!g_close_failed.load()) H5close();
}

// The constructor holds the start-up order: exit handling is declined first, then the library is
// opened, and our own handler is registered last. Its one instance is the static in
// silence_library().
struct Initialiser {
    Initialiser() {
        H5dont_atexit();  // only effective before the library starts
        H5open();
        // Stops HDF5 from printing its error stack by itself. The stack is still filled, and
        // current_error_text reads it from there.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        std::atexit(shut_down_library);
    }
};

// Maps a C++ type to its in-memory HDF5 type. These are functions because the H5T_NATIVE_* names
// stand for identifiers that exist only at run time. The general template has no body, so another
// type fails to link until it gets a specialisation.
template <class T>
hid_t native_type_of();
template <>
hid_t native_type_of<double>() {
    return H5T_NATIVE_DOUBLE;
}
template <>
hid_t native_type_of<std::int32_t>() {
    return H5T_NATIVE_INT32;
}

Id scalar_space() {
    return Id(check_id(H5Screate(H5S_SCALAR), "create a scalar dataspace"), H5Sclose);
}

// One dimension of fixed extent: the null maximum means the size cannot grow later. n may be 0,
// which gives a dataspace without elements.
Id simple_space(hsize_t n) {
    hsize_t dims[1] = {n};
    return Id(check_id(H5Screate_simple(1, dims, nullptr), "create a dataspace"), H5Sclose);
}

void write_attribute_raw(hid_t loc, const std::string& name, hid_t file_type, hid_t mem_type, hid_t space,
                         const void* data) {
    // HDF5 refuses to create an attribute under a name that is taken, and the old one may have
    // another type or shape, so it is deleted and made anew rather than rewritten.
    if (attribute_exists(loc, name)) {
        delete_attribute(loc, name);
    }
    std::string what = "create attribute " + qt(name) + in_object(loc);
    Id attr(check_id(H5Acreate2(loc, name.c_str(), file_type, space, H5P_DEFAULT, H5P_DEFAULT), what), H5Aclose);
    if (data != nullptr) {  // an empty array attribute has nothing to write
        check(H5Awrite(attr, mem_type, data), "write attribute " + qt(name) + in_object(loc));
    }
}

Id open_attribute(hid_t loc, const std::string& name) {
    return Id(check_id(H5Aopen(loc, name.c_str(), H5P_DEFAULT), "open attribute " + qt(name) + in_object(loc)),
              H5Aclose);
}

// Unlike attributes, an existing dataset is not replaced: H5Dcreate2 fails when the name is taken,
// and that surfaces as a Failure. The value is handed over in its native type and HDF5 converts it
// to file_type.
template <class T>
void write_scalar_dataset(hid_t loc, const std::string& name, hid_t file_type, const T& value) {
    Id space = scalar_space();
    std::string what = "create dataset " + qt(name) + in_object(loc);
    Id dset(check_id(H5Dcreate2(loc, name.c_str(), file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), what),
            H5Dclose);
    check(H5Dwrite(dset, native_type_of<T>(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &value),
          "write dataset " + qt(name) + in_object(loc));
}

// Reads all strings of an attribute or dataset of text type.
template <class ReadVlen, class ReadFixed>
std::vector<std::string> read_strings(hid_t file_type, hsize_t count, ReadVlen read_vlen, ReadFixed read_fixed,
                                      hid_t space, const std::string& what) {
    // The text is read in one of two layouts. For variable-length text the buffer holds one char
    // pointer per element, for fixed-length text `count` blocks of `size` bytes without
    // separators. The callbacks receive the matching memory type and buffer, and `space` must be
    // the dataspace that `count` was taken from, since it also guides the freeing.
    std::vector<std::string> out;
    if (H5Tget_class(file_type) != H5T_STRING) {
        throw Failure("HDF5: could not read " + what + ": it does not hold text");
    }
    H5T_cset_t cset = H5Tget_cset(file_type);
    htri_t variable = check(H5Tis_variable_str(file_type), "inspect the text type of " + what);
    Id mem(check_id(H5Tcopy(H5T_C_S1), "copy a string type"), H5Tclose);
    // The memory type takes over the character set of the stored type, so the text arrives in the
    // encoding it is labelled with.
    check(H5Tset_cset(mem, cset == H5T_CSET_UTF8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII), "set a string encoding");
    out.reserve(count);
    if (variable > 0) {
        check(H5Tset_size(mem, H5T_VARIABLE), "set a string size");
        std::vector<char*> ptrs(count, nullptr);
        read_vlen(mem.get(), ptrs.data());
        for (char* p : ptrs) {
            // A null pointer stands for an element without text and becomes an empty string.
            // utf8_valid returns a string of its own, so the result does not depend on the buffers
            // freed below.
            out.push_back(utf8_valid(p != nullptr ? std::string_view(p) : std::string_view()));
        }
        if (count > 0) {
            // HDF5 allocated the text of each element during the read, and the vector owns just
            // the pointers. This frees the texts and must come after they have been copied.
            H5Dvlen_reclaim(mem, space, H5P_DEFAULT, ptrs.data());
        }
    } else {
        std::size_t size = H5Tget_size(file_type);
        if (size == 0) {
            throw Failure("HDF5: could not read " + what + ": zero-length text type");
        }
        // Same width and padding as in the file, so that the elements come over unshortened and
        // the trimming below sees the stored bytes.
        check(H5Tset_size(mem, size), "set a string size");
        H5T_str_t pad = H5Tget_strpad(file_type);
        check(H5Tset_strpad(mem, pad), "set a string padding");
        std::vector<char> buf(static_cast<std::size_t>(count) * size);
        read_fixed(mem.get(), buf.data());
        for (hsize_t i = 0; i < count; ++i) {
            // The view is bounded by `size` because a text that fills its whole width has no NUL
            // behind it. With size 6, the bytes "ab\0xyz" give "ab", while "abcdef" stays
            // complete.
            std::string_view s(buf.data() + i * size, size);
            auto nul = s.find('\0');
            if (nul != std::string_view::npos) s = s.substr(0, nul);
            if (pad == H5T_STR_SPACEPAD) {
                while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
            }
            out.push_back(utf8_valid(s));
        }
    }
    return out;
}

// A scalar dataspace counts as 1 element and a null one as 0. The signed result is tested before
// the cast, as a failure (-1) would otherwise turn into a huge count.
hsize_t space_count(hid_t space, const std::string& what) {
    hssize_t n = H5Sget_simple_extent_npoints(space);
    if (n < 0) fail("count the elements of " + what);
    return static_cast<hsize_t>(n);
}

}  // namespace

void silence_library() {
    // A function-local static is built on the first call and just once, even with several threads,
    // so this can be called freely. The functions that open files call it too, since another
    // translation unit's static initialiser may run before g_started is set.
    static Initialiser once;
    (void)once;
}

// Hands the memory that HDF5 keeps on its free lists for reuse back to the allocator. The status
// is ignored: a failure here loses no data.
void release_kept_memory() {
    (void)H5garbage_collect();
}

// Negative means failure throughout the HDF5 C interface. Other values are returned, so a
// three-state answer can be tested in the same expression, as link_exists does with "> 0".
herr_t check(herr_t status, std::string_view what) {
    if (status < 0) fail(what);
    return status;
}

hid_t check_id(hid_t id, std::string_view what) {
    if (id < 0) fail(what);
    return id;
}

// The closing path that cannot throw. The identifier is invalid afterwards, so a second call does
// nothing. Use close() where a failed close has to be reported, for instance for a file whose last
// data are flushed by it.
void Id::reset() noexcept {
    if (id_ >= 0 && closer_ != nullptr) {
        // Reached while unwinding from an earlier failure, whose error is the
        // one reported; a failed close here is remembered for the exit.
        if (closer_(id_) < 0) g_close_failed = true;
        // Drops what a failed close left on the stack, so that it is not taken for the reason of a
        // later failure.
        H5Eclear2(H5E_DEFAULT);
    }
    id_ = H5I_INVALID_HID;
}

// Closes now and throws Failure if that fails. An empty or already closed handle is left alone.
void Id::close(std::string_view what) {
    if (id_ >= 0 && closer_ != nullptr) {
        // The handle gives up the identifier before the closer runs. If the close fails and fail()
        // throws, a later reset() then finds nothing to close and does not touch the freed object
        // again.
        hid_t id = std::exchange(id_, H5I_INVALID_HID);
        if (closer_(id) < 0) {
            g_close_failed = true;
            fail(what);
        }
    }
}

namespace {
// Start the library (and take over its shutdown) before anything else in the
// process can: H5dont_atexit must precede the library's first use.
const bool g_started = (silence_library(), true);
}  // namespace

// The path of an object within its file, or an empty string when it has none or the query fails.
// It does not throw, which lets the error messages use it.
std::string object_name(hid_t loc) {
    ssize_t len = H5Iget_name(loc, nullptr, 0);
    if (len <= 0) {
        H5Eclear2(H5E_DEFAULT);
        return {};
    }
    std::string name(static_cast<std::size_t>(len), '\0');
    // The first call gave the length without the terminator, but HDF5 counts the terminator in the
    // buffer size. The extra byte is the string's own closing NUL, which is overwritten with the
    // same value.
    H5Iget_name(loc, name.data(), static_cast<std::size_t>(len) + 1);
    return name;
}

// ---- files and links -------------------------------------------------------

namespace {

// File access where closing the file fails while objects in it are still open,
// instead of silently deferring the close (and the final flush).
Id strict_close_access() {
    Id fapl(check_id(H5Pcreate(H5P_FILE_ACCESS), "create file access properties"), H5Pclose);
    check(H5Pset_fclose_degree(fapl, H5F_CLOSE_SEMI), "set the file close degree");
    return fapl;
}

}  // namespace

// An existing file at this path is emptied (H5F_ACC_TRUNC). The root group keeps no creation
// order; create_file_in_order is for files that need it.
Id create_file(const std::filesystem::path& path) {
    silence_library();
    std::string p = path.string();
    Id fapl = strict_close_access();
    return Id(check_id(H5Fcreate(p.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl), "create file " + qt(p)), H5Fclose);
}

// Like create_file, but the root group remembers the order in which its links and attributes were
// made. The setting covers the root group alone; groups below it need create_group_in_order.
Id create_file_in_order(const std::filesystem::path& path) {
    silence_library();
    std::string p = path.string();
    Id fapl = strict_close_access();
    Id fcpl(check_id(H5Pcreate(H5P_FILE_CREATE), "create a file creation list"), H5Pclose);
    // HDF5 accepts the index only together with tracking, so both flags are set.
    const unsigned order = H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED;
    check(H5Pset_attr_creation_order(fcpl, order), "track attribute order");
    check(H5Pset_link_creation_order(fcpl, order), "track link order");
    return Id(check_id(H5Fcreate(p.c_str(), H5F_ACC_TRUNC, fcpl, fapl), "create file " + qt(p)), H5Fclose);
}

// Opens an existing file and never creates one. The access mode also chooses the wording of the
// message, so a refused update can be told from a refused read.
Id open_file(const std::filesystem::path& path, bool writable) {
    silence_library();
    std::string p = path.string();
    Id fapl = strict_close_access();
    return Id(check_id(H5Fopen(p.c_str(), writable ? H5F_ACC_RDWR : H5F_ACC_RDONLY, fapl),
                       (writable ? "open file for update " : "open file ") + qt(p)),
              H5Fclose);
}

// Tells whether the link exists, not whether its target does: a dangling soft link counts as
// present. For a path such as "a/b" the look-up itself fails when "a" is missing, and that throws
// here; has_link answers false instead.
bool link_exists(hid_t loc, const std::string& name) {
    return check(H5Lexists(loc, name.c_str(), H5P_DEFAULT), "look up " + qt(name) + in_object(loc)) > 0;
}

bool attribute_exists(hid_t loc, const std::string& name) {
    return check(H5Aexists(loc, name.c_str()), "look up attribute " + qt(name) + in_object(loc)) > 0;
}

// The lenient form of link_exists: a failed look-up counts as absent, and its error is cleared so
// that no later message quotes it.
bool has_link(hid_t loc, const char* name) {
    const htri_t e = H5Lexists(loc, name, H5P_DEFAULT);
    if (e < 0) H5Eclear2(H5E_DEFAULT);
    return e > 0;
}

// Opens a group, dataset or named type alike, which is why it is closed with H5Oclose. An absent
// name, a dangling link and an unreadable object give the same empty Id.
Id open_object_if_present(hid_t loc, const std::string& name) {
    const hid_t o = H5Oopen(loc, name.c_str(), H5P_DEFAULT);
    if (o < 0) {
        H5Eclear2(H5E_DEFAULT);
        return Id();
    }
    return Id(o, H5Oclose);
}

// `dataset` serves to find the file the reference belongs to and to name the culprit in the
// message. The object may be of any kind, so H5Oclose is the matching close.
Id dereference_object(hid_t dataset, const hobj_ref_t& reference) {
    const hid_t o = H5Rdereference2(dataset, H5P_DEFAULT, H5R_OBJECT, &reference);
    if (o < 0) {
        H5Eclear2(H5E_DEFAULT);
        throw Failure("HDF5: could not follow an object reference of '" + object_name(dataset) + "'");
    }
    return Id(o, H5Oclose);
}

// 0 also stands for "size unknown", so callers cannot take it as proof of an empty file.
std::uint64_t file_size_or_zero(hid_t file) {
    hsize_t size = 0;
    if (H5Fget_filesize(file, &size) < 0) {
        H5Eclear2(H5E_DEFAULT);
        return 0;
    }
    return size;
}

bool has_attribute(hid_t loc, const char* name) {
    const htri_t e = H5Aexists(loc, name);
    if (e < 0) H5Eclear2(H5E_DEFAULT);
    return e > 0;
}

Id open_attribute_if_present(hid_t loc, const char* name) {
    if (!has_attribute(loc, name)) return {};
    // The open can still fail although the attribute exists. Wrapping a negative identifier does
    // no harm, as Id closes only values from 0 up, and the caller receives an invalid handle.
    Id attr(H5Aopen(loc, name, H5P_DEFAULT), H5Aclose);
    if (!attr.valid()) H5Eclear2(H5E_DEFAULT);
    return attr;
}

// Removes the name, not necessarily the object: that one lives on while another hard link leads to
// it.
void delete_link(hid_t loc, const std::string& name) {
    check(H5Ldelete(loc, name.c_str(), H5P_DEFAULT), "delete " + qt(name) + in_object(loc));
}

// The direct members in ascending name order, whatever order they were created in. Subgroups are
// listed but not entered.
std::vector<std::string> member_names(hid_t group) {
    std::vector<std::string> names;
    auto visit = [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
        static_cast<std::vector<std::string>*>(data)->emplace_back(name);
        return 0;
    };
    check(H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, nullptr, visit, &names), "list the members" + in_object(group));
    return names;
}

// Copies the object with what lies below it. `what` is the complete phrase for the message,
// because neither name is added here.
void copy_object(hid_t src, const std::string& name, hid_t dst, const std::string& new_name, std::string_view what) {
    check(H5Ocopy(src, name.c_str(), dst, new_name.c_str(), H5P_DEFAULT, H5P_DEFAULT), what);
}

// A scalar variable-length text is rewritten in place, which keeps the attribute itself and with
// it its place in the creation order. Anything else under that name, such as a fixed-length text
// or an array, goes through set_attribute, which deletes and recreates it.
void replace_text_attribute(hid_t loc, const std::string& name, std::string_view value) {
    if (attribute_exists(loc, name)) {
        Id attr(H5Aopen(loc, name.c_str(), H5P_DEFAULT), H5Aclose);
        if (attr.valid()) {
            Id type(H5Aget_type(attr), H5Tclose);
            Id space(H5Aget_space(attr), H5Sclose);
            if (type.valid() && space.valid() && H5Tget_class(type) == H5T_STRING && H5Tis_variable_str(type) > 0 &&
                H5Sget_simple_extent_type(space) == H5S_SCALAR) {
                // A string_view need not end in a NUL, but HDF5 reads variable-length text up to
                // one, hence the copy. What is passed to H5Awrite is the address of the pointer,
                // not the text.
                const std::string text(value);
                const char* ptr = text.c_str();
                Id utf8 = utf8_string_type();
                check(H5Awrite(attr, utf8, &ptr), "write attribute " + qt(name));
                return;
            }
        }
        H5Eclear2(H5E_DEFAULT);
    }
    set_attribute(loc, name, value);
}

// Copies attribute by attribute. One that cannot be opened, inspected or read in the source is
// skipped, while a failure to create or write it in the target throws. An attribute of the same
// name in the target is replaced.
void copy_attributes(hid_t src, hid_t dst) {
    // When the count cannot be had it is taken as 0 and nothing is copied.
    const hsize_t n = [&] {
        H5O_info_t info;
        if (H5Oget_info2(src, &info, H5O_INFO_NUM_ATTRS) < 0) return hsize_t{0};
        return info.num_attrs;
    }();
    for (hsize_t i = 0; i < n; ++i) {
        // Creation order is tried first so that the target receives the attributes in the source's
        // order. Where the source does not support that order, the same index is looked up by name
        // instead.
        hid_t attr = H5Aopen_by_idx(src, ".", H5_INDEX_CRT_ORDER, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT);
        if (attr < 0) attr = H5Aopen_by_idx(src, ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT);
        if (attr < 0) continue;
        Id a(attr, H5Aclose);
        const ssize_t name_len = H5Aget_name(a, 0, nullptr);
        if (name_len < 0) continue;
        std::string name(static_cast<std::size_t>(name_len), '\0');
        if (H5Aget_name(a, static_cast<std::size_t>(name_len) + 1, name.data()) < 0) continue;
        const hid_t type_id = H5Aget_type(a);
        if (type_id < 0) continue;
        Id type(type_id, H5Tclose);
        const H5T_class_t cls = H5Tget_class(type);
        if (cls == H5T_REFERENCE || cls == H5T_NO_CLASS) continue;  // points into the source file
        const hid_t space_id = H5Aget_space(a);
        if (space_id < 0) continue;
        Id space(space_id, H5Sclose);
        const hssize_t points = H5Sget_simple_extent_npoints(space);
        const std::size_t size = H5Tget_size(type);
        if (points < 0 || size == 0) continue;
        // The extra byte keeps the buffer from being empty, so data() is a real address even for
        // an attribute without elements: 3 points of 8 bytes give 25 bytes, 0 points give 1.
        std::vector<unsigned char> buffer(static_cast<std::size_t>(points) * size + 1);
        if (H5Aread(a, type, buffer.data()) < 0) continue;
        const bool variable =
            H5Tdetect_class(type, H5T_VLEN) > 0 || (cls == H5T_STRING && H5Tis_variable_str(type) > 0);
        // The copy is checked like every other write of the file.
        if (attribute_exists(dst, name)) delete_attribute(dst, name);
        Id out(check_id(H5Acreate2(dst, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT),
                        "create attribute " + qt(name) + in_object(dst)),
               H5Aclose);
        const herr_t written = H5Awrite(out, type, buffer.data());
        // The read made HDF5 allocate the variable-length parts, and the buffer holds pointers to
        // them. They are freed before the status is checked, because check() may throw and would
        // leave them behind.
        if (variable) H5Dvlen_reclaim(type, space, H5P_DEFAULT, buffer.data());
        check(written, "write attribute " + qt(name) + in_object(dst));
    }
    // Clears the errors left by skipped attributes and failed creation-order look-ups.
    H5Eclear2(H5E_DEFAULT);
}

void delete_attribute(hid_t loc, const std::string& name) {
    check(H5Adelete(loc, name.c_str()), "delete attribute " + qt(name) + in_object(loc));
}

// The parent must exist, since missing groups on the way are not created, and a name already taken
// makes the call fail.
Id create_group(hid_t loc, const std::string& name) {
    return Id(check_id(H5Gcreate2(loc, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                       "create group " + qt(name) + in_object(loc)),
              H5Gclose);
}

// The group remembers the order of its links and attributes. The setting is fixed at creation and
// is not passed on, so each subgroup that needs it has to be made by this function too.
Id create_group_in_order(hid_t loc, const std::string& name) {
    Id gcpl(check_id(H5Pcreate(H5P_GROUP_CREATE), "create a group creation list"), H5Pclose);
    const unsigned order = H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED;
    check(H5Pset_attr_creation_order(gcpl, order), "track attribute order");
    check(H5Pset_link_creation_order(gcpl, order), "track link order");
    return Id(check_id(H5Gcreate2(loc, name.c_str(), H5P_DEFAULT, gcpl, H5P_DEFAULT),
                       "create group " + qt(name) + in_object(loc)),
              H5Gclose);
}

Id open_group(hid_t loc, const std::string& name) {
    return Id(check_id(H5Gopen2(loc, name.c_str(), H5P_DEFAULT), "open group " + qt(name) + in_object(loc)), H5Gclose);
}

Id open_dataset(hid_t loc, const std::string& name) {
    return Id(check_id(H5Dopen2(loc, name.c_str(), H5P_DEFAULT), "open dataset " + qt(name) + in_object(loc)),
              H5Dclose);
}

// Serves as file type and as memory type. In memory an element of this type is a `const char*`, so
// writers pass the address of a pointer or an array of pointers, and the text ends at its first
// NUL.
Id utf8_string_type() {
    Id t(check_id(H5Tcopy(H5T_C_S1), "copy a string type"), H5Tclose);
    check(H5Tset_size(t, H5T_VARIABLE), "make a variable-length string type");
    check(H5Tset_cset(t, H5T_CSET_UTF8), "set UTF-8 encoding");
    return t;
}

// ---- attributes ------------------------------------------------------------

void set_attribute(hid_t loc, const std::string& name, double value) {
    // Stored as a little-endian 64-bit real on every platform; HDF5 converts from the native type
    // if that differs.
    Id space = scalar_space();
    write_attribute_raw(loc, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, space, &value);
}

void set_attribute(hid_t loc, const std::string& name, std::int32_t value) {
    Id space = scalar_space();
    write_attribute_raw(loc, name, H5T_STD_I32LE, H5T_NATIVE_INT32, space, &value);
}

void set_attribute(hid_t loc, const std::string& name, std::string_view value) {
    // The copy supplies the closing NUL and has to live until the attribute is written, because
    // HDF5 receives only the pointer. A value with a NUL inside is stored up to that NUL.
    std::string copy(value);
    const char* ptr = copy.c_str();
    Id space = scalar_space();
    Id type = utf8_string_type();
    write_attribute_raw(loc, name, type, type, space, &ptr);
}

void set_attribute(hid_t loc, const std::string& name, const char* value) {
    set_attribute(loc, name, std::string_view(value));
}

void set_attribute(hid_t loc, const std::string& name, const std::vector<std::int32_t>& values) {
    Id space = simple_space(values.size());
    // For an empty vector an explicit null is passed, which tells write_attribute_raw to create
    // the zero-length attribute and write nothing. data() of an empty vector is not guaranteed to
    // be null.
    write_attribute_raw(loc, name, H5T_STD_I32LE, H5T_NATIVE_INT32, space, values.empty() ? nullptr : values.data());
}

double read_attribute_double(hid_t loc, const std::string& name) {
    Id attr = open_attribute(loc, name);
    double v = 0;
    // HDF5 converts while reading, so a stored integer or 32-bit real arrives as a double too. An
    // attribute that is not numeric fails here with a Failure.
    check(H5Aread(attr, H5T_NATIVE_DOUBLE, &v), "read attribute " + qt(name) + in_object(loc));
    return v;
}

std::int64_t read_attribute_int(hid_t loc, const std::string& name) {
    Id attr = open_attribute(loc, name);
    std::int64_t v = 0;
    check(H5Aread(attr, H5T_NATIVE_INT64, &v), "read attribute " + qt(name) + in_object(loc));
    return v;
}

// Returns the elements as one flat list in row-major order, without the dimensions. A scalar
// attribute gives a list of one.
std::vector<std::int64_t> read_attribute_ints(hid_t loc, const std::string& name) {
    Id attr = open_attribute(loc, name);
    Id space(check_id(H5Aget_space(attr), "get the dataspace of attribute " + qt(name)), H5Sclose);
    std::vector<std::int64_t> v(space_count(space, "attribute " + qt(name)));
    // Without elements there is nothing to read, and data() may be null.
    if (!v.empty()) {
        check(H5Aread(attr, H5T_NATIVE_INT64, v.data()), "read attribute " + qt(name) + in_object(loc));
    }
    return v;
}

std::string read_attribute_string(hid_t loc, const std::string& name) {
    Id attr = open_attribute(loc, name);
    Id type(check_id(H5Aget_type(attr), "get the type of attribute " + qt(name)), H5Tclose);
    Id space(check_id(H5Aget_space(attr), "get the dataspace of attribute " + qt(name)), H5Sclose);
    std::string what = "attribute " + qt(name) + in_object(loc);
    hsize_t count = space_count(space, what);
    // One callback serves both layouts, since read_strings supplies the fitting memory type and
    // buffer. Of an attribute with several texts the first is returned.
    auto read = [&](hid_t mem, void* buf) { check(H5Aread(attr, mem, buf), "read " + what); };
    auto values = read_strings(type, count, read, read, space, what);
    return values.empty() ? std::string() : values.front();
}

// ---- scalar and string datasets -------------------------------------------

void write_scalar(hid_t loc, const std::string& name, double value) {
    write_scalar_dataset(loc, name, H5T_IEEE_F64LE, value);
}

void write_scalar(hid_t loc, const std::string& name, std::int32_t value) {
    write_scalar_dataset(loc, name, H5T_STD_I32LE, value);
}

void write_scalar(hid_t loc, const std::string& name, std::string_view value) {
    std::string copy(value);
    const char* ptr = copy.c_str();
    Id space = scalar_space();
    Id type = utf8_string_type();
    std::string what = "create dataset " + qt(name) + in_object(loc);
    Id dset(check_id(H5Dcreate2(loc, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), what),
            H5Dclose);
    check(H5Dwrite(dset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &ptr), "write dataset " + qt(name) + in_object(loc));
}

// Writes into the existing dataset, which keeps its stored type and its attributes. HDF5 converts
// the double to that type.
void overwrite_scalar(hid_t dataset, double value) {
    check(H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value),
          "overwrite dataset " + qt(object_name(dataset)));
}

void write_string_list(hid_t loc, const std::string& name, const std::vector<std::string>& values) {
    // The pointers lead into `values`, which therefore must stay unchanged until H5Dwrite has
    // returned.
    std::vector<const char*> ptrs;
    ptrs.reserve(values.size());
    for (const auto& v : values) ptrs.push_back(v.c_str());
    Id space = simple_space(values.size());
    Id type = utf8_string_type();
    std::string what = "create dataset " + qt(name) + in_object(loc);
    Id dset(check_id(H5Dcreate2(loc, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), what),
            H5Dclose);
    // An empty list still leaves a dataset of length 0, so a reader can tell "no entries" from
    // "not written".
    if (!values.empty()) {
        check(H5Dwrite(dset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, ptrs.data()),
              "write dataset " + qt(name) + in_object(loc));
    }
}

std::vector<std::string> read_string_list(hid_t loc, const std::string& name) {
    Id dset = open_dataset(loc, name);
    Id type(check_id(H5Dget_type(dset), "get the type of dataset " + qt(name)), H5Tclose);
    Id space(check_id(H5Dget_space(dset), "get the dataspace of dataset " + qt(name)), H5Sclose);
    std::string what = "dataset " + qt(name) + in_object(loc);
    hsize_t count = space_count(space, what);
    auto read = [&](hid_t mem, void* buf) {
        // An empty dataset is not read, since the buffer has no room and may be null. The checks
        // of the text type in read_strings still take place.
        if (count > 0) check(H5Dread(dset, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf), "read " + what);
    };
    return read_strings(type, count, read, read, space, what);
}

// ---- numeric arrays --------------------------------------------------------

namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

// Compresses the chunks of one array on helper threads while the calling
// thread writes the finished ones in order (and compresses chunks itself while
// the next one to write is not ready). At most `window` chunks are held in
// memory at once; their buffers are recycled.
// Where the pipeline takes the bytes of a chunk from: a pointer to bytes
// [first, first + n) of the array, either into memory of its own or into
// `scratch` (per thread, reused).
using ByteSource =
    std::function<const unsigned char*(std::size_t first, std::size_t n, std::vector<unsigned char>& scratch)>;

// One thread calls take() for 0, 1, 2 and so on in order. The helpers and that thread claim chunk
// numbers from next_, and mutex_ guards next_, consumed_, stop_, error_, pool_ and the slots.
// Source calls and compression run outside the lock. main_scratch_ and main_compressor_ belong to
// the thread calling take() and need no lock. The source is called from several threads at once
// when helpers are running.
class ChunkPipeline {
public:
    // The chunk count is rounded up: 25 bytes in chunks of 10 make 3 chunks. The window is four
    // chunks per thread and at least 4, so 8 threads may be up to 32 chunks ahead of the writer.
    ChunkPipeline(ByteSource source, std::size_t n_bytes, std::size_t chunk_bytes, int level, unsigned threads)
        : source_(std::move(source)),
          n_bytes_(n_bytes),
          chunk_bytes_(chunk_bytes),
          level_(level),
          n_chunks_((n_bytes + chunk_bytes - 1) / chunk_bytes),
          slots_(n_chunks_),
          window_(std::max<std::size_t>(4, 4 * static_cast<std::size_t>(threads))) {
        // The calling thread compresses too, so one thread fewer is started.
        for (unsigned t = 1; t < threads; ++t) {
            workers_.emplace_back([this] { work(); });
        }
    }

    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    ~ChunkPipeline() {
        {
            // The flag is set under the lock so that a helper between testing its condition and
            // falling asleep cannot miss it. Helpers finish the chunk in hand before they are
            // joined, also when take() ended with an exception.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& w : workers_) w.join();
    }

    [[nodiscard]] std::size_t chunk_count() const { return n_chunks_; }

    // Waits for chunk i (compressing others meanwhile) and passes it to
    // `sink(bytes, size)`; then recycles its buffer.
    template <class Sink>
    void take(std::size_t i, Sink&& sink) {
        std::unique_lock lock(mutex_);
        while (!slots_[i].done && !error_) {
            // If chunk i has not been claimed yet, it lies inside the window, so this branch gets
            // to it. With no helpers the calling thread therefore compresses each chunk itself,
            // right when it is needed.
            if (claimable()) {
                std::size_t k = next_++;
                lock.unlock();
                compress(own_compressor(), k, main_scratch_);
                lock.lock();
                continue;
            }
            // Reached only when chunk i is already in another thread's hands. The condition need
            // not look at claimable(): next_ only grows and consumed_ is advanced by this thread
            // alone, so no new work can appear during the wait.
            cv_.wait(lock, [&] { return slots_[i].done || error_ != nullptr; });
        }
        // An error from any thread comes out here, on the calling thread. It also ends the take()
        // of a chunk that is itself complete.
        if (error_) std::rethrow_exception(error_);
        Slot slot = std::move(slots_[i]);
        // The sink runs without the lock, so helpers go on compressing during the file write. It
        // runs on the calling thread, which keeps these HDF5 calls off the helpers.
        lock.unlock();
        sink(slot.bytes.get(), slot.size);
        lock.lock();
        pool_.push_back(std::move(slot.bytes));
        // Advanced after the sink has returned, so the chunk being written still counts towards
        // the window. This may open a new claim, hence the wake-up below.
        consumed_ = i + 1;
        lock.unlock();
        cv_.notify_all();
    }

private:
    // Filled under the lock with `done` set last. Once take() has moved the bytes out, the slot
    // stays as a small empty record.
    struct Slot {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
        bool done = false;
    };
    using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

    // Call with mutex_ held. With a window of 4 and 2 chunks consumed, chunks up to 5 may be
    // claimed; chunk 6 has to wait until a third one is consumed.
    bool claimable() const { return next_ < n_chunks_ && next_ < consumed_ + window_; }

    // A libdeflate compressor must not be used by two threads at the same time, so each thread
    // gets its own.
    Compressor make_compressor() const {
        Compressor comp(libdeflate_alloc_compressor(level_));
        if (!comp) throw Failure("HDF5: could not allocate a deflate compressor");
        return comp;
    }

    // Made on first use, since the calling thread may never have to compress when the helpers keep
    // ahead.
    libdeflate_compressor* own_compressor() {
        if (!main_compressor_) main_compressor_ = make_compressor();
        return main_compressor_.get();
    }

    // Compresses chunk i into a (recycled) buffer and publishes it.
    void compress(libdeflate_compressor* comp, std::size_t i, std::vector<unsigned char>& scratch) {
        try {
            // The bound is taken for a full chunk even when the chunk is the short last one. That
            // makes all buffers equally large, so one from the pool fits any chunk.
            std::size_t bound = libdeflate_zlib_compress_bound(comp, chunk_bytes_);
            std::unique_ptr<unsigned char[]> out;
            {
                std::lock_guard lock(mutex_);
                if (!pool_.empty()) {
                    out = std::move(pool_.back());
                    pool_.pop_back();
                }
            }
            if (!out) out = std::make_unique_for_overwrite<unsigned char[]>(bound);
            std::size_t begin = i * chunk_bytes_;
            // The last chunk may be short: with 25 bytes and chunks of 10, chunk 2 begins at 20
            // and has 5 bytes.
            std::size_t len = std::min(chunk_bytes_, n_bytes_ - begin);
            const unsigned char* src = source_(begin, len, scratch);
            std::vector<unsigned char> padded;
            if (len < chunk_bytes_) {
                // Edge chunk: stored at full chunk size, padded with zeros.
                padded.assign(chunk_bytes_, 0);
                std::memcpy(padded.data(), src, len);
                src = padded.data();
            }
            // The output is a zlib stream, the format HDF5's deflate filter expects to find in a
            // chunk. A result of 0 means that it did not fit the buffer.
            std::size_t size = libdeflate_zlib_compress(comp, src, chunk_bytes_, out.get(), bound);
            if (size == 0) throw Failure("HDF5: could not compress a chunk");
            {
                std::lock_guard lock(mutex_);
                slots_[i].bytes = std::move(out);
                slots_[i].size = size;
                slots_[i].done = true;
            }
        } catch (...) {
            // An exception must not leave a helper thread, as that would end the process. It is
            // stored for take() to rethrow, and the first one is kept because later ones are often
            // just consequences.
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
        }
        cv_.notify_all();
    }

    // The loop of a helper. It ends when the pipeline stops, an error is recorded or the last
    // chunk has been claimed. A compressor that cannot be allocated is reported through error_,
    // like a failed chunk.
    void work() {
        Compressor comp;
        try {
            comp = make_compressor();
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
            cv_.notify_all();
            return;
        }
        std::vector<unsigned char> scratch;
        while (true) {
            std::size_t i;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stop_ || error_ || next_ >= n_chunks_ || claimable(); });
                if (stop_ || error_ || next_ >= n_chunks_) return;
                // Claimed under the same lock as the test, so no two threads get the same chunk.
                i = next_++;
            }
            compress(comp.get(), i, scratch);
        }
    }

    ByteSource source_;
    std::vector<unsigned char> main_scratch_;
    std::size_t n_bytes_;
    std::size_t chunk_bytes_;
    int level_;
    // Declared ahead of slots_, whose size is initialised from it; members are initialised in
    // order of declaration.
    std::size_t n_chunks_;
    std::vector<Slot> slots_;
    std::size_t window_;
    std::size_t next_ = 0;
    std::size_t consumed_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::vector<std::unique_ptr<unsigned char[]>> pool_;
    Compressor main_compressor_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::thread> workers_;
};

}  // namespace

namespace {

// A dataset as write_array creates it, and how its elements go to the file.
struct NewArray {
    Id dset;
    Id space;
    // "'name' in '/group'", ready for use in messages.
    std::string where;
    // Chunk shape when compressing: the full dimensions with the first one cut to some number of
    // rows. Otherwise it equals the dataset's dimensions, and write_rows uses its length as the
    // rank.
    std::vector<hsize_t> chunk;
    // Bytes of one step along the first dimension: 400 for shape (100, 50) with 8-byte elements.
    std::size_t row_bytes = 0;
    std::size_t n = 0;
    bool direct = false;  // chunks compressed here and written as they are
};

NewArray create_array(hid_t loc, const std::string& name, hid_t file_type, hid_t memory_type,
                      const std::vector<hsize_t>& dims, std::size_t element_size, const ArrayOptions& options) {
    NewArray a;
    a.where = qt(name) + in_object(loc);
    const std::string& where = a.where;
    // The product over no dimensions is 1, which is right for a scalar. Any dimension of 0 makes
    // it 0.
    std::size_t n = 1;
    for (hsize_t d : dims) n *= static_cast<std::size_t>(d);
    a.n = n;
    a.space = dims.empty() ? scalar_space()
                           : Id(check_id(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr),
                                         "create the dataspace of " + where),
                                H5Sclose);
    Id dcpl(check_id(H5Pcreate(H5P_DATASET_CREATE), "create dataset properties"), H5Pclose);
    // Scalars are never compressed; an empty array cannot be chunked over a
    // fixed extent, so it is stored contiguous.
    bool compress = options.deflate_level.has_value() && !dims.empty() && n > 0;
    a.chunk = dims;
    a.row_bytes = element_size;
    for (std::size_t k = 1; k < dims.size(); ++k) a.row_bytes *= static_cast<std::size_t>(dims[k]);
    if (compress) {
        // A level outside 0 to 9 is pulled to the nearer end, so 12 becomes 9.
        int level = std::clamp(*options.deflate_level, 0, 9);
        // Chunks consist of whole rows, at least one. With rows of 400 bytes and 8-byte elements,
        // chunk_elements = 1000 gives 8000 / 400 = 20 rows; without a wish, 65536 / 400 gives 163.
        // n > 0 ensures that row_bytes is not 0 for non-empty elements.
        std::size_t rows = options.chunk_elements > 0
                               ? std::max<std::size_t>(1, options.chunk_elements * element_size / a.row_bytes)
                               : std::max<std::size_t>(1, (64u * 1024u) / a.row_bytes);
        // HDF5 refuses a chunk larger than a fixed extent, so the 163 rows of such a default
        // shrink to 100 when the array has just 100.
        a.chunk[0] = std::min<hsize_t>(rows, dims[0]);
        check(H5Pset_chunk(dcpl, static_cast<int>(a.chunk.size()), a.chunk.data()),
              "set the chunk shape of dataset " + where);
        check(H5Pset_deflate(dcpl, static_cast<unsigned>(level)), "set deflate compression of dataset " + where);
        // Every chunk is written in full, so fill values are never needed
        // (variable-length types insist on them, though).
        H5T_class_t cls = H5Tget_class(file_type);
        bool variable = cls == H5T_VLEN || (cls == H5T_STRING && H5Tis_variable_str(file_type) > 0);
        if (!variable) {
            check(H5Pset_fill_time(dcpl, H5D_FILL_TIME_NEVER), "set the fill time of dataset " + where);
        }
    }
    a.dset = Id(check_id(H5Dcreate2(loc, name.c_str(), file_type, a.space, H5P_DEFAULT, dcpl, H5P_DEFAULT),
                         "create dataset " + where),
                H5Dclose);
    // Chunks go to the file as they are in memory, so the two types must agree.
    a.direct = compress && std::endian::native == std::endian::little && H5Tget_class(file_type) != H5T_STRING &&
               H5Tget_class(file_type) != H5T_VLEN && H5Tget_size(file_type) == element_size &&
               H5Tequal(file_type, memory_type) > 0;
    H5Eclear2(H5E_DEFAULT);
#if !H5_VERSION_GE(1, 10, 3)
    // H5Dwrite_chunk is available from HDF5 1.10.3 on. With an older library the chunks are
    // compressed by HDF5's own filter.
    a.direct = false;
#endif
    return a;
}

// Writes rows [first, first + rows) of the array from `data` through HDF5's own pipeline.
void write_rows(const NewArray& a, hid_t memory_type, std::size_t first, std::size_t rows, const void* data) {
    // `data` points to the first of these rows, not to the start of the array, so the memory
    // dataspace is just `rows` high while the file selection is shifted by `first`. The array
    // needs at least one dimension. The selection set on a.space is replaced by each call.
    std::vector<hsize_t> dims(a.chunk.size());
    H5Sget_simple_extent_dims(a.space, dims.data(), nullptr);
    std::vector<hsize_t> start(dims.size(), 0), count = dims;
    start[0] = first;
    count[0] = rows;
    Id memspace(check_id(H5Screate_simple(static_cast<int>(count.size()), count.data(), nullptr),
                         "create a dataspace for " + a.where),
                H5Sclose);
    check(H5Sselect_hyperslab(a.space, H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr),
          "select rows of " + a.where);
    check(H5Dwrite(a.dset, memory_type, memspace, a.space, H5P_DEFAULT, data), "write dataset " + a.where);
}

#if H5_VERSION_GE(1, 10, 3)
// Compresses `n_bytes` from `source` as the chunks that start at chunk `first_chunk` and writes them.
void write_direct_chunks(const NewArray& a, const ByteSource& source, std::size_t n_bytes, std::size_t first_chunk,
                         int level, unsigned threads, const std::function<void(double)>& progress) {
    // 0 means automatic: one thread per processor, from 1 to 8. hardware_concurrency() may return
    // 0 when it does not know, which the lower limit covers.
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // The uncompressed size of a full chunk. A shorter rest at the end of n_bytes is padded to
    // this size by the pipeline.
    const std::size_t chunk_bytes = static_cast<std::size_t>(a.chunk[0]) * a.row_bytes;
    ChunkPipeline pipeline(source, n_bytes, chunk_bytes, std::clamp(level, 0, 9), threads);
    std::vector<hsize_t> offset(a.chunk.size(), 0);
    for (std::size_t i = 0; i < pipeline.chunk_count(); ++i) {
        pipeline.take(i, [&](const unsigned char* bytes, std::size_t size) {
            // The position is counted in elements of the dataset, not in chunks: with 100 rows per
            // chunk and first_chunk 3, i = 2 goes to row 500. The other coordinates stay 0 because
            // a chunk spans whole rows.
            offset[0] = static_cast<hsize_t>(first_chunk + i) * a.chunk[0];
            // The filter mask 0 declares that no filter was skipped, so readers will inflate the
            // chunk. That holds because the pipeline delivers it already deflated.
            check(H5Dwrite_chunk(a.dset, H5P_DEFAULT, 0u, offset.data(), size, bytes),
                  "write a chunk of dataset " + a.where);
        });
        if (progress) progress(static_cast<double>(i + 1) / static_cast<double>(pipeline.chunk_count()));
    }
}
#endif

// Creates the dataset and writes it from `source` (bytes of the array in
// row-major order); `data` is the whole array when it is in memory.
Id write_array_from(hid_t loc, const std::string& name, hid_t file_type, hid_t memory_type, const void* data,
                    const ByteSource& source, const std::vector<hsize_t>& dims, std::size_t element_size,
                    const ArrayOptions& options) {
    NewArray a = create_array(loc, name, file_type, memory_type, dims, element_size, options);
    // An empty array is complete once created. Returning here also keeps the division by row_bytes
    // below away from a zero-sized row.
    if (a.n == 0) return std::move(a.dset);
    if (!a.direct) {
        if (data != nullptr) {
            check(H5Dwrite(a.dset, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), "write dataset " + a.where);
            if (options.progress) options.progress(1.0);
            return std::move(a.dset);
        }
        // Slabs of whole rows through a reused buffer.
        const std::size_t slab_rows = std::max<std::size_t>(1, (std::size_t{1} << 20) / a.row_bytes);
        std::vector<unsigned char> scratch;
        for (hsize_t r = 0; r < dims[0]; r += slab_rows) {
            const auto rows = static_cast<std::size_t>(std::min<hsize_t>(slab_rows, dims[0] - r));
            const std::size_t bytes = rows * a.row_bytes;
            const unsigned char* src = source(static_cast<std::size_t>(r) * a.row_bytes, bytes, scratch);
            write_rows(a, memory_type, static_cast<std::size_t>(r), rows, src);
            if (options.progress) {
                options.progress(static_cast<double>(r + rows) / static_cast<double>(dims[0]));
            }
        }
        return std::move(a.dset);
    }
#if H5_VERSION_GE(1, 10, 3)
    // `direct` implies that a level was given, so the optional may be dereferenced.
    write_direct_chunks(a, source, a.n * element_size, 0, *options.deflate_level, options.threads, options.progress);
#endif
    return std::move(a.dset);
}

}  // namespace

// What an ArrayAppender carries from one append() to the next. On the direct path `written` covers
// the elements of the `chunks` chunks in the file plus those in `pending`, and between calls
// `pending` holds less than a full chunk.
struct ArrayAppender::State {
    NewArray array;
    hid_t memory_type = H5I_INVALID_HID;
    std::size_t element_size = 0;
    ArrayOptions options;
    std::size_t written = 0;             // elements handed over
    std::size_t chunks = 0;              // direct: whole chunks written
    std::vector<unsigned char> pending;  // direct: the elements of the chunk being filled
};

ArrayAppender::ArrayAppender(hid_t loc, const std::string& name, hid_t file_type, hid_t memory_type, std::size_t n,
                             std::size_t element_size, const ArrayOptions& options)
    : state_(std::make_unique<State>()) {
    // The full length n is fixed here; the dataset does not grow with the appends.
    state_->array = create_array(loc, name, file_type, memory_type, std::vector<hsize_t>{n}, element_size, options);
    state_->memory_type = memory_type;
    state_->element_size = element_size;
    state_->options = options;
    // The appender reports no progress; a caller can count the parts it hands over.
    state_->options.progress = nullptr;
}

// Defaulted here rather than in the header, because State is an incomplete type there and
// unique_ptr needs the complete one to delete it.
ArrayAppender::~ArrayAppender() = default;
ArrayAppender::ArrayAppender(ArrayAppender&&) noexcept = default;
ArrayAppender& ArrayAppender::operator=(ArrayAppender&&) noexcept = default;

// The identifier stays owned by the appender until finish() hands the dataset over, so the caller
// must not close it.
hid_t ArrayAppender::dataset() const {
    return state_->array.dset;
}

// Takes the next `count` elements. Parts may have any size; on the direct path they are regrouped
// into chunks. With chunks of 10 elements, parts of 7 and 15 give chunk 0 from 7 + 3, chunk 1
// straight from the caller's memory, and 2 elements left in `pending`.
void ArrayAppender::append(const void* data, std::size_t count) {
    State& s = *state_;
    if (count == 0) return;
    // Compared by subtraction so that a huge count cannot overflow a sum; `written` never exceeds
    // n, so the difference does not wrap.
    if (count > s.array.n - s.written)
        throw Failure("HDF5: could not write " + std::to_string(count) + " more elements to dataset " + s.array.where +
                      " of " + std::to_string(s.array.n));
    if (!s.array.direct) {
        write_rows(s.array, s.memory_type, s.written, count, data);
        s.written += count;
        return;
    }
#if H5_VERSION_GE(1, 10, 3)
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t n_bytes = count * s.element_size;
    const std::size_t chunk_bytes = static_cast<std::size_t>(s.array.chunk[0]) * s.array.row_bytes;
    const int level = *s.options.deflate_level;
    if (!s.pending.empty()) {
        // Fill the chunk begun by the part before.
        const std::size_t take = std::min(chunk_bytes - s.pending.size(), n_bytes);
        s.pending.insert(s.pending.end(), bytes, bytes + take);
        bytes += take;
        n_bytes -= take;
        // If the chunk is still not full, the part has been used up entirely and the steps below
        // find 0 bytes. Otherwise it is written before the rest of the part, which keeps the
        // chunks in order.
        if (s.pending.size() == chunk_bytes) {
            const unsigned char* full = s.pending.data();
            ByteSource one = [full](std::size_t first, std::size_t, std::vector<unsigned char>&) {
                return full + first;
            };
            // One chunk gives helpers nothing to do, so a single thread is asked for. The call
            // returns after the write, so `pending` may be cleared behind it.
            write_direct_chunks(s.array, one, chunk_bytes, s.chunks, level, 1, {});
            ++s.chunks;
            s.pending.clear();
        }
    }
    // Whole chunks are compressed directly from the caller's memory without passing through
    // `pending`.
    const std::size_t whole = n_bytes / chunk_bytes;
    if (whole > 0) {
        ByteSource from = [bytes](std::size_t first, std::size_t, std::vector<unsigned char>&) {
            return bytes + first;
        };
        write_direct_chunks(s.array, from, whole * chunk_bytes, s.chunks, level, s.options.threads, {});
        s.chunks += whole;
    }
    s.pending.insert(s.pending.end(), bytes + whole * chunk_bytes, bytes + n_bytes);
    s.written += count;
#endif
}

// Must follow the last append(): without it a partly filled last chunk never reaches the file. The
// dataset moves to the caller, so the appender is of no use afterwards.
Id ArrayAppender::finish() {
    State& s = *state_;
    if (s.written != s.array.n)
        throw Failure("HDF5: dataset " + s.array.where + " got " + std::to_string(s.written) + " of its " +
                      std::to_string(s.array.n) + " elements");
#if H5_VERSION_GE(1, 10, 3)
    if (s.array.direct && !s.pending.empty()) {
        // The last chunk, padded as write_array pads it.
        const unsigned char* last = s.pending.data();
        ByteSource one = [last](std::size_t first, std::size_t, std::vector<unsigned char>&) { return last + first; };
        // The true number of bytes is passed, not the chunk size, so that the pipeline sees a
        // short chunk and fills the rest with zeros.
        write_direct_chunks(s.array, one, s.pending.size(), s.chunks, *s.options.deflate_level, 1, {});
        s.pending.clear();
        s.pending.shrink_to_fit();
    }
#endif
    return std::move(s.array.dset);
}

// `data` holds the whole array in row-major order, and the source just points into it without
// copying. Several threads may read it at once, so it must not change during the call.
Id write_array(hid_t loc, const std::string& name, hid_t file_type, hid_t memory_type, const void* data,
               const std::vector<hsize_t>& dims, std::size_t element_size, const ArrayOptions& options) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    ByteSource source = [bytes](std::size_t first, std::size_t, std::vector<unsigned char>&) { return bytes + first; };
    return write_array_from(loc, name, file_type, memory_type, data, source, dims, element_size, options);
}

Id write_array_chunks(hid_t loc, const std::string& name, hid_t file_type, hid_t memory_type,
                      const ElementSource& source, std::size_t n, std::size_t element_size,
                      const ArrayOptions& options) {
    // Translates byte positions into element positions. Slabs and chunks consist of whole
    // elements, so the divisions leave no remainder: byte 65536 of 8-byte elements is element
    // 8192. `source` is captured by reference, which suffices because writing ends before this
    // function returns. On the direct path it may be called from several threads and out of order.
    ByteSource bytes = [&source, element_size](std::size_t first, std::size_t len,
                                               std::vector<unsigned char>& scratch) {
        return static_cast<const unsigned char*>(source(first / element_size, len / element_size, scratch));
    };
    return write_array_from(loc, name, file_type, memory_type, nullptr, bytes, std::vector<hsize_t>{n}, element_size,
                            options);
}

// A scalar dataset gives an empty vector, which differs from the {0} of an empty one-dimensional
// dataset.
std::vector<hsize_t> dataset_shape(hid_t dataset) {
    Id space(check_id(H5Dget_space(dataset), "get the dataspace of " + qt(object_name(dataset))), H5Sclose);
    int rank = check(H5Sget_simple_extent_ndims(space), "get the rank of " + qt(object_name(dataset)));
    std::vector<hsize_t> dims(static_cast<std::size_t>(rank));
    if (rank > 0) H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    return dims;
}

// `out` must have room for all elements of the dataset in memory_type, since the whole extent is
// read in one call and HDF5 cannot check the size of the buffer.
void read_all(hid_t dataset, hid_t memory_type, void* out) {
    check(H5Dread(dataset, memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, out), "read " + qt(object_name(dataset)));
}

// ---- text ------------------------------------------------------------------

std::string utf8_valid(std::string_view s) {
    return to_valid_utf8(s);
}

}  // namespace Quarnel::h5
