// Writing a Table as a flat Parquet file: data pages v1, PLAIN values
// (dictionary pages for repetitive text), RLE definition levels, chunk
// statistics, one codec for every page.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "quarnel/parquet/bytes.h"
#include "quarnel/parquet/compression.h"
#include "quarnel/parquet/encodings.h"
#include "quarnel/parquet/metadata.h"
#include "quarnel/parquet/codec.h"
#include "quarnel/atomic_file.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"

namespace Quarnel::parquet {

namespace {

// Written into the footer by FileStream and compared by replace_with_constant_column, which
// patches a file in place of a full rewrite when this exact string is found. Changing it makes
// files written before the change fall back to the slow route, since that function then returns
// false for them.
constexpr const char* kCreatedBy = "quarnel version 0.1.0 (build 0)";

// Byte destination that counts what has passed through it. The page, chunk and row-group offsets
// in the footer are read from offset(), so a sink has to start at the first byte of the file and
// take the bytes in file order.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const uint8_t* p, std::size_t n) = 0;
    uint64_t offset() const { return offset_; }

protected:
    uint64_t offset_ = 0;
};

// Appends to a caller's vector, which must outlive the sink. offset_ starts at 0 whatever the
// vector holds, so offsets match positions in the vector when it starts empty, as in
// write_parquet_buffer.
class BufferSink : public Sink {
public:
    explicit BufferSink(std::vector<uint8_t>& out) : out_(out) {}
    void write(const uint8_t* p, std::size_t n) override {
        out_.insert(out_.end(), p, p + n);
        offset_ += n;
    }

private:
    std::vector<uint8_t>& out_;
};

// Writes into the temporary file beside the target; failures name the target
// (the file the caller asked for) and the system's reason.
class FileSink : public Sink {
public:
    FileSink(const std::filesystem::path& path, const std::filesystem::path& target) : target_(target) {
        // errno is cleared before the call so that fail() reports the reason for this failure and
        // not a leftover from an earlier one.
        errno = 0;
#ifdef _WIN32
        f_ = _wfopen(path.c_str(), L"wb");
#else
        f_ = std::fopen(path.c_str(), "wb");
#endif
        if (!f_) fail("Cannot create Parquet file: ");
        // Gives the stream a 1 MiB buffer, so the many small header writes do not each reach the
        // system. setvbuf has to come before any other operation on the stream.
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    }
    // Closes the stream when an exception skipped close(). The result is dropped here, so a caller
    // that needs to know whether the data reached the file must call close() itself.
    ~FileSink() override {
        if (f_) std::fclose(f_);
    }
    void write(const uint8_t* p, std::size_t n) override {
        errno = 0;
        // A zero-length write is skipped; otherwise a short count throws, and offset_ moves on
        // after success.
        if (n && std::fwrite(p, 1, n, f_) != n) fail("Cannot write Parquet file: ");
        offset_ += n;
    }
    // Ends the file and reports late write errors. Data may still sit in the stream buffer, so a
    // full disk can show up as late as here. The sink takes no more writes afterwards because f_
    // is null.
    void close() {
        errno = 0;
        int rc = std::fflush(f_);
        // The stream is closed on both branches, but after a failed flush the flush result is the
        // one kept. f_ is cleared before fail() throws, so the destructor does not close the same
        // stream twice.
        if (rc == 0)
            rc = std::fclose(f_);
        else
            std::fclose(f_);
        f_ = nullptr;
        if (rc != 0) fail("Cannot write Parquet file: ");
    }

private:
    [[noreturn]] void fail(const char* what) const {
        // EIO stands in when the failing call left errno at 0, so the message still carries a
        // reason.
        const int error = errno != 0 ? errno : EIO;
        throw Quarnel::InvalidValue(what + path_utf8(target_) + " (" + std::strerror(error) + ")");
    }
    std::filesystem::path target_;
    std::FILE* f_ = nullptr;
};

// What the encoders need to know about one column. column_plan sets col and the validity, and
// leaf_schema sets physical and width; both must have run before write_chunk. The plan borrows the
// Column, which must outlive it.
struct ColumnPlan {
    const Column* col = nullptr;
    int32_t physical = INT32;
    std::size_t width = 0;  // bytes per PLAIN value for fixed-width types
    bool optional = false;
    bool unsigned_order = false;
    const uint8_t* valid = nullptr;  // effective validity (owned by `mask` when derived)
    // When valid points into this vector, moving the plan keeps the pointer good because the heap
    // buffer moves along. Copying the plan would leave the copy's valid pointing at the mask of
    // the original.
    std::vector<uint8_t> mask;
};

// Builds the schema entry of a column and, as a side effect, fills in the storage fields of its
// plan. p.optional must be final before the call, as it decides between OPTIONAL and REQUIRED.
// write_rows calls this for the side effect alone and drops the result.
SchemaElement leaf_schema(const Column& c, ColumnPlan& p) {
    SchemaElement e;
    e.name = c.name;
    e.repetition = p.optional ? OPTIONAL : REQUIRED;
    // Integers narrower than 32 bits are stored as INT32, with the logical type keeping the real
    // width and sign. An Int8 column thus has width 4, and page sizes are computed from that 4 and
    // not from the one byte it takes in memory.
    auto integer = [&](int32_t phys, int bits, bool is_signed, int32_t ct) {
        e.type = phys;
        e.converted_type = ct;
        e.logical.kind = LT_INTEGER;
        e.logical.bit_width = bits;
        e.logical.is_signed = is_signed;
        p.physical = phys;
        p.width = phys == INT32 ? 4 : 8;
        p.unsigned_order = !is_signed;
    };
    switch (c.type) {
        case ColumnType::Bool:
            e.type = BOOLEAN;
            // width stays 0 for Bool, as it does for text. write_chunk has to test for these two
            // physical types before it divides the page size by width.
            p.physical = BOOLEAN;
            break;
        case ColumnType::Int8:
            integer(INT32, 8, true, CT_INT_8);
            break;
        case ColumnType::Int16:
            integer(INT32, 16, true, CT_INT_16);
            break;
        case ColumnType::Int32:
            integer(INT32, 32, true, CT_INT_32);
            break;
        case ColumnType::Int64:
            integer(INT64, 64, true, CT_INT_64);
            break;
        case ColumnType::UInt8:
            integer(INT32, 8, false, CT_UINT_8);
            break;
        case ColumnType::UInt16:
            integer(INT32, 16, false, CT_UINT_16);
            break;
        case ColumnType::UInt32:
            integer(INT32, 32, false, CT_UINT_32);
            break;
        case ColumnType::UInt64:
            integer(INT64, 64, false, CT_UINT_64);
            break;
        case ColumnType::Float32:
            e.type = FLOAT;
            p.physical = FLOAT;
            p.width = 4;
            break;
        case ColumnType::Float64:
            e.type = DOUBLE;
            p.physical = DOUBLE;
            p.width = 8;
            break;
        case ColumnType::String:
            e.type = BYTE_ARRAY;
            e.converted_type = CT_UTF8;
            e.logical.kind = LT_STRING;
            p.physical = BYTE_ARRAY;
            break;
        case ColumnType::Binary:
            e.type = BYTE_ARRAY;
            p.physical = BYTE_ARRAY;
            break;
        case ColumnType::TimestampNs:
            e.type = INT64;
            e.logical.kind = LT_TIMESTAMP;
            e.logical.adjusted_to_utc = false;
            e.logical.unit = UNIT_NANOS;
            p.physical = INT64;
            p.width = 8;
            break;
    }
    return e;
}

// Checks that the column's storage matches its declared type.
void check_storage(const Column& c) {
    // Bool is left out along with text because constant and produced chunks go through
    // with_value_type, which has no case for these three types and throws.
    const bool fixed_numeric =
        c.type != ColumnType::String && c.type != ColumnType::Binary && c.type != ColumnType::Bool;
    if (c.is_produced() || c.is_constant()) {
        if (!fixed_numeric)
            throw Quarnel::InvalidValue("Column " + Quarnel::quote(c.name) + " must hold fixed-width numbers to be " +
                                        (c.is_produced() ? "produced" : "constant"));
        if (!c.valid.empty())
            throw Quarnel::InvalidValue("Column " + Quarnel::quote(c.name) + " cannot mark missing values");
        // A produced column has no stored values to compare with its type. A constant one goes on
        // to the checks below, so its single value must also be of the declared type.
        if (c.is_produced()) return;
        if (std::visit([](const auto& v) { return v.size(); }, c.values) != 1)
            throw Quarnel::InvalidValue("Constant column " + Quarnel::quote(c.name) + " must hold exactly one value");
    }
    // Borrowed memory is an untyped pointer, so its element type cannot be checked; the caller
    // vouches for it. Text is refused because its values are std::string objects, not fixed-width
    // numbers.
    if (c.borrowed) {
        if (c.type == ColumnType::String || c.type == ColumnType::Binary)
            throw Quarnel::InvalidValue("Text column " + Quarnel::quote(c.name) + " cannot borrow its values");
        return;
    }
    bool ok = false;
    switch (c.type) {
        // Bool and UInt8 share the uint8_t vector, so holding that vector does not tell the two
        // apart; c.type does.
        case ColumnType::Bool:
        case ColumnType::UInt8:
            ok = std::holds_alternative<std::vector<uint8_t>>(c.values);
            break;
        case ColumnType::Int8:
            ok = std::holds_alternative<std::vector<int8_t>>(c.values);
            break;
        case ColumnType::Int16:
            ok = std::holds_alternative<std::vector<int16_t>>(c.values);
            break;
        case ColumnType::Int32:
            ok = std::holds_alternative<std::vector<int32_t>>(c.values);
            break;
        case ColumnType::Int64:
        case ColumnType::TimestampNs:
            ok = std::holds_alternative<std::vector<int64_t>>(c.values);
            break;
        case ColumnType::UInt16:
            ok = std::holds_alternative<std::vector<uint16_t>>(c.values);
            break;
        case ColumnType::UInt32:
            ok = std::holds_alternative<std::vector<uint32_t>>(c.values);
            break;
        case ColumnType::UInt64:
            ok = std::holds_alternative<std::vector<uint64_t>>(c.values);
            break;
        case ColumnType::Float32:
            ok = std::holds_alternative<std::vector<float>>(c.values);
            break;
        case ColumnType::Float64:
            ok = std::holds_alternative<std::vector<double>>(c.values);
            break;
        case ColumnType::String:
        case ColumnType::Binary:
            ok = std::holds_alternative<std::vector<std::string>>(c.values);
            break;
    }
    if (!ok)
        throw Quarnel::InvalidValue("Column " + Quarnel::quote(c.name) +
                                    " holds values of another type than it declares");
}

// ---------------------------------------------------------------- value encoding

// Appends the PLAIN encoding of rows [r0, r1) that are present.
template <class T, class Phys>
void plain_ints(const T* v, const uint8_t* valid, std::size_t r0, std::size_t r1, std::vector<uint8_t>& out) {
    std::size_t at = out.size();
    // Makes room as if no row were missing, then the last line cuts the vector to what was
    // written. Five INT32 rows with two missing reserve 20 bytes and keep 12. Bytes already in
    // out, such as definition levels, stay in front.
    out.resize(at + (r1 - r0) * sizeof(Phys));
    uint8_t* p = out.data() + at;
    for (std::size_t r = r0; r < r1; ++r) {
        if (valid && !valid[r]) continue;
        // The cast widens small integers by value, with sign extension for signed ones: int8_t -1
        // becomes FF FF FF FF, while uint8_t 200 becomes C8 00 00 00.
        Phys x = static_cast<Phys>(v[r]);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, &x, sizeof(Phys));
        } else {
            using U = std::conditional_t<sizeof(Phys) == 4, uint32_t, uint64_t>;
            U u;
            std::memcpy(&u, &x, sizeof(U));
            // On a big-endian host the bytes are laid out one by one, lowest first, so the file
            // has the same content on either kind of machine.
            for (std::size_t b = 0; b < sizeof(U); ++b) p[b] = static_cast<uint8_t>(u >> (8 * b));
        }
        p += sizeof(Phys);
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// Appends the present values of rows [r0, r1) to out and writes nothing for missing ones. A reader
// can place the values only through the definition levels, so for an optional column the caller
// must append those first.
void plain_values(const ColumnPlan& pl, std::size_t r0, std::size_t r1, std::vector<uint8_t>& out) {
    const Column& c = *pl.col;
    const uint8_t* valid = pl.valid;
    switch (c.type) {
        case ColumnType::Bool: {
            const uint8_t* v = c.data<uint8_t>();
            std::size_t at = out.size();
            // Counts present values, not rows, so missing rows leave no gap in the bits.
            std::size_t k = 0;
            for (std::size_t r = r0; r < r1; ++r) {
                if (valid && !valid[r]) continue;
                // Starts a new byte at every eighth present value, filling bits from the lowest
                // up: true, false, true gives 0x05. As k starts at 0, the first value opens a byte
                // of its own and is not mixed into the last level byte already in out.
                if ((k & 7) == 0) out.push_back(0);
                if (v[r]) out.back() |= static_cast<uint8_t>(1u << (k & 7));
                ++k;
            }
            (void)at;
            return;
        }
        case ColumnType::Int8:
            return plain_ints<int8_t, int32_t>(c.data<int8_t>(), valid, r0, r1, out);
        case ColumnType::Int16:
            return plain_ints<int16_t, int32_t>(c.data<int16_t>(), valid, r0, r1, out);
        case ColumnType::Int32:
            return plain_ints<int32_t, int32_t>(c.data<int32_t>(), valid, r0, r1, out);
        case ColumnType::UInt8:
            return plain_ints<uint8_t, int32_t>(c.data<uint8_t>(), valid, r0, r1, out);
        case ColumnType::UInt16:
            return plain_ints<uint16_t, int32_t>(c.data<uint16_t>(), valid, r0, r1, out);
        case ColumnType::UInt32:
            return plain_ints<uint32_t, uint32_t>(c.data<uint32_t>(), valid, r0, r1, out);
        case ColumnType::Int64:
        case ColumnType::TimestampNs:
            return plain_ints<int64_t, int64_t>(c.data<int64_t>(), valid, r0, r1, out);
        case ColumnType::UInt64:
            return plain_ints<uint64_t, uint64_t>(c.data<uint64_t>(), valid, r0, r1, out);
        case ColumnType::Float32:
            return plain_ints<float, float>(c.data<float>(), valid, r0, r1, out);
        case ColumnType::Float64:
            return plain_ints<double, double>(c.data<double>(), valid, r0, r1, out);
        case ColumnType::String:
        case ColumnType::Binary: {
            const std::string* v = c.data<std::string>();
            for (std::size_t r = r0; r < r1; ++r) {
                if (valid && !valid[r]) continue;
                // Text is stored as a 4-byte length followed by its bytes; the length is held to
                // what fits a signed 32-bit number.
                if (v[r].size() > 0x7FFFFFFFu) throw Quarnel::InvalidValue("Text value too long for Parquet");
                put_u32(out, static_cast<uint32_t>(v[r].size()));
                out.insert(out.end(), v[r].begin(), v[r].end());
            }
            return;
        }
    }
}

// ---------------------------------------------------------------- statistics

// Minimum, maximum and NaN count of the present values, gathered over one or
// more runs of rows (pages of a produced column are added one by one).
template <class T>
struct MinMax {
    T mn{}, mx{};
    bool any = false;
    int64_t nans = 0;

