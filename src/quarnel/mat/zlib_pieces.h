// One zlib stream built from pieces that libdeflate compresses one at a time.
//
// libdeflate compresses whole buffers only, and every buffer it compresses
// ends in a final deflate block. To compress a large array with a buffer of
// one piece, each piece is compressed on its own, its final block is turned
// into an ordinary one and the piece is closed with an empty stored block, so
// the next piece starts on a byte boundary; `finish` closes the stream with an
// empty final block and the Adler-32 trailer. Any zlib reader inflates the
// result as one stream.
//
//   ZlibPieces z(4);
//   sink(z.header());
//   for (each piece) sink(z.piece(bytes, n));
//   sink(z.finish());
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace Quarnel::mat {

class ZlibPieces {
public:
    // `level`: libdeflate compression level 0-12.
    explicit ZlibPieces(int level);
    ZlibPieces(const ZlibPieces&) = delete;
    ZlibPieces& operator=(const ZlibPieces&) = delete;
    ~ZlibPieces();

    // The two-byte zlib header.
    [[nodiscard]] std::span<const unsigned char> header() const;
    // Compresses the next `n` bytes; the result stays valid until the next call.
    std::span<const unsigned char> piece(const void* data, std::size_t n);
    // The empty final block and the Adler-32 of everything given to `piece`.
    std::span<const unsigned char> finish();

private:
    struct Deleter {
        void operator()(libdeflate_compressor* c) const noexcept;
    };
    std::unique_ptr<libdeflate_compressor, Deleter> comp_;
    int level_;
    std::uint32_t adler_ = 1;
    std::vector<unsigned char> out_;
    unsigned char header_[2] = {0, 0};
    unsigned char trailer_[9] = {};
};

// A zlib stream written through `sink` as bytes arrive, compressed in pieces
// of `piece_bytes` (the only buffer it holds).
class ZlibStream {
public:
    using Sink = std::function<void(const unsigned char* bytes, std::size_t n)>;
    ZlibStream(int level, std::size_t piece_bytes, Sink sink);

    void write(const void* data, std::size_t n);
    // Compresses what is staged and ends the stream.
    void finish();

private:
    void emit(std::span<const unsigned char> bytes) {
        if (!bytes.empty()) sink_(bytes.data(), bytes.size());
    }
    ZlibPieces pieces_;
    std::size_t piece_bytes_;
    Sink sink_;
    std::vector<unsigned char> staged_;
};

// Where the final block of a raw deflate stream begins and where the stream
// ends, in bits from the start. Walks every block (decoding the Huffman codes
// without producing output); a damaged stream throws Quarnel::mat::Failure.
struct DeflateEnd {
    std::size_t final_block_bit = 0;
    std::size_t end_bit = 0;
};
DeflateEnd find_deflate_end(const unsigned char* data, std::size_t size);

}  // namespace Quarnel::mat
