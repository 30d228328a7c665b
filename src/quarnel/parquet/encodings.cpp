/*
 * Turns Parquet page bytes into values and, for the RLE hybrid, values back into bytes. RleDecoder
 * is stateful: get() drains the current run and calls next_run() once both run counters are zero,
 * so one stream may be read over several calls. The other decoders take a whole section at once.
 * The string decoders are stacked on decode_delta_binary, and the byte counts returned tell the
 * next step where its section starts. Input that is too short ends in corrupt(), which the code
 * relies on not to return.
 */
#include "quarnel/parquet/encodings.h"

#include <algorithm>
#include <cstring>

namespace Quarnel::parquet {

namespace {

// Reads `w` (<= 64) bits starting at bit `pos` of p (LSB-first); the caller has
// checked that the bytes exist.
inline uint64_t read_bits(const uint8_t* p, std::size_t pos, int w, std::size_t avail_bytes) {
    // Width 0 stores no bits, so p may have no bytes behind it and must not be read.
    if (w == 0) return 0;
    std::size_t byte = pos >> 3;
    int shift = static_cast<int>(pos & 7);
    // A 64-bit load shifted by at most 7 still holds 57 bits, enough for w up to 56. With pos 13
    // and w 5 it loads from byte 1, shifts by 5 and masks with 31.
    if (w <= 56 && byte + 8 <= avail_bytes) {
        uint64_t v = load_u64(p + byte) >> shift;
        return v & ((uint64_t(1) << w) - 1);
    }
    // Near the end of the buffer, or for wider values, bits are gathered byte by byte, lowest
    // first. Only the first byte is entered midway: pos 6, w 5 takes 2 bits from byte 0, then 3
    // bits from byte 1 placed at bit 2.
    uint64_t v = 0;
    int got = 0;
    while (got < w) {
        uint64_t b = (byte < avail_bytes ? p[byte] : 0);
        b >>= shift;
        int take = std::min(8 - shift, w - got);
        v |= (b & ((uint64_t(1) << take) - 1)) << got;
        got += take;
        shift = 0;
        ++byte;
    }
    return v;
}

}  // namespace

RleDecoder::RleDecoder(const uint8_t* data, std::size_t size, int bit_width) : in_(data, size), width_(bit_width) {
    // Values come out as uint32_t, so a width above 32 could not be represented.
    if (bit_width < 0 || bit_width > 32) corrupt("bit width " + std::to_string(bit_width) + " out of range");
}

// Loads one run into the literal or the repeat state and returns false only when the input is used
// up. It overwrites that state unseen, so both counters must be zero. A run of length zero is
// harmless: get() simply asks again.
bool RleDecoder::next_run() {
    if (in_.empty()) return false;
    uint64_t h = in_.uvarint("RLE run header");
    // The low header bit picks the kind of run. Header 5 means 2 bit-packed groups, or 16 values;
    // header 16 means one value repeated 8 times.
    if (h & 1) {
        uint64_t groups = h >> 1;
        // The cap keeps the products with width_ and 8 below from overflowing 64 bits.
        if (groups > (uint64_t(1) << 40)) corrupt("RLE run too long");
        std::size_t avail = in_.remaining();
        // A literal run may be cut short at the end of the input, so only values whose bits are
        // present count: 2 groups of width 3 with 4 bytes left give 32 / 3 = 10 values, not 16.
        std::size_t bytes = static_cast<std::size_t>(std::min<uint64_t>(groups * static_cast<uint64_t>(width_), avail));
        uint64_t values = width_ == 0
                              ? groups * 8
                              : std::min<uint64_t>(groups * 8, uint64_t(bytes) * 8 / static_cast<uint64_t>(width_));
        lit_data_ = in_.take(bytes, "bit-packed run");
        lit_left_ = static_cast<std::size_t>(values);
        lit_pos_ = 0;
        return true;
    }
    rep_left_ = static_cast<std::size_t>(std::min<uint64_t>(h >> 1, uint64_t(1) << 40));
    // The repeated value fills whole little-endian bytes: width 12 takes 2, width 0 takes none and
    // yields 0.
    int nbytes = (width_ + 7) / 8;
    const uint8_t* v = in_.take(static_cast<std::size_t>(nbytes), "RLE run value");
    uint32_t val = 0;
    for (int i = 0; i < nbytes; ++i) val |= static_cast<uint32_t>(v[i]) << (8 * i);
    // Width 32 is left out because shifting a 32-bit value by 32 is undefined.
    if (width_ < 32 && (val >> width_) != 0) corrupt("RLE run value wider than its bit width");
    rep_value_ = val;
    return true;
}

void RleDecoder::get(uint32_t* out, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (rep_left_ > 0) {
            std::size_t k = std::min(rep_left_, n - i);
            std::fill(out + i, out + i + k, rep_value_);
            rep_left_ -= k;
            i += k;
        } else if (lit_left_ > 0) {
            std::size_t k = std::min(lit_left_, n - i);
            // in_ stands just behind the literal run until the next next_run(), so this difference
            // is the run's length in bytes.
            std::size_t avail = static_cast<std::size_t>(in_.data() - lit_data_);
            if (width_ == 1) {
                for (std::size_t j = 0; j < k; ++j, ++lit_pos_)
                    out[i + j] = (static_cast<uint32_t>(lit_data_[lit_pos_ >> 3]) >> (lit_pos_ & 7)) & 1u;
            } else {
                for (std::size_t j = 0; j < k; ++j, lit_pos_ += static_cast<std::size_t>(width_))
                    out[i + j] = static_cast<uint32_t>(read_bits(lit_data_, lit_pos_, width_, avail));
            }
            lit_left_ -= k;
            i += k;
        } else if (!next_run()) {
            corrupt("RLE stream holds fewer values than the page declares");
        }
    }
}

