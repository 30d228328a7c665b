/*
 * Moves numeric, text, cell and structure values into and out of MAT files along two routes. On
 * the first, free functions build matio variables held by owning Var handles, Writer stores them,
 * and read_variables and read_variable load them back. On the second, PlainWriter lays out Level 5
 * bytes itself and sends them through put, either as one finished element, in chunks, or copied
 * from an existing file with one variable exchanged. Failures meet in fail, which adds matio's
 * last log message for the thread, or else the system error. Both writers close silently in their
 * destructors, so close has to be called to learn that the last bytes were stored.
 */
#include "quarnel/mat/matio.h"

#include "quarnel/mat/zlib_pieces.h"
#include "quarnel/text.h"

#include <cerrno>
#include <optional>
#include <zlib.h>
#include <ctime>
#include <libdeflate.h>
#include <cstring>
#include <mutex>

namespace Quarnel::mat {

namespace {

// The most recent problem matio logged on this thread.
thread_local std::string t_last_log;

void log_handler(int level, char* message) {
    // Errors, critical messages and warnings are kept for the next failure;
    // matio's informational and debug messages are dropped.
    if (level == 1 || level == 2 || level == 4) {
        // A later message overwrites an earlier one, so a failure reports the last problem logged
        // before it.
        t_last_log = message != nullptr ? message : "";
    }
}

// Takes the logged message out while reading it, so the same text cannot turn up in a later,
// unrelated failure. The log wins over saved_errno because it is more specific; with neither, the
// message ends after `what`.
[[noreturn]] void fail(const std::string& what, int saved_errno = 0) {
    std::string message = "MAT: could not " + what;
    std::string reason = std::exchange(t_last_log, std::string());
    if (reason.empty() && saved_errno != 0) reason = std::strerror(saved_errno);
    if (!reason.empty()) message += ": " + reason;
    throw Failure(message);
}

std::string qt(const std::string& s) {
    return "'" + s + "'";
}

// UTF-8 to UTF-16 code units; an invalid byte becomes U+FFFD.
std::vector<std::uint16_t> to_utf16(std::string_view s) {
    std::vector<std::uint16_t> out;
    // Enough for any input: each unit pushed uses up at least one byte, and a four-byte sequence
    // gives only two units.
    out.reserve(s.size());
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = b[i];
        // These defaults stand when no branch below matches: one replacement character, and a step
        // of a single byte so decoding picks up again at the next one. A text cut off after E2 82
        // therefore gives two U+FFFD. The length tests come before the look-ahead in each
        // condition, which keeps the reads inside the text.
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (b[i + 1] & 0xC0) == 0x80) {
            cp = static_cast<char32_t>(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (b[i + 1] & 0xC0) == 0x80 && (b[i + 2] & 0xC0) == 0x80) {
            cp = static_cast<char32_t>(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F));
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < n && (b[i + 1] & 0xC0) == 0x80 && (b[i + 2] & 0xC0) == 0x80 &&
                   (b[i + 3] & 0xC0) == 0x80) {
            cp = static_cast<char32_t>(((c & 0x07) << 18) | ((b[i + 1] & 0x3F) << 12) | ((b[i + 2] & 0x3F) << 6) |
                                       (b[i + 3] & 0x3F));
            len = 4;
        }
        // Code points beyond 16 bits become a surrogate pair. F0 9F 98 80 decodes to 0x1F600; less
        // 0x10000 that is 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200
        // give DE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // A four-byte sequence can encode more than 0x10FFFF; the whole sequence then counts
            // as one replacement character.
            out.push_back(static_cast<std::uint16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
        }
        i += len;
    }
    return out;
}

