/*
 * Reads Level 4 and Level 5 MAT-files into named values. parse() picks the format from the first
 * bytes. parse_level5 walks the top-level elements, inflates the compressed ones and hands each
 * matrix body to a Parser, whose matrix() recurses through cells and structures. parse_level4
 * decodes its own fixed headers but shares the element conversion, char_value and sparse_value.
 * Bytes come from a Source that moves forward, be it a file or a span. Column-major data become
 * row-major on the way, dimensions of length 1 are dropped, and the byte order found in the header
 * travels along as the swap flag.
 */
#include "quarnel/mat/classic.h"

#include "quarnel/fresh_memory.h"
#include "quarnel/mapped_file.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "quarnel/mat/matio.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"

namespace Quarnel::mat {

namespace {

// ---- element and class codes ------------------------------------------------

enum MiType : std::uint32_t {
    // Type codes as they stand in an element's tag, so the file format fixes the numbers. Codes
    // missing here, such as 8, 10 and 11, get size 0 from mi_size.
    miINT8 = 1,
    miUINT8 = 2,
    miINT16 = 3,
    miUINT16 = 4,
    miINT32 = 5,
    miUINT32 = 6,
    miSINGLE = 7,
    miDOUBLE = 9,
    miINT64 = 12,
    miUINT64 = 13,
    miMATRIX = 14,
    miCOMPRESSED = 15,
    miUTF8 = 16,
    miUTF16 = 17,
    miUTF32 = 18,
};

enum MxClass : std::uint8_t {
    // Class codes from the low byte of the array flags. They decide how a matrix body goes on
    // after its name, not how its numbers are stored: an mxDOUBLE array may hold miUINT8 data,
    // which numeric() then converts.
    mxCELL = 1,
    mxSTRUCT = 2,
    mxOBJECT = 3,
    mxCHAR = 4,
    mxSPARSE = 5,
    mxDOUBLE = 6,
    mxSINGLE = 7,
    mxINT8 = 8,
    mxUINT8 = 9,
    mxINT16 = 10,
    mxUINT16 = 11,
    mxINT32 = 12,
    mxUINT32 = 13,
    mxINT64 = 14,
    mxUINT64 = 15,
    mxFUNCTION = 16,
    mxOPAQUE = 17,
};

// Nesting of cells and structures deeper than this is refused (keeps the stack bounded).
constexpr int kMaxDepth = 256;
// Largest structure array without fields that is read element by element.
constexpr std::size_t kMaxFieldlessElements = std::size_t{1} << 20;
// deflate cannot expand data by more than this factor.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Being noreturn, it can stand as the last statement of a function with a result, as in parse(),
// and code after a failed check may rely on the checked value.
[[noreturn]] void bad(const std::string& what) {
    throw Failure("MAT-file is damaged or not a MAT-file: " + what);
}

// Bytes per stored item. 0 marks what is not a plain number or character, such as miMATRIX,
// miCOMPRESSED or an unknown code, so test for 0 before dividing by the result.
std::size_t mi_size(std::uint32_t type) {
    switch (type) {
        case miINT8:
        case miUINT8:
        case miUTF8:
            return 1;
        case miINT16:
        case miUINT16:
        case miUTF16:
            return 2;
        case miINT32:
        case miUINT32:
        case miSINGLE:
        case miUTF32:
            return 4;
        case miDOUBLE:
        case miINT64:
        case miUINT64:
            return 8;
        default:
            return 0;
    }
}

// Goes through memcpy because p need not be aligned for T. The swap works on the bit pattern, so
// floats pass through an integer of the same size: 0x0001 becomes 0x0100. One-byte types have
// nothing to swap and fall through.
template <class T>
T load(const unsigned char* p, bool swap) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    if (swap) {
        if constexpr (sizeof(T) == 2) {
            auto u = std::bit_cast<std::uint16_t>(v);
            u = static_cast<std::uint16_t>((u >> 8) | (u << 8));
            v = std::bit_cast<T>(u);
        } else if constexpr (sizeof(T) == 4) {
            v = std::bit_cast<T>(__builtin_bswap32(std::bit_cast<std::uint32_t>(v)));
        } else if constexpr (sizeof(T) == 8) {
            v = std::bit_cast<T>(__builtin_bswap64(std::bit_cast<std::uint64_t>(v)));
        }
    }
    return v;
}

// Reads element i of a typed block as T (numbers converted as C++ converts them).
// A stored real read as type T: integers are cut the way MATLAB stores them
// (saturated at the type's limits, NaN as 0), so that no length or index read
// from a damaged file converts out of range.
template <class T>
T from_real(double d) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(d);
    } else {
        // NaN is the one value unequal to itself. It has to be caught first: both comparisons
        // below are false for it, and the cast at the end would be undefined.
        if (!(d == d)) return T{};
        if (d <= static_cast<double>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
        // For 64-bit integers the limit rounds up as a double, to 2^63 for int64_t, which itself
        // no longer fits; hence >= and not >. Read as int8_t, 300.0 gives 127 and -1.5 gives -1.
        if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(d);
    }
}

// p is the start of the block and i counts items, not bytes. Nothing is checked here: the caller
// must know that the block holds at least i + 1 items of this type. A type without a size gives
// T{}.
template <class T>
T element_as(std::uint32_t type, const unsigned char* p, std::size_t i, bool swap) {
    switch (type) {
        case miINT8:
            return static_cast<T>(static_cast<std::int8_t>(p[i]));
        case miUINT8:
        case miUTF8:
            return static_cast<T>(p[i]);
        case miINT16:
            return static_cast<T>(load<std::int16_t>(p + 2 * i, swap));
        case miUINT16:
        case miUTF16:
            return static_cast<T>(load<std::uint16_t>(p + 2 * i, swap));
        case miINT32:
            return static_cast<T>(load<std::int32_t>(p + 4 * i, swap));
        case miUINT32:
        case miUTF32:
            return static_cast<T>(load<std::uint32_t>(p + 4 * i, swap));
        case miSINGLE:
            return from_real<T>(load<float>(p + 4 * i, swap));
        case miDOUBLE:
            return from_real<T>(load<double>(p + 8 * i, swap));
        case miINT64:
            return static_cast<T>(load<std::int64_t>(p + 8 * i, swap));
        case miUINT64:
            return static_cast<T>(load<std::uint64_t>(p + 8 * i, swap));
        default:
            return T{};
    }
}

// A float stored in an integer element (or the reverse) is cut the way MATLAB stores it.
template <class T>
T convert_element(std::uint32_t type, const unsigned char* p, std::size_t i, bool swap) {
    return element_as<T>(type, p, i, swap);
}

// ---- elements ------------------------------------------------------------

struct Element {
    std::uint32_t type = 0;
    // A view, not a copy: it is valid as long as the buffer it was cut from.
    std::span<const unsigned char> data;
    std::size_t offset = 0;  // of data within the parse buffer
};

// Walks the data elements inside one span.
class ElementReader {
public:
    // base is the position of these bytes in the parse buffer. next() adds it to its offsets, so
    // those of nested elements still count from the buffer's start, which numeric() needs for its
    // alignment test.
    ElementReader(std::span<const unsigned char> bytes, std::size_t base, bool swap)
        : bytes_(bytes), base_(base), swap_(swap) {}

    [[nodiscard]] bool at_end() const { return pos_ >= bytes_.size(); }
    [[nodiscard]] std::size_t remaining() const { return bytes_.size() - pos_; }