    void add(const T* v, const uint8_t* valid, std::size_t r0, std::size_t r1) {
        // Fast path for real columns without a validity mask: the loop has no early exits and
        // merges once at the end. The test is an ordinary if, so this body is compiled for integer
        // types too but is not run for them.
        if (!valid && std::is_floating_point_v<T>) {
            T lo = std::numeric_limits<T>::infinity(), hi = -std::numeric_limits<T>::infinity();
            int64_t page_nans = 0;
            for (std::size_t r = r0; r < r1; ++r) {
                T x = v[r];
                // A comparison with NaN is false, so NaN leaves lo and hi as they were, and x != x
                // counts it.
                lo = x < lo ? x : lo;
                hi = x > hi ? x : hi;
                page_nans += (x != x);
            }
            nans += page_nans;
            // If the run held nothing but NaN, lo and hi are still +infinity and -infinity and
            // must not be merged. For {NaN, 2, -1} the count is 1 of 3 rows, so merge(-1, 2) is
            // called.
            if (static_cast<int64_t>(r1 - r0) > page_nans) merge(lo, hi);
            return;
        }
        for (std::size_t r = r0; r < r1; ++r) {
            if (valid && !valid[r]) continue;
            T x = v[r];
            if constexpr (std::is_floating_point_v<T>) {
                if (x != x) {
                    ++nans;
                    continue;
                }
            }
            merge(x, x);
        }
    }

