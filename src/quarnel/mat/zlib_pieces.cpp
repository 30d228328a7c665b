/*
 * Builds one zlib stream from data that arrives in parts, compressing each piece separately with
 * libdeflate, which only makes complete streams. ZlibStream cuts its input into pieces of a fixed
 * size, apart from the last. ZlibPieces compresses a piece, has find_deflate_end locate its final
 * block, turns that into an ordinary block and pads to a byte boundary so that the next piece can
 * follow. Bytes must go out in the order header, pieces, finish, and a returned piece must be used
 * before the next one overwrites the buffer.
 */
#include "quarnel/mat/zlib_pieces.h"

#include "quarnel/mat/matio.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace Quarnel::mat {

namespace {

[[noreturn]] void damaged(const char* what) {
    throw Failure(std::string("MAT: compressed data of an unexpected form: ") + what);
}

// Least-significant-bit-first reader over a deflate stream that counts the
// bits it has consumed.
class BitReader {
public:
    BitReader(const unsigned char* data, std::size_t size) : p_(data), end_(data + size), begin_(data) {}

    // Makes at least 57 bits available when the input has them; past the
    // end the buffer holds zeros, which `consume` refuses.
    void refill() {
        // With 10 bits left, p_ advances by 53 >> 3 = 6 bytes and avail_ becomes 10 | 56 = 58.
        // Bits loaded above avail_ are loaded again next time with the same values, so the OR
        // leaves them intact. The load relies on little-endian byte order.
        if (end_ - p_ >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p_, 8);
            buf_ |= w << avail_;
            p_ += (63 - avail_) >> 3;
            avail_ |= 56;
            return;
        }
        while (avail_ <= 56 && p_ < end_) {
            buf_ |= static_cast<std::uint64_t>(*p_++) << avail_;
            avail_ += 8;
        }
    }
    [[nodiscard]] std::uint64_t peek() const { return buf_; }
    void consume(int n) {
        if (n > avail_) damaged("the stream ends inside a block");
        buf_ >>= n;
        avail_ -= n;
    }
    std::uint32_t bits(int n) {
        if (avail_ < n) refill();
        std::uint32_t v = static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
        consume(n);
        return v;
    }
    // Bits consumed from the start.
    [[nodiscard]] std::size_t position() const {
        // After a first refill of 7 bytes and a 3-bit header this is 56 - 53 = 3.
        return static_cast<std::size_t>(p_ - begin_) * 8 - static_cast<std::size_t>(avail_);
    }
    // p_ stands on a byte boundary, so the remainder of avail_ by 8 is the distance to the next
    // one: 53 & 7 = 5 after a 3-bit header.
    void align_to_byte() { consume(avail_ & 7); }
    void skip_bytes(std::size_t n) {
        // Called on a byte boundary: drop whole buffered bytes first.
        while (n > 0 && avail_ >= 8) {
            consume(8);
            --n;
        }
        // The buffer may still hold look-ahead bits of the skipped bytes.
        if (avail_ == 0) buf_ = 0;
        if (static_cast<std::size_t>(end_ - p_) < n) damaged("a stored block runs past the end");
        p_ += n;
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
    const unsigned char* begin_;
    std::uint64_t buf_ = 0;
    int avail_ = 0;
};

// A canonical Huffman code as one lookup table over its longest code length:
// entry = symbol << 4 | code length (0 = no code).
class Huffman {
public:
    // Hands out codes by length, then by symbol, so lengths 1, 2, 2 give the codes 0, 10 and 11.
    // Lengths must not exceed 15.
    void build(const std::uint8_t* lengths, int n) {
        int max_len = 0;
        std::array<int, 16> count{};
        for (int i = 0; i < n; ++i) {
            ++count[lengths[i]];
            max_len = std::max(max_len, static_cast<int>(lengths[i]));
        }
        // Unused symbols have length 0 and must not push up the first code.
        count[0] = 0;
        // A set without codes still gets a table, in which any lookup fails as an unknown code. A
        // block without matches can therefore have an empty distance code.
        bits_ = std::max(max_len, 1);
        table_.assign(std::size_t{1} << bits_, 0);
        std::array<int, 16> next{};
        int code = 0;
        for (std::size_t len = 1; len <= 15; ++len) {
            code = (code + count[len - 1]) << 1;
            next[len] = code;
            if (count[len] > (1 << len)) damaged("an over-subscribed code");
        }
        for (int sym = 0; sym < n; ++sym) {
            const std::size_t len = lengths[sym];
            if (len == 0) continue;
            const int c = next[len]++;
            if (c >= (1 << len)) damaged("an over-subscribed code");
            // Deflate sends a code's top bit first, but the reader puts the first bit lowest, so
            // the code is reversed. Its entry is repeated for all values of the bits above it: in
            // a 2-bit table, code 0 of length 1 fills slots 0 and 2.
            std::size_t rev = 0;
            for (std::size_t k = 0; k < len; ++k) rev |= ((static_cast<std::size_t>(c) >> k) & 1u) << (len - 1 - k);
            auto entry = static_cast<std::uint16_t>((sym << 4) | static_cast<int>(len));
            for (std::size_t i = rev; i < table_.size(); i += std::size_t{1} << len) table_[i] = entry;
        }
    }
    int decode(BitReader& in) const {
        in.refill();
        std::uint16_t e = table_[in.peek() & ((std::uint64_t{1} << bits_) - 1)];
        if ((e & 15) == 0) damaged("an unknown code");
        in.consume(e & 15);
        return e >> 4;
    }

private:
    int bits_ = 1;
    std::vector<std::uint16_t> table_;
};

// Symbols 265 to 268 carry 1 extra bit and 284 carries 5.
int length_extra_bits(int sym) {
    if (sym < 265 || sym == 285) return 0;
    return (sym - 261) / 4;
}

// Codes 4 and 5 carry 1 extra bit and 29 carries 13.
int distance_extra_bits(int sym) {
    return sym < 4 ? 0 : sym / 2 - 1;
}

// Steps over the symbols of one block up to its end code, 256. Only their bit lengths matter, so
// no data is rebuilt.
void walk_codes(BitReader& in, const Huffman& litlen, const Huffman& dist) {
    while (true) {
        int sym = litlen.decode(in);
        if (sym < 256) continue;
        if (sym == 256) return;
        if (sym > 285) damaged("a length code out of range");
        if (int e = length_extra_bits(sym)) in.bits(e);
        int d = dist.decode(in);
        if (d > 29) damaged("a distance code out of range");
        if (int e = distance_extra_bits(d)) in.bits(e);
    }
}

}  // namespace

