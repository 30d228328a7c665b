/*
 * Builds and reads RIFF/WAVE byte streams. On the way out, wav_header validates the samples and
 * rate and lays out everything before the sample bytes, and both write_wav overloads then hand
 * that header to write_wav_bytes. On the way in, parse walks the chunk list through a callback, so
 * the same walk serves bytes in memory (wav_comment) and a file on disk (read_wav_info).
 * read_wav_data runs that walk first, then opens the file again and uses the recorded data offset
 * and size to load the samples. Nothing is shared between calls; the state lives in locals and in
 * the returned WavInfo.
 */
#include "quarnel/wav/wav.h"

#include "quarnel/errors.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

namespace Quarnel {

namespace fs = std::filesystem;

namespace {

// Low byte first whatever the host's byte order, as RIFF requires.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// Copies exactly four characters and no terminator, so `id` must point to at least four.
void put_id(std::vector<std::uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to 32 unsigned bits before shifting, because a plain byte promotes to int
// and a top byte of 0x80 or more would be shifted into the sign bit. The bytes 80 BB 00 00 give
// 0xBB80, or 48000.
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The comment's LIST chunk (with its header), padded to an even size.
std::vector<std::uint8_t> info_chunk(const std::string& comment) {
    std::vector<std::uint8_t> text(comment.begin(), comment.end());
    text.push_back(0);  // INFO texts end with a NUL
    // The entry's size is taken before the pad byte is added, since RIFF sizes leave the padding
    // out. The comment "ab" gives 3 bytes with its NUL, is stored with size 3 and is padded to 4.
    const std::size_t icmt = text.size();
    if (text.size() % 2 != 0) text.push_back(0);
    std::vector<std::uint8_t> out;
    put_id(out, "LIST");
    // The LIST size counts what follows it: the INFO id (4), the ICMT header (8) and the padded
    // text. For "ab" that is 16, and the whole chunk takes 24 bytes.
    put32(out, static_cast<std::uint32_t>(4 + 8 + text.size()));
    put_id(out, "INFO");
    put_id(out, "ICMT");
    put32(out, static_cast<std::uint32_t>(icmt));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Walks the chunks of a RIFF/WAVE image through `read(offset, size, into)`,
// which returns false when the bytes are not there. Every size is checked
// against `total` before anything is read or allocated.
WavInfo parse(std::uint64_t total, const std::function<bool(std::uint64_t, std::size_t, std::uint8_t*)>& read) {
    std::uint8_t head[12];
    if (total < 12 || !read(0, 12, head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        throw InvalidValue("Not a WAV file: no RIFF/WAVE header");
    }
    WavInfo info;
    bool have_fmt = false, have_data = false;
    std::uint64_t pos = 12;
    // A chunk needs its 8-byte header inside the file, so up to 7 stray bytes at the end are
    // ignored. The loop goes on past the data chunk, which is how a comment stored after the
    // samples is found. When a chunk kind repeats, its later values overwrite the earlier ones.
    while (pos + 8 <= total) {
        std::uint8_t ch[8];
        // An unreadable header ends the walk without an error of its own; the check after the loop
        // decides whether enough was found.
        if (!read(pos, 8, ch)) break;
        const std::uint32_t size = get32(ch + 4);
        const std::uint64_t body = pos + 8;
        // The loop condition guarantees body <= total, so the subtraction cannot wrap. Adding size
        // to body and comparing would work too, but this form holds for any values.
        if (size > total - body) throw InvalidValue("Damaged WAV file: a chunk runs past the end of the file");
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16) throw InvalidValue("Damaged WAV file: the fmt chunk is too short");
            std::uint8_t f[16];
            if (!read(body, 16, f)) throw InvalidValue("Damaged WAV file: the fmt chunk cannot be read");
            info.format_tag = get16(f);
            info.channels = get16(f + 2);
            info.sample_rate = get32(f + 4);
            info.bits_per_sample = get16(f + 14);
            if (info.format_tag == 0xFFFE && size >= 40) {
                std::uint8_t ext[26];
                if (read(body + 16, 26, ext)) info.sub_format = get16(ext + 8);
            }
            have_fmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            // Only the position and length are recorded, so the samples are neither read nor held
            // in memory during the walk.
            info.data_offset = body;
            info.data_bytes = size;
            have_data = true;
        } else if (std::memcmp(ch, "LIST", 4) == 0 && size >= 4) {
            std::uint8_t kind[4];
            if (read(body, 4, kind) && std::memcmp(kind, "INFO", 4) == 0) {
                std::uint64_t p = body + 4;
                const std::uint64_t end = body + size;
                while (p + 8 <= end) {
                    std::uint8_t sub[8];
                    if (!read(p, 8, sub)) break;
                    const std::uint32_t n = get32(sub + 4);
                    // Entries are held to the end of their own list, not just of the file. Since
                    // end <= total was established for the chunk, this also bounds the allocation
                    // for the comment below.
                    if (n > end - (p + 8)) throw InvalidValue("Damaged WAV file: an INFO entry runs past its list");
                    if (std::memcmp(sub, "ICMT", 4) == 0) {
                        std::string text(n, '\0');
                        if (n > 0 && !read(p + 8, n, reinterpret_cast<std::uint8_t*>(text.data()))) {
                            throw InvalidValue("Damaged WAV file: the comment cannot be read");
                        }
                        // The stored text normally carries its terminator, and some padding may
                        // follow it, so the string is cut at the first NUL. Text without one is
                        // kept whole.
                        if (auto z = text.find('\0'); z != std::string::npos) text.resize(z);
                        info.comment = std::move(text);
                    }
                    // Entries start on even offsets: one of size 3 takes 8 + 3 + 1 = 12 bytes. The
                    // chunk step below follows the same rule and may land one byte past the end,
                    // which simply stops the loop.
                    p += 8 + n + (n % 2);
                }
            }
        }
        pos = body + size + (size % 2);
    }
    // Tested after the whole walk, because the two chunks are accepted in either order.
    if (!have_fmt || !have_data) throw InvalidValue("Damaged WAV file: no fmt or data chunk");
    return info;
}

}  // namespace

namespace {

// The header of a mono WAV file for the samples, up to the data chunk's
// size; refuses what the format cannot hold.
std::vector<std::uint8_t> wav_header(const DataArray& samples, double fs, const WavOptions& options) {
    const ElementType type = samples.element_type();
    if (type != ElementType::Int16 && type != ElementType::Float32) {
        throw InvalidValue("A WAV file holds int16 or float32 samples, not " + samples.dtype().name());
    }
    // The range test is written as a negated conjunction so that NaN, for which each comparison is
    // false, is refused as well. It must pass before the cast to uint32 below, which is undefined
    // for values out of range.
    if (!(fs >= 1.0 && fs <= 4294967295.0) || std::floor(fs) != fs) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", fs);
        throw InvalidValue(std::string("A WAV file stores the sample rate as a whole number of hertz from 1 to "
                                       "4294967295; fs = ") +
                           buf + " cannot be stored");
    }
    const bool pcm = type == ElementType::Int16;
    const std::uint16_t bytes_per_sample = pcm ? 2 : 4;
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(samples.size()) * bytes_per_sample;
    std::vector<std::uint8_t> list;
    if (options.comment) list = info_chunk(*options.comment);

