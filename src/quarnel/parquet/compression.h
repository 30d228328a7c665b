// Page compression codecs: snappy, gzip, zstd, lz4 (raw and Hadoop-framed), brotli.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quarnel::parquet {

// Name of a codec id for messages ("SNAPPY", ...).
std::string codec_name(int32_t codec);

// Parses a user codec name ("snappy", "gzip", "zstd", "lz4_raw", "brotli",
// "none"/"uncompressed"/""); unknown names are InvalidValue.
int32_t codec_from_name(std::string_view name);

// Decompresses `n` bytes into exactly `out_size` bytes at `out`; a result of any
// other size, or damaged input, is InvalidValue. Unsupported codecs are refused.
void decompress(int32_t codec, const uint8_t* in, std::size_t n, uint8_t* out, std::size_t out_size);

// Compresses into `out` (replacing its contents).
void compress(int32_t codec, int level, const uint8_t* in, std::size_t n, std::vector<uint8_t>& out);

}  // namespace Quarnel::parquet