// Reverses to_utf16 for char_text. Half a surrogate pair on its own has no UTF-8 form and becomes
// U+FFFD.
std::string from_utf16(const std::uint16_t* u, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = u[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment skips
            // the second half of the pair.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

// Pairs a numeric class with the storage type of the same width. Every other class throws,
// including the MAT_C_EMPTY that class_for returns for an unknown element type, so such a type is
// stopped here before anything is created. Character data does not come this way: both char_row
// functions name their storage type directly.
matio_types data_type_for(matio_classes klass) {
    switch (klass) {
        case MAT_C_DOUBLE:
            return MAT_T_DOUBLE;
        case MAT_C_SINGLE:
            return MAT_T_SINGLE;
        case MAT_C_INT8:
            return MAT_T_INT8;
        case MAT_C_UINT8:
            return MAT_T_UINT8;
        case MAT_C_INT16:
            return MAT_T_INT16;
        case MAT_C_UINT16:
            return MAT_T_UINT16;
        case MAT_C_INT32:
            return MAT_T_INT32;
        case MAT_C_UINT32:
            return MAT_T_UINT32;
        case MAT_C_INT64:
            return MAT_T_INT64;
        case MAT_C_UINT64:
            return MAT_T_UINT64;
        default:
            throw Failure("MAT: class " + std::to_string(static_cast<int>(klass)) + " is not numeric");
    }
}

// Takes ownership at once, so a variable cannot leak if a later step throws.
Var checked(matvar_t* v, const std::string& what) {
    if (v == nullptr) fail("create variable " + what);
    return Var(v);
}

}  // namespace

// Installed once per process, while the handler stores into a thread-local string, so threads do
// not see each other's messages. Functions that call matio run this first, as fail depends on the
// messages it collects.
void install_log() {
    static std::once_flag once;
    std::call_once(once, [] { Mat_LogInitFunc("quarnel", log_handler); });
}

// The data has to be in column-major order and of exactly the type that klass implies. With borrow
// set, matio keeps the pointer instead of copying, so the buffer must outlive the returned Var.
Var numeric(const std::string& name, matio_classes klass, const void* data, std::vector<std::size_t> dims,
            bool borrow) {
    install_log();
    // MAT arrays have at least two dimensions: {7} becomes 7×1 and an empty list becomes 1×1.
    if (dims.size() < 2) dims.resize(2, 1);
    int opt = borrow ? MAT_F_DONT_COPY_DATA : 0;
    return checked(Mat_VarCreate(name.c_str(), klass, data_type_for(klass), static_cast<int>(dims.size()), dims.data(),
                                 const_cast<void*>(data), opt),
                   qt(name));
}

Var column(const std::string& name, matio_classes klass, const void* data, std::size_t n, bool borrow) {
    return numeric(name, klass, data, {n, 1}, borrow);
}

Var scalar(const std::string& name, double value) {
    return numeric(name, MAT_C_DOUBLE, &value, {1, 1});
}

Var scalar(const std::string& name, std::int32_t value) {
    return numeric(name, MAT_C_INT32, &value, {1, 1});
}

// Logical is not a class of its own but a uint8 array with a flag, which is why this does not go
// through numeric. The local byte may be passed by address because matio copies it when
// MAT_F_DONT_COPY_DATA is absent.
Var logical_scalar(const std::string& name, bool value) {
    std::uint8_t byte = value ? 1 : 0;
    install_log();
    std::size_t dims[2] = {1, 1};
    return checked(Mat_VarCreate(name.c_str(), MAT_C_UINT8, MAT_T_UINT8, 2, dims, &byte, MAT_F_LOGICAL), qt(name));
}

Var char_row(const std::string& name, std::string_view text) {
    install_log();
    std::vector<std::uint16_t> units = to_utf16(text);
    // An empty text is stored as 0×0, as MATLAB does for ''. The width counts UTF-16 units, so a
    // character outside the 16-bit range takes two columns.
    std::size_t dims[2] = {units.empty() ? 0u : 1u, units.size()};
    return checked(Mat_VarCreate(name.c_str(), MAT_C_CHAR, MAT_T_UINT16, 2, dims, units.data(), 0), qt(name));
}

// Ownership moves only after matio has accepted the elements. Until then `items` still holds them,
// so a missing element or a failed creation frees everything normally.
Var cell_row(const std::string& name, std::vector<Var> items) {
    install_log();
    std::vector<matvar_t*> cells;
    cells.reserve(items.size());
    for (auto& item : items) {
        if (!item) throw Failure("MAT: could not create cell array " + qt(name) + ": an element is missing");
        cells.push_back(item.get());
    }
    std::size_t dims[2] = {1, items.size()};
    Var cell =
        checked(Mat_VarCreate(name.c_str(), MAT_C_CELL, MAT_T_CELL, 2, dims, cells.empty() ? nullptr : cells.data(), 0),
                qt(name));
    // The cell array now owns its elements.
    for (auto& item : items) (void)item.release();
    return cell;
}

Var structure(const std::string& name, std::vector<std::pair<std::string, Var>> fields) {
    install_log();
    // These pointers refer to the strings inside `fields`, which must stay unchanged until the
    // structure has been created. The closing null marks the end of the list for matio.
    std::vector<const char*> names;
    names.reserve(fields.size() + 1);
    for (const auto& f : fields) names.push_back(f.first.c_str());
    names.push_back(nullptr);
    std::size_t dims[2] = {1, 1};
    // Created with empty fields that are filled one by one. If a later field is missing, the
    // structure frees the values already attached and `fields` frees the rest.
    Var s = checked(Mat_VarCreateStruct2(name.c_str(), 2, dims, names.data()), qt(name));
    for (auto& [field_name, value] : fields) {
        if (!value)
            throw Failure("MAT: could not create structure " + qt(name) + ": field " + qt(field_name) + " is missing");
        matvar_t* old = Mat_VarSetStructFieldByName(s.get(), field_name.c_str(), 0, value.get());
        (void)value.release();
        // Setting a field hands back what it held before. That is null for a fresh field, but a
        // name given twice reaches the same field again, and the earlier value would leak without
        // this.
        if (old != nullptr) Mat_VarFree(old);
    }
    return s;
}

// Gives MATLAB's own class names. Only uint8 data carrying the logical flag is reported as
// logical.
std::string class_name(const matvar_t& v) {
    switch (v.class_type) {
        case MAT_C_CELL:
            return "cell";
        case MAT_C_STRUCT:
            return "struct";
        case MAT_C_OBJECT:
            return "object";
        case MAT_C_CHAR:
            return "char";
        case MAT_C_SPARSE:
            return "sparse";
        case MAT_C_DOUBLE:
            return "double";
        case MAT_C_SINGLE:
            return "single";
        case MAT_C_INT8:
            return "int8";
        case MAT_C_UINT8:
            return v.isLogical ? "logical" : "uint8";
        case MAT_C_INT16:
            return "int16";
        case MAT_C_UINT16:
            return "uint16";
        case MAT_C_INT32:
            return "int32";
        case MAT_C_UINT32:
            return "uint32";
        case MAT_C_INT64:
            return "int64";
        case MAT_C_UINT64:
            return "uint64";
        case MAT_C_FUNCTION:
            return "function_handle";
        case MAT_C_OPAQUE:
            return "opaque";
        default:
            return "empty";
    }
}

// Turns a character matrix into UTF-8, one line per row with no newline after the last. Other
// classes and variables without data give an empty string. With more than two dimensions only the
// first page is read, since the count covers just rows times columns.
std::string char_text(const matvar_t& v) {
    if (v.class_type != MAT_C_CHAR || v.data == nullptr) return {};
    std::size_t rows = v.rank >= 1 ? v.dims[0] : 0;
    std::size_t cols = v.rank >= 2 ? v.dims[1] : 1;
    std::size_t n = rows * cols;
    // Stored column-major: gather each row's characters.
    auto row_of = [&](auto get) {
        std::string out;
        for (std::size_t r = 0; r < rows; ++r) {
            if (r > 0) out.push_back('\n');
            out += get(r);
        }
        return out;
    };
    switch (v.data_type) {
        case MAT_T_UINT16:
        case MAT_T_UTF16:
        case MAT_T_INT16: {
            // Character (r, c) lies at r + c * rows: in a 2×3 matrix, row 1 consists of elements
            // 1, 3 and 5. The row is gathered before decoding because the two halves of a
            // surrogate pair sit in neighbouring columns, not next to each other in memory.
            const auto* u = static_cast<const std::uint16_t*>(v.data);
            return row_of([&](std::size_t r) {
                std::vector<std::uint16_t> row(cols);
                for (std::size_t c = 0; c < cols && r + c * rows < n; ++c) row[c] = u[r + c * rows];
                return from_utf16(row.data(), row.size());
            });
        }
        case MAT_T_UTF32:
        case MAT_T_UINT32: {
            const auto* u = static_cast<const std::uint32_t*>(v.data);
            return row_of([&](std::size_t r) {
                std::string s;
                for (std::size_t c = 0; c < cols; ++c) append_utf8(s, u[r + c * rows]);
                return s;
            });
        }
        default: {
            // One-byte storage is passed through byte for byte, without conversion.
            const auto* u = static_cast<const unsigned char*>(v.data);
            return row_of([&](std::size_t r) {
                std::string s;
                for (std::size_t c = 0; c < cols; ++c) s.push_back(static_cast<char>(u[r + c * rows]));
                return s;
            });
        }
    }
}

// Booleans share uint8, so the caller has to set the logical flag separately. An unknown name
// gives MAT_C_EMPTY instead of throwing, which lets callers test for support.
matio_classes class_for(std::string_view t) {
    if (t == "float64") return MAT_C_DOUBLE;
    if (t == "float32") return MAT_C_SINGLE;
    if (t == "int8") return MAT_C_INT8;
    if (t == "uint8" || t == "bool") return MAT_C_UINT8;
    if (t == "int16") return MAT_C_INT16;
    if (t == "uint16") return MAT_C_UINT16;
    if (t == "int32") return MAT_C_INT32;
    if (t == "uint32") return MAT_C_UINT32;
    if (t == "int64") return MAT_C_INT64;
    if (t == "uint64") return MAT_C_UINT64;
    return MAT_C_EMPTY;
}

Writer::Writer(const std::filesystem::path& path, bool compress) : path_(path), compress_(compress) {
    install_log();
    // Log and errno are cleared before each matio call that can fail, so that fail reports the
    // reason for this call and not a leftover from an earlier one.
    t_last_log.clear();
    errno = 0;
    mat_ = Mat_CreateVer(path.string().c_str(), nullptr, MAT_FT_MAT5);
    if (mat_ == nullptr) fail("create file " + qt(path.string()), errno);
}

// Covers the path where close was not reached; the result of closing is dropped. Clearing the log
// keeps a message from this close out of a later failure.
Writer::~Writer() {
    if (mat_ != nullptr) Mat_Close(mat_);
    t_last_log.clear();
}

void Writer::write(matvar_t& v) {
    t_last_log.clear();
    errno = 0;
    if (Mat_VarWrite(mat_, &v, compress_ ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE) != 0) {
        fail("write variable " + qt(v.name != nullptr ? v.name : "") + " to " + qt(path_.string()), errno);
    }
}

void Writer::close() {
    if (mat_ == nullptr) return;
    t_last_log.clear();
    errno = 0;
    // The handle is given up before the result is checked, so when fail throws, the destructor
    // does not close the file a second time. A repeated close does nothing.
    int rc = Mat_Close(std::exchange(mat_, nullptr));
    if (rc != 0) fail("close file " + qt(path_.string()), errno);
}

std::vector<Var> read_variables(const std::filesystem::path& path) {
    install_log();
    t_last_log.clear();
    errno = 0;
    mat_t* mat = Mat_Open(path.string().c_str(), MAT_ACC_RDONLY);
    if (mat == nullptr) fail("open file " + qt(path.string()), errno);
    // Closes the file on a normal return as well as when fail throws inside the loop.
    struct Closer {
        mat_t* m;
        ~Closer() { Mat_Close(m); }
    } closer{mat};
    std::vector<Var> vars;
    while (true) {
        // Mat_VarReadNext returns null both at the end of the file and on an error, and only the
        // log tells them apart. It is cleared on each round, since a warning from a variable that
        // was read would otherwise make the normal end look like a failure.
        t_last_log.clear();
        matvar_t* v = Mat_VarReadNext(mat);
        if (v == nullptr) {
            if (!t_last_log.empty()) fail("read the variables of " + qt(path.string()));
            break;
        }
        vars.emplace_back(v);
    }
    return vars;
}

// ---- PlainWriter -------------------------------------------------------------

namespace {

// Type codes of the Level 5 format as they stand in element tags. At the top level, copy_replacing
// looks for names only in kMiMatrix and kMiCompressed elements.
constexpr std::uint32_t kMiInt8 = 1, kMiUInt16 = 4, kMiInt32 = 5, kMiUInt32 = 6, kMiMatrix = 14, kMiCompressed = 15;

// Rounds up to a multiple of eight: 13 gives 20 with the low three bits cleared, which is 16,
// while 16 and 0 stay as they are.
std::size_t padded8(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

void append_raw(std::vector<unsigned char>& out, const void* bytes, std::size_t n) {
    // An empty vector may hand in a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (n == 0) return;
    std::size_t at = out.size();
    // Growing may move the buffer, so `bytes` must not point into `out`.
    out.resize(at + n);
    std::memcpy(out.data() + at, bytes, n);
}

// Spelled out lowest byte first, to match the little-endian mark in the file header.
void append_u32(std::vector<unsigned char>& out, std::uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    append_raw(out, b, 4);
}

// One data element: the small format for up to four bytes, else tag, data and
// padding to a multiple of eight bytes.
void append_element(std::vector<unsigned char>& out, std::uint32_t type, const void* data, std::size_t n) {
    if (n <= 4) {
        // The length shares the first word with the type: three bytes of type 1 give 0x00030001,
        // then the data filled up to four bytes. With n = 0 the result equals a normal tag of
        // length zero, so matrix_name can read either form.
        append_u32(out, static_cast<std::uint32_t>(n << 16) | type);
        unsigned char b[4] = {0, 0, 0, 0};
        if (n > 0) std::memcpy(b, data, n);
        append_raw(out, b, 4);
        return;
    }
    append_u32(out, type);
    append_u32(out, static_cast<std::uint32_t>(n));
    append_raw(out, data, n);
    out.resize(out.size() + (padded8(n) - n), 0);
}

// The miMATRIX element of a plain array up to and including the tag of its
// data (normal format), for data streamed after it: the caller adds
// `data_bytes` bytes of data and the padding to a multiple of eight.
std::vector<unsigned char> matrix_head(const std::string& name, matio_classes klass, std::uint32_t data_type,
                                       std::size_t data_bytes, const std::vector<std::size_t>& dims) {
    // For a 1000×1 double array named x, the head takes 8 bytes of tag, 16 of flags, 16 of
    // dimensions, 8 of name and 8 of data tag, 56 in all. The size field does not count the outer
    // tag, so it becomes 56 - 8 + 8000 = 8048.
    std::vector<unsigned char> m;
    append_u32(m, kMiMatrix);
    append_u32(m, 0);  // filled in below
    append_u32(m, kMiUInt32);
    append_u32(m, 8);
    append_u32(m, static_cast<std::uint32_t>(klass));
    append_u32(m, 0);
    std::vector<std::int32_t> d;
    for (std::size_t x : dims) {
        // Dimensions are stored as signed 32-bit numbers.
        if (x > 0x7FFFFFFFu) throw Failure("MAT: a dimension of " + std::to_string(x) + " is too large");
        d.push_back(static_cast<std::int32_t>(x));
    }
    append_element(m, kMiInt32, d.data(), d.size() * 4);
    append_element(m, kMiInt8, name.data(), name.size());
    // Leaves room for the head and the padding, so the sum below cannot overflow its 32 bits.
    if (data_bytes > 0xFFFFFFF0u - m.size()) {
        throw Failure("MAT: variable " + qt(name) + " is too large for a Level 5 file");
    }
    append_u32(m, data_type);
    append_u32(m, static_cast<std::uint32_t>(data_bytes));
    std::uint32_t size = static_cast<std::uint32_t>(m.size() - 8 + padded8(data_bytes));
    std::memcpy(m.data() + 4, &size, 4);
    return m;
}

// The miMATRIX element of a plain array (tag included).
std::vector<unsigned char> matrix_element(const std::string& name, matio_classes klass, std::uint32_t data_type,
                                          const void* data, std::size_t data_bytes,
                                          const std::vector<std::size_t>& dims, bool logical) {
    std::vector<unsigned char> m;
    // With two dimensions, everything but the name and data takes 56 bytes, and padding the name
    // adds at most 7, so 64 spares a reallocation.
    m.reserve(64 + name.size() + padded8(data_bytes));
    append_u32(m, kMiMatrix);
    append_u32(m, 0);  // filled in below
    // The class sits in the low byte and 0x0200 marks logical data.
    std::uint32_t flags[2] = {static_cast<std::uint32_t>(klass) | (logical ? 0x0200u : 0u), 0};
    append_u32(m, kMiUInt32);
    append_u32(m, 8);
    append_u32(m, flags[0]);
    append_u32(m, flags[1]);
    std::vector<std::int32_t> d;
    for (std::size_t x : dims) {
        if (x > 0x7FFFFFFFu) throw Failure("MAT: a dimension of " + std::to_string(x) + " is too large");
        d.push_back(static_cast<std::int32_t>(x));
    }
    // The number of dimensions is not stored separately; it follows from the byte length of this
    // element.
    append_element(m, kMiInt32, d.data(), d.size() * 4);
    append_element(m, kMiInt8, name.data(), name.size());
    if (data_bytes > 0xFFFFFFF0u) throw Failure("MAT: variable " + qt(name) + " is too large for a Level 5 file");
    append_element(m, data_type, data, data_bytes);
    std::uint32_t size = static_cast<std::uint32_t>(m.size() - 8);
    std::memcpy(m.data() + 4, &size, 4);
    return m;
}

}  // namespace

// Opening truncates whatever is at `path`. The 128-byte header goes through put, so written_
// counts it and can serve as a file offset later on.
PlainWriter::PlainWriter(const std::filesystem::path& path, bool compress) : path_(path), compress_(compress) {
    errno = 0;
    file_ = std::fopen(path.string().c_str(), "wb");
    if (file_ == nullptr) fail("create file " + qt(path.string()), errno);
    char header[128];
    // The descriptive text has a fixed width of 116 bytes, padded with spaces and without a
    // terminating null.
    std::memset(header, ' ', 116);
    std::time_t now = std::time(nullptr);
    char when[64] = "";
    std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", std::gmtime(&now));
    std::string text = std::string("MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: ") + when;
    std::memcpy(header, text.data(), std::min<std::size_t>(text.size(), 116));
    std::memset(header + 116, 0, 8);  // no subsystem data
    header[124] = 0x00;               // version 0x0100, little-endian
    header[125] = 0x01;
    header[126] = 'I';
    header[127] = 'M';
    put(header, sizeof header);
}

PlainWriter::~PlainWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

// All appended bytes pass through here, because numeric_chunks uses written_ both to locate its
// tag and to measure what it wrote.
void PlainWriter::put(const void* bytes, std::size_t n) {
    if (n > 0 && std::fwrite(bytes, 1, n, file_) != n) {
        fail("write to " + qt(path_.string()), errno);
    }
    written_ += n;
}

// Overwrites four bytes that are already in the file and returns to the end, so the next put
// appends again. written_ stays as it is, since the file does not grow. The 64-bit seek functions
// are needed for offsets beyond 2 GiB.
void PlainWriter::patch_u32(std::uint64_t offset, std::uint32_t value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    errno = 0;
#if defined(_WIN32)
    bool ok = _fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) == 0 && std::fwrite(b, 1, 4, file_) == 4 &&
              _fseeki64(file_, 0, SEEK_END) == 0;
#else
    bool ok = fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fwrite(b, 1, 4, file_) == 4 &&
              fseeko(file_, 0, SEEK_END) == 0;
#endif
    if (!ok) fail("write to " + qt(path_.string()), errno);
}

namespace {

// The name of a miMATRIX element from the start of its payload (after the
// tag); empty when the bytes do not hold it yet or it is not a plain layout.
std::optional<std::string> matrix_name(const unsigned char* p, std::size_t n) {
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, p + at, 4);
        return v;
    };
    std::size_t at = 0;
    // Array flags, then dimensions, then the name; each a data element in
    // the normal or the small format.
    for (int sub = 0; sub < 3; ++sub) {
        // Both formats take at least eight bytes, so a shorter rest means the buffer ends before
        // the name.
        if (at + 8 > n) return std::nullopt;
        const std::uint32_t first = u32(at);
        const bool small = (first >> 16) != 0;
        const std::size_t bytes = small ? (first >> 16) : u32(at + 4);
        const unsigned char* data = p + at + (small ? 4 : 8);
        // A small element is eight bytes in all, with the data inside the tag. For a
        // two-dimensional array the flags take 16 bytes and the dimensions another 16, so the name
        // element starts at offset 32.
        const std::size_t total = small ? 8 : 8 + padded8(bytes);
        if (sub == 2) {
            if (small ? bytes > 4 : at + 8 + bytes > n) return std::nullopt;
            return std::string(reinterpret_cast<const char*>(data), bytes);
        }
        at += total;
    }
    return std::nullopt;
}

}  // namespace