// Bits fill each value from the top: at width 3, byte 0x4C (01001100) starts with 010 = 2 and 011
// = 3.
std::size_t decode_bit_packed_levels(const uint8_t* data, std::size_t size, int w, uint32_t* out, std::size_t n) {
    std::size_t bits = n * static_cast<std::size_t>(w);
    std::size_t bytes = (bits + 7) / 8;
    if (bytes > size) corrupt("BIT_PACKED levels run past the end of the page");
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < w; ++b, ++pos)
            v = (v << 1) | ((static_cast<uint32_t>(data[pos >> 3]) >> (7 - (pos & 7))) & 1u);
        out[i] = v;
    }
    return bytes;
}

template <class T>
std::size_t decode_delta_binary(const uint8_t* data, std::size_t size, std::size_t max_count, std::vector<T>& out) {
    using U = std::make_unsigned_t<T>;
    constexpr int kBits = sizeof(T) * 8;
    ByteView in(data, size);
    uint64_t block_size = in.uvarint("delta header");
    uint64_t miniblocks = in.uvarint("delta header");
    uint64_t total = in.uvarint("delta header");
    int64_t first = in.zigzag("delta header");
    // Miniblocks of a multiple of 32 values end on a byte boundary at any width, and the block
    // limit bounds the widths vector.
    if (block_size == 0 || block_size % 128 != 0 || block_size > (1u << 20) || miniblocks == 0 ||
        block_size % miniblocks != 0 || (block_size / miniblocks) % 32 != 0)
        corrupt("DELTA_BINARY_PACKED header is invalid");
    // Must precede the resize, so that a damaged count cannot cause a huge allocation.
    if (total > max_count) corrupt("DELTA_BINARY_PACKED stream holds more values than the page");
    std::size_t base = out.size();
    out.resize(base + static_cast<std::size_t>(total));
    if (total == 0) return size - in.remaining();
    T* dst = out.data() + base;
    // The header carries the first value, leaving total - 1 deltas. Sums use the unsigned type
    // because deltas may wrap around, which is undefined for signed integers.
    U last = static_cast<U>(first);
    dst[0] = static_cast<T>(last);
    std::size_t have = 1;
    const std::size_t per_mb = static_cast<std::size_t>(block_size / miniblocks);
    std::vector<uint8_t> widths(static_cast<std::size_t>(miniblocks));
    while (have < total) {
        U min_delta = static_cast<U>(in.zigzag("delta block"));
        const uint8_t* wp = in.take(static_cast<std::size_t>(miniblocks), "delta bit widths");
        std::memcpy(widths.data(), wp, widths.size());
        for (std::size_t m = 0; m < widths.size() && have < total; ++m) {
            int w = widths[m];
            if (w > kBits) corrupt("DELTA_BINARY_PACKED bit width too large");
            // The last miniblock may lack its padding: 10 values at width 3 need 4 bytes, although
            // a full miniblock of 32 has 12. The padding is consumed if present, so the returned
            // size stays right.
            std::size_t need_vals = std::min<std::size_t>(per_mb, static_cast<std::size_t>(total) - have);
            std::size_t full = per_mb * static_cast<std::size_t>(w) / 8;
            std::size_t needed = (need_vals * static_cast<std::size_t>(w) + 7) / 8;
            std::size_t avail = in.remaining();
            if (avail < needed) corrupt("DELTA_BINARY_PACKED data runs past the end of the page");
            std::size_t used = std::min(full, avail);
            const uint8_t* p = in.take(used, "delta miniblock");
            std::size_t pos = 0;
            for (std::size_t j = 0; j < need_vals; ++j, pos += static_cast<std::size_t>(w)) {
                U d = static_cast<U>(read_bits(p, pos, w, used));
                last = static_cast<U>(last + min_delta + d);
                dst[have++] = static_cast<T>(last);
            }
        }
    }
    return size - in.remaining();
}

// The template body is visible only here, so these two instantiations are what callers can link
// to.
template std::size_t decode_delta_binary<int32_t>(const uint8_t*, std::size_t, std::size_t, std::vector<int32_t>&);
template std::size_t decode_delta_binary<int64_t>(const uint8_t*, std::size_t, std::size_t, std::vector<int64_t>&);

