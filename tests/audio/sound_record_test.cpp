// The record as the sound card gets it: scale, clipping, level and refusals.
#include "audio/sound_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using ondrel::SampleArray;
using ondrel::audio::make_sound_record;
using ondrel::audio::SoundRecord;

// Builds sound records from sample arrays and file vectors with make_sound_record and checks what
// comes back. Integer samples land in counts with fixed_point set, real samples in volts with it
// clear, and both kinds carry a clip count and a peak. Input that cannot be played must throw
// std::invalid_argument. The level texts are checked apart, from plain ratios.
TEST(SoundRecord, FixedPointPlaysCountsOfSixteenBitFullScale) {
    const std::vector<std::int32_t> counts{0, 1000, -1000, 32767, -32768, 40000, -40000};
    const SoundRecord r = make_sound_record(SampleArray::from_integers(counts), 48000.0);
    EXPECT_TRUE(r.fixed_point);
    EXPECT_EQ(r.counts, (std::vector<std::int16_t>{0, 1000, -1000, 32767, -32768, 32767, -32768}));
    EXPECT_EQ(r.clipped_samples, 2u);             // only the two beyond int16, as a saved file clips them
    // The peak is measured before clipping, so it may pass 1: 40000 / 32767 is about 1.22.
    EXPECT_DOUBLE_EQ(r.peak, 40000.0 / 32767.0);  // full scale as saving counts it
    EXPECT_EQ(r.bytes_per_frame(), 2u);
}

TEST(SoundRecord, FloatingPointPlaysVoltsWithOneVoltFullScale) {
    const std::vector<double> volts{0.0, 0.5, -0.5, 1.0, -1.0, 1.5, -2.0};
    const SoundRecord r = make_sound_record(SampleArray::from_floats(volts), 44100.0);
    EXPECT_FALSE(r.fixed_point);
    EXPECT_EQ(r.rate, 44100);
    // 1.5 and -2.0 are cut to full scale; these values are exact in binary, so the floats can be
    // compared for equality.
    EXPECT_EQ(r.volts, (std::vector<float>{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.0f, -1.0f}));
    EXPECT_EQ(r.clipped_samples, 2u);  // exactly +-1.0 is full scale, not beyond it
    EXPECT_DOUBLE_EQ(r.peak, 2.0);
    // 20 * log10(2.0) = 6.0206, positive because the peak lies above full scale.
    EXPECT_NEAR(r.peak_dbfs(), 6.0206, 1e-4);
    EXPECT_NE(ondrel::audio::clip_warning(r).find("2 of 7 samples"), std::string::npos);
}

TEST(SoundRecord, FileVectorsByElementType) {
    using Quarnel::DataArray;
    const SoundRecord counts = make_sound_record(DataArray::copy_of<std::int16_t>({100, -200}), 8000);
    EXPECT_TRUE(counts.fixed_point);
    EXPECT_EQ(counts.counts, (std::vector<std::int16_t>{100, -200}));
    const SoundRecord volts = make_sound_record(DataArray::copy_of<float>({0.25f, -0.75f}), 8000);
    EXPECT_FALSE(volts.fixed_point);
    EXPECT_EQ(volts.volts, (std::vector<float>{0.25f, -0.75f}));
    EXPECT_EQ(volts.clipped_samples, 0u);
    EXPECT_TRUE(ondrel::audio::clip_warning(volts).empty());
    EXPECT_THROW((void)make_sound_record(DataArray::copy_of<bool>({true}), 8000), std::invalid_argument);
}

TEST(SoundRecord, Refusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> values;
        double fs;
        // Looked for as a substring, so the wording around it may change.
        const char* message_part;
    } cases[] = {
        {{0.1}, 999.0, "1000 to 192000 Hz"}, {{0.1}, 192001.0, "1000 to 192000 Hz"},   {{0.1}, nan, "cannot be played"},
        {{}, 48000.0, "no samples"},         {{0.1, nan}, 48000.0, "Sample 1 is nan"},
    };
    for (const auto& c : cases) {
        try {
            (void)make_sound_record(SampleArray::from_floats(c.values), c.fs);
            // Reached when nothing was thrown; the failure is non-fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted fs " << c.fs;
        } catch (const std::invalid_argument& e) {
            // The index in the message counts from 0: in {0.1, nan} the bad value is sample 1.
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    // A rate with a fraction of a hertz plays at the nearest whole one.
    EXPECT_EQ(make_sound_record(SampleArray::from_floats(std::vector<double>{0.1}), 44099.6).rate, 44100);
}

TEST(SoundRecord, LevelTexts) {
    EXPECT_EQ(ondrel::audio::dbfs_text(1.0), "+0.0 dBFS");
    EXPECT_EQ(ondrel::audio::dbfs_text(0.5), "-6.0 dBFS");
    // 20 * log10(1000 / 32767) = -30.31, shown with one decimal.
    EXPECT_EQ(ondrel::audio::dbfs_text(1000.0 / 32767.0), "-30.3 dBFS");
    // Silence has no finite level, since log10(0) is minus infinity, yet it must still give a
    // text.
    EXPECT_EQ(ondrel::audio::dbfs_text(0.0), "-inf dBFS");
}

}  // namespace