// Copies the variables of `source` in order and lets `replacement` write at the place of the first
// one called `name`, or at the end if there is none. Copied elements keep their bytes and are not
// compressed again. `source` must not be this writer's own file, which was emptied on opening.
// Returns false, with nothing copied and `replacement` not called, if the header is not that of a
// little-endian Level 5 file.
bool PlainWriter::copy_replacing(const std::filesystem::path& source, const std::string& name,
                                 const std::function<void(PlainWriter&)>& replacement) {
    std::FILE* in = std::fopen(source.string().c_str(), "rb");
    if (in == nullptr) fail("open file " + qt(source.string()), errno);
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};
    unsigned char header[128];
    if (std::fread(header, 1, 128, in) != 128 || header[126] != 'I' || header[127] != 'M' || header[124] != 0x00 ||
        header[125] != 0x01) {
        return false;
    }
    std::error_code ec;
    const std::uint64_t file_size = std::filesystem::file_size(source, ec);
    if (ec) fail("read " + qt(source.string()), ec.value());
    std::uint64_t at = 128;
    bool replaced = false;
    std::vector<unsigned char> buf;
    // A remainder shorter than a tag ends the copy. The condition also keeps the subtraction in
    // the size check below from wrapping around.
    while (at + 8 <= file_size) {
        std::uint32_t tag[2];
        if (std::fread(tag, 1, 8, in) != 8) fail("read " + qt(source.string()), errno);
        const std::uint64_t size = tag[1];
        if (size > file_size - at - 8)
            throw Failure("MAT: a variable of " + qt(source.string()) + " runs past its end");
        // The start of the element tells its name.
        const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 16));
        // At most 64 KiB are read to find the name. The rest is skipped or copied later, so a
        // large variable never has to fit in memory.
        buf.resize(head);
        if (head > 0 && std::fread(buf.data(), 1, head, in) != head) fail("read " + qt(source.string()), errno);
        std::optional<std::string> var;
        if (tag[0] == kMiMatrix) {
            var = matrix_name(buf.data(), buf.size());
        } else if (tag[0] == kMiCompressed) {
            // The name comes near the start, so 4 KiB of inflated data is enough to look for it.
            // If the name lies beyond that, matrix_name returns nothing and the variable is copied
            // as one that does not match.
            std::vector<unsigned char> plain(1u << 12);
            z_stream zs{};
            if (inflateInit(&zs) != Z_OK) throw Failure("MAT: could not start inflating");
            zs.next_in = buf.data();
            zs.avail_in = static_cast<uInt>(buf.size());
            zs.next_out = plain.data();
            zs.avail_out = static_cast<uInt>(plain.size());
            // The result is not checked because stopping early is normal here: the output buffer
            // fills up or the input piece ends. What counts is how many bytes came out.
            inflate(&zs, Z_SYNC_FLUSH);
            const std::size_t got = plain.size() - zs.avail_out;
            inflateEnd(&zs);
            std::uint32_t inner = 0;
            if (got >= 8) std::memcpy(&inner, plain.data(), 4);
            // Inflated data begins with the inner element's own eight-byte tag, which matrix_name
            // does not expect. In the uncompressed case that tag was already read into `tag`.
            if (inner == kMiMatrix) var = matrix_name(plain.data() + 8, got - 8);
        }
        // Only the first match is replaced; a later variable of the same name is copied like any
        // other.
        if (var && *var == name && !replaced) {
            replacement(*this);
            replaced = true;
#if defined(_WIN32)
            const bool skipped = _fseeki64(in, static_cast<__int64>(size - head), SEEK_CUR) == 0;
#else
            const bool skipped = fseeko(in, static_cast<off_t>(size - head), SEEK_CUR) == 0;
#endif
            if (!skipped) fail("read " + qt(source.string()), errno);
        } else {
            put(tag, 8);
            put(buf.data(), buf.size());
            // The head has been written already; the remainder follows in pieces of at most 1 MiB.
            for (std::uint64_t left = size - head; left > 0;) {
                const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 20));
                buf.resize(k);
                if (std::fread(buf.data(), 1, k, in) != k) fail("read " + qt(source.string()), errno);
                put(buf.data(), k);
                left -= k;
            }
        }
        at += 8 + size;
    }
    if (!replaced) replacement(*this);
    return true;
}