    Element next(const char* what) {
        // Eight bytes cover a normal tag as well as a whole small element, so the reads below stay
        // inside the span.
        if (remaining() < 8) bad("truncated element (" + std::string(what) + ")");
        const unsigned char* p = bytes_.data() + pos_;
        std::uint32_t type = load<std::uint32_t>(p, swap_);
        Element e;
        // The word 0x00040005 means 4 bytes of type 5 (miINT32), lying in the second half of the
        // same 8 bytes. Normal type codes are far below 65536, so a nonzero upper half tells the
        // two forms apart.
        if ((type >> 16) != 0) {  // small data element: size and type share one word
            const std::uint32_t n = type >> 16;
            if (n > 4) bad("small element of " + std::to_string(n) + " bytes (" + what + ")");
            e.type = type & 0xFFFF;
            e.data = bytes_.subspan(pos_ + 4, n);
            e.offset = base_ + pos_ + 4;
            pos_ += 8;
            return e;
        }
        const std::uint32_t n = load<std::uint32_t>(p + 4, swap_);
        // Subtracts on the right instead of adding to n, which cannot wrap because at least 8
        // bytes remain.
        if (n > remaining() - 8) bad("element larger than its container (" + std::string(what) + ")");
        e.type = type;
        e.data = bytes_.subspan(pos_ + 8, n);
        e.offset = base_ + pos_ + 8;
        // Data are padded to a multiple of 8: 5 bytes take up 8, 16 take up 16. The last element
        // may lack its padding, so pos_ is held at the span's end; past it, remaining() would wrap
        // to a huge number.
        const std::size_t padded = (static_cast<std::size_t>(n) + 7) & ~std::size_t{7};
        pos_ = std::min(bytes_.size(), pos_ + 8 + padded);
        return e;
    }

private:
    std::span<const unsigned char> bytes_;
    std::size_t base_;
    std::size_t pos_ = 0;
    bool swap_;
};

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Latin-1 codes equal the first 256 code points, so two bytes are enough for the upper
        // half: 0xE9 becomes C3 A9.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // Surrogates and numbers above U+10FFFF have no UTF-8 form, so they are replaced before the
    // length is chosen.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16 code units (or plain code points) of one row to UTF-8; unpaired
// surrogates become U+FFFD.
std::string units_to_utf8(const std::vector<std::uint32_t>& units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        // A high surrogate counts as half of a pair when a low one follows. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the extra step passes over the second
        // unit. A lone half goes on to append_utf8, which replaces it. Plain code points above
        // U+FFFF pass unchanged.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, static_cast<char32_t>(u));
    }
    return out;
}

// Names and field names: cut at the first NUL; UTF-8 when the bytes are valid UTF-8, else Latin-1.
std::string text_of(std::string_view bytes) {
    // The cut comes before the UTF-8 check, so that bytes behind the NUL, which are not part of
    // the name, cannot sway the choice of encoding.
    if (auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return latin1_to_utf8(bytes);
}

// 1x1 gives no dimensions, 1x5 gives {5} and 0x0 stays {0, 0}. Dropping dimensions of length 1
// does not change the order of the elements, so the squeezed shape can be handed to
// column_to_row_major with data laid out by the full one.
Shape squeezed(const std::vector<std::size_t>& dims) {
    Shape s;
    for (auto d : dims)
        if (d != 1) s.push_back(d);
    return s;
}

// Product of dimensions; nullopt when it overflows.
std::optional<std::size_t> product(const std::vector<std::size_t>& dims) {
    std::size_t n = 1;
    for (auto d : dims) {
        // Divides the limit instead of multiplying first, so the overflow is noticed before it
        // happens. The test for 0 guards the division.
        if (d != 0 && n > std::numeric_limits<std::size_t>::max() / d) return std::nullopt;
        n *= d;
    }
    return n;
}

// Column-major (MATLAB) element order to row-major order of the same dimensions.
// Calls put(destination index, source index) for every element.
template <class Put>
void column_to_row_major(const Shape& dims, Put put) {
    const std::size_t n = shape_size(dims);
    if (n == 0) return;
    const std::size_t nd = dims.size();
    // With one dimension or none, both orders are the same.
    if (nd <= 1) {
        for (std::size_t i = 0; i < n; ++i) put(i, i);
        return;
    }
    // Column-major strides.
    std::vector<std::size_t> stride(nd);
    stride[0] = 1;
    for (std::size_t k = 1; k < nd; ++k) stride[k] = stride[k - 1] * dims[k - 1];
    if (nd == 2) {
        const std::size_t rows = dims[0], cols = dims[1];
        // For 2x3 the destinations 0 to 5 take the sources 0, 2, 4, 1, 3, 5.
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < cols; ++c) put(r * cols + c, r + c * rows);
        return;
    }
    // Counts like an odometer and moves src along with idx instead of computing it anew for each
    // element. For 2x3x2 the strides are 1, 2 and 6, and src runs 0, 6, 2, 8, 4, 10, 1 and so on.
    std::vector<std::size_t> idx(nd, 0);
    std::size_t src = 0;
    for (std::size_t dst = 0; dst < n; ++dst) {
        put(dst, src);
        for (std::size_t k = nd; k-- > 0;) {  // row-major: last index moves fastest
            ++idx[k];
            src += stride[k];
            if (idx[k] < dims[k]) break;
            // This index has run over: its whole travel is taken back before the next slower index
            // moves on.
            src -= stride[k] * dims[k];
            idx[k] = 0;
        }
    }
}

// A list of values arranged by (squeezed) dimensions: flat for one dimension,
// nested row by row for more.
DataValue arrange(std::vector<DataValue>&& column_major, const Shape& dims) {
    if (dims.size() <= 1) return DataValue(DataValue::List(std::move(column_major)));
    std::vector<DataValue> row_major(column_major.size());
    // The reordering is a permutation, so an item is moved from just once.
    column_to_row_major(dims, [&](std::size_t d, std::size_t s) { row_major[d] = std::move(column_major[s]); });
    // Nest from the innermost dimension outwards.
    std::vector<DataValue> level = std::move(row_major);
    // Groups by the last dimension first. A 2x3 list stored as a, b, c, d, e, f is a, c, e, b, d,
    // f by now and becomes [[a, c, e], [b, d, f]]. Dimension 0 needs no pass, since the list
    // returned at the end stands for it. A dimension of 0 leaves an empty list, whatever the
    // others are.
    for (std::size_t k = dims.size(); k-- > 1;) {
        const std::size_t len = dims[k];
        std::vector<DataValue> outer;
        outer.reserve(len == 0 ? 0 : level.size() / len);
        // Without the test for len > 0 a dimension of 0 would loop forever, as i would not
        // advance.
        for (std::size_t i = 0; i + len <= level.size() && len > 0; i += len) {
            DataValue::List group(std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(i)),
                                  std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(i + len)));
            outer.emplace_back(std::move(group));
        }
        level = std::move(outer);
    }
    return DataValue(DataValue::List(std::move(level)));
}

DataArray int64_vector(const std::vector<std::size_t>& values) {
    std::vector<std::int64_t> v(values.begin(), values.end());
    return DataArray::from_vector(std::move(v));
}

DataValue opaque_value(const std::string& klass, const std::vector<std::size_t>& dims) {
    DataValue::Struct s;
    // The class key has to be the first one set: opaque_class() looks at the first entry and at no
    // other.
    s.set(OPAQUE_CLASS_KEY, DataValue(klass));
    s.set("shape", DataValue(int64_vector(dims)));
    return DataValue(std::move(s));
}

// Builds the array of one numeric part (real or imaginary) in MATLAB's element order.
template <class T>
std::vector<T> numeric_part(const Element& e, std::size_t count, bool swap, const char* what) {
    const std::size_t es = mi_size(e.type);
    if (es == 0 || e.type == miUTF8 || e.type == miUTF16 || e.type == miUTF32)
        bad(std::string("unexpected data type ") + std::to_string(e.type) + " for " + what);
    // Compares by division, so a huge count cannot overflow a product, and the remainder test
    // refuses a partial last element. This comes before the allocation, so a count that does not
    // match the data sizes no memory.
    if (e.data.size() / es != count || e.data.size() % es != 0)
        bad(std::string("unexpected amount of data for ") + what + " (" + std::to_string(e.data.size()) +
            " bytes for " + std::to_string(count) + " elements)");
    std::vector<T> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = convert_element<T>(e.type, e.data.data(), i, swap);
    return out;
}