DeflateEnd find_deflate_end(const unsigned char* data, std::size_t size) {
    BitReader in(data, size);
    Huffman litlen, dist, lengths_code;
    Huffman fixed_litlen, fixed_dist;
    bool fixed_built = false;
    while (true) {
        // Taken before the final-block bit is read, because piece() clears exactly that bit.
        std::size_t header = in.position();
        std::uint32_t final_block = in.bits(1);
        std::uint32_t type = in.bits(2);
        if (type == 0) {
            in.align_to_byte();
            std::uint32_t len = in.bits(16);
            std::uint32_t nlen = in.bits(16);
            if ((len ^ 0xFFFFu) != nlen) damaged("a stored block with a bad length");
            in.skip_bytes(len);
        } else if (type == 1) {
            if (!fixed_built) {
                std::uint8_t l[288];
                std::fill(l, l + 144, 8);
                std::fill(l + 144, l + 256, 9);
                std::fill(l + 256, l + 280, 7);
                std::fill(l + 280, l + 288, 8);
                fixed_litlen.build(l, 288);
                std::uint8_t d[32];
                std::fill(d, d + 32, 5);
                fixed_dist.build(d, 32);
                fixed_built = true;
            }
            walk_codes(in, fixed_litlen, fixed_dist);
        } else if (type == 2) {
            int hlit = static_cast<int>(in.bits(5)) + 257;
            int hdist = static_cast<int>(in.bits(5)) + 1;
            int hclen = static_cast<int>(in.bits(4)) + 4;
            static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            std::uint8_t cl[19] = {};
            for (int i = 0; i < hclen; ++i) cl[order[i]] = static_cast<std::uint8_t>(in.bits(3));
            lengths_code.build(cl, 19);
            // Both sets of lengths share one array because a repeat may run from the first into
            // the second. 288 + 32 is the largest possible hlit + hdist.
            std::uint8_t l[288 + 32] = {};
            int k = 0;
            while (k < hlit + hdist) {
                int sym = lengths_code.decode(in);
                if (sym < 16) {
                    l[k++] = static_cast<std::uint8_t>(sym);
                    continue;
                }
                // Symbol 16 repeats the previous length 3 to 6 times; 17 writes 3 to 10 zeros and
                // 18 writes 11 to 138.
                int repeat = 0;
                std::uint8_t value = 0;
                if (sym == 16) {
                    if (k == 0) damaged("a repeated length with nothing before it");
                    value = l[k - 1];
                    repeat = 3 + static_cast<int>(in.bits(2));
                } else if (sym == 17) {
                    repeat = 3 + static_cast<int>(in.bits(3));
                } else {
                    repeat = 11 + static_cast<int>(in.bits(7));
                }
                if (k + repeat > hlit + hdist) damaged("code lengths run past their count");
                std::fill(l + k, l + k + repeat, value);
                k += repeat;
            }
            // Without symbol 256, walk_codes could not return normally.
            if (l[256] == 0) damaged("a block without an end code");
            litlen.build(l, hlit);
            dist.build(l + hlit, hdist);
            walk_codes(in, litlen, dist);
        } else {
            damaged("a reserved block type");
        }
        if (final_block) return DeflateEnd{header, in.position()};
    }
}