// Stores the samples as an N×1 column without holding them all in memory. The head, which carries
// the total size, is built first, so a column too large for the format is refused before any of
// its bytes reach the file.
void PlainWriter::numeric_chunks(const std::string& name, matio_classes klass, const SampleChunks& samples,
                                 const WriteProgress& progress) {
    const std::size_t n = samples.size();
    const matio_types type = data_type_for(klass);
    const std::size_t width = Mat_SizeOf(type);
    // Samples are written as they come, without conversion, so their size has to match the class.
    if (width != samples.item_size()) {
        throw Failure("MAT: samples of " + std::to_string(samples.item_size()) + " bytes cannot be stored as class " +
                      std::to_string(static_cast<int>(klass)));
    }
    const std::size_t bytes = n * width;
    // Two int16 samples, for instance, make four bytes and need the small format, which
    // matrix_head cannot produce. An empty column also ends up here and still reports completion,
    // which the loop below would not do for it.
    if (bytes <= 4) {
        // Small data elements are packed into their tag.
        std::vector<unsigned char> scratch;
        const void* p = samples.chunk(0, n, scratch);
        numeric(name, klass, p, {n, 1});
        if (progress) progress(1.0);
        return;
    }
    const std::vector<unsigned char> head =
        matrix_head(name, klass, static_cast<std::uint32_t>(type), bytes, std::vector<std::size_t>{n, 1});
    const unsigned char zeros[8] = {};
    // Pieces of 256 KiB, or 32768 samples for doubles: 100000 of them go out as three full pieces
    // and one of 1696. The lower limit of one keeps the loop moving forward.
    const std::size_t chunk = std::max<std::size_t>(1, (std::size_t{256} << 10) / width);
    std::vector<unsigned char> scratch;
    // The same sequence of head, data and padding serves both paths; only the sink differs.
    auto stream_data = [&](auto&& out) {
        out(head.data(), head.size());
        for (std::size_t a = 0; a < n; a += chunk) {
            const std::size_t count = std::min(chunk, n - a);
            out(samples.chunk(a, count, scratch), count * width);
            if (progress) progress(static_cast<double>(a + count) / static_cast<double>(n));
        }
        // The padding is 0 to 7 bytes long, so eight zeros are enough.
        out(zeros, padded8(bytes) - bytes);
    };
    if (!compress_) {
        stream_data([&](const void* p, std::size_t k) { put(p, k); });
        return;
    }
    // Level 4 as for whole variables; the compressed size goes into the tag
    // once it is known.
    const std::uint64_t tag_at = written_;
    // The size is a placeholder until patch_u32 fills it in.
    const std::uint32_t tag[2] = {kMiCompressed, 0};
    put(tag, sizeof tag);
    ZlibStream z(4, std::size_t{64} << 10, [&](const unsigned char* p, std::size_t k) { put(p, k); });
    stream_data([&](const void* p, std::size_t k) { z.write(p, k); });
    z.finish();
    // Taken after finish, so that its output is counted too. The tag itself is not: with the tag
    // at 128 and 5136 bytes written, the size is 5136 - 128 - 8 = 5000, patched in at offset 132.
    const std::uint64_t size = written_ - tag_at - 8;
    if (size > 0xFFFFFFFFu) throw Failure("MAT: variable " + qt(name) + " is too large for a Level 5 file");
    patch_u32(tag_at + 4, static_cast<std::uint32_t>(size));
}