// The stored type whose bytes are those of T, so that data can be taken over without conversion. 0
// is no code in use and matches none of them.
template <class T>
constexpr std::uint32_t native_mi() {
    if constexpr (std::is_same_v<T, double>) return miDOUBLE;
    if constexpr (std::is_same_v<T, float>) return miSINGLE;
    if constexpr (std::is_same_v<T, std::int8_t>) return miINT8;
    if constexpr (std::is_same_v<T, std::uint8_t>) return miUINT8;
    if constexpr (std::is_same_v<T, std::int16_t>) return miINT16;
    if constexpr (std::is_same_v<T, std::uint16_t>) return miUINT16;
    if constexpr (std::is_same_v<T, std::int32_t>) return miINT32;
    if constexpr (std::is_same_v<T, std::uint32_t>) return miUINT32;
    if constexpr (std::is_same_v<T, std::int64_t>) return miINT64;
    if constexpr (std::is_same_v<T, std::uint64_t>) return miUINT64;
    return 0;
}

// A squeezed numeric value: a one-element array becomes a single number.
DataValue finish_array(DataArray a) {
    // Goes by the number of elements. An empty array is not a single number and stays an array
    // with its shape.
    if (a.size() == 1) return a.element(0);
    return DataValue(std::move(a));
}

// A byte buffer left uninitialised (the reader fills it); large ones ask for
// transparent huge pages, which spares most of the cost of first touching
// fresh memory.
class ByteBuffer {
public:
    // The bytes have no defined value until they are written. Whoever fills the buffer has to call
    // shrink() when less was produced than planned, so that the rest is not parsed.
    explicit ByteBuffer(std::size_t n) : block_(fresh_block(n)), size_(n) {}
    // A copy would share the memory but keep a size of its own, so sharing goes through Buffer,
    // where shrink() is seen by all holders.
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    [[nodiscard]] unsigned char* data() noexcept { return static_cast<unsigned char*>(block_.get()); }
    [[nodiscard]] const unsigned char* data() const noexcept { return static_cast<const unsigned char*>(block_.get()); }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    // Forgets the bytes beyond n (the memory stays allocated).
    void shrink(std::size_t n) noexcept { size_ = std::min(size_, n); }

private:
    std::shared_ptr<void> block_;
    std::size_t size_ = 0;
};
using Buffer = std::shared_ptr<ByteBuffer>;

class Parser {
public:
    // owner holds the bytes that matrix() is given views of. Arrays made by the sharing path of
    // numeric() keep it alive after the parser is gone. base is the point from which that path
    // measures alignment.
    Parser(Buffer owner, std::size_t base, bool swap) : owner_(std::move(owner)), base_(base), swap_(swap) {}

    struct Matrix {
        std::string name;
        bool global = false;
        DataValue value;
    };

    // Parses the contents of one miMATRIX element.
    Matrix matrix(std::span<const unsigned char> bytes, std::size_t offset, int depth) {
        // The top-level call passes 0 and cell() and structure() pass depth + 1, so 256 levels
        // below a variable are still read and the next one is refused.
        if (depth > kMaxDepth) bad("cells or structures nested too deeply");
        Matrix m;
        if (bytes.empty()) {  // an empty element stands for an empty double array
            m.value = DataValue(DataArray(DType(ElementType::Float64), Shape{0, 0}));
            return m;
        }
        ElementReader r(bytes, offset, swap_);
        // The parts follow in a fixed order: flags, dimensions, name, then what the class calls
        // for. The reader just moves forward, so a part must be taken out even when its content is
        // not needed.
        Element flags = r.next("array flags");
        if (flags.type != miUINT32 || flags.data.size() < 8) bad("array flags");
        // The low byte is the class and the bits above it are flags: 0x0206 is a logical array of
        // class 6 (mxDOUBLE). The element has a second word, which is not used here.
        const std::uint32_t word = load<std::uint32_t>(flags.data.data(), swap_);
        const auto klass = static_cast<std::uint8_t>(word & 0xFF);
        const bool complex = (word & 0x0800) != 0;
        m.global = (word & 0x0400) != 0;
        const bool logical = (word & 0x0200) != 0;

        std::vector<std::size_t> dims;
        if (klass == mxOPAQUE) {
            dims = {1, 1};  // opaque values carry no dimensions of their own
        } else {
            Element dim_el = r.next("dimensions");
            // Asks for at least two dimensions of 4 bytes each.
            if ((dim_el.type != miINT32 && dim_el.type != miUINT32) || dim_el.data.size() % 4 != 0 ||
                dim_el.data.size() < 8)
                bad("dimensions");
            for (std::size_t i = 0; i < dim_el.data.size() / 4; ++i) {
                // Read as signed even when the tag says miUINT32, so a dimension of 2^31 or more
                // shows up as negative and is refused.
                const std::int32_t d = load<std::int32_t>(dim_el.data.data() + 4 * i, swap_);
                if (d < 0) bad("negative dimension");
                dims.push_back(static_cast<std::size_t>(d));
            }
        }
        const auto count = product(dims);
        if (!count) bad("dimensions overflow");

        Element name = r.next("array name");
        const std::string_view raw_name(reinterpret_cast<const char*>(name.data.data()), name.data.size());
        if (name.type == miUTF8) {
            // Names tagged as UTF-8 are accepted when they are plain ASCII only.
            for (char c : raw_name)
                if (static_cast<unsigned char>(c) >= 0x80) bad("array name with non-ASCII UTF-8 bytes");
        } else if (name.type != miINT8 && name.type != miUINT8) {
            bad("array name of type " + std::to_string(name.type));
        }
        // The name is empty for the elements of cells and structures, and cell() and structure()
        // do not use it.
        m.name = text_of(raw_name);

        switch (klass) {
            case mxDOUBLE:
                m.value = numeric<double>(r, dims, *count, complex, logical);
                break;
            case mxSINGLE:
                m.value = numeric<float>(r, dims, *count, complex, logical);
                break;
            case mxINT8:
                m.value = numeric<std::int8_t>(r, dims, *count, complex, logical);
                break;
            case mxUINT8:
                m.value = numeric<std::uint8_t>(r, dims, *count, complex, logical);
                break;
            case mxINT16:
                m.value = numeric<std::int16_t>(r, dims, *count, complex, logical);
                break;
            case mxUINT16:
                m.value = numeric<std::uint16_t>(r, dims, *count, complex, logical);
                break;
            case mxINT32:
                m.value = numeric<std::int32_t>(r, dims, *count, complex, logical);
                break;
            case mxUINT32:
                m.value = numeric<std::uint32_t>(r, dims, *count, complex, logical);
                break;
            case mxINT64:
                m.value = numeric<std::int64_t>(r, dims, *count, complex, logical);
                break;
            case mxUINT64:
                m.value = numeric<std::uint64_t>(r, dims, *count, complex, logical);
                break;
            case mxCHAR:
                m.value = characters(r, dims, *count);
                break;
            case mxSPARSE:
                m.value = sparse(r, dims, complex, logical);
                break;
            case mxCELL:
                m.value = cell(r, dims, *count, depth);
                break;
            case mxSTRUCT:
                m.value = structure(r, dims, *count, depth);
                break;
            case mxOBJECT: {
                // Just the class name is read. What follows in the element can stay unread,
                // because the caller's reader has already moved past the whole element.
                Element cls = r.next("class name");
                std::string cname(reinterpret_cast<const char*>(cls.data.data()), cls.data.size());
                if (auto nul = cname.find('\0'); nul != std::string::npos) cname.resize(nul);
                m.value = opaque_value(h5_safe_text(cname), dims);
                break;
            }
            case mxFUNCTION:
                m.value = opaque_value("function_handle", dims);
                break;
            case mxOPAQUE: {
                // The array name is followed by the type system name and the class name.
                std::string cname = "opaque";
                // Either name may be missing at the end of the data; the class then stays
                // "opaque".
                if (!r.at_end()) {
                    (void)r.next("type system");
                    if (!r.at_end()) {
                        Element cls = r.next("class name");
                        cname.assign(reinterpret_cast<const char*>(cls.data.data()), cls.data.size());
                        if (auto nul = cname.find('\0'); nul != std::string::npos) cname.resize(nul);
                    }
                }
                m.value = opaque_value(h5_safe_text(cname), dims);
                break;
            }
            default:
                bad("unknown array class " + std::to_string(klass));
        }
        return m;
    }

private:
    static std::string h5_safe_text(const std::string& s) { return latin1_to_utf8(s); }

