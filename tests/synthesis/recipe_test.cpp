// Recipes: the JSON text, reading it back, replaying it.
#include "quarnel/errors.h"
#include "quarnel/json.h"
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"
#include "synthesis/recipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

using namespace ondrel;

namespace {

// Builds the catalogue's start arguments for one signal type. The context flag is derived from the
// same type string, so that start values and type agree, such as an amplitude in counts for fixed
// point.
std::vector<GeneratorArg> start_args(const Waveform& e, const char* type) {
    StartContext ctx;
    ctx.fixed_point = generate_signal::_wants_integer(SignalType(type));
    return start_arguments(e, type, ctx);
}

// Compares type and size before the bytes, so memcmp is not asked to read past the shorter array.
// Comparing bytes is stricter than comparing values: 0.0 and -0.0 count as different.
bool same_bytes(const SampleArray& a, const SampleArray& b) {
    return a.type() == b.type() && a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * a.element_size()) == 0;
}

}  // namespace

TEST(Recipe, EveryGeneratorReplaysBitForBitThroughItsJson) {
    for (const auto& e : waveform_catalogue()) {
        for (const char* type : {"floating_point", "fixed_point"}) {
            std::vector<GeneratorArg> args = start_args(e, type);
            const std::uint64_t seed = fresh_seed();
            SampleArray first = generate_signal(seed).call_generator(e.generator, args);
            // The recipe must get the seed the generator ran with, otherwise a noise waveform
            // could not be replayed bit for bit.
            Recipe r = make_recipe(e.generator, args, seed);
            r.dtype = "float32";
            r.n_samples = first.size();
            r.fs = 48000;
            const std::string text = recipe_to_json(r);
            Recipe back = parse_recipe(text);
            EXPECT_EQ(back.key, e.key);
            EXPECT_EQ(back.generator, e.generator);
            // A seed is kept just for waveforms that draw random numbers; for the others it must
            // be missing after reading back as well.
            EXPECT_EQ(back.seed.has_value(), e.draws_random_numbers()) << e.key;
            SampleArray again = run_recipe(back);
            EXPECT_TRUE(same_bytes(first, again)) << e.key << " " << type;
            // The pretty form says the same.
            Recipe pretty = parse_recipe(recipe_to_json(r, true));
            EXPECT_TRUE(same_bytes(first, run_recipe(pretty))) << e.key;
        }
    }
}

TEST(Recipe, ValuesAndSeedsSurviveExactly) {
    const Waveform& e = *find_waveform("gaussian");
    // Values whose shortest decimal form has 17 digits, a subnormal, a huge one,
    // and the largest seed (beyond the 53 bits a JSON number keeps in many readers).
    const double awkward[] = {0.1 + 0.2, 5e-324, 1.7976931348623157e308, -0.0, std::numbers::pi / 3};
    for (double v : awkward) {
        // The awkward value goes into two numeric places. These recipes are written and read back
        // but not run, so the values need not make a sensible signal.
        std::vector<GeneratorArg> args = {"floating_point", v, 48000.0, 1.0, v, 16.0};
        Recipe r = make_recipe(e.generator, args, std::numeric_limits<std::uint64_t>::max());
        Recipe back = parse_recipe(recipe_to_json(r));
        ASSERT_EQ(back.arguments.size(), r.arguments.size());
        for (std::size_t i = 0; i < r.arguments.size(); ++i) {
            // Compared as bytes because -0.0 == 0.0 is true, and a lost sign would go unnoticed.
            EXPECT_EQ(std::memcmp(&back.arguments[i].value, &r.arguments[i].value, sizeof(double)), 0)
                << r.arguments[i].name << " " << v;
        }
        EXPECT_EQ(back.seed, std::numeric_limits<std::uint64_t>::max());
    }
    // The seed is a decimal text in the JSON.
    Recipe r = make_recipe(e.generator, start_args(e, "float"), 18446744073709551615ull);
    const Quarnel::Json j = Quarnel::parse_json(recipe_to_json(r));
    ASSERT_NE(j.get("seed"), nullptr);
    EXPECT_EQ(j.get("seed")->kind, Quarnel::Json::String);
    // As a double this seed would round to 18446744073709551616, one too many, which is why it
    // must not be a JSON number.
    EXPECT_EQ(j.get("seed")->str, "18446744073709551615");
}

TEST(Recipe, CarriesUnitsNamesAndProgram) {
    Recipe r = make_recipe("pulse_train_wave_generator", start_args(*find_waveform("pulse_train"), "fixed_point"), 7);
    EXPECT_FALSE(r.seed.has_value());  // only noise keeps its seed
    EXPECT_EQ(r.key, "pulse_train");
    const Quarnel::Json j = Quarnel::parse_json(recipe_to_json(r));
    const Quarnel::Json* args = j.get("arguments");
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->get("pulse_width")->get("unit")->str, "s");
    // The unit follows the signal type: fixed-point amplitudes are counts, here starting at 1000.
    EXPECT_EQ(args->get("amplitude")->get("unit")->str, "counts");
    EXPECT_EQ(args->get("amplitude")->get("value")->num, 1000.0);
    EXPECT_EQ(args->get("pulse_frequency")->get("unit")->str, "Hz");
    EXPECT_EQ(args->get("n_samples")->get("unit")->str, "samples");
    EXPECT_EQ(j.get("signal_type")->str, "fixed_point");
    EXPECT_EQ(j.get("program")->str, "Ondrel");
    EXPECT_EQ(j.get("version")->str, PROGRAM_VERSION);
    // A missing seed is written as an explicit null, so the member itself is still present.
    EXPECT_EQ(j.get("seed")->kind, Quarnel::Json::Null);
    EXPECT_EQ(argument_unit(*find_waveform("impulse"), "location"), "samples");
    EXPECT_EQ(argument_unit(*find_waveform("gaussian"), "scale_factor", true), "");
}

