/*
 * Converts Parquet page bodies between stored and plain bytes, one whole buffer per call, with no
 * state kept between calls. Reading and writing are each a switch on the codec id that hands the
 * buffer to a compression library. The reading side knows the plain size beforehand and treats any
 * other outcome as an error, while the writing side sizes the output to the library's upper bound
 * and then cuts it to the length produced. Gzip goes through two libraries: zlib reads it and
 * libdeflate writes it.
 */
#include "quarnel/parquet/compression.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <libdeflate.h>
#include <lz4.h>
#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "quarnel/parquet/bytes.h"
#include "quarnel/parquet/metadata.h"
#include "quarnel/text.h"

namespace Quarnel::parquet {

// Accepts any id, so an error message can be built even for one that a file made up: 42 gives
// "codec #42".
std::string codec_name(int32_t codec) {
    switch (codec) {
        case CODEC_UNCOMPRESSED:
            return "UNCOMPRESSED";
        case CODEC_SNAPPY:
            return "SNAPPY";
        case CODEC_GZIP:
            return "GZIP";
        case CODEC_LZO:
            return "LZO";
        case CODEC_BROTLI:
            return "BROTLI";
        case CODEC_LZ4:
            return "LZ4";
        case CODEC_ZSTD:
            return "ZSTD";
        case CODEC_LZ4_RAW:
            return "LZ4_RAW";
        default:
            return "codec #" + std::to_string(codec);
    }
}

// Both "lz4" and "lz4_raw" choose the raw block form, so the id CODEC_LZ4 never comes out of here;
// compress has no case for it.
int32_t codec_from_name(std::string_view name) {
    const std::string n = lower(name);
    if (n.empty() || n == "none" || n == "uncompressed") return CODEC_UNCOMPRESSED;
    if (n == "snappy") return CODEC_SNAPPY;
    if (n == "gzip") return CODEC_GZIP;
    if (n == "zstd") return CODEC_ZSTD;
    if (n == "lz4_raw" || n == "lz4") return CODEC_LZ4_RAW;
    if (n == "brotli") return CODEC_BROTLI;
    throw Quarnel::InvalidValue("Unknown Parquet compression '" + std::string(name) +
                                "' (expected snappy, gzip, zstd, lz4_raw, brotli or none)");
}

namespace {

// Does not return, which is why callers go straight on after it without a return of their own.
// Anything they hold, such as a zlib stream, has to be released first.
[[noreturn]] void bad(int32_t codec, const char* what) {
    corrupt(codec_name(codec) + " page data " + what);
}

// Inflates one or more gzip members laid end to end into a single output, and succeeds only when
// the input is used up at a member's end and exactly out_size bytes came out.
void gunzip(const uint8_t* in, std::size_t n, uint8_t* out, std::size_t out_size) {
    z_stream zs{};
    // 15 is the largest window, and adding 32 makes zlib detect a gzip or zlib header by itself.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) bad(CODEC_GZIP, "could not be decompressed");
    std::size_t produced = 0;
    const uint8_t* p = in;
    std::size_t left = n;
    // An empty page may still hold a whole (empty) gzip member: zlib wants room
    // to write into before it reads the member's end, so give it one spare byte.
    uint8_t spare = 0;
    for (;;) {
        zs.next_in = const_cast<Bytef*>(p);
        // zlib counts in uInt, so buffers beyond UINT_MAX are passed in slices, with p, left and
        // produced carrying the position from round to round.
        zs.avail_in = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
        const bool room = produced < out_size;
        zs.next_out = room ? out + produced : &spare;
        zs.avail_out = room ? static_cast<uInt>(std::min<std::size_t>(out_size - produced, UINT_MAX)) : 1;
        int rc = inflate(&zs, Z_NO_FLUSH);
        std::size_t used = static_cast<std::size_t>(zs.next_in - p);
        p += used;
        left -= used;
        if (!room) {
            // A moved next_out means zlib put a byte into the spare slot, so the data holds more
            // than out_size bytes.
            if (zs.next_out != &spare) {
                inflateEnd(&zs);
                bad(CODEC_GZIP, "is larger than the page header says");
            }
        } else {
            produced = static_cast<std::size_t>(zs.next_out - out);
        }
        if (rc == Z_STREAM_END) {
            if (left == 0) break;
            inflateReset(&zs);  // another gzip member follows
            continue;
        }
        if (rc == Z_OK) continue;  // progress was made
        inflateEnd(&zs);
        // Z_BUF_ERROR means no progress was possible. A cut stream returns Z_OK for its last
        // bytes, and the next round, with nothing left to read, ends here.
        if (rc == Z_BUF_ERROR && left == 0) bad(CODEC_GZIP, "is truncated");
        if (rc == Z_BUF_ERROR) bad(CODEC_GZIP, "is larger than the page header says");
        bad(CODEC_GZIP, "is damaged");
    }
    inflateEnd(&zs);
    if (produced != out_size) bad(CODEC_GZIP, "does not match its stated size");
}

// Tries the framed layout first and falls back to one raw block. The fallback writes from the
// start of out again, so whatever a failed framed attempt left there does not matter.
void lz4_hadoop_or_raw(const uint8_t* in, std::size_t n, uint8_t* out, std::size_t out_size) {
    // Hadoop framing: [u32 BE uncompressed][u32 BE compressed][block] ...
    auto be32 = [](const uint8_t* p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    };
    std::size_t ip = 0, op = 0;
    bool framed_ok = true;
    while (ip < n) {
        if (n - ip < 8) {
            framed_ok = false;
            break;
        }
        uint32_t ulen = be32(in + ip), clen = be32(in + ip + 4);
        ip += 8;
        // ip never passes n and op never passes out_size, so these subtractions cannot wrap. With
        // n = 20, the first header leaves 12 bytes, and a clen of 13 rules out framing.
        if (clen > n - ip || ulen > out_size - op || clen > INT_MAX || ulen > INT_MAX) {
            framed_ok = false;
            break;
        }
        int got = LZ4_decompress_safe(reinterpret_cast<const char*>(in + ip), reinterpret_cast<char*>(out + op),
                                      static_cast<int>(clen), static_cast<int>(ulen));
        if (got < 0 || static_cast<uint32_t>(got) != ulen) {
            framed_ok = false;
            break;
        }
        ip += clen;
        op += ulen;
    }
    // Frames count only if together they fill the output; input that parses as frames but yields
    // fewer bytes is still tried as a raw block.
    if (framed_ok && op == out_size) return;
    if (n > INT_MAX || out_size > INT_MAX) bad(CODEC_LZ4, "is too large");
    int got = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out), static_cast<int>(n),
                                  static_cast<int>(out_size));
    if (got < 0 || static_cast<std::size_t>(got) != out_size) bad(CODEC_LZ4, "is damaged");
}

}  // namespace