    // Reads one data element, or two for complex numbers, and takes the cheapest of three ways for
    // real ones: share the parse buffer, copy data already stored as T, or convert from another
    // stored type. The result is in row-major order, and a lone element comes back as a plain
    // number.
    template <class T>
    DataValue numeric(ElementReader& r, const std::vector<std::size_t>& dims, std::size_t count, bool complex,
                      bool logical) {
        const Shape shape = squeezed(dims);
        Element re = r.next("real part");
        // Logical values can be stored in various number types, so they are read as double and
        // compared with 0. When the complex flag is set as well, the logical flag has no effect.
        if (logical && !complex) {
            std::vector<double> v = numeric_part<double>(re, count, swap_, "logical data");
            DataArray a(DType(ElementType::Bool), shape);
            bool* out = a.data<bool>();
            column_to_row_major(shape, [&](std::size_t d, std::size_t s) { out[d] = v[s] != 0.0; });
            return finish_array(std::move(a));
        }
        // Single precision stays complex<float>; the other classes, integers included, become
        // complex<double>. The real block comes before the imaginary one, and both must hold count
        // elements.
        if (complex) {
            Element im = r.next("imaginary part");
            using C = std::conditional_t<std::is_same_v<T, float>, std::complex<float>, std::complex<double>>;
            using R = typename C::value_type;
            std::vector<R> vr = numeric_part<R>(re, count, swap_, "real part");
            std::vector<R> vi = numeric_part<R>(im, count, swap_, "imaginary part");
            DataArray a = DataArray::uninitialized(DType(element_type_of_v<C>), shape);
            C* out = a.data<C>();
            column_to_row_major(shape, [&](std::size_t d, std::size_t s) { out[d] = C(vr[s], vi[s]); });
            return finish_array(std::move(a));
        }
        // Fast path: data already of the class's type, byte order and order: share the buffer.
        const std::size_t es = sizeof(T);
        // The shared array keeps the whole parse buffer alive, so this is limited to data of at
        // least 65536 bytes, which is 8192 doubles. The shape must need no reordering, and the
        // position must suit T. Such an array has more than one element, so finish_array is not
        // needed.
        if (re.type == native_mi<T>() && !swap_ && shape.size() <= 1 && owner_ && re.data.size() == count * es &&
            count * es >= (1u << 16) && (re.offset - base_) % alignof(T) == 0) {
            // The aliasing constructor: the pointer leads to the numbers, while the reference
            // count is the buffer's.
            std::shared_ptr<void> alias(owner_, const_cast<unsigned char*>(re.data.data()));
            return DataValue(DataArray::adopt(DType(element_type_of_v<T>), shape, std::move(alias)));
        }
        if (re.type == native_mi<T>() && re.data.size() == count * es) {
            DataArray a = DataArray::uninitialized(DType(element_type_of_v<T>), shape);
            T* out = a.data<T>();
            const unsigned char* p = re.data.data();
            // With one dimension or none the stored order is already right, so the bytes go over
            // in one copy. The copy is left out for an empty array, whose pointers may be null.
            if (!swap_ && shape.size() <= 1) {
                if (count) std::memcpy(out, p, count * es);
            } else {
                column_to_row_major(shape, [&](std::size_t d, std::size_t s) { out[d] = load<T>(p + s * es, swap_); });
            }
            return finish_array(std::move(a));
        }
        // MATLAB may store whole numbers of a double array in a smaller type: 1000 elements of
        // class mxDOUBLE can take up 1000 bytes of miUINT8. They are widened here and then put in
        // order.
        std::vector<T> v = numeric_part<T>(re, count, swap_, "numeric data");
        DataArray a = DataArray::uninitialized(DType(element_type_of_v<T>), shape);
        T* out = a.data<T>();
        column_to_row_major(shape, [&](std::size_t d, std::size_t s) { out[d] = v[s]; });
        return finish_array(std::move(a));
    }