TEST(Recipe, HandWrittenRecipesFillInOrderAndRefuseNonsense) {
    // Arguments by plain number, in any order; the generator found from the key.
    Recipe r = parse_recipe(R"({"key": "sine", "arguments": {"n_samples": 8, "sine_frequency": 6000,
        "dc_level": 0, "sampling_frequency": 48000, "amplitude": 2}})");
    EXPECT_EQ(r.generator, "sine_wave_generator");
    // Parsing puts the arguments into the generator's own order, whatever their order in the text.
    // The size is asserted first because the next lines index the list.
    ASSERT_EQ(r.arguments.size(), 5u);
    EXPECT_EQ(r.arguments[0].name, "amplitude");
    EXPECT_EQ(r.arguments[4].name, "n_samples");
    SampleArray s = run_recipe(r);
    ASSERT_EQ(s.size(), 8u);
    EXPECT_NEAR(s.floats()[2], 2.0, 1e-12);  // f = fs/8: quarter period at n = 2

    // A missing argument is named when the recipe is run.
    Recipe partial = parse_recipe(R"({"generator": "sine_wave_generator", "arguments": {"amplitude": 1}})");
    // Parsing accepts the incomplete recipe; the failure comes at the run and is a GeneratorError,
    // not an InvalidValue.
    EXPECT_THROW(run_recipe(partial), GeneratorError);

    // Covers text that is no object, a missing or unknown generator, a key that contradicts the
    // generator, arguments that are foreign or of the wrong kind, and bad seeds. The seed
    // 18446744073709551616 is 2^64, one above the largest that fits.
    const char* refused[] = {
        "",
        "[1, 2]",
        "{}",
        R"({"generator": "cosine_wave_generator"})",
        R"({"key": "sine", "generator": "square_wave_generator"})",
        R"({"key": "sine", "arguments": {"pulse_width": 1}})",
        R"({"key": "sine", "arguments": {"signal_type": 1}})",
        R"({"key": "sine", "arguments": {"amplitude": "loud"}})",
        R"({"key": "sine", "arguments": [1, 2]})",
        R"({"key": "gaussian", "seed": "-1"})",
        R"({"key": "gaussian", "seed": "18446744073709551616"})",
        R"({"key": "gaussian", "seed": 1e300})",
        R"({"key": "gaussian", "seed": 1.5})",
        R"({"key": 5})",
    };
    for (const char* text : refused) {
        EXPECT_THROW(parse_recipe(text), Quarnel::InvalidValue) << text;
    }
}

// Damaged recipes (every truncation, byte flips, stray tokens) are refused
// with InvalidValue or read as some recipe; nothing else escapes. The
// sanitizer pass of the test suite runs this too.
TEST(Recipe, DamagedTextsOnlyEverGiveInvalidValue) {
    const Waveform& e = *find_waveform("trapezoidal_pulse");
    Recipe r = make_recipe(e.generator, start_args(e, "fixed_point"), 42);
    // A quote, a backslash, a newline and a two-byte UTF-8 letter, so that the damage below also
    // hits escapes and multi-byte characters.
    r.signal_name = "x\"\\\n\xc3\xa9";
    const std::string good = recipe_to_json(r, true);
    // A fixed seed repeats the same damage in each run, so a failure can be reproduced.
    std::mt19937_64 rng(20261215);
    const char* tokens[] = {
        "null", "1e999", "-", "\"", "{", "}", "[", "]", ",", ":", "\\u0000", "\"nan\"", "18446744073709551616"};
    // Text that still parses is also written again and turned into call arguments, since damage
    // may only show there. GeneratorError is accepted from that last step alone; another exception
    // escapes and fails the test. run_recipe is left out, so a damaged sample count does not start
    // a huge signal.
    auto attempt = [](const std::string& text) {
        try {
            const Recipe back = parse_recipe(text);
            (void)recipe_to_json(back);
            try {
                (void)recipe_call_arguments(back);
            } catch (const GeneratorError&) {}
        } catch (const Quarnel::InvalidValue&) {}
    };
    for (std::size_t n = 0; n < good.size(); ++n) attempt(good.substr(0, n));
    for (int i = 0; i < 20000; ++i) {
        std::string t = good;
        const std::size_t at = rng() % t.size();
        switch (rng() % 3) {
            case 0:
                t[at] = static_cast<char>(rng() % 256);
                break;
            case 1:
                t.insert(at, tokens[rng() % std::size(tokens)]);
                break;
            default:
                // The position is below the size, so erase does not throw, and it cuts the count
                // at the end of the text.
                t.erase(at, 1 + rng() % 8);
                break;
        }
        attempt(t);
    }
    EXPECT_EQ(parse_recipe(good).signal_name, r.signal_name);
}
