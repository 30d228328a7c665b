// The WAV writer and the chunk reader: header fields, samples, the comment,
// refusals before anything is written, damaged files.
#include "quarnel/errors.h"
#include "quarnel/wav/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using Quarnel::DataArray;

namespace {

class Wav : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix gives each test its own directory, so tests running side by side do
        // not touch each other's files.
        dir_ = fs::temp_directory_path() / ("ondrel-wav-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string bytes(const fs::path& p) const {
        // Binary mode keeps offsets exact where text mode would translate line ends. A file that
        // cannot be opened yields an empty string.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

std::uint32_t u32(const std::string& s, std::size_t at) {
    // memcpy copes with an unaligned offset, but the value comes out in host byte order, so it
    // matches RIFF's little-endian fields only on a little-endian machine. The caller keeps at + 4
    // within the string.
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

}  // namespace

TEST_F(Wav, Int16AndFloat32FilesCarryTheirSamplesRateAndComment) {
    const DataArray pcm = DataArray::copy_of<std::int16_t>({-32768, -1, 0, 1, 32767});
    // An odd-length comment (with its NUL it is even: no pad) and an even one (padded).
    for (const std::string& comment : {std::string("{\"a\": 1}"), std::string("{\"a\": 12}")}) {
        const fs::path p = dir_ / "p.wav";
        ASSERT_EQ(Quarnel::write_wav(p, pcm, 8000.0, {.comment = comment}), p);
        const std::string b = bytes(p);
        EXPECT_EQ(b.substr(0, 4), "RIFF");
        // The 8-character comment takes 9 bytes with its NUL and needs a pad; the 9-character one
        // takes 10 and needs none. A pad missing from the count would show here.
        EXPECT_EQ(u32(b, 4), b.size() - 8);  // RIFF size covers the whole file
        Quarnel::WavInfo info = Quarnel::read_wav_info(p);
        EXPECT_EQ(info.format_tag, 1);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.sample_rate, 8000u);
        EXPECT_EQ(info.bits_per_sample, 16);
        EXPECT_EQ(info.data_bytes, 10u);
        EXPECT_EQ(std::memcmp(b.data() + info.data_offset, pcm.raw_data(), 10), 0);
        EXPECT_EQ(info.comment, comment);
        EXPECT_EQ(Quarnel::wav_comment(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size())), comment);
    }

    // float32, an odd number of bytes in no chunk, no comment.
    const DataArray f = DataArray::copy_of<float>({0.5f, -1.0f, 3.25f});
    // The directory sub does not exist yet, so the read below also depends on write_wav creating
    // missing parents.
    const fs::path q = dir_ / "sub" / "f.wav";
    Quarnel::write_wav(q, f, 44100.0);
    Quarnel::WavInfo info = Quarnel::read_wav_info(q);
    EXPECT_EQ(info.format_tag, 3);
    EXPECT_EQ(info.bits_per_sample, 32);
    EXPECT_EQ(info.sample_rate, 44100u);
    EXPECT_EQ(info.data_bytes, 12u);
    EXPECT_FALSE(info.comment.has_value());
    const std::string b = bytes(q);
    EXPECT_EQ(std::memcmp(b.data() + info.data_offset, f.raw_data(), 12), 0);
    EXPECT_EQ(u32(b, 4), b.size() - 8);
}

TEST_F(Wav, RefusalsComeBeforeAnyFile) {
    const DataArray pcm = DataArray::copy_of<std::int16_t>({1, 2, 3});
    const fs::path p = dir_ / "x.wav";
    // 5e9 is a whole number but exceeds 4294967295, the largest rate a 32-bit header field can
    // hold.
    for (double fs_hz : {0.0, -8000.0, 44100.5, 5e9, std::nan("")}) {
        EXPECT_THROW(Quarnel::write_wav(p, pcm, fs_hz), Quarnel::InvalidValue) << fs_hz;
    }
    EXPECT_THROW(Quarnel::write_wav(p, DataArray::copy_of<double>({1.0}), 8000.0), Quarnel::InvalidValue);
    EXPECT_FALSE(fs::exists(p));
    Quarnel::write_wav(p, pcm, 8000.0);
    const std::string before = bytes(p);
    // One sample against the three already stored: a write that slipped through would change the
    // bytes compared below.
    EXPECT_THROW(Quarnel::write_wav(p, DataArray::copy_of<std::int16_t>({9}), 8000.0, {.overwrite = false}),
                 Quarnel::OutputExists);
    EXPECT_EQ(bytes(p), before);
}

TEST_F(Wav, DamagedFilesAreRefusedWithoutReadingPastTheEnd) {
    const DataArray pcm = DataArray::copy_of<std::int16_t>({1, 2});
    const fs::path p = dir_ / "ok.wav";
    Quarnel::write_wav(p, pcm, 8000.0, {.comment = "hello"});
    const std::string good = bytes(p);
    auto comment_of = [](std::string s) {
        return Quarnel::wav_comment(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(comment_of(good), "hello");
    EXPECT_THROW(comment_of("RIFX....WAVE"), Quarnel::InvalidValue);
    EXPECT_THROW(comment_of(""), Quarnel::InvalidValue);
    // Every truncation is refused or read within bounds (the data chunk's size then runs past the end).
    for (std::size_t n = 0; n < good.size(); ++n) {
        EXPECT_THROW(comment_of(good.substr(0, n)), Quarnel::InvalidValue) << n;
    }
    // A LIST entry claiming more than its list holds.
    std::string bad = good;
    // The entry's size follows its four-byte tag. Setting the low byte to 0x7f claims 127 bytes,
    // where "hello" and its NUL take 6.
    const std::size_t icmt = bad.find("ICMT");
    ASSERT_NE(icmt, std::string::npos);
    bad[icmt + 4] = '\x7f';
    EXPECT_THROW(comment_of(bad), Quarnel::InvalidValue);
    // A chunk size near 4 GiB.
    bad = good;
    // Offset 16 is the first chunk's size, after the 12-byte RIFF header and a four-byte tag. In
    // 32-bit arithmetic 20 + 0xFFFFFFF0 wraps round to 4, so a bounds check done that way would
    // accept the chunk.
    const std::uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(bad.data() + 16, &huge, 4);
    EXPECT_THROW(comment_of(bad), Quarnel::InvalidValue);
    EXPECT_THROW(Quarnel::read_wav_info(dir_ / "missing.wav"), Quarnel::PathMissing);
}
