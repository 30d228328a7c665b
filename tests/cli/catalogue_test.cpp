// The waveform table shared by the command line and the windows.
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ondrel;

// Checks the waveform table against the generators it points to, then the start values it offers
// for their arguments. The first test walks the table and looks up each entry's generator and
// argument names, so a renamed argument shows up here. The second fixes start values for the
// default context and for contexts with one field changed.
TEST(Catalogue, EveryKeyNamesAGeneratorAndCoversItsArguments) {
    ASSERT_EQ(waveform_catalogue().size(), 26u);
    for (const auto& e : waveform_catalogue()) {
        // Fatal, because the checks below ask for this generator's argument names.
        ASSERT_NE(find_generator(e.generator), nullptr) << e.key;
        for (auto a : generator_argument_names(e.generator)) {
            if (a == "signal_type") continue;
            // Comparing the two flags with != demands exactly one start, a number or a text; both
            // or neither fails.
            EXPECT_TRUE(start_value(e, a).has_value() != start_text(e, a).has_value()) << e.key << " " << a;
        }
        if (!e.frequency_argument().empty()) {
            auto names = generator_argument_names(e.generator);
            EXPECT_NE(std::find(names.begin(), names.end(), e.frequency_argument()), names.end()) << e.key;
        }
    }
    EXPECT_EQ(find_waveform("sine")->generator, "sine_wave_generator");
    EXPECT_EQ(find_waveform("laplacian")->waveform_name, "laplacian_white_noise");
    EXPECT_EQ(find_waveform("nope"), nullptr);
}

TEST(Catalogue, StartValuesFollowTheEditors) {
    // The default context: fs 48000, 1024 samples, 1000 Hz.
    auto v = [](const char* key, const char* arg, StartContext c = {}) {
        // Dereferences the entry and the optional, so it needs a known key and an argument that
        // starts as a number.
        return *start_value(*find_waveform(key), arg, c);
    };
    EXPECT_EQ(v("sine", "amplitude"), 1.0);
    EXPECT_EQ(v("sine", "sine_frequency"), 1000.0);
    EXPECT_EQ(v("sine", "sampling_frequency"), 48000.0);
    EXPECT_EQ(v("sine", "n_samples"), 1024.0);
    // Half the period: 1000 Hz gives 1 ms, hence 0.0005 s; the 250 Hz case below gives 4 ms, hence
    // 0.002 s.
    EXPECT_DOUBLE_EQ(v("pulse_train", "pulse_width"), 0.0005);
    EXPECT_DOUBLE_EQ(v("trapezoidal", "rise_time"), 0.0002);
    // A tenth of the sampling frequency, and 0.4 of it for the final frequency: 4800 and 19200 at
    // 48000.
    EXPECT_EQ(v("sweep", "initial_frequency"), 4800.0);
    EXPECT_EQ(v("sweep", "final_frequency"), 19200.0);
    EXPECT_NEAR(v("exponential", "time_constant_rc") * 1e6, 10020.0, 0.5);
    EXPECT_NEAR(v("discrete_time_exponential", "numerical_base"), 0.5051, 5e-5);
    EXPECT_DOUBLE_EQ(v("exponentially_damped_discrete_sinusoid", "digital_frequency"), std::numbers::pi / 4);
    EXPECT_EQ(v("rectangular_pulse", "width"), 207.0);
    // 1024 / 5 = 204.8, which becomes a whole 205 samples.
    for (const char* a : {"rise", "plateau", "fall"}) EXPECT_EQ(v("trapezoidal_pulse", a), 205.0) << a;
    EXPECT_EQ(v("trapezoidal_pulse", "location"), 0.0);
    EXPECT_EQ(v("gaussian", "scale_factor"), 1.0);
    EXPECT_EQ(v("gaussian", "variance"), 1.0);
    EXPECT_EQ(v("uniform", "sequence_mean"), 0.0);
    // Derived values follow the record actually made.
    EXPECT_EQ(v("sweep", "initial_frequency", {.fs = 96000}), 9600.0);
    EXPECT_EQ(v("rectangular_pulse", "width", {.n_samples = 2048}), 414.0);
    EXPECT_DOUBLE_EQ(v("pulse_train", "pulse_width", {.frequency = 250}), 0.002);
}