    // `count` rows that all hold `x`.
    void add_repeated(T x, std::size_t count) {
        if (count == 0) return;
        if constexpr (std::is_floating_point_v<T>) {
            if (x != x) {
                nans += static_cast<int64_t>(count);
                return;
            }
        }
        merge(x, x);
    }

    // The first call replaces mn and mx outright; comparing with their initial zeros would yield a
    // wrong minimum for data that is all positive.
    void merge(T lo, T hi) {
        if (!any) {
            mn = lo;
            mx = hi;
            any = true;
            return;
        }
        if (lo < mn) mn = lo;
        if (hi > mx) mx = hi;
    }

    void store(Statistics& st) const {
        T lo = mn, hi = mx;
        if constexpr (std::is_floating_point_v<T>) {
            st.nan_count = nans;
            // Zeros of both signs compare equal, so which one ended up in mn or mx depends on row
            // order. Writing -0 as the minimum and +0 as the maximum keeps both signs inside the
            // range.
            if (lo == 0) lo = -T(0);
            if (hi == 0) hi = T(0);
        }
        // Comes after nan_count is set, so a chunk of nothing but NaN still reports its count
        // while leaving out the minimum and maximum.
        if (!any) return;
        // Turns a 4- or 8-byte value into its bytes, lowest first, by shifting, so the result does
        // not depend on the host's byte order.
        auto enc = [](auto x) {
            std::string s(sizeof(x), '\0');
            if constexpr (sizeof(x) == 4) {
                uint32_t u;
                std::memcpy(&u, &x, 4);
                for (std::size_t i = 0; i < 4; ++i) s[i] = static_cast<char>(u >> (8 * i));
            } else {
                uint64_t u;
                std::memcpy(&u, &x, 8);
                for (std::size_t i = 0; i < 8; ++i) s[i] = static_cast<char>(u >> (8 * i));
            }
            return s;
        };
        if constexpr (std::is_floating_point_v<T> || sizeof(T) >= 4) {
            st.min_value = enc(lo);
            st.max_value = enc(hi);
        } else {
            // Integers of one or two bytes are stored as INT32 in the pages, so their bounds are
            // widened to match. The comparison itself was done in T, so unsigned values were
            // ordered as unsigned.
            st.min_value = enc(static_cast<int32_t>(lo));
            st.max_value = enc(static_cast<int32_t>(hi));
        }
    }
};

template <class T>
void minmax_typed(const T* v, const uint8_t* valid, std::size_t r0, std::size_t r1, Statistics& st, bool) {
    MinMax<T> m;
    m.add(v, valid, r0, r1);
    m.store(st);
}

// Scans rows [r0, r1) of a column with one stored value per row. Produced and constant columns
// must not come here; their chunk writers gather statistics themselves. If no row is present, the
// null count is set and the minimum and maximum stay unset.
Statistics chunk_statistics(const ColumnPlan& pl, std::size_t r0, std::size_t r1) {
    Statistics st;
    const Column& c = *pl.col;
    const uint8_t* valid = pl.valid;
    int64_t nulls = 0;
    if (valid)
        for (std::size_t r = r0; r < r1; ++r) nulls += !valid[r];
    st.null_count = nulls;
    switch (c.type) {
        case ColumnType::Bool: {
            const uint8_t* v = c.data<uint8_t>();
            bool seen_f = false, seen_t = false;
            for (std::size_t r = r0; r < r1; ++r) {
                if (valid && !valid[r]) continue;
                (v[r] ? seen_t : seen_f) = true;
            }
            // With two possible values it is enough to know which were seen. Only true seen gives
            // minimum and maximum 1; both seen gives 0 and 1.
            if (seen_f || seen_t) {
                st.min_value = std::string(1, seen_f ? '\0' : '\1');
                st.max_value = std::string(1, seen_t ? '\1' : '\0');
            }
            break;
        }
        case ColumnType::Int8:
            minmax_typed(c.data<int8_t>(), valid, r0, r1, st, false);
            break;
        case ColumnType::Int16:
            minmax_typed(c.data<int16_t>(), valid, r0, r1, st, false);
            break;
        case ColumnType::Int32:
            minmax_typed(c.data<int32_t>(), valid, r0, r1, st, false);
            break;
        case ColumnType::UInt8:
            minmax_typed(c.data<uint8_t>(), valid, r0, r1, st, false);
            break;
        case ColumnType::UInt16:
            minmax_typed(c.data<uint16_t>(), valid, r0, r1, st, false);
            break;
        case ColumnType::UInt32:
            minmax_typed(c.data<uint32_t>(), valid, r0, r1, st, false);
            break;
        case ColumnType::Int64:
        case ColumnType::TimestampNs:
            minmax_typed(c.data<int64_t>(), valid, r0, r1, st, false);
            break;
        case ColumnType::UInt64:
            minmax_typed(c.data<uint64_t>(), valid, r0, r1, st, false);
            break;
        case ColumnType::Float32:
            minmax_typed(c.data<float>(), valid, r0, r1, st, true);
            break;
        case ColumnType::Float64:
            minmax_typed(c.data<double>(), valid, r0, r1, st, true);
            break;
        case ColumnType::String:
        case ColumnType::Binary: {
            const std::string* v = c.data<std::string>();
            // Pointers to the current extremes avoid copying a string at each new candidate.
            const std::string* mn = nullptr;
            const std::string* mx = nullptr;
            for (std::size_t r = r0; r < r1; ++r) {
                if (valid && !valid[r]) continue;
                if (!mn || v[r] < *mn) mn = &v[r];  // std::string compares bytes as unsigned char
                if (!mx || v[r] > *mx) mx = &v[r];
            }
            // The bounds are copied into the footer, so long texts are left out. Both are stored
            // or neither: a 10-byte minimum with a 65-byte maximum stores none. mx needs no null
            // test because it is set on the same row as mn.
            if (mn && mn->size() <= 64 && mx->size() <= 64) {
                st.min_value = *mn;
                st.max_value = *mx;
            }
            break;
        }
    }
    return st;
}

// Calls f(T{}) with the C++ value type of a fixed-width numeric column type.
template <class F>
decltype(auto) with_value_type(ColumnType t, F&& f) {
    // The return type is deduced from all branches, so f must return the same type whatever tag it
    // gets. The tag carries a type, not a value; callers use decltype on it. Timestamps share
    // int64_t with Int64.
    switch (t) {
        case ColumnType::Int8:
            return f(int8_t{});
        case ColumnType::Int16:
            return f(int16_t{});
        case ColumnType::Int32:
            return f(int32_t{});
        case ColumnType::Int64:
        case ColumnType::TimestampNs:
            return f(int64_t{});
        case ColumnType::UInt8:
            return f(uint8_t{});
        case ColumnType::UInt16:
            return f(uint16_t{});
        case ColumnType::UInt32:
            return f(uint32_t{});
        case ColumnType::UInt64:
            return f(uint64_t{});
        case ColumnType::Float32:
            return f(float{});
        case ColumnType::Float64:
            return f(double{});
        default:
            throw Quarnel::InvalidValue("Not a fixed-width numeric column type");
    }
}

// The PLAIN physical type of a value type.
template <class T>
using PlainOf = std::conditional_t<std::is_floating_point_v<T>, T, std::conditional_t<(sizeof(T) < 4), int32_t, T>>;

// Writes seven bits per byte, lowest first, with the top bit set while more bytes follow: 300
// becomes AC 02. Zero still takes one byte.
void put_uvarint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// ---------------------------------------------------------------- chunk writer

class Writer {
public:
    Writer(Sink& sink, const WriteOptions& o) : sink_(sink), opt_(o) {
        codec_ = codec_from_name(o.compression);
        // Holds the page target between 1 KiB and 256 MiB; a page_bytes of 0 becomes 1024. The row
        // counts per page below are derived from this value.
        page_bytes_ = std::clamp<std::size_t>(o.page_bytes, 1024, std::size_t(256) << 20);
    }