std::size_t decode_delta_length(const uint8_t* data, std::size_t size, std::size_t count,
                                std::vector<std::string>& out) {
    std::vector<int32_t> lengths;
    std::size_t used = decode_delta_binary<int32_t>(data, size, count, lengths);
    // The delta decoder only enforces an upper limit; a shorter stream has to be caught here.
    if (lengths.size() != count) corrupt("DELTA_LENGTH_BYTE_ARRAY holds a different number of values");
    ByteView in(data + used, size - used);
    out.reserve(out.size() + count);
    for (int32_t len : lengths) {
        if (len < 0) corrupt("negative byte-array length");
        const uint8_t* p = in.take(static_cast<std::size_t>(len), "byte-array value");
        out.emplace_back(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
    }
    return size - in.remaining();
}

// Each value is a prefix of the previous value plus a suffix: "apple", "apply" are stored as
// prefixes 0, 4 and suffixes "apple", "y".
std::size_t decode_delta_byte_array(const uint8_t* data, std::size_t size, std::size_t count,
                                    std::vector<std::string>& out) {
    std::vector<int32_t> prefixes;
    std::size_t used = decode_delta_binary<int32_t>(data, size, count, prefixes);
    if (prefixes.size() != count) corrupt("DELTA_BYTE_ARRAY holds a different number of values");
    std::vector<std::string> suffixes;
    used += decode_delta_length(data + used, size - used, count, suffixes);
    out.reserve(out.size() + count);
    std::string prev;
    for (std::size_t i = 0; i < count; ++i) {
        int32_t pre = prefixes[i];
        // prev starts empty, so the first prefix must be 0.
        if (pre < 0 || static_cast<std::size_t>(pre) > prev.size()) corrupt("DELTA_BYTE_ARRAY prefix too long");
        std::string v = prev.substr(0, static_cast<std::size_t>(pre));
        v += suffixes[i];
        prev = v;
        out.push_back(std::move(v));
    }
    return used;
}

void decode_byte_stream_split(const uint8_t* data, std::size_t size, std::size_t count, std::size_t width,
                              uint8_t* out) {
    // Dividing instead of multiplying count by width avoids overflow.
    if (width == 0 || count > size / width) corrupt("BYTE_STREAM_SPLIT data is shorter than the page declares");
    for (std::size_t k = 0; k < width; ++k) {
        // Stream k holds byte k of each value; with count 2, byte 3 of value 1 is at 3 * 2 + 1 =
        // 7.
        const uint8_t* s = data + k * count;
        for (std::size_t i = 0; i < count; ++i) out[i * width + k] = s[i];
    }
}

namespace {

template <class V>
void encode_rle_impl(const V* values, std::size_t n, int w, std::vector<uint8_t>& out) {
    auto uvarint = [&](uint64_t v) {
        while (v >= 0x80) {
            out.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<uint8_t>(v));
    };
    const int vbytes = (w + 7) / 8;
    std::size_t i = 0;
    std::size_t lit_start = 0;  // start of pending literal values
    auto flush_literals = [&](std::size_t end) {
        // Bit-pack values [lit_start, end), padding the last group with zeros.
        std::size_t count = end - lit_start;
        if (count == 0) return;
        std::size_t groups = (count + 7) / 8;
        uvarint((static_cast<uint64_t>(groups) << 1) | 1);
        std::size_t nbytes = groups * static_cast<std::size_t>(w);
        std::size_t at = out.size();
        // The zero fill matters: the loop below only sets one bits, and the rest is padding.
        out.resize(at + nbytes, 0);
        uint8_t* p = out.data() + at;
        std::size_t pos = 0;
        for (std::size_t k = lit_start; k < end; ++k) {
            uint64_t v = values[k];
            for (int b = 0; b < w; ++b, ++pos)
                if ((v >> b) & 1) p[pos >> 3] |= static_cast<uint8_t>(1u << (pos & 7));
        }
        lit_start = end;
    };
    while (i < n) {
        std::size_t j = i + 1;
        while (j < n && values[j] == values[i]) ++j;
        std::size_t run = j - i;
        // A repeat may start only after whole literal groups, since padding in mid-stream would be
        // decoded as values.
        if (run >= 8 && (i - lit_start) % 8 == 0) {
            flush_literals(i);
            uvarint(static_cast<uint64_t>(run) << 1);
            uint64_t v = values[i];
            for (int b = 0; b < vbytes; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
            i = j;
            lit_start = i;
        } else if (run >= 8) {
            // Fill the current literal group up to a multiple of 8, then continue.
            std::size_t fill = 8 - (i - lit_start) % 8;
            // fill is at most 7 and the run at least 8, so i stays inside the run. After 3
            // literals, a run of 13 gives up 5 and its other 8 become a repeat.
            i += fill;
        } else {
            i = j;
        }
    }
    // Padding is allowed here because the reader asks for exactly n values.
    flush_literals(n);
}

}  // namespace

void encode_rle(const uint32_t* values, std::size_t n, int w, std::vector<uint8_t>& out) {
    encode_rle_impl(values, n, w, out);
}
void encode_rle_bytes(const uint8_t* values, std::size_t n, int w, std::vector<uint8_t>& out) {
    encode_rle_impl(values, n, w, out);
}

}  // namespace Quarnel::parquet
