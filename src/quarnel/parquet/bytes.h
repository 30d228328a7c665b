// Little-endian loads and stores, bounded byte cursors and the codec's error helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/errors.h"

namespace Quarnel::parquet {

// Throws rather than returning, so `uvarint` can end on it without a return value.
[[noreturn]] inline void corrupt(const std::string& what) {
    throw Quarnel::InvalidValue("Invalid Parquet file: " + what);
}
// Throws the same type as `corrupt`; only the message text tells a missing feature from damage.
[[noreturn]] inline void unsupported(const std::string& what) {
    throw Quarnel::InvalidValue("Unsupported Parquet feature: " + what);
}

inline uint16_t load_u16(const uint8_t* p) noexcept {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned before its shift, since `p[3] << 24` alone would be done in
// signed int. Reading byte by byte also lets `p` be unaligned.
inline uint32_t load_u32(const uint8_t* p) noexcept {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t load_u64(const uint8_t* p) noexcept {
    return static_cast<uint64_t>(load_u32(p)) | (static_cast<uint64_t>(load_u32(p + 4)) << 32);
}
inline float load_f32(const uint8_t* p) noexcept {
    uint32_t u = load_u32(p);
    // Copying the bits avoids the aliasing violation of reading an integer through a float
    // pointer.
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline double load_f64(const uint8_t* p) noexcept {
    uint64_t u = load_u64(p);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    out.insert(out.end(), b, b + 4);
}
// The low half goes first, so the eight bytes match what `load_u64` reads.
inline void put_u64(std::vector<uint8_t>& out, uint64_t v) {
    put_u32(out, static_cast<uint32_t>(v));
    put_u32(out, static_cast<uint32_t>(v >> 32));
}
inline void store_u32(uint8_t* p, uint32_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Read-only view of a byte range with checked consumption.
class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    [[nodiscard]] std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - p_); }
    [[nodiscard]] const uint8_t* data() const noexcept { return p_; }
    [[nodiscard]] bool empty() const noexcept { return p_ == end_; }

    // Compares sizes before moving the cursor, so no out-of-range pointer is formed and a failed
    // call leaves the view where it was. The result points into the viewed bytes, which must
    // outlive it.
    const uint8_t* take(std::size_t n, const char* what) {
        if (n > remaining()) corrupt(std::string(what) + " runs past the end of its data");
        const uint8_t* r = p_;
        p_ += n;
        return r;
    }
    uint8_t byte(const char* what) { return *take(1, what); }
    uint32_t u32(const char* what) { return load_u32(take(4, what)); }
    // Seven bits per byte, lowest group first; a set high bit means more follow. Bytes AC 02 give
    // 0x2C | (2 << 7) = 300. Shifts run from 0 to 63, so a tenth byte that still has its high bit
    // set is refused.
    uint64_t uvarint(const char* what) {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = byte(what);
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        corrupt(std::string(what) + ": variable-length integer too long");
    }
    // The low bit holds the sign: ~(u & 1) + 1 is 0 for even u and all ones for odd u. So 2
    // decodes to 1, and 3 to 1 ^ ~0 = -2.
    int64_t zigzag(const char* what) {
        uint64_t u = uvarint(what);
        return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
    }

private:
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
};

}  // namespace Quarnel::parquet