    ColumnChunk write_chunk(const ColumnPlan& pl, std::size_t r0, std::size_t r1);

private:
    void write_page(PageHeader& ph, const uint8_t* body, std::size_t n, ColumnMetaData& m);
    bool try_dictionary(const ColumnPlan& pl, std::size_t r0, std::size_t r1, ColumnMetaData& m);
    template <class T>
    void constant_chunk(const ColumnPlan& pl, std::size_t r0, std::size_t r1, ColumnMetaData& m);
    template <class T>
    void produced_chunk(const ColumnPlan& pl, std::size_t r0, std::size_t r1, ColumnMetaData& m);

    Sink& sink_;
    const WriteOptions& opt_;
    int32_t codec_;
    std::size_t page_bytes_;
    // Buffers kept between pages to save allocations. body_ is often the very memory passed to
    // write_page, so write_page may use comp_ and header_ but must leave body_ alone.
    std::vector<uint8_t> body_, comp_, header_, levels_, scratch_;
    std::vector<uint32_t> idx_;
};

// Writes one page, header then body, and adds its size to the chunk totals. Dictionary and data
// pages both go through here, which keeps those totals complete.
void Writer::write_page(PageHeader& ph, const uint8_t* body, std::size_t n, ColumnMetaData& m) {
    // The page header stores sizes as signed 32-bit numbers, so a larger body is refused before it
    // is cast.
    if (n > 0x7FFFFFFFu) throw Quarnel::InvalidValue("Parquet page too large");
    const uint8_t* stored = body;
    std::size_t stored_n = n;
    if (codec_ != CODEC_UNCOMPRESSED) {
        compress(codec_, opt_.compression_level, body, n, comp_);
        stored = comp_.data();
        stored_n = comp_.size();
    }
    ph.uncompressed_page_size = static_cast<int32_t>(n);
    ph.compressed_page_size = static_cast<int32_t>(stored_n);
    header_.clear();
    // The header carries both sizes, so it can be built only after the body has been compressed.
    serialize_page_header(ph, header_);
    sink_.write(header_.data(), header_.size());
    sink_.write(stored, stored_n);
    // The page header counts in both totals. A 30-byte header with a 1000-byte body compressed to
    // 400 adds 1030 and 430. The compressed total therefore equals the bytes the chunk takes in
    // the file, which replace_with_constant_column relies on when it copies whole chunks.
    m.total_uncompressed_size += static_cast<int64_t>(header_.size() + n);
    m.total_compressed_size += static_cast<int64_t>(header_.size() + stored_n);
}

// Tries to write a text chunk as a dictionary page followed by pages of indices. The decision is
// made before the first byte is written and before m is changed, so after a false result
// write_chunk can go on with PLAIN pages.
bool Writer::try_dictionary(const ColumnPlan& pl, std::size_t r0, std::size_t r1, ColumnMetaData& m) {
    const std::string* v = pl.col->data<std::string>();
    const uint8_t* valid = pl.valid;
    // Keys and entries are views into the column's own strings, so no text is copied; the column
    // must stay unchanged until the pages are written.
    std::unordered_map<std::string_view, uint32_t> ids;
    std::vector<std::string_view> entries;
    std::size_t dict_bytes = 0, present = 0;
    idx_.clear();
    for (std::size_t r = r0; r < r1; ++r) {
        if (valid && !valid[r]) continue;
        ++present;
        // A new text gets the next free number, equal to its position in entries, so the order of
        // first appearance is also the order in the dictionary page.
        auto [it, fresh] = ids.try_emplace(std::string_view(v[r]), static_cast<uint32_t>(entries.size()));
        if (fresh) {
            entries.push_back(it->first);
            dict_bytes += 4 + v[r].size();
            // Gives up early, at more than 1 MiB of entries or more than 65536 of them, so that a
            // column of mostly distinct texts does not build a huge map. The 4 added for each
            // entry is its length prefix.
            if (dict_bytes > (std::size_t(1) << 20) || entries.size() > 65536) return false;
        }
        idx_.push_back(it->second);
    }
    // The dictionary is kept if its entries are used at least twice on average. With 10 present
    // values, 5 distinct texts pass and 6 do not. A chunk with no present value is refused too,
    // which keeps entries.size() - 1 below from wrapping around.
    if (present == 0 || entries.size() * 2 > present) return false;

    // Dictionary page.
    body_.clear();
    for (std::string_view e : entries) {
        put_u32(body_, static_cast<uint32_t>(e.size()));
        body_.insert(body_.end(), e.begin(), e.end());
    }
    m.dictionary_page_offset = static_cast<int64_t>(sink_.offset());
    PageHeader dph;
    dph.type = DICTIONARY_PAGE;
    dph.dict.num_values = static_cast<int32_t>(entries.size());
    dph.dict.encoding = ENC_PLAIN;
    write_page(dph, body_.data(), body_.size(), m);

    // Data pages of indices.
    const int w = std::max(1, bit_width_for(entries.size() - 1));
    // Reckons w bits per index plus one more per row, about the room a definition level takes.
    // With 5 entries w is 3, and a 1 MiB target gives 8388608 / 4 = 2097152 rows.
    std::size_t rows_per_page = std::max<std::size_t>(1, page_bytes_ * 8 / static_cast<std::size_t>(w + 1));
    std::size_t k = 0;  // position in idx_
    bool first = true;
    for (std::size_t a = r0; a < r1; a += rows_per_page) {
        std::size_t b = std::min(r1, a + rows_per_page);
        body_.clear();
        std::size_t nonnull = b - a;
        // An optional column starts its page with the definition levels, preceded by their length
        // in 4 bytes. valid is non-null whenever optional is set: column_plan and write_rows see
        // to that. A required column has no levels at all.
        if (pl.optional) {
            levels_.clear();
            encode_rle_bytes(valid + a, b - a, 1, levels_);
            put_u32(body_, static_cast<uint32_t>(levels_.size()));
            body_.insert(body_.end(), levels_.begin(), levels_.end());
            nonnull = 0;
            for (std::size_t r = a; r < b; ++r) nonnull += valid[r];
        }
        body_.push_back(static_cast<uint8_t>(w));
        encode_rle(idx_.data() + k, nonnull, w, body_);
        // idx_ holds entries for present rows only, so k advances by the number of present rows
        // and not by the rows of the page.
        k += nonnull;
        // Read before write_page moves the sink on, so it is the start of the first data page's
        // header.
        if (first) m.data_page_offset = static_cast<int64_t>(sink_.offset());
        first = false;
        PageHeader ph;
        ph.type = DATA_PAGE;
        // The count includes missing rows; the levels tell the reader how many values follow.
        ph.data.num_values = static_cast<int32_t>(b - a);
        ph.data.encoding = ENC_RLE_DICTIONARY;
        write_page(ph, body_.data(), body_.size(), m);
    }
    m.encodings = {ENC_PLAIN, ENC_RLE, ENC_RLE_DICTIONARY};
    return true;
}

// A constant column: a dictionary page holding the one value, then data pages
// of one repeated run of index 0. Readers decode the rows; nothing of their
// size is ever built here.
template <class T>
void Writer::constant_chunk(const ColumnPlan& pl, std::size_t r0, std::size_t r1, ColumnMetaData& m) {
    const T value = pl.col->get<T>().front();
    body_.clear();
    // Encodes one row without a mask, so the dictionary body is a single value in its PLAIN width,
    // 4 bytes even for Int8.
    plain_ints<T, PlainOf<T>>(&value, nullptr, 0, 1, body_);
    m.dictionary_page_offset = static_cast<int64_t>(sink_.offset());
    PageHeader dph;
    dph.type = DICTIONARY_PAGE;
    dph.dict.num_values = 1;
    dph.dict.encoding = ENC_PLAIN;
    write_page(dph, body_.data(), body_.size(), m);
    // Caps a page at 2^30 rows so that the count fits the signed 32-bit num_values.
    constexpr std::size_t kMaxPageRows = std::size_t{1} << 30;
    for (std::size_t a = r0; a < r1; a += kMaxPageRows) {
        const std::size_t rows = std::min(kMaxPageRows, r1 - a);
        body_.clear();
        body_.push_back(1);  // index bit width (one entry needs none; readers expect at least one)
        // Shifting the run length left leaves the low bit 0, which marks a repeated run. For 1000
        // rows the value 2000 is written as D0 0F, and the whole body is 01 D0 0F 00. No levels
        // come first, as constant columns are written as required.
        put_uvarint(body_, static_cast<uint64_t>(rows) << 1);
        body_.push_back(0);  // the repeated index
        if (a == r0) m.data_page_offset = static_cast<int64_t>(sink_.offset());
        PageHeader ph;
        ph.type = DATA_PAGE;
        ph.data.num_values = static_cast<int32_t>(rows);
        ph.data.encoding = ENC_RLE_DICTIONARY;
        write_page(ph, body_.data(), body_.size(), m);
    }
    m.encodings = {ENC_PLAIN, ENC_RLE, ENC_RLE_DICTIONARY};
    if (opt_.statistics) {
        MinMax<T> mm;
        // Takes the value once with its row count, so the statistics cost nothing per row.
        mm.add_repeated(value, r1 - r0);
        Statistics st;
        st.null_count = 0;
        mm.store(st);
        m.statistics = st;
    }
}

// A produced column: each page is asked for, encoded and written, so only one
// page of values exists at a time.
template <class T>
void Writer::produced_chunk(const ColumnPlan& pl, std::size_t r0, std::size_t r1, ColumnMetaData& m) {
    using Phys = PlainOf<T>;
    // Counts rows by their size in the file, not in memory: an Int8 column at 1 MiB gets 262144
    // rows per page, since each is stored in 4 bytes.
    const std::size_t rows_per_page = std::max<std::size_t>(1, page_bytes_ / sizeof(Phys));
    MinMax<T> mm;
    m.encodings = {ENC_PLAIN, ENC_RLE};
    for (std::size_t a = r0; a < r1; a += rows_per_page) {
        const std::size_t b = std::min(r1, a + rows_per_page);
        // produce is given scratch_ to work in, so v may point into it and must be used up before
        // the next call. v[0] is row a, which is why the calls below count from 0 to b - a.
        const T* v = static_cast<const T*>(pl.col->produce(a, b - a, scratch_));
        if (opt_.statistics) mm.add(v, nullptr, 0, b - a);
        PageHeader ph;
        ph.type = DATA_PAGE;
        ph.data.num_values = static_cast<int32_t>(b - a);
        ph.data.encoding = ENC_PLAIN;
        if (a == r0) m.data_page_offset = static_cast<int64_t>(sink_.offset());
        // If the values in memory already have their PLAIN form they are written straight from v;
        // otherwise plain_ints widens or reorders them in body_ first.
        if constexpr (std::is_same_v<T, Phys> && std::endian::native == std::endian::little) {
            write_page(ph, reinterpret_cast<const uint8_t*>(v), (b - a) * sizeof(T), m);
        } else {
            body_.clear();
            plain_ints<T, Phys>(v, nullptr, 0, b - a, body_);
            write_page(ph, body_.data(), body_.size(), m);
        }
    }
    if (opt_.statistics) {
        Statistics st;
        st.null_count = 0;
        mm.store(st);
        m.statistics = st;
    }
}

// Writes rows [r0, r1) of one column as one chunk and returns the entry for the footer. Choices
// are made in order: constant or produced, then dictionary text, then PLAIN pages.
ColumnChunk Writer::write_chunk(const ColumnPlan& pl, std::size_t r0, std::size_t r1) {
    ColumnChunk cc;
    cc.has_meta_data = true;
    ColumnMetaData& m = cc.meta;
    m.type = pl.physical;
    m.path_in_schema = {pl.col->name};
    m.codec = codec_;
    m.num_values = static_cast<int64_t>(r1 - r0);
    // These columns have no value per row in memory, so they have to leave before the statistics
    // and page code below, which index the column by row.
    if (pl.col->is_constant() || pl.col->is_produced()) {
        const bool constant = pl.col->is_constant();
        with_value_type(pl.col->type, [&](auto tag) {
            using T = decltype(tag);
            if (constant) {
                constant_chunk<T>(pl, r0, r1, m);
            } else {
                produced_chunk<T>(pl, r0, r1, m);
            }
        });
        return cc;
    }
    if (opt_.statistics) m.statistics = chunk_statistics(pl, r0, r1);

    const bool text = pl.physical == BYTE_ARRAY;
    if (text && opt_.dictionary_text && r1 > r0 && try_dictionary(pl, r0, r1, m)) return cc;

    m.encodings = {ENC_PLAIN, ENC_RLE};
    const uint8_t* valid = pl.valid;
    bool first = true;
    std::size_t a = r0;
    while (a < r1) {
        // Rows of this page.
        std::size_t b;
        if (text) {
            const std::string* v = pl.col->data<std::string>();
            std::size_t bytes = 0;
            b = a;
            // Takes at least one row and stops once the target is reached, so the last text may
            // overshoot it. With a 1024-byte target and texts of 600 bytes, the count goes 604,
            // 1208, and the page holds two rows. Missing rows add nothing.
            while (b < r1 && (b == a || bytes < page_bytes_)) {
                if (!valid || valid[b]) bytes += 4 + v[b].size();
                ++b;
            }
        } else if (pl.physical == BOOLEAN) {
            b = std::min(r1, a + page_bytes_ * 8);
        } else {
            // The minimum of one row guarantees that the loop moves forward.
            b = std::min(r1, a + std::max<std::size_t>(1, page_bytes_ / pl.width));
        }
        PageHeader ph;
        ph.type = DATA_PAGE;
        ph.data.num_values = static_cast<int32_t>(b - a);
        ph.data.encoding = ENC_PLAIN;
        if (first) m.data_page_offset = static_cast<int64_t>(sink_.offset());
        first = false;

        // A present-only fixed-width column whose memory already is its PLAIN form
        // is compressed straight from the caller's buffer.
        const bool direct = !pl.optional && std::endian::native == std::endian::little &&
                            ((pl.col->type == ColumnType::Float32) || (pl.col->type == ColumnType::Float64) ||
                             (pl.col->type == ColumnType::Int32) || (pl.col->type == ColumnType::Int64) ||
                             (pl.col->type == ColumnType::TimestampNs) || (pl.col->type == ColumnType::UInt32) ||
                             (pl.col->type == ColumnType::UInt64));
        // Int8, Int16, UInt8 and UInt16 are kept out because they must be widened to 4 bytes, Bool
        // because it is packed into bits, and optional columns because their missing values are
        // dropped and levels come first.
        if (direct) {
            const uint8_t* base = static_cast<const uint8_t*>(
                pl.col->borrowed
                    ? pl.col->borrowed
                    : std::visit([](const auto& v) { return static_cast<const void*>(v.data()); }, pl.col->values));
            // The base is row 0 of the whole column, so the offset uses the absolute row a, also
            // in later row groups.
            write_page(ph, base + a * pl.width, (b - a) * pl.width, m);
        } else {
            body_.clear();
            if (pl.optional) {
                levels_.clear();
                encode_rle_bytes(valid + a, b - a, 1, levels_);
                put_u32(body_, static_cast<uint32_t>(levels_.size()));
                body_.insert(body_.end(), levels_.begin(), levels_.end());
            }
            plain_values(pl, a, b, body_);
            write_page(ph, body_.data(), body_.size(), m);
        }
        a = b;
    }
    return cc;
}

// The checks every table to be written passes: storage matching the declared
// types, equal lengths, distinct names; the number of rows.
std::size_t check_table(const Table& table) {
    if (table.columns.empty()) throw Quarnel::InvalidValue("Nothing to write: the table has no columns");
    const std::size_t rows = table.columns.front().size();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const Column& c = table.columns[i];
        if (c.is_list())
            throw Quarnel::WrongKind("Cannot store the lists of column " + Quarnel::quote(c.name) +
                                     " in a Parquet file: the writer stores flat columns");
        // Must come before the not-a-time test at the end of the loop, which reads the first
        // int64_t of a constant: this check has shown that the vector has that type and exactly
        // one value.
        check_storage(c);
        if (c.size() != rows)
            throw Quarnel::InvalidValue("Columns have unequal lengths: " + Quarnel::quote(c.name) + " has " +
                                        std::to_string(c.size()) + " values, '" + table.columns.front().name +
                                        "' has " + std::to_string(rows));
        if (!c.valid.empty() && c.valid.size() != rows)
            throw Quarnel::InvalidValue("Validity mask of column " + Quarnel::quote(c.name) + " has the wrong length");
        for (std::size_t j = 0; j < i; ++j)
            if (table.columns[j].name == c.name)
                throw Quarnel::InvalidValue("Duplicate column name " + Quarnel::quote(c.name) + "");
        // The marker would have to be written as a missing value, but a constant column has no
        // validity mask to mark it in.
        if (c.type == ColumnType::TimestampNs && c.is_constant() &&
            c.get<int64_t>().front() == std::numeric_limits<int64_t>::min()) {
            throw Quarnel::InvalidValue("Constant column " + Quarnel::quote(c.name) +
                                        " cannot hold the not-a-time marker");
        }
    }
    return rows;
}