// Expects a complete element with its tag and padding. Without compression it is written as it is;
// otherwise it is wrapped whole in a compressed element. The compressed size is known before
// anything is written, so no patching is needed here.
void PlainWriter::element(const std::vector<unsigned char>& matrix) {
    if (!compress_) {
        put(matrix.data(), matrix.size());
        return;
    }
    // Level 4: on sampled signals as small as level 6 within a fraction of a
    // percent, and clearly quicker.
    struct Deleter {
        void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
    };
    std::unique_ptr<libdeflate_compressor, Deleter> comp(libdeflate_alloc_compressor(4));
    if (!comp) throw Failure("MAT: could not allocate a compressor");
    std::size_t bound = libdeflate_zlib_compress_bound(comp.get(), matrix.size());
    auto out = std::make_unique_for_overwrite<unsigned char[]>(bound);
    std::size_t size = libdeflate_zlib_compress(comp.get(), matrix.data(), matrix.size(), out.get(), bound);
    // libdeflate returns 0 when the output does not fit. The upper limit is the 32-bit size field
    // of the tag.
    if (size == 0 || size > 0xFFFFFFFFu) throw Failure("MAT: could not compress a variable for " + qt(path_.string()));
    std::uint32_t tag[2] = {kMiCompressed, static_cast<std::uint32_t>(size)};
    put(tag, sizeof tag);
    put(out.get(), size);
}

