// A thin RAII layer over the HDF5 C API.
//
// Every HDF5 call made through this layer is checked exactly once; a failure
// throws `Quarnel::h5::Failure` whose message names what was being done, the
// object involved and the innermost reason HDF5 gave. The library's own
// printing of error stacks to stderr is switched off the first time the layer
// is used.
//
// HDF5 itself is not thread-safe in the Debian build: call this layer from one
// thread at a time. Only `write_array` uses helper threads, and those touch
// nothing but libdeflate.
#pragma once

#include "quarnel/errors.h"

#include <hdf5.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quarnel::h5 {

// A failure reported by the HDF5 library.
class Failure : public Quarnel::Error {
public:
    using Quarnel::Error::Error;
    [[nodiscard]] const char* kind() const noexcept override { return "HDF5Error"; }
    [[noreturn]] void rethrow_with(const std::string& message) const override { throw Failure(message); }
};

// Switches off HDF5's automatic error printing (idempotent).
void silence_library();

// Hands the memory the library keeps for reuse (its free lists) back, so that
// a process reading file after file gives each file fresh memory, as a fresh
// process would: a damaged file that reads past its buffers then meets
// unmapped memory rather than what an earlier file left there.
void release_kept_memory();

// Throws `Failure` with "HDF5: could not <what>: <reason>" when `status` < 0;
// returns `status` otherwise.
herr_t check(herr_t status, std::string_view what);
hid_t check_id(hid_t id, std::string_view what);

// An owned HDF5 identifier, closed with the matching H5?close on destruction.
class Id {
public:
    using Closer = herr_t (*)(hid_t);
    Id() noexcept = default;
    Id(hid_t id, Closer closer) noexcept : id_(id), closer_(closer) {}
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    Id(Id&& other) noexcept : id_(std::exchange(other.id_, H5I_INVALID_HID)), closer_(other.closer_) {}
    Id& operator=(Id&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, H5I_INVALID_HID);
            closer_ = other.closer_;
        }
        return *this;
    }
    ~Id() { reset(); }

    [[nodiscard]] hid_t get() const noexcept { return id_; }
    operator hid_t() const noexcept { return id_; }  // NOLINT: used directly in H5 calls
    [[nodiscard]] bool valid() const noexcept { return id_ >= 0; }
    void reset() noexcept;
    // Closes now and reports a failed close (a file's final flush happens here).
    void close(std::string_view what);

private:
    hid_t id_ = H5I_INVALID_HID;
    Closer closer_ = nullptr;
};

// ---- files and links -------------------------------------------------------

// Creates (truncating) a file.
Id create_file(const std::filesystem::path& path);
// The same, with the root group keeping its attributes and links in creation
// order (readers then list them in the order they were written).
Id create_file_in_order(const std::filesystem::path& path);
// Opens an existing file read-only or for update.
Id open_file(const std::filesystem::path& path, bool writable);

bool link_exists(hid_t loc, const std::string& name);
bool attribute_exists(hid_t loc, const std::string& name);
// Probes of untrusted files, which count a failure as absence and leave no
// error behind: whether a link of that name exists, and the object it
// names opened (an invalid Id for a missing or dangling link).
bool has_link(hid_t loc, const char* name);
Id open_object_if_present(hid_t loc, const std::string& name);
// The object an object reference stored in `dataset` points to; Failure
// naming the dataset when it cannot be followed.
Id dereference_object(hid_t dataset, const hobj_ref_t& reference);
// The size of an open file in bytes; 0 when the library cannot tell.
std::uint64_t file_size_or_zero(hid_t file);
// Probes of untrusted files: whether the object has the attribute, and the
// attribute opened (an invalid Id when it is missing or cannot be opened);
// a failing probe counts as missing and leaves no error behind.
bool has_attribute(hid_t loc, const char* name);
Id open_attribute_if_present(hid_t loc, const char* name);
void delete_link(hid_t loc, const std::string& name);
void delete_attribute(hid_t loc, const std::string& name);
// The names of the members of a group, in name order.
std::vector<std::string> member_names(hid_t group);
// Copies the object `name` of `src` (with everything below it) to `dst`
// under `new_name`; `what` names the copy in a failure.
void copy_object(hid_t src, const std::string& name, hid_t dst, const std::string& new_name, std::string_view what);

Id create_group(hid_t loc, const std::string& name);
// A group keeping its attributes and links in creation order.
Id create_group_in_order(hid_t loc, const std::string& name);
Id open_group(hid_t loc, const std::string& name);
Id open_dataset(hid_t loc, const std::string& name);

// ---- types -----------------------------------------------------------------

// Variable-length UTF-8 string type.
Id utf8_string_type();

// ---- attributes (an existing attribute of the name is replaced) -------------

void set_attribute(hid_t loc, const std::string& name, double value);
void set_attribute(hid_t loc, const std::string& name, std::int32_t value);
void set_attribute(hid_t loc, const std::string& name, std::string_view value);
void set_attribute(hid_t loc, const std::string& name, const char* value);
void set_attribute(hid_t loc, const std::string& name, const std::vector<std::int32_t>& values);