    DataValue characters(ElementReader& r, const std::vector<std::size_t>& dims, std::size_t count) {
        std::vector<std::uint32_t> units;
        // An array without a data element leaves units empty. char_value takes that as empty text
        // when count is 0 or there is a single row, and otherwise refuses it.
        if (!r.at_end()) {
            Element e = r.next("character data");
            // UTF-8 is decoded as one text, so the number of units can differ from count. The
            // other types give one unit per stored item, and surrogate pairs are joined later in
            // units_to_utf8.
            if (e.type == miUTF8) {
                std::u32string cps =
                    utf8_decode(std::string_view(reinterpret_cast<const char*>(e.data.data()), e.data.size()));
                units.assign(cps.begin(), cps.end());
            } else {
                const std::size_t es = mi_size(e.type);
                if (es == 0) bad("character data of type " + std::to_string(e.type));
                if (e.data.size() % es != 0) bad("unexpected amount of character data");
                const std::size_t n = e.data.size() / es;
                units.resize(n);
                for (std::size_t i = 0; i < n; ++i) {
                    // Going through double lets one range test cover signed, unsigned and real
                    // storage. Negative numbers, NaN and numbers above 0x10FFFF become U+FFFD.
                    const double d = element_as<double>(e.type, e.data.data(), i, swap_);
                    units[i] = (d >= 0 && d <= 0x10FFFF) ? static_cast<std::uint32_t>(d) : 0xFFFDu;
                }
            }
        }
        return char_value(units, dims, count);
    }

public:
    // Character data (in MATLAB's column-major order) to a text or an array of row texts.
    static DataValue char_value(const std::vector<std::uint32_t>& units, const std::vector<std::size_t>& dims,
                                std::size_t count) {
        // Also makes sure that rows is not 0 further down, since a zero dimension makes count 0.
        if (count == 0) return DataValue(std::string());
        const std::size_t rows = dims.empty() ? 1 : dims[0];
        // Dimensions after the first are joined into one long row: 2x3x2 gives two texts of 6
        // units.
        const std::size_t cols = rows == 0 ? 0 : count / rows;
        if (units.size() != count) {
            // A single row stored as UTF-8 may hold fewer code points than code units.
            if (rows == 1) return DataValue(units_to_utf8(units));
            bad("unexpected amount of character data");
        }
        std::vector<std::string> texts;
        texts.reserve(rows);
        std::vector<std::uint32_t> row(cols);
        for (std::size_t i = 0; i < rows; ++i) {
            // For 2x3 the stored units a, d, b, e, c, f give the rows "abc" and "def".
            for (std::size_t j = 0; j < cols; ++j) row[j] = units[i + j * rows];
            texts.push_back(units_to_utf8(row));
        }
        if (rows == 1) return DataValue(std::move(texts.front()));
        return DataValue(DataArray::from_texts(texts, Shape{rows}));
    }

private:
    DataValue sparse(ElementReader& r, const std::vector<std::size_t>& dims, bool complex, bool logical) {
        if (dims.size() != 2) bad("sparse array with " + std::to_string(dims.size()) + " dimensions");
        const std::size_t m = dims[0], n = dims[1];
        Element ir = r.next("sparse row indices");
        Element jc = r.next("sparse column pointers");
        // Number of indices and pointers that the blocks really hold. A type without a size counts
        // as 0, which then fails the checks below as soon as an item is needed.
        const std::size_t nir = mi_size(ir.type) ? ir.data.size() / mi_size(ir.type) : 0;
        const std::size_t njc = mi_size(jc.type) ? jc.data.size() / mi_size(jc.type) : 0;
        // n columns need n + 1 pointers, since column c owns the entries from pointer c up to, but
        // not including, pointer c + 1. With 0, 2, 2, 3 column 0 has the entries 0 and 1, column 1
        // has none and column 2 has entry 2.
        if (njc < n + 1) bad("sparse column pointers");
        std::vector<std::size_t> rows, cols;
        std::int64_t prev = 0;
        for (std::size_t c = 0; c < n; ++c) {
            const auto a = element_as<std::int64_t>(jc.type, jc.data.data(), c, swap_);
            const auto b = element_as<std::int64_t>(jc.type, jc.data.data(), c + 1, swap_);
            // Refuses pointers that are negative, run backwards or lead past the row indices.
            // After this k can be used as an index into ir.
            if (a < prev || b < a || static_cast<std::uint64_t>(b) > nir) bad("sparse column pointers");
            prev = a;
            for (auto k = a; k < b; ++k) {
                const auto row = element_as<std::int64_t>(ir.type, ir.data.data(), static_cast<std::size_t>(k), swap_);
                if (row < 0 || static_cast<std::uint64_t>(row) >= m) bad("sparse row index out of range");
                rows.push_back(static_cast<std::size_t>(row));
                cols.push_back(c);
            }
        }
        // Counted from the pointers and not from the length of the index block, which may have
        // room to spare. For the same reason a value block may be longer than nnz, but not
        // shorter.
        const std::size_t nnz = rows.size();
        DataArray values;
        if (r.at_end()) bad("sparse values missing");
        Element pr = r.next("sparse values");
        const std::size_t es = mi_size(pr.type);
        // MATLAB stores the values of logical sparse matrices as one byte each,
        // whatever type the tag names.
        if (logical && pr.data.size() == nnz) {
            values = DataArray(DType(ElementType::Bool), Shape{nnz});
            for (std::size_t i = 0; i < nnz; ++i) values.data<bool>()[i] = pr.data[i] != 0;
        } else if (es == 0 || pr.data.size() / es < nnz) {
            bad("sparse values");
        } else if (logical) {
            values = DataArray(DType(ElementType::Bool), Shape{nnz});
            for (std::size_t i = 0; i < nnz; ++i)
                values.data<bool>()[i] = element_as<double>(pr.type, pr.data.data(), i, swap_) != 0.0;
        } else if (complex) {
            // The imaginary values are an element of their own after the real ones and are checked
            // against nnz separately, since the two blocks may be stored in different types.
            if (r.at_end()) bad("sparse imaginary values missing");
            Element pi = r.next("sparse imaginary values");
            const std::size_t es2 = mi_size(pi.type);
            if (es2 == 0 || pi.data.size() / es2 < nnz) bad("sparse imaginary values");
            values = DataArray(DType(ElementType::Complex128), Shape{nnz});
            for (std::size_t i = 0; i < nnz; ++i)
                values.data<std::complex<double>>()[i] = {element_as<double>(pr.type, pr.data.data(), i, swap_),
                                                          element_as<double>(pi.type, pi.data.data(), i, swap_)};
        } else {
            values = DataArray(DType(ElementType::Float64), Shape{nnz});
            for (std::size_t i = 0; i < nnz; ++i)
                values.data<double>()[i] = element_as<double>(pr.type, pr.data.data(), i, swap_);
        }
        return sparse_value(m, n, std::move(rows), std::move(cols), std::move(values));
    }

public:
    static DataValue sparse_value(std::size_t m, std::size_t n, std::vector<std::size_t> rows,
                                  std::vector<std::size_t> cols, DataArray values) {
        // The common form of sparse matrices from both file levels. rows, cols and values run in
        // parallel, the indices count from 0, and the entries go column by column. The class key
        // comes first for the sake of opaque_class().
        DataValue::Struct s;
        s.set(OPAQUE_CLASS_KEY, DataValue(std::string("sparse")));
        s.set("shape", DataValue(int64_vector({m, n})));
        s.set("rows", DataValue(int64_vector(rows)));
        s.set("cols", DataValue(int64_vector(cols)));
        s.set("values", DataValue(std::move(values)));
        return DataValue(std::move(s));
    }

private:
    DataValue cell(ElementReader& r, const std::vector<std::size_t>& dims, std::size_t count, int depth) {
        // A cell takes at least the 8 bytes of its tag, so the bytes left limit count before it is
        // used to reserve memory.
        if (count > r.remaining() / 8) bad("cell array larger than its data");
        std::vector<DataValue> items;
        items.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            Element e = r.next("cell element");
            if (e.type != miMATRIX) bad("cell element of type " + std::to_string(e.type));
            items.push_back(matrix(e.data, e.offset, depth + 1).value);
        }
        // A 1x1 cell array stays a list of one item, unlike a 1x1 structure, which loses its list.
        return arrange(std::move(items), squeezed(dims));
    }

    // Names lie in slots of equal width: with a length of 32, 64 bytes hold two names, and text_of
    // cuts each at its NUL. A length of 0 or less is accepted when there are no name bytes, and
    // means a structure without fields.
    std::vector<std::string> field_names(ElementReader& r) {
        Element len_el = r.next("field name length");
        if (len_el.data.size() < 4 || mi_size(len_el.type) == 0) bad("field name length");
        const auto len = element_as<std::int64_t>(len_el.type, len_el.data.data(), 0, swap_);
        Element names = r.next("field names");
        std::vector<std::string> out;
        if (len <= 0) {
            if (!names.data.empty()) bad("field names without a length");
            return out;
        }
        const auto ulen = static_cast<std::size_t>(len);
        if (names.data.size() % ulen != 0) bad("field names");
        for (std::size_t i = 0; i < names.data.size() / ulen; ++i) {
            out.push_back(text_of(std::string_view(reinterpret_cast<const char*>(names.data.data() + i * ulen), ulen)));
        }
        return out;
    }

    DataValue structure(ElementReader& r, const std::vector<std::size_t>& dims, std::size_t count, int depth) {
        std::vector<std::string> fields = field_names(r);
        // An array element has one matrix of at least 8 bytes for each field. Dividing twice
        // avoids a product that could overflow: 160 bytes left and 2 fields allow 10 elements.
        if (!fields.empty() && count > r.remaining() / 8 / fields.size()) bad("structure larger than its data");
        // Elements without fields take no bytes in the file; their count alone must not size memory.
        if (fields.empty() && count > kMaxFieldlessElements)
            bad("structure array of " + std::to_string(count) + " elements without fields");
        std::vector<DataValue> items;
        items.reserve(count);
        // The file holds the fields of the first element, then those of the second, and so on.
        // Swapping the two loops would assign values to the wrong fields.
        for (std::size_t i = 0; i < count; ++i) {
            DataValue::Struct s;
            for (const auto& f : fields) {
                Element e = r.next("structure field");
                if (e.type != miMATRIX) bad("structure field of type " + std::to_string(e.type));
                s.set(f, matrix(e.data, e.offset, depth + 1).value);
            }
            items.emplace_back(std::move(s));
        }
        // A 1x1 structure is returned as the struct itself. An empty structure array goes on to
        // arrange() and becomes an empty list.
        if (count == 1) return std::move(items.front());
        return arrange(std::move(items), squeezed(dims));
    }

    Buffer owner_;
    std::size_t base_;
    bool swap_;
};

// ---- byte sources ----------------------------------------------------------