// The plan of a column's `rows` values: its validity, with the not-a-time
// marker of timestamps written as a missing value.
ColumnPlan column_plan(const Column& c, std::size_t rows) {
    ColumnPlan p;
    p.col = &c;
    if (c.has_nulls()) p.valid = c.valid.data();
    // A constant timestamp stores one value and a produced one stores none, so scanning by row
    // would read past the data.
    if (c.type == ColumnType::TimestampNs && !c.is_constant() && !c.is_produced()) {
        const int64_t* v = c.data<int64_t>();
        bool nat = false;
        // A first scan stops at the first marker, so a column without one needs no mask and may
        // stay required.
        for (std::size_t r = 0; r < rows && !nat; ++r) nat = v[r] == std::numeric_limits<int64_t>::min();
        if (nat) {
            p.mask.assign(rows, 1);
            // A row counts as present if the caller's mask says so and it is not the marker. Mask
            // {1, 1, 0} with values {marker, 5, 7} gives {0, 1, 0}.
            for (std::size_t r = 0; r < rows; ++r)
                p.mask[r] = (p.valid ? p.valid[r] : 1) && v[r] != std::numeric_limits<int64_t>::min();
            p.valid = p.mask.data();
        }
    }
    p.optional = p.valid != nullptr;
    return p;
}

