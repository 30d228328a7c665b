// MAT-file Level 5 writing and reading through matio.
//
// `Var` owns one matio variable. The builders make the shapes the library
// stores: numeric vectors as N×1 columns, scalars as 1×1, texts as character
// rows, cell arrays and structures. `Writer` writes variables in order into a
// new Level 5 file (compressed by default); `read_variables` reads every
// variable of a file in file order.
//
// matio reports its problems through its log; this layer routes that log into
// the messages of the `Quarnel::mat::Failure` errors it throws, so nothing is
// printed to stderr.
#pragma once

#include "quarnel/errors.h"
#include "quarnel/sample_chunks.h"

#include <matio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quarnel::mat {

// A failure reported by matio (or found by this layer around it).
class Failure : public Quarnel::Error {
public:
    using Quarnel::Error::Error;
    [[nodiscard]] const char* kind() const noexcept override { return "MATError"; }
    [[noreturn]] void rethrow_with(const std::string& message) const override { throw Failure(message); }
};

struct VarDeleter {
    void operator()(matvar_t* v) const noexcept { Mat_VarFree(v); }
};
using Var = std::unique_ptr<matvar_t, VarDeleter>;

// Installs the log routing (idempotent; called by everything below).
void install_log();

// Numeric array of shape `dims` (column-major, as MAT files store it) copied
// from `data`; `klass` is the MATLAB class (MAT_C_DOUBLE, MAT_C_SINGLE,
// MAT_C_INT16, ...). With `borrow` the variable only points at `data`,
// which must outlive it.
Var numeric(const std::string& name, matio_classes klass, const void* data, std::vector<std::size_t> dims,
            bool borrow = false);
// A one-dimensional array stored as an N×1 column.
Var column(const std::string& name, matio_classes klass, const void* data, std::size_t n, bool borrow = false);
Var scalar(const std::string& name, double value);
Var scalar(const std::string& name, std::int32_t value);
Var logical_scalar(const std::string& name, bool value);
// A text as a 1×n character row (UTF-8 in, stored as UTF-16 code units).
Var char_row(const std::string& name, std::string_view text);
// A 1×n cell array holding the given values (their names are ignored).
Var cell_row(const std::string& name, std::vector<Var> items);
// A 1×1 structure with the given fields in order.
Var structure(const std::string& name, std::vector<std::pair<std::string, Var>> fields);

// MATLAB class name of a variable ("double", "single", "int16", "char",
// "cell", "struct", ...).
std::string class_name(const matvar_t& v);
// Text of a character array (UTF-8).
std::string char_text(const matvar_t& v);

// MATLAB class matching an element-type word ("float64", "int16", ...);
// MAT_C_EMPTY for none.
matio_classes class_for(std::string_view element_type);

// Writes a new MAT-file Level 5, replacing any file at `path`.
class Writer {
public:
    explicit Writer(const std::filesystem::path& path, bool compress = true);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer();

    void write(matvar_t& v);
    // Closes the file and reports a failed close.
    void close();

private:
    std::filesystem::path path_;
    mat_t* mat_ = nullptr;
    bool compress_;
};

// A direct Level 5 encoder for plain variables (numeric arrays and character
// rows), compressing each variable in one pass with libdeflate. The raw-signal
// writer uses it: it writes the same elements matio would, in a fraction of
// the time. Anything nested (cells, structures) goes through `Writer`.
class PlainWriter {
public:
    explicit PlainWriter(const std::filesystem::path& path, bool compress = true);
    PlainWriter(const PlainWriter&) = delete;
    PlainWriter& operator=(const PlainWriter&) = delete;
    ~PlainWriter();

    // A numeric array of shape `dims` (column-major data, at least two dimensions).
    void numeric(const std::string& name, matio_classes klass, const void* data, std::vector<std::size_t> dims,
                 bool logical = false);
    void column(const std::string& name, matio_classes klass, const void* data, std::size_t n) {
        numeric(name, klass, data, {n, 1});
    }
    void scalar(const std::string& name, double value) { numeric(name, MAT_C_DOUBLE, &value, {1, 1}); }
    void scalar(const std::string& name, std::int32_t value) { numeric(name, MAT_C_INT32, &value, {1, 1}); }
    // A one-dimensional array stored as an N×1 column, handed out chunk by
    // chunk and compressed as it arrives: only one chunk and one compressed
    // piece exist at a time.
    void numeric_chunks(const std::string& name, matio_classes klass, const SampleChunks& samples,
                        const WriteProgress& progress = {});
    // A text as a 1×n character row (UTF-16 code units).
    void char_row(const std::string& name, std::string_view text);
    // Copies the variables of the Level 5 file at `source` in order, byte for
    // byte, except the one named `name`, for which `replacement` writes a new
    // variable in its place (at the end when the file has none). Only the
    // start of each compressed variable is inflated, to learn its name.
    // Returns false, having written nothing, when `source` is not a
    // little-endian Level 5 file.
    bool copy_replacing(const std::filesystem::path& source, const std::string& name,
                        const std::function<void(PlainWriter&)>& replacement);
    // Flushes and closes the file, reporting a failed write.
    void close();

private:
    void element(const std::vector<unsigned char>& matrix);
    void put(const void* bytes, std::size_t n);
    void patch_u32(std::uint64_t offset, std::uint32_t value);

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    bool compress_;
    std::uint64_t written_ = 0;
};

// Every variable of a MAT-file (Level 4, 5 or 7.3 as matio supports them), in
// file order, with their data.
std::vector<Var> read_variables(const std::filesystem::path& path);
// One variable with its data, or an empty Var when the file has none of that name.
Var read_variable(const std::filesystem::path& path, const std::string& name);

}  // namespace Quarnel::mat