class Source {
public:
    virtual ~Source() = default;
    // Bytes between the current position and the end. The parsers compare it with sizes taken from
    // the file before they allocate and read.
    [[nodiscard]] virtual std::uint64_t remaining() const = 0;
    // Reads exactly n bytes (the caller checked remaining()).
    virtual void read(void* out, std::size_t n) = 0;
    // Stops at the end instead of failing, so a last element without its padding is accepted.
    virtual void skip(std::uint64_t n) = 0;
    // The next n bytes where they lie, without reading them, or null when the
    // source cannot show them in place.
    [[nodiscard]] virtual const unsigned char* peek(std::uint64_t n) const = 0;
};

// Looks at bytes that belong to the caller and must outlive it. read() refuses to go past the end
// and skip() stops there, so remaining() cannot wrap.
class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const unsigned char> b) : b_(b) {}
    [[nodiscard]] std::uint64_t remaining() const override { return b_.size() - pos_; }
    void read(void* out, std::size_t n) override {
        if (n > remaining()) bad("unexpected end of file");
        if (n) std::memcpy(out, b_.data() + pos_, n);
        pos_ += n;
    }
    void skip(std::uint64_t n) override { pos_ += static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining())); }
    [[nodiscard]] const unsigned char* peek(std::uint64_t n) const override {
        return n <= remaining() ? b_.data() + pos_ : nullptr;
    }

private:
    std::span<const unsigned char> b_;
    std::size_t pos_ = 0;
};

// A file, mapped into memory where the system allows (its elements are then
// decompressed and copied from where they lie), else read through stdio.
class FileSource final : public Source {
public:
    explicit FileSource(const std::filesystem::path& path) : mapping_(MappedFile::map(path)) {
        if (mapping_) {
            map_ = mapping_->data().data();
            size_ = mapping_->size();
            return;
        }
        // An empty file cannot be mapped and comes here too, as does a missing one, which fopen
        // then reports.
        f_ = std::fopen(path.c_str(), "rb");
        if (!f_) throw Failure("Could not open MAT-file: " + format_path(path));
        // Has to come before the first read from the stream.
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
        std::error_code ec;
        size_ = std::filesystem::file_size(path, ec);
        // Without a known size the file counts as empty, and the first read reports an unexpected
        // end.
        if (ec) size_ = 0;
    }
    ~FileSource() override {
        if (f_) std::fclose(f_);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    [[nodiscard]] std::uint64_t remaining() const override { return size_ - pos_; }
    void read(void* out, std::size_t n) override {
        if (n > remaining()) bad("unexpected end of file");
        if (map_) {
            if (n) std::memcpy(out, map_ + pos_, n);
        } else if (n && std::fread(out, 1, n, f_) != n) {
            throw Failure("Could not read the MAT-file");
        }
        pos_ += n;
    }
    void skip(std::uint64_t n) override {
        n = std::min(n, remaining());
        if (!map_ && std::fseek(f_, static_cast<long>(pos_ + n), SEEK_SET) != 0)
            throw Failure("Could not read the MAT-file");
        pos_ += n;
    }
    [[nodiscard]] const unsigned char* peek(std::uint64_t n) const override {
        // Null for a file read through stdio, which sends inflate_element to its streaming loop.
        return map_ && n <= remaining() ? map_ + pos_ : nullptr;
    }

private:
    // Owns the pages that map_ points into, so it has to live as long as the source.
    std::optional<MappedFile> mapping_;
    const unsigned char* map_ = nullptr;
    std::FILE* f_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
};

// One miCOMPRESSED element that lies whole in memory, decompressed in one
// call: zlib reads the inner tag (how much data it announces), libdeflate the
// whole stream into a buffer of that size. Null when the stream does not
// decode to exactly that in one go (damaged, or holding more than its tag
// says): the streaming inflate below then decides and names the fault.
Buffer inflate_in_place(const unsigned char* in, std::uint64_t n, bool swap) {
    // zlib counts its input in a uInt.
    if (n > std::numeric_limits<uInt>::max()) return nullptr;
    unsigned char tag[8];
    {
        // Inflates just the first 8 bytes. libdeflate works in one call and needs its output
        // buffer beforehand, so the size has to be known before it starts.
        z_stream z{};
        if (inflateInit(&z) != Z_OK) return nullptr;
        z.next_in = const_cast<unsigned char*>(in);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = tag;
        z.avail_out = sizeof tag;
        int ret = Z_OK;
        while (z.avail_out > 0 && ret == Z_OK) ret = inflate(&z, Z_NO_FLUSH);
        const bool got = z.avail_out == 0;
        inflateEnd(&z);
        if (!got) return nullptr;
    }
    const std::uint32_t size = load<std::uint32_t>(tag + 4, swap);
    // The size comes from the file and could ask for up to 4 GB, so it is tested before the
    // allocation: 100 compressed bytes allow at most 100 * 1032 + 64 = 103264.
    if (size > n * kMaxDeflateRatio + 64) return nullptr;
    Buffer out = std::make_shared<ByteBuffer>(8 + static_cast<std::size_t>(size));
    struct Decompressor {
        // Freed by the destructor, so the early returns below need no clean-up of their own.
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Decompressor() {
            if (d) libdeflate_free_decompressor(d);
        }
    } dec;
    if (!dec.d) return nullptr;
    std::size_t in_used = 0, produced = 0;
    // Because `produced` is passed, libdeflate also accepts a stream that yields less than the
    // buffer holds. The buffer is then cut to that length, and parse_level5 compares it with the
    // tag. A stream that yields more is an error here.
    if (libdeflate_zlib_decompress_ex(dec.d, in, static_cast<std::size_t>(n), out->data(), out->size(), &in_used,
                                      &produced) != LIBDEFLATE_SUCCESS ||
        produced < 8)
        return nullptr;
    out->shrink(produced);
    return out;
}

// Inflates one miCOMPRESSED element of `n` compressed bytes. The result holds
// the inner element's 8-byte tag followed by its data.
Buffer inflate_element(Source& src, std::uint64_t n, bool swap) {
    // peek() does not move the source, so after a failed attempt the streaming loop starts from
    // the same first byte. On success the input still has to be skipped.
    if (const unsigned char* in = src.peek(n))
        if (Buffer whole = inflate_in_place(in, n, swap)) {
            src.skip(n);
            return whole;
        }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw Failure("Could not start decompressing a MAT-file element");
    // Releases the zlib state when a read or a check below throws, too.
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&z};
    std::vector<unsigned char> in(std::min<std::uint64_t>(n, 1u << 20));
    // Compressed bytes not yet taken from src. They are fetched in pieces of at most 1 MiB, so a
    // large element is not held in compressed form as a whole.
    std::uint64_t left = n;
    Buffer out;
    unsigned char tag[8];
    std::size_t want = 8;  // first the tag, then the data it announces
    unsigned char* dst = tag;
    std::size_t produced = 0;
    bool tag_done = false;
    unsigned char scratch[4096];
    int ret = Z_OK;
    while (true) {
        if (z.avail_in == 0 && left > 0) {
            const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
            src.read(in.data(), chunk);
            left -= chunk;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(chunk);
        }
        if (produced < want) {
            // avail_out is a uInt, so the room is offered in pieces of at most 1 GiB.
            const std::size_t room = std::min<std::size_t>(want - produced, 1u << 30);
            z.next_out = dst + produced;
            z.avail_out = static_cast<uInt>(room);
        } else {  // past the announced data: keep inflating to check the stream's end
            // This output is thrown away, but inflating up to the end lets zlib verify the
            // checksum that closes the stream.
            z.next_out = scratch;
            z.avail_out = sizeof scratch;
        }
        const uInt before_out = z.avail_out;
        const uInt before_in = z.avail_in;
        ret = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR means that no progress was possible, not that the data are bad. The next
        // turn brings new input, or the test at the end of the loop gives up.
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            throw Failure(std::string("MAT-file is damaged: compressed data are corrupted (") +
                          (z.msg ? z.msg : "inflate failed") + ")");
        // Counts what went into the tag or the result, not what went into scratch. It has to come
        // before the tag test, which depends on the new count.
        if (produced < want) produced += before_out - z.avail_out;
        // As want starts at 8, output stops exactly after the tag, and the result can be allocated
        // before the first data byte arrives.
        if (!tag_done && produced == 8) {
            tag_done = true;
            // The tag tells how much data follows; refuse what deflate could not produce.
            const std::uint32_t size = load<std::uint32_t>(tag + 4, swap);
            const std::uint64_t bound = n * kMaxDeflateRatio + 64;
            if (size > bound) bad("compressed element announces more data than it can hold");
            out = std::make_shared<ByteBuffer>(8 + static_cast<std::size_t>(size));
            std::memcpy(out->data(), tag, 8);
            // The tag is copied to the front of the new buffer, so produced stays at 8 and dst +
            // produced is the place of the first data byte.
            dst = out->data();
            want = out->size();
        }
        if (ret == Z_STREAM_END) break;
        // Nothing was read or written and there is no input left, so the stream was cut off.
        // Without this test the loop would not end.
        if (before_out == z.avail_out && before_in == z.avail_in && left == 0 && z.avail_in == 0)
            bad("compressed data end early");
    }
    if (!tag_done) bad("compressed element too short");
    // The stream may end before the announced size is reached, and the bytes after that point were
    // not written.
    out->shrink(produced);
    // The stream may also end before its n bytes are used up. The source must still stand at the
    // next element's tag afterwards.
    src.skip(left);
    return out;
}