// When this throws, out may already hold part of the data and should not be used.
void decompress(int32_t codec, const uint8_t* in, std::size_t n, uint8_t* out, std::size_t out_size) {
    switch (codec) {
        case CODEC_UNCOMPRESSED:
            if (n != out_size) corrupt("uncompressed page whose two sizes differ");
            if (n) std::memcpy(out, in, n);
            return;
        case CODEC_SNAPPY: {
            // Zero bytes for an empty page are accepted although they are no valid Snappy stream,
            // which needs at least its length prefix. The other codecs make the same exception.
            if (n == 0 && out_size == 0) return;
            size_t len = 0;
            // The length stored in the stream is compared before decoding, so a mismatch is
            // reported without writing to out.
            if (snappy_uncompressed_length(reinterpret_cast<const char*>(in), n, &len) != SNAPPY_OK || len != out_size)
                bad(codec, "does not match its stated size");
            // Passed in as the room available and returned as the number of bytes written.
            size_t got = out_size;
            if (snappy_uncompress(reinterpret_cast<const char*>(in), n, reinterpret_cast<char*>(out), &got) !=
                    SNAPPY_OK ||
                got != out_size)
                bad(codec, "is damaged");
            return;
        }
        case CODEC_GZIP:
            if (n == 0) {
                if (out_size == 0) return;
                bad(codec, "is truncated");
            }
            gunzip(in, n, out, out_size);
            return;
        case CODEC_ZSTD: {
            if (n == 0 && out_size == 0) return;
            size_t got = ZSTD_decompress(out, out_size, in, n);
            // ZSTD_decompress returns either a size or an error code in the same size_t, hence
            // both checks.
            if (ZSTD_isError(got) || got != out_size) bad(codec, "is damaged or does not match its stated size");
            return;
        }
        case CODEC_LZ4_RAW: {
            if (n == 0 && out_size == 0) return;
            // The LZ4 call takes int sizes, so larger ones must be refused before the casts.
            if (n > INT_MAX || out_size > INT_MAX) bad(codec, "is too large");
            int got = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                          static_cast<int>(n), static_cast<int>(out_size));
            if (got < 0 || static_cast<std::size_t>(got) != out_size) bad(codec, "is damaged");
            return;
        }
        case CODEC_LZ4:
            if (n == 0 && out_size == 0) return;
            lz4_hadoop_or_raw(in, n, out, out_size);
            return;
        case CODEC_BROTLI: {
            if (n == 0 && out_size == 0) return;
            size_t got = out_size;
            if (BrotliDecoderDecompress(n, in, &got, out) != BROTLI_DECODER_RESULT_SUCCESS || got != out_size)
                bad(codec, "is damaged or does not match its stated size");
            return;
        }
        default:
            unsupported("compression codec " + codec_name(codec));
    }
}