void ZlibPieces::Deleter::operator()(libdeflate_compressor* c) const noexcept {
    libdeflate_free_compressor(c);
}

ZlibPieces::ZlibPieces(int level) : comp_(libdeflate_alloc_compressor(level)), level_(level) {
    if (!comp_) throw Failure("MAT: could not allocate a compressor");
    // CMF: deflate with a 32 KiB window; FLG: the level class, checked mod 31.
    header_[0] = 0x78;
    unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    // Makes the two header bytes a multiple of 31. At level 6, 0x7880 leaves 3, so 28 is added and
    // FLG becomes 0x9C.
    flg += 31 - ((0x78u * 256u + flg) % 31u);
    header_[1] = static_cast<unsigned char>(flg);
}

ZlibPieces::~ZlibPieces() = default;

std::span<const unsigned char> ZlibPieces::header() const {
    return {header_, 2};
}

std::span<const unsigned char> ZlibPieces::piece(const void* data, std::size_t n) {
    if (n == 0) return {};
    // The checksum covers the uncompressed bytes and runs on across pieces.
    adler_ = libdeflate_adler32(adler_, data, n);
    std::size_t bound = libdeflate_deflate_compress_bound(comp_.get(), n);
    // At most 5 bytes follow the compressed data, one for header bits and four for LEN and NLEN,
    // so 8 spare ones suffice.
    if (out_.size() < bound + 8) out_.resize(bound + 8);
    std::size_t size = libdeflate_deflate_compress(comp_.get(), data, n, out_.data(), bound);
    if (size == 0) throw Failure("MAT: could not compress a variable");
    DeflateEnd end = find_deflate_end(out_.data(), size);
    // The final block becomes an ordinary one ...
    out_[end.final_block_bit / 8] &= static_cast<unsigned char>(~(1u << (end.final_block_bit % 8)));
    // ... the padding after it is cleared, and an empty stored block (three
    // zero header bits, zeros to the byte boundary, LEN 0, NLEN 0xFFFF)
    // brings the stream back to a byte boundary.
    std::size_t bit = end.end_bit;
    if (bit % 8 != 0) out_[bit / 8] &= static_cast<unsigned char>((1u << (bit % 8)) - 1);
    // If the data ends at bit 45, the three header bits fill byte 5 and LEN starts at byte 6. If
    // it ends at bit 47, they spill into byte 6, which is zeroed, and LEN starts at byte 7.
    std::size_t bytes = (bit + 3 + 7) / 8;
    for (std::size_t i = (bit + 7) / 8; i < bytes; ++i) out_[i] = 0;
    out_[bytes] = 0x00;
    out_[bytes + 1] = 0x00;
    out_[bytes + 2] = 0xFF;
    out_[bytes + 3] = 0xFF;
    return {out_.data(), bytes + 4};
}

std::span<const unsigned char> ZlibPieces::finish() {
    // Final empty stored block: BFINAL 1, type 00, padding, LEN 0, NLEN 0xFFFF.
    const unsigned char tail[5] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(trailer_, tail, 5);
    // The checksum is stored highest byte first, unlike LEN and NLEN.
    trailer_[5] = static_cast<unsigned char>(adler_ >> 24);
    trailer_[6] = static_cast<unsigned char>(adler_ >> 16);
    trailer_[7] = static_cast<unsigned char>(adler_ >> 8);
    trailer_[8] = static_cast<unsigned char>(adler_);
    return {trailer_, 9};
}

ZlibStream::ZlibStream(int level, std::size_t piece_bytes, Sink sink)
    : pieces_(level), piece_bytes_(std::max<std::size_t>(piece_bytes, 4096)), sink_(std::move(sink)) {
    staged_.reserve(piece_bytes_);
    emit(pieces_.header());
}

// Piece boundaries do not depend on how the caller splits the data. With 4096-byte pieces, writes
// of 1000 and 10000 bytes give one staged piece, one direct piece and 2808 bytes left staged.
void ZlibStream::write(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        if (staged_.empty() && n >= piece_bytes_) {
            // A whole piece straight from the caller's memory.
            emit(pieces_.piece(p, piece_bytes_));
            p += piece_bytes_;
            n -= piece_bytes_;
            continue;
        }
        std::size_t take = std::min(n, piece_bytes_ - staged_.size());
        staged_.insert(staged_.end(), p, p + take);
        p += take;
        n -= take;
        if (staged_.size() == piece_bytes_) {
            emit(pieces_.piece(staged_.data(), staged_.size()));
            staged_.clear();
        }
    }
}

// Call once, after the last write, since the checksum ends the stream. Without data, the output is
// the header and nine closing bytes.
void ZlibStream::finish() {
    if (!staged_.empty()) emit(pieces_.piece(staged_.data(), staged_.size()));
    staged_.clear();
    emit(pieces_.finish());
}

}  // namespace Quarnel::mat