DataValue globals_list(const std::vector<std::string>& names) {
    DataValue::List l;
    for (const auto& n : names) l.emplace_back(n);
    return DataValue(std::move(l));
}

void add_variable(ClassicContents& out, std::string name, DataValue value) {
    // rfind with position 0 tests the beginning of the name, so names with two leading underscores
    // join the header entries in meta.
    if (name.rfind("__", 0) == 0)
        out.meta.set(std::move(name), std::move(value));
    else
        out.variables.set(std::move(name), std::move(value));
}

ClassicContents parse_level5(Source& src) {
    ClassicContents out;
    out.level = 5;
    unsigned char header[128];
    src.read(header, 128);
    const bool swap = header[126] == 'M' && header[127] == 'I';
    // The first 116 bytes are descriptive text. The 8 bytes after it are not used here; the
    // version follows at 124 and the marker at 126.
    std::string_view desc(reinterpret_cast<const char*>(header), 116);
    while (!desc.empty() && (desc.back() == ' ' || desc.back() == '\t' || desc.back() == '\n' || desc.back() == '\0'))
        desc.remove_suffix(1);
    while (!desc.empty() && (desc.front() == ' ' || desc.front() == '\t' || desc.front() == '\n'))
        desc.remove_prefix(1);
    const auto version = load<std::uint16_t>(header + 124, swap);
    out.meta.set("__header__", DataValue(latin1_to_utf8(desc)));
    // The high byte is the major number: 0x0100 gives "1.0".
    out.meta.set("__version__", DataValue(std::to_string(version >> 8) + "." + std::to_string(version & 0xFF)));
    out.meta.set("__globals__", DataValue(DataValue::List{}));
    std::vector<std::string> globals;

    // Fewer than 8 bytes at the end cannot hold a tag and are passed over without an error.
    while (src.remaining() >= 8) {
        unsigned char tag[8];
        src.read(tag, 8);
        std::uint32_t type = load<std::uint32_t>(tag, swap);
        std::uint32_t n = load<std::uint32_t>(tag + 4, swap);
        if ((type >> 16) != 0) continue;  // a small element at the top level holds nothing of interest
        if (n > src.remaining()) bad("element larger than the file");
        Buffer buffer;
        if (type == miCOMPRESSED) {
            buffer = inflate_element(src, n, swap);
            if (buffer->size() < 8) bad("compressed element too short");
            // From here on type means the inner element's type, so the test for miMATRIX below
            // serves both kinds.
            type = load<std::uint32_t>(buffer->data(), swap);
            const std::uint32_t inner = load<std::uint32_t>(buffer->data() + 4, swap);
            // An inflated buffer can be shorter than its tag says, which is refused. Anything
            // after the inner element is cut off, so the body handed to the parser ends where the
            // element ends.
            if (inner > buffer->size() - 8) bad("compressed element shorter than announced");
            buffer->shrink(8 + inner);
        } else if (type == miMATRIX) {
            // Builds the layout of an inflated element, tag first and then data, so that the code
            // below handles both alike.
            buffer = std::make_shared<ByteBuffer>(8 + static_cast<std::size_t>(n));
            std::memcpy(buffer->data(), tag, 8);
            src.read(buffer->data() + 8, n);
            // Brings the source to the next multiple of 8: 13 bytes of data are followed by 3 of
            // padding. Compressed elements are not padded, so their branch has no such step.
            const std::size_t pad = ((n + 7u) & ~7u) - n;
            src.skip(pad);
        } else {
            src.skip(n);
            continue;
        }
        if (type != miMATRIX) continue;
        // The parser shares the buffer, so arrays that point into it stay valid after this turn of
        // the loop. The body starts at offset 8, behind the tag, and the same 8 is passed on to
        // keep offsets counted from the buffer's start.
        Parser p(buffer, 0, swap);
        std::span<const unsigned char> body(buffer->data() + 8, buffer->size() - 8);
        Parser::Matrix m = p.matrix(body, 8, 0);
        // MATLAB keeps the data of its objects in one unnamed variable at the end of the file.
        if (m.name.empty()) m.name = "__function_workspace__";
        // Has to come before the name is moved away in the next step.
        if (m.global) globals.push_back(m.name);
        add_variable(out, std::move(m.name), std::move(m.value));
    }
    out.meta.set("__globals__", globals_list(globals));
    return out;
}