// A negative level picks the codec's default below. Snappy, LZ4 and uncompressed output ignore the
// level.
void compress(int32_t codec, int level, const uint8_t* in, std::size_t n, std::vector<uint8_t>& out) {
    switch (codec) {
        case CODEC_UNCOMPRESSED:
            out.assign(in, in + n);
            return;
        case CODEC_SNAPPY: {
            size_t cap = snappy_max_compressed_length(n);
            // Only grows the buffer; one already larger than the bound is cut to the real length
            // after compression.
            if (out.size() < cap) out.resize(cap);
            size_t len = cap;
            if (snappy_compress(reinterpret_cast<const char*>(in), n, reinterpret_cast<char*>(out.data()), &len) !=
                SNAPPY_OK)
                throw Quarnel::InvalidValue("Snappy compression failed");
            out.resize(len);
            return;
        }
        case CODEC_GZIP: {
            // -1 becomes 6 and 15 becomes 12, libdeflate's highest level, while 0 is passed on as
            // it is.
            libdeflate_compressor* c = libdeflate_alloc_compressor(level < 0 ? 6 : std::min(level, 12));
            if (!c) throw Quarnel::InvalidValue("gzip compressor unavailable");
            size_t cap = libdeflate_gzip_compress_bound(c, n);
            out.resize(cap);
            size_t len = libdeflate_gzip_compress(c, in, n, out.data(), cap);
            libdeflate_free_compressor(c);
            // libdeflate signals failure by a length of 0.
            if (len == 0) throw Quarnel::InvalidValue("gzip compression failed");
            out.resize(len);
            return;
        }
        case CODEC_ZSTD: {
            size_t cap = ZSTD_compressBound(n);
            out.resize(cap);
            // Negative levels mean 3 here, so zstd's own negative fast levels cannot be requested.
            size_t len = ZSTD_compress(out.data(), cap, in, n, level < 0 ? 3 : level);
            if (ZSTD_isError(len)) throw Quarnel::InvalidValue("zstd compression failed");
            out.resize(len);
            return;
        }
        case CODEC_LZ4_RAW: {
            if (n > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) throw Quarnel::InvalidValue("page too large for LZ4");
            int cap = LZ4_compressBound(static_cast<int>(n));
            out.resize(static_cast<std::size_t>(cap));
            int len = LZ4_compress_default(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out.data()),
                                           static_cast<int>(n), cap);
            if (len <= 0) throw Quarnel::InvalidValue("LZ4 compression failed");
            out.resize(static_cast<std::size_t>(len));
            return;
        }
        case CODEC_BROTLI: {
            size_t cap = BrotliEncoderMaxCompressedSize(n);
            // A bound of 0 means Brotli could not give one; the encoder then gets n + 1024 bytes
            // and fails if its output does not fit.
            if (cap == 0) cap = n + 1024;
            out.resize(cap);
            size_t len = cap;
            // Quality defaults to 5 and is capped at 11, Brotli's maximum.
            if (!BrotliEncoderCompress(level < 0 ? 5 : std::min(level, 11), BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                       n, in, &len, out.data()))
                throw Quarnel::InvalidValue("Brotli compression failed");
            out.resize(len);
            return;
        }
        default:
            // CODEC_LZ4 lands here too: that form can be read but not written.
            throw Quarnel::InvalidValue("Cannot write Parquet compression " + codec_name(codec));
    }
}

}  // namespace Quarnel::parquet