    std::vector<std::uint8_t> head;
    put_id(head, "RIFF");
    put32(head, 0);  // filled in below
    put_id(head, "WAVE");
    put_id(head, "fmt ");
    // PCM uses the plain 16-byte form. Float adds a 2-byte extension size, hence 18, and a fact
    // chunk holding the sample count.
    put32(head, pcm ? 16 : 18);
    put16(head, pcm ? 1 : 3);
    put16(head, 1);
    const auto rate = static_cast<std::uint32_t>(fs);
    put32(head, rate);
    put32(head, rate * bytes_per_sample);  // byte rate; wraps like the field itself for huge rates
    put16(head, bytes_per_sample);
    put16(head, static_cast<std::uint16_t>(bytes_per_sample * 8));
    if (!pcm) {
        put16(head, 0);  // no extension
        put_id(head, "fact");
        put32(head, 4);
        put32(head, static_cast<std::uint32_t>(samples.size()));
    }
    // The comment goes in front of the samples, so a reader finds it without passing over them.
    head.insert(head.end(), list.begin(), list.end());
    put_id(head, "data");
    // The RIFF size leaves out the first 8 bytes, and the 4 bytes of the data size are not in
    // `head` yet. Three int16 samples without a comment: head is 40 bytes, so 40 - 8 + 4 + 6 = 42,
    // for a file of 50 bytes.
    const std::uint64_t riff = head.size() - 8 + 4 + data_bytes + (data_bytes % 2);
    // `head` already contains the LIST chunk, so this one limit also covers the 32-bit casts made
    // for the comment, the fact count and the data size.
    if (riff > std::numeric_limits<std::uint32_t>::max()) {
        throw InvalidValue("The record is too long for a WAV file (" + std::to_string(samples.size()) +
                           " samples; the format's sizes end at 4 GiB)");
    }
    put32(head, static_cast<std::uint32_t>(data_bytes));
    const auto riff32 = static_cast<std::uint32_t>(riff);
    std::memcpy(head.data() + 4, &riff32, 4);  // little-endian hosts only, as the data below
    // read_wav_data leans on the same condition when it reads samples straight into an array.
    static_assert(std::endian::native == std::endian::little, "WAV samples are written in host order");
    return head;
}

// `head` must end with the data size, as wav_header leaves it. Errors are not thrown here but stay
// in the stream's state, and the flush makes failures of buffered writes show there before the
// caller tests it.
void write_wav_bytes(std::ostream& out, const std::vector<std::uint8_t>& head, const DataArray& samples) {
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(samples.size()) * samples.item_size();
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(static_cast<const char*>(samples.raw_data()), static_cast<std::streamsize>(data_bytes));
    if (data_bytes % 2 != 0) out.put('\0');
    out.flush();
}

}  // namespace

fs::path write_wav(const fs::path& path, const DataArray& samples, double fs, const WavOptions& options) {
    // Built first, so refused samples or rates leave no directory or file behind. The parameter
    // `fs` does not hide the namespace alias, because name lookup before `::` ignores variables.
    const std::vector<std::uint8_t> head = wav_header(samples, fs, options);
    if (!options.overwrite && fs::exists(path)) throw OutputExists("Output already exists: " + path.string());
    if (!path.parent_path().empty()) fs::create_directories(path.parent_path());
    // The lambda writes to the path it is handed, which need not be `path`; the messages name
    // `path` because that is the one the caller knows.
    write_atomically(path, options.overwrite, options.into, [&](const fs::path& into) {
        std::ofstream out(into, std::ios::binary | std::ios::trunc);
        if (!out) throw InvalidValue("Cannot write " + path.string());
        write_wav_bytes(out, head, samples);
        if (!out) throw InvalidValue("Cannot write " + path.string() + " (disk full?)");
    });
    return path;
}

// The header is complete before the first byte goes out, so a refusal leaves the stream untouched.
// The stream is tested once at the end, since writes to a failed stream do nothing and the failure
// stays set.
void write_wav(std::ostream& out, const DataArray& samples, double fs, const WavOptions& options) {
    const std::vector<std::uint8_t> head = wav_header(samples, fs, options);
    write_wav_bytes(out, head, samples);
    if (!out) throw InvalidValue("Cannot write the WAV stream (closed pipe or full disk?)");
}

std::optional<std::string> wav_comment(std::span<const std::uint8_t> bytes) {
    return parse(bytes.size(),
                 [&](std::uint64_t off, std::size_t n, std::uint8_t* into) {
                     // The offset is compared first so that the subtraction in the second test
                     // cannot wrap.
                     if (off > bytes.size() || n > bytes.size() - off) return false;
                     std::memcpy(into, bytes.data() + off, n);
                     return true;
                 })
        .comment;
}

WavInfo read_wav_info(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw PathMissing("Path not found: " + path.string());
    const std::uint64_t total = fs::file_size(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InvalidValue("Cannot read " + path.string());
    return parse(total, [&](std::uint64_t off, std::size_t n, std::uint8_t* into) {
        // A short read sets the fail bit, which would make each later seek and read fail too.
        // Clearing it keeps one missing range from spoiling the reads parse makes after it.
        in.clear();
        in.seekg(static_cast<std::streamoff>(off));
        in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(in.gcount()) == n;
    });
}

std::optional<std::string> read_wav_comment(const fs::path& path) {
    return read_wav_info(path).comment;
}

WavData read_wav_data(const fs::path& path) {
    const fs::path p = _as_path(path);
    if (fs::is_directory(p)) throw PathIsFolder("Expected a WAV file, got a directory: " + format_path(p));
    WavInfo info;
    try {
        // parse does not know the file's name, so the path is added to its messages here.
        info = read_wav_info(p);
    } catch (const InvalidValue& e) {
        throw InvalidValue(std::string(e.what()) + ": " + format_path(p));
    }
    // For the extensible format the sub-format names the real encoding, so the choice of type
    // below sees only the resolved tag.
    const std::uint16_t tag = info.format_tag == 0xFFFE ? info.sub_format : info.format_tag;
    const unsigned bits = info.bits_per_sample;
    ElementType type;
    if (tag == 1 && bits == 8)
        type = ElementType::UInt8;
    else if (tag == 1 && bits == 16)
        type = ElementType::Int16;
    else if (tag == 1 && (bits == 24 || bits == 32))
        type = ElementType::Int32;
    else if (tag == 3 && bits == 32)
        type = ElementType::Float32;
    else if (tag == 3 && bits == 64)
        type = ElementType::Float64;
    else
        throw InvalidValue(
            "Unsupported WAV encoding (format " + std::to_string(tag) + ", " + std::to_string(bits) +
            " bits per sample; readable are PCM of 8, 16, 24 or 32 bits and 32- or 64-bit float): " + format_path(p));
    // Zero channels would make `frame` 0 and the division below undefined.
    if (info.channels == 0) throw InvalidValue("Damaged WAV file: no channels: " + format_path(p));
    if (info.sample_rate == 0) throw InvalidValue("Damaged WAV file: a sample rate of 0: " + format_path(p));
    const std::size_t stored = bits / 8;
    const std::size_t frame = stored * info.channels;
    // For 24-bit stereo a frame is 3 * 2 = 6 bytes, so 20 data bytes give 3 frames and the last 2
    // bytes are left unread.
    const std::size_t frames = info.data_bytes / frame;  // a partial last frame is not a sample
    Shape shape = info.channels == 1 ? Shape{frames} : Shape{frames, info.channels};
    DataArray signal = DataArray::uninitialized(DType(type), shape);
    {
        std::ifstream in(p, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(info.data_offset));
        const std::size_t bytes = frames * frame;
        // The sizes differ only for 24-bit PCM, stored in 3 bytes but held in 4. The other
        // accepted encodings match the array's layout and need no conversion.
        if (stored == signal.item_size()) {
            in.read(static_cast<char*>(signal.raw_data()), static_cast<std::streamsize>(bytes));
            if (static_cast<std::size_t>(in.gcount()) != bytes) throw InvalidValue("Cannot read " + format_path(p));
        } else {  // 24-bit PCM: three bytes each, sign-extended to 32 bits
            std::vector<std::uint8_t> raw(bytes);
            in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(bytes));
            if (static_cast<std::size_t>(in.gcount()) != bytes) throw InvalidValue("Cannot read " + format_path(p));
            auto* out = signal.data<std::int32_t>();
            for (std::size_t i = 0; i < signal.size(); ++i) {
                const std::uint32_t v = std::uint32_t(raw[3 * i]) | (std::uint32_t(raw[3 * i + 1]) << 8) |
                                        (std::uint32_t(raw[3 * i + 2]) << 16);
                // Moving the 24 bits to the top puts their sign bit in bit 31, and the arithmetic
                // shift back copies it down: FF FF FF becomes 0xFFFFFF00, then -1. Values keep
                // their 24-bit range and are not scaled up to 32 bits.
                out[i] = static_cast<std::int32_t>(v << 8) >> 8;
            }
        }
    }
    return {std::move(signal), info, tag};
}

}  // namespace Quarnel