constexpr uint8_t kMagic[4] = {'P', 'A', 'R', '1'};

// One file: the magic bytes and schema first, row groups as they come, the
// footer last.
class FileStream {
public:
    // `plans` name each column (its name, type and whether it is optional).
    FileStream(Sink& sink, const WriteOptions& options, const std::vector<std::pair<std::string, std::string>>& kv,
               std::vector<ColumnPlan>& plans)
        : sink_(sink), options_(options), writer_(sink, options) {
        // The schema is fixed here, from the plans in column order; later groups must bring their
        // columns in the same order. plans is used during construction only and not kept.
        md_.version = 1;
        md_.created_by = kCreatedBy;
        md_.column_orders = options.statistics;
        md_.key_value_metadata = kv;
        SchemaElement root;
        root.name = "schema";
        root.num_children = static_cast<int32_t>(plans.size());
        md_.schema.push_back(root);
        // leaf_schema also fills physical and width in the caller's plans. write_table passes
        // these same plans on to group(), so the stream has to be constructed first.
        for (ColumnPlan& p : plans) md_.schema.push_back(leaf_schema(*p.col, p));
        sink.write(kMagic, 4);
    }

    // Rows [r0, r1) of the planned columns as one row group.
    void group(const std::vector<ColumnPlan>& plans, std::size_t r0, std::size_t r1) {
        RowGroup g;
        g.num_rows = static_cast<int64_t>(r1 - r0);
        g.file_offset = static_cast<int64_t>(sink_.offset());
        // The ordinal is a 16-bit field, so groups past the 32768th repeat the number 32767
        // instead of wrapping to a negative one.
        g.ordinal = static_cast<int16_t>(std::min<std::size_t>(md_.row_groups.size(), 32767));
        int64_t compressed = 0;
        for (const ColumnPlan& p : plans) {
            g.columns.push_back(writer_.write_chunk(p, r0, r1));
            g.total_byte_size += g.columns.back().meta.total_uncompressed_size;
            compressed += g.columns.back().meta.total_compressed_size;
        }
        g.total_compressed_size = compressed;
        md_.row_groups.push_back(std::move(g));
        rows_ += r1 - r0;
    }