ClassicContents parse_level4(Source& src) {
    ClassicContents out;
    out.level = 4;
    while (src.remaining() > 0) {
        if (src.remaining() < 20) bad("truncated Level 4 matrix header");
        unsigned char h[20];
        src.read(h, 20);
        bool swap = false;
        auto mopt = load<std::int32_t>(h, false);
        // Level 4 has no marker for the byte order, so the type number tells it. Read unswapped it
        // must be below 1000; if not, it is swapped and must then be 1000 to 1999, as the
        // thousands digit 1 stands for big-endian. The bytes 00 00 03 E8 read as a negative number
        // on a little-endian machine and as 1000 after the swap.
        if (mopt < 0 || mopt >= 5000 || mopt / 1000 != 0) {
            swap = true;
            mopt = load<std::int32_t>(h, true);
            if (mopt < 1000 || mopt >= 2000) bad("not a Level 4 matrix header");
        }
        // The decimal digits are separate codes: 51 gives o = 0, p = 5 for unsigned bytes and t =
        // 1 for text.
        const int o = (mopt / 100) % 10, p = (mopt / 10) % 10, t = mopt % 10;
        if (o != 0 || p > 5 || t > 2) bad("unsupported Level 4 matrix type " + std::to_string(mopt));
        const auto mrows = load<std::int32_t>(h + 4, swap);
        const auto ncols = load<std::int32_t>(h + 8, swap);
        const auto imagf = load<std::int32_t>(h + 12, swap);
        const auto namlen = load<std::int32_t>(h + 16, swap);
        if (mrows < 0 || ncols < 0 || namlen < 1 || (imagf != 0 && imagf != 1)) bad("Level 4 matrix header");
        if (static_cast<std::uint64_t>(namlen) > src.remaining()) bad("Level 4 matrix name beyond the file end");
        std::string name(static_cast<std::size_t>(namlen), '\0');
        src.read(name.data(), name.size());
        // The stored length includes the closing NUL, which is cut off here.
        if (auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
        // Indexed by the digit p, which the check above keeps at 5 or less. The order has to match
        // the switch that picks the result type below.
        static constexpr std::uint32_t kTypes[] = {miDOUBLE, miSINGLE, miINT32, miINT16, miUINT16, miUINT8};
        const std::uint32_t mi = kTypes[p];
        const std::size_t es = mi_size(mi);
        const std::vector<std::size_t> dims{static_cast<std::size_t>(mrows), static_cast<std::size_t>(ncols)};
        const std::size_t count = static_cast<std::size_t>(mrows) * static_cast<std::size_t>(ncols);
        const std::uint64_t bytes = static_cast<std::uint64_t>(count) * es * (imagf ? 2u : 1u);
        if (bytes > src.remaining())
            bad("not enough bytes to read matrix " + quote(name) + " (" + std::to_string(bytes) + " needed, " +
                std::to_string(src.remaining()) + " left)");
        std::vector<unsigned char> data(static_cast<std::size_t>(bytes));
        src.read(data.data(), data.size());
        const std::span<const unsigned char> all(data);
        // The whole real block comes first and the imaginary one after it, so the second starts
        // count * es bytes in.
        Element re{mi, all.subspan(0, count * es), 0};
        Element im{mi, imagf ? all.subspan(count * es, count * es) : std::span<const unsigned char>{}, 0};
        DataValue value;
        if (t == 1) {  // text stored as numbers
            std::vector<std::uint32_t> units(count);
            for (std::size_t i = 0; i < count; ++i) {
                const double d = element_as<double>(mi, re.data.data(), i, swap);
                units[i] = (d >= 0 && d <= 0x10FFFF) ? static_cast<std::uint32_t>(d) : 0xFFFDu;
            }
            value = Parser::char_value(units, dims, count);
        } else if (t == 2) {  // sparse: rows of (row, column, real[, imag]); the last row holds the size
            if (ncols != 3 && ncols != 4) bad("Level 4 sparse matrix with " + std::to_string(ncols) + " columns");
            if (mrows < 1) bad("Level 4 sparse matrix without its size row");
            // Reads the table of entries by row and column. It is stored column by column, so one
            // step to the right is mrows items.
            const auto at = [&](std::size_t row, std::size_t col) {
                return element_as<double>(mi, re.data.data(), row + col * static_cast<std::size_t>(mrows), swap);
            };
            const std::size_t nnz = static_cast<std::size_t>(mrows) - 1;
            const double dm = at(nnz, 0), dn = at(nnz, 1);
            // Written as a negated condition so that NaN, for which the comparisons are false, is
            // refused too. The casts below then get numbers that fit.
            if (!(dm >= 0 && dn >= 0 && dm < 2147483648.0 && dn < 2147483648.0)) bad("Level 4 sparse size");
            const auto m = static_cast<std::size_t>(dm), n = static_cast<std::size_t>(dn);
            // Sorts a list of positions, so that rows, columns and values can be picked in the
            // same order afterwards.
            std::vector<std::size_t> order(nnz);
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::vector<std::size_t> rows(nnz), cols(nnz);
            for (std::size_t k = 0; k < nnz; ++k) {
                const double r = at(k, 0), c = at(k, 1);
                if (!(r >= 1 && c >= 1 && r <= static_cast<double>(m) && c <= static_cast<double>(n)))
                    bad("Level 4 sparse index out of range");
                // The file counts rows and columns from 1, the result from 0. Indices below 1 were
                // refused above, so the subtraction cannot wrap.
                rows[k] = static_cast<std::size_t>(r) - 1;
                cols[k] = static_cast<std::size_t>(c) - 1;
            }
            // By column and then by row, the order in which Level 5 files hold their entries.
            // Entries for the same place keep their order in the file.
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return cols[a] != cols[b] ? cols[a] < cols[b] : rows[a] < rows[b];
            });
            std::vector<std::size_t> sr(nnz), sc(nnz);
            // Here four columns mean complex values, whatever imagf says.
            DataArray values(DType(ncols == 4 ? ElementType::Complex128 : ElementType::Float64), Shape{nnz});
            for (std::size_t i = 0; i < nnz; ++i) {
                const std::size_t k = order[i];
                sr[i] = rows[k];
                sc[i] = cols[k];
                if (ncols == 4)
                    values.data<std::complex<double>>()[i] = {at(k, 2), at(k, 3)};
                else
                    values.data<double>()[i] = at(k, 2);
            }
            value = Parser::sparse_value(m, n, std::move(sr), std::move(sc), std::move(values));
        } else {
            const Shape shape = squeezed(dims);
            DataArray a;
            // The argument serves just to name the type T; its value is not used. The switch below
            // calls it with a zero of the type that belongs to p.
            auto fill = [&](auto tag) {
                using T = decltype(tag);
                if (imagf) {
                    using C = std::conditional_t<std::is_same_v<T, float>, std::complex<float>, std::complex<double>>;
                    using R = typename C::value_type;
                    a = DataArray::uninitialized(DType(element_type_of_v<C>), shape);
                    C* dst = a.data<C>();
                    column_to_row_major(shape, [&](std::size_t d, std::size_t s) {
                        dst[d] = C(convert_element<R>(mi, re.data.data(), s, swap),
                                   convert_element<R>(mi, im.data.data(), s, swap));
                    });
                } else {
                    a = DataArray::uninitialized(DType(element_type_of_v<T>), shape);
                    T* dst = a.data<T>();
                    column_to_row_major(shape, [&](std::size_t d, std::size_t s) {
                        dst[d] = convert_element<T>(mi, re.data.data(), s, swap);
                    });
                }
            };
            switch (p) {
                case 0:
                    fill(double{});
                    break;
                case 1:
                    fill(float{});
                    break;
                case 2:
                    fill(std::int32_t{});
                    break;
                case 3:
                    fill(std::int16_t{});
                    break;
                case 4:
                    fill(std::uint16_t{});
                    break;
                // Stands for p = 5, the one value left after the check above.
                default:
                    fill(std::uint8_t{});
                    break;
            }
            value = finish_array(std::move(a));
        }
        add_variable(out, std::move(name), std::move(value));
    }
    return out;
}

ClassicContents parse(Source& src, std::span<const unsigned char> head) {
    // head: the first bytes of the file (up to 128)
    if (head.size() >= 128 && ((head[126] == 'I' && head[127] == 'M') || (head[126] == 'M' && head[127] == 'I')))
        return parse_level5(src);
    // Level 4 type numbers are small, so their four bytes include a zero in either byte order,
    // while a Level 5 file begins with text. The Level 5 marker is tested first and wins if both
    // would fit.
    if (head.size() >= 4 && (head[0] == 0 || head[1] == 0 || head[2] == 0 || head[3] == 0)) return parse_level4(src);
    if (head.empty()) bad("empty file");
    bad("unknown MAT-file format (neither Level 4 nor Level 5)");
}

}  // namespace

std::string opaque_class(const DataValue& value) {
    const auto* s = value.if_struct();
    // Gives empty text for whatever is not such a struct, so the result can be used as a test. It
    // relies on opaque_value() and sparse_value() setting the class key before the others.
    if (!s || s->empty() || s->front().key != OPAQUE_CLASS_KEY) return {};
    const auto* t = s->front().value.if_text();
    return t ? *t : std::string();
}

ClassicContents read_classic(const std::filesystem::path& path) {
    unsigned char head[128];
    std::size_t got = 0;
    {
        // Reads the beginning through a handle of its own, so that FileSource still stands at byte
        // 0 and the level parsers can read the header again. A file shorter than 128 bytes just
        // gives a smaller head.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) throw Failure("Could not open MAT-file: " + format_path(path));
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    FileSource src(path);
    return parse(src, std::span<const unsigned char>(head, got));
}

ClassicContents parse_classic(std::span<const unsigned char> bytes) {
    // The result does not point into bytes, which may go away after the call: Level 5 elements are
    // copied or inflated into buffers of their own, and Level 4 data are converted from a
    // temporary copy.
    MemorySource src(bytes);
    return parse(src, bytes.subspan(0, std::min<std::size_t>(bytes.size(), 128)));
}

}  // namespace Quarnel::mat
