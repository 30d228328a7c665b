// Value and level encodings of Parquet pages: RLE / bit-packed hybrid,
// deprecated BIT_PACKED levels, DELTA_BINARY_PACKED, DELTA_LENGTH_BYTE_ARRAY,
// DELTA_BYTE_ARRAY and BYTE_STREAM_SPLIT. Decoders check every count and
// length against the bytes they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarnel/parquet/bytes.h"

namespace Quarnel::parquet {

// RLE / bit-packed hybrid stream of values of `bit_width` (0..32) bits.
class RleDecoder {
public:
    RleDecoder(const uint8_t* data, std::size_t size, int bit_width);
    // Decodes exactly n values; a stream that ends early is InvalidValue.
    void get(uint32_t* out, std::size_t n);

private:
    bool next_run();
    ByteView in_;
    int width_;
    std::size_t rep_left_ = 0;
    uint32_t rep_value_ = 0;
    std::size_t lit_left_ = 0;
    const uint8_t* lit_data_ = nullptr;
    std::size_t lit_pos_ = 0;  // bit position inside the literal run
};

// Deprecated BIT_PACKED level stream (MSB first); returns bytes used.
std::size_t decode_bit_packed_levels(const uint8_t* data, std::size_t size, int bit_width, uint32_t* out,
                                     std::size_t n);

// Decodes a DELTA_BINARY_PACKED stream of at most max_count values; returns the
// bytes consumed. T is int32_t or int64_t.
template <class T>
std::size_t decode_delta_binary(const uint8_t* data, std::size_t size, std::size_t max_count, std::vector<T>& out);

// DELTA_LENGTH_BYTE_ARRAY / DELTA_BYTE_ARRAY of exactly `count` values; returns bytes consumed.
std::size_t decode_delta_length(const uint8_t* data, std::size_t size, std::size_t count,
                                std::vector<std::string>& out);
std::size_t decode_delta_byte_array(const uint8_t* data, std::size_t size, std::size_t count,
                                    std::vector<std::string>& out);

// BYTE_STREAM_SPLIT of `count` values of `width` bytes into row-major bytes.
void decode_byte_stream_split(const uint8_t* data, std::size_t size, std::size_t count, std::size_t width,
                              uint8_t* out);

// Appends the RLE / bit-packed hybrid encoding of `values` at `bit_width` bits.
void encode_rle(const uint32_t* values, std::size_t n, int bit_width, std::vector<uint8_t>& out);
void encode_rle_bytes(const uint8_t* values, std::size_t n, int bit_width, std::vector<uint8_t>& out);

inline int bit_width_for(uint64_t max_value) {
    int w = 0;
    while (max_value) {
        ++w;
        max_value >>= 1;
    }
    return w;
}

}  // namespace Quarnel::parquet