    // Writes the footer, its length in 4 bytes and the closing magic. A reader starts from those
    // last 8 bytes, so nothing may be written after this, and it must be called once.
    void finish() {
        md_.num_rows = static_cast<int64_t>(rows_);
        std::vector<uint8_t> footer;
        serialize_sealed_file_metadata(md_, footer);
        uint8_t len[4];
        store_u32(len, static_cast<uint32_t>(footer.size()));
        sink_.write(footer.data(), footer.size());
        sink_.write(len, 4);
        sink_.write(kMagic, 4);
    }

    [[nodiscard]] std::size_t rows() const noexcept { return rows_; }
    // Treats row_group_rows of 0 as 1; a step of 0 would keep the loops that use it from
    // advancing.
    [[nodiscard]] std::size_t group_rows() const noexcept { return std::max<std::size_t>(1, options_.row_group_rows); }

private:
    Sink& sink_;
    const WriteOptions& options_;
    Writer writer_;
    FileMetaData md_;
    std::size_t rows_ = 0;
};

void write_table(Sink& sink, const Table& table, const WriteOptions& options) {
    // Options and table are checked before FileStream writes the first magic bytes, so bad
    // arguments throw with the sink still untouched.
    check_engine(options.engine);
    codec_from_name(options.compression);  // validates before anything is written
    const std::size_t rows = check_table(table);
    std::vector<ColumnPlan> plans;
    plans.reserve(table.columns.size());
    for (const Column& c : table.columns) plans.push_back(column_plan(c, rows));
    FileStream file(sink, options, table.key_value_metadata, plans);
    // Cuts the table into groups: 2500000 rows at the default size give 1048576, 1048576 and
    // 402848. A table without rows yields a file with a schema and no groups.
    for (std::size_t r0 = 0; r0 < rows; r0 += file.group_rows()) {
        const std::size_t r1 = std::min(rows, r0 + file.group_rows());
        file.group(plans, r0, r1);
        // The last call reports exactly 1, since r1 equals rows there. rows cannot be 0 inside the
        // loop.
        if (options.progress) options.progress(static_cast<double>(r1) / static_cast<double>(rows));
    }
    file.finish();
}

}  // namespace

std::vector<uint8_t> write_parquet_buffer(const Table& table, const WriteOptions& options) {
    std::vector<uint8_t> out;
    BufferSink sink(out);
    write_table(sink, table, options);
    return out;
}

// Sets one column of an existing file to a constant by copying the other chunks as raw bytes,
// without decoding them. It returns false, with target not yet opened, when the source does not
// qualify; the caller then needs another way. Once target is open, failures throw. source is still
// being read while target is written, so they must be different files.
bool replace_with_constant_column(const std::filesystem::path& source, const std::filesystem::path& target,
                                  const std::string& name, double value, const WriteOptions& options) {
    std::FILE* in = std::fopen(source.string().c_str(), "rb");
    if (!in) throw Quarnel::InvalidValue("Cannot read Parquet file: " + source.string());
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(source, ec);
    // 12 bytes is the least a file can have: the opening magic, the footer length and the closing
    // magic.
    if (ec || size < 12) return false;
    uint8_t tail[8];
    if (std::fseek(in, -8, SEEK_END) != 0 || std::fread(tail, 1, 8, in) != 8) return false;
    const uint64_t footer_len = load_u32(tail);
    if (std::memcmp(tail + 4, "PAR1", 4) != 0 || footer_len > size - 12) return false;
    std::vector<uint8_t> footer(static_cast<std::size_t>(footer_len));
    // The footer ends 8 bytes before the end of the file. For 1000 bytes with a footer of 200 it
    // starts at 792, which is also the limit for the column chunks checked below.
    if (std::fseek(in, static_cast<long>(size - 8 - footer_len), SEEK_SET) != 0 ||
        std::fread(footer.data(), 1, footer.size(), in) != footer.size()) {
        return false;
    }
    FileMetaData md = parse_file_metadata(footer.data(), footer.size());
    // Only flat files of this writer, Snappy throughout and without a
    // data-frame index: for those, copying the other chunks gives what
    // reading and writing the whole table back would give.
    if (md.encrypted || md.created_by != kCreatedBy || md.schema.empty()) return false;
    for (const auto& kv : md.key_value_metadata)
        if (kv.first == "pandas") return false;
    // schema[0] is the root, so leaf i is schema[i + 1] and matches columns[i] of a row group.
    // This holds for flat files only, which the next checks make sure of.
    const std::size_t leaves = md.schema.size() - 1;
    if (md.schema[0].num_children.value_or(-1) != static_cast<int32_t>(leaves)) return false;
    // The value leaves means not found: the constant is then appended as a new last column.
    std::size_t target_leaf = leaves;
    for (std::size_t i = 0; i < leaves; ++i) {
        if (md.schema[i + 1].num_children || !md.schema[i + 1].type) return false;
        if (md.schema[i + 1].name == name) target_leaf = i;
    }
    for (const RowGroup& g : md.row_groups) {
        if (g.columns.size() != leaves) return false;
        // Copying needs offsets that are present in the footer and refer to this file, hence the
        // refusal of chunks without metadata or with a path to another file.
        for (const ColumnChunk& c : g.columns)
            if (!c.has_meta_data || c.has_file_path || c.encrypted || c.meta.codec != CODEC_SNAPPY) return false;
    }

    Column constant = Column::constant(name, ColumnType::Float64, value, 1);
    ColumnPlan plan;
    // The plan is made by hand and optional stays false, so the new column is written as required.
    // leaf_schema then fills in the physical type and width.
    plan.col = &constant;
    SchemaElement leaf = leaf_schema(constant, plan);
    // A new column goes at the end and raises the root's child count. An existing one has its
    // schema entry replaced, because its earlier type may differ from Float64.
    if (target_leaf == leaves) {
        md.schema.push_back(leaf);
        md.schema[0].num_children = static_cast<int32_t>(leaves + 1);
    } else {
        md.schema[target_leaf + 1] = leaf;
    }
    md.column_orders = options.statistics;

    FileSink sink(target, target);
    sink.write(kMagic, 4);
    Writer w(sink, options);
    std::vector<uint8_t> buf;
    for (RowGroup& g : md.row_groups) {
        const std::size_t rows = static_cast<std::size_t>(g.num_rows);
        std::vector<ColumnChunk> chunks;
        g.file_offset = static_cast<int64_t>(sink.offset());
        g.total_byte_size = 0;
        int64_t compressed = 0;
        auto add_constant = [&] {
            // The one Column object serves all groups; its repeat count is set to the group's rows
            // before the chunk is written.
            constant.repeat = rows;
            chunks.push_back(w.write_chunk(plan, 0, rows));
        };
        for (std::size_t i = 0; i < leaves; ++i) {
            if (i == target_leaf) {
                add_constant();
            } else {
                ColumnChunk c = g.columns[i];
                // A chunk begins at its dictionary page if it has one, otherwise at its first data
                // page. Starting at the data page would leave the dictionary behind.
                const int64_t start = c.meta.dictionary_page_offset && *c.meta.dictionary_page_offset > 0
                                          ? std::min(*c.meta.dictionary_page_offset, c.meta.data_page_offset)
                                          : c.meta.data_page_offset;
                const int64_t len = c.meta.total_compressed_size;
                if (start < 4 || len < 0 || static_cast<uint64_t>(start + len) > size - 8 - footer_len) {
                    throw Quarnel::InvalidValue("Parquet column chunk out of range in " + source.string());
                }
                // The chunk moves as one block, so a single shift corrects its offsets. A chunk at
                // 5000 copied to 4200 gives -800, and a data page at 5100 is then found at 4300.
                // It must be taken before the copy moves the sink.
                const int64_t delta = static_cast<int64_t>(sink.offset()) - start;
                if (std::fseek(in, static_cast<long>(start), SEEK_SET) != 0)
                    throw Quarnel::InvalidValue("Cannot read Parquet file: " + source.string());
                // Copies in pieces of up to 1 MiB, so memory use does not grow with the chunk.
                for (int64_t left = len; left > 0;) {
                    const std::size_t k = static_cast<std::size_t>(std::min<int64_t>(left, 1 << 20));
                    buf.resize(k);
                    if (std::fread(buf.data(), 1, k, in) != k)
                        throw Quarnel::InvalidValue("Cannot read Parquet file: " + source.string());
                    sink.write(buf.data(), k);
                    left -= static_cast<int64_t>(k);
                }
                c.meta.data_page_offset += delta;
                if (c.meta.dictionary_page_offset) *c.meta.dictionary_page_offset += delta;
                chunks.push_back(std::move(c));
            }
        }
        // Comes after the loop so that the chunk order matches the schema, where the new leaf was
        // appended last.
        if (target_leaf == leaves) add_constant();
        for (const ColumnChunk& c : chunks) {
            // The totals are summed anew because the constant chunk has another size than the one
            // it replaces, or was not there before.
            g.total_byte_size += c.meta.total_uncompressed_size;
            compressed += c.meta.total_compressed_size;
        }
        g.total_compressed_size = compressed;
        g.columns = std::move(chunks);
    }
    std::vector<uint8_t> out;
    serialize_sealed_file_metadata(md, out);
    uint8_t len[4];
    store_u32(len, static_cast<uint32_t>(out.size()));
    sink.write(out.data(), out.size());
    sink.write(len, 4);
    sink.write(kMagic, 4);
    sink.close();
    return true;
}