// A text attribute written in place when it already exists as a scalar
// variable-length text (so that it keeps its place among the attributes);
// created (or replaced) otherwise.
void replace_text_attribute(hid_t loc, const std::string& name, std::string_view value);
// Copies every attribute of `src` to `dst`, replacing those of the same name;
// attributes that point into the source file (references) or cannot be read
// are left out.
void copy_attributes(hid_t src, hid_t dst);

double read_attribute_double(hid_t loc, const std::string& name);
std::int64_t read_attribute_int(hid_t loc, const std::string& name);
std::string read_attribute_string(hid_t loc, const std::string& name);
std::vector<std::int64_t> read_attribute_ints(hid_t loc, const std::string& name);

// ---- scalar and string datasets -------------------------------------------

void write_scalar(hid_t loc, const std::string& name, double value);
void write_scalar(hid_t loc, const std::string& name, std::int32_t value);
void write_scalar(hid_t loc, const std::string& name, std::string_view value);
// Overwrites the value of an existing scalar dataset in place (converted by HDF5).
void overwrite_scalar(hid_t dataset, double value);

// One-dimensional array of variable-length UTF-8 strings.
void write_string_list(hid_t loc, const std::string& name, const std::vector<std::string>& values);
// Reads a text dataset of any shape (variable or fixed length, ASCII or UTF-8)
// as a flat list; invalid UTF-8 sequences become U+FFFD.
std::vector<std::string> read_string_list(hid_t loc, const std::string& name);

// ---- numeric arrays --------------------------------------------------------

struct ArrayOptions {
    // Deflate level 0-9, or none for a contiguous uncompressed dataset.
    std::optional<int> deflate_level = 4;
    // Chunk length in elements; 0 picks about 64 KiB per chunk (libdeflate is
    // quickest on pieces that stay in cache, and the ratio hardly changes).
    std::size_t chunk_elements = 0;
    // Threads compressing chunks; 0 uses the hardware's count (at most 8).
    unsigned threads = 0;
    // Called from the calling thread with the fraction of the array written.
    std::function<void(double done)> progress;
};

// Creates a dataset of shape `dims` (row-major; empty for a scalar) with the
// given file type (e.g. H5T_IEEE_F32LE) and writes `data` (elements of
// `memory_type`, `element_size` bytes each). With compression a non-scalar,
// non-empty dataset is chunked along its first dimension with the standard
// deflate filter; when file and memory layout agree the chunks are
// compressed in parallel and written directly. Returns the dataset.
Id write_array(hid_t loc, const std::string& name, hid_t file_type, hid_t memory_type, const void* data,
               const std::vector<hsize_t>& dims, std::size_t element_size, const ArrayOptions& options = {});
inline Id write_array(hid_t loc, const std::string& name, hid_t file_type, hid_t memory_type, const void* data,
                      std::size_t n, std::size_t element_size, const ArrayOptions& options = {}) {
    return write_array(loc, name, file_type, memory_type, data, std::vector<hsize_t>{n}, element_size, options);
}

// Elements [first, first + count) of an array: a pointer into memory of the
// source's own or into `scratch` (grown as needed, reused). Called from the
// compressing threads at once, each with its own scratch.
using ElementSource =
    std::function<const void*(std::size_t first, std::size_t count, std::vector<unsigned char>& scratch)>;

// Same as write_array for a one-dimensional array of `n` elements that is
// handed out chunk by chunk: only the chunks being compressed exist at once.
Id write_array_chunks(hid_t loc, const std::string& name, hid_t file_type, hid_t memory_type,
                      const ElementSource& source, std::size_t n, std::size_t element_size,
                      const ArrayOptions& options = {});

// A one-dimensional array of `n` elements written front to back in parts:
// the dataset is created as write_array creates it (the same chunks, filters
// and chunk bytes), append() hands over the next elements (in `memory_type`;
// for variable-length texts, their `const char*` pointers) and finish() writes
// what is left and returns the dataset. Only the chunk being filled is held
// between parts, so columns of many sources are written one source at a time.
class ArrayAppender {
public:
    ArrayAppender(hid_t loc, const std::string& name, hid_t file_type, hid_t memory_type, std::size_t n,
                  std::size_t element_size, const ArrayOptions& options = {});
    ArrayAppender(const ArrayAppender&) = delete;
    ArrayAppender& operator=(const ArrayAppender&) = delete;
    ArrayAppender(ArrayAppender&&) noexcept;
    ArrayAppender& operator=(ArrayAppender&&) noexcept;
    ~ArrayAppender();

    // Failure when more than `n` elements in all would be handed over.
    void append(const void* data, std::size_t count);
    // Failure when fewer than `n` elements were handed over.
    Id finish();
    [[nodiscard]] hid_t dataset() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads a whole numeric dataset converted to `memory_type` into `out`
// (sized by the caller from `dataset_size`).
std::vector<hsize_t> dataset_shape(hid_t dataset);
void read_all(hid_t dataset, hid_t memory_type, void* out);

// Helpers for readers of the layout.
std::string object_name(hid_t loc);
std::string utf8_valid(std::string_view bytes);

}  // namespace Quarnel::h5