// Unlike numeric_chunks, this builds the whole element in memory. `data` must hold the product of
// all dimensions in column-major order.
void PlainWriter::numeric(const std::string& name, matio_classes klass, const void* data, std::vector<std::size_t> dims,
                          bool logical) {
    if (dims.size() < 2) dims.resize(2, 1);
    // Starts at one, so a 1×1 array counts one element, while any zero dimension makes the array
    // empty.
    std::size_t n = 1;
    for (std::size_t x : dims) n *= x;
    matio_types type = data_type_for(klass);
    std::size_t bytes = n * Mat_SizeOf(type);
    element(matrix_element(name, klass, static_cast<std::uint32_t>(type), data, bytes, dims, logical));
}

// Same layout as the free char_row: UTF-16 units in one row, 0×0 for an empty text. The byte count
// is twice the number of units.
void PlainWriter::char_row(const std::string& name, std::string_view text) {
    std::vector<std::uint16_t> units = to_utf16(text);
    std::vector<std::size_t> dims = {units.empty() ? 0u : 1u, units.size()};
    element(matrix_element(name, MAT_C_CHAR, kMiUInt16, units.data(), units.size() * 2, dims, false));
}

void PlainWriter::close() {
    if (file_ == nullptr) return;
    // Given up first, so neither a second close nor the destructor touches the file again when
    // fail throws.
    std::FILE* f = std::exchange(file_, nullptr);
    errno = 0;
    bool ok = std::fflush(f) == 0;
    // Kept because fclose may change errno, and the flush error is the original cause.
    int err = errno;
    // fclose stands on the left so that it runs even after a failed flush; the other way round,
    // the file would stay open.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) fail("write to " + qt(path_.string()), err != 0 ? err : errno);
}

// Throws only if the file cannot be opened. A variable that is absent or cannot be read gives an
// empty Var, and the log is dropped, so the caller has to test the result and cannot tell the two
// cases apart.
Var read_variable(const std::filesystem::path& path, const std::string& name) {
    install_log();
    t_last_log.clear();
    errno = 0;
    mat_t* mat = Mat_Open(path.string().c_str(), MAT_ACC_RDONLY);
    if (mat == nullptr) fail("open file " + qt(path.string()), errno);
    Var v(Mat_VarRead(mat, name.c_str()));
    Mat_Close(mat);
    t_last_log.clear();
    return v;
}

}  // namespace Quarnel::mat