void write_parquet_table(const std::filesystem::path& path, const Table& table, const WriteOptions& options) {
    // Both checks run again in write_table; doing them here refuses bad options before
    // write_atomically is entered.
    check_engine(options.engine);
    codec_from_name(options.compression);
    write_atomically(path, options.overwrite, options.into, [&](const std::filesystem::path& into) {
        FileSink sink(into, path);
        write_table(sink, table, options);
        // Closing inside the callback reports late write errors as an exception before
        // write_atomically gets control back.
        sink.close();
    });
}

// Members are destroyed in reverse order: the stream first, as it refers to the sink and the
// options, then the sink, which closes its file, then own. Reordering them would break this.
// options is a copy because the stream keeps a reference to it.
struct TableStreamWriter::State {
    State(const std::filesystem::path& path, const WriteOptions& o) : options(o) {
        // Without options.into the state owns its temporary file and finish() commits it. With it,
        // the caller's file is written to, and committing is left to the caller. The sink still
        // gets path for its error messages.
        if (!options.into) own.emplace(path, options.overwrite);
        sink.emplace(options.into ? options.into->path() : own->path(), path);
    }
    WriteOptions options;
    std::optional<Quarnel::AtomicFile> own;
    std::optional<FileSink> sink;
    Table schema;  // zero-row columns
    std::vector<bool> optional;
    std::optional<FileStream> file;
};

TableStreamWriter::TableStreamWriter(const std::filesystem::path& path, const Table& schema,
                                     const std::vector<bool>& optional, const WriteOptions& options) {
    check_engine(options.engine);
    codec_from_name(options.compression);
    if (schema.columns.empty()) throw Quarnel::InvalidValue("Nothing to write: the table has no columns");
    if (optional.size() != schema.columns.size())
        throw Quarnel::InvalidValue("One optional flag per column is needed");
    state_ = std::make_unique<State>(path, options);
    State& s = *state_;
    // Copies names and types but no values; rows in the given schema table are ignored. The empty
    // vectors must have the right element type or check_table below would refuse them.
    for (const Column& c : schema.columns) {
        Column e;
        e.name = c.name;
        e.type = c.type;
        if (c.type == ColumnType::String || c.type == ColumnType::Binary)
            e.values = std::vector<std::string>{};
        else
            with_value_type(c.type == ColumnType::Bool ? ColumnType::UInt8 : c.type,
                            [&](auto tag) { e.values = std::vector<decltype(tag)>{}; });
        s.schema.columns.push_back(std::move(e));
    }
    (void)check_table(s.schema);
    s.schema.key_value_metadata = schema.key_value_metadata;
    s.optional = optional;
    std::vector<ColumnPlan> plans;
    for (std::size_t i = 0; i < s.schema.columns.size(); ++i) {
        plans.push_back(column_plan(s.schema.columns[i], 0));
        // An empty column shows no missing values, so the caller's flag decides. It must be set
        // before the stream is built, which writes it into the schema.
        plans.back().optional = optional[i];
    }
    s.file.emplace(*s.sink, s.options, s.schema.key_value_metadata, plans);
}

// Without a finish() call, own is destroyed uncommitted.
TableStreamWriter::~TableStreamWriter() = default;

// Writes the rows as one or more row groups of their own; rows of separate calls are not joined,
// so many small calls make many small groups. The checks come before the first group, so a refused
// call adds nothing to the file.
void TableStreamWriter::write_rows(const Table& rows) {
    State& s = *state_;
    if (!s.file) throw Quarnel::InvalidValue("The Parquet file is already finished");
    if (rows.columns.size() != s.schema.columns.size())
        throw Quarnel::InvalidValue("Rows of " + std::to_string(rows.columns.size()) + " columns for a file of " +
                                    std::to_string(s.schema.columns.size()));
    const std::size_t n = check_table(rows);
    std::vector<ColumnPlan> plans;
    plans.reserve(rows.columns.size());
    for (std::size_t i = 0; i < rows.columns.size(); ++i) {
        const Column& c = rows.columns[i];
        if (c.name != s.schema.columns[i].name || c.type != s.schema.columns[i].type)
            throw Quarnel::InvalidValue("Column " + Quarnel::quote(c.name) + " does not match the file's column " +
                                        Quarnel::quote(s.schema.columns[i].name));
        ColumnPlan p = column_plan(c, n);
        // Without the optional flag the pages carry no definition levels, so a missing value could
        // not be expressed. Timestamps holding the not-a-time marker count as missing here too.
        if (p.optional && !s.optional[i])
            throw Quarnel::InvalidValue("Column " + Quarnel::quote(c.name) +
                                        " has missing values where the file declares none");
        if (s.optional[i] && (c.is_constant() || c.is_produced()))
            throw Quarnel::InvalidValue("Column " + Quarnel::quote(c.name) +
                                        " is declared with missing values and cannot be constant or produced");
        // The schema says optional, so levels must be written even when these rows have no gaps. A
        // mask of ones supplies the pointer that the level encoder reads.
        if (s.optional[i] && !p.valid) {
            p.mask.assign(n, 1);
            p.valid = p.mask.data();
        }
        p.optional = s.optional[i];
        (void)leaf_schema(c, p);
        // Moved, not copied, since p.valid may point into p.mask.
        plans.push_back(std::move(p));
    }
    for (std::size_t r0 = 0; r0 < n; r0 += s.file->group_rows())
        s.file->group(plans, r0, std::min(n, r0 + s.file->group_rows()));
}

void TableStreamWriter::finish() {
    State& s = *state_;
    if (!s.file) throw Quarnel::InvalidValue("The Parquet file is already finished");
    s.file->finish();
    // Clearing file marks the writer as finished, so later calls of write_rows or finish throw.
    s.file.reset();
    s.sink->close();
    // Commits last, after close() has reported that the data was written; an earlier exception
    // leaves own uncommitted.
    if (s.own) s.own->commit();
}

}  // namespace Quarnel::parquet
