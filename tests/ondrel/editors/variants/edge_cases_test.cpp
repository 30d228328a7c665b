// The edge cases of each family of variants, driven as a user drives them:
// typed readouts committed with Return, sliders moved, tumblers turned.
#include "ondrel/editors/variants/damped_discrete_sinusoid_editor.h"
#include "ondrel/editors/variants/damped_sine_editor.h"
#include "ondrel/editors/variants/discrete_time_exponential_editor.h"
#include "ondrel/editors/variants/exponential_editor.h"
#include "ondrel/editors/variants/gaussian_noise_editor.h"
#include "ondrel/editors/variants/impulse_editor.h"
#include "ondrel/editors/variants/pulse_train_editor.h"
#include "ondrel/editors/variants/rectangular_pulse_editor.h"
#include "ondrel/editors/variants/sweep_editor.h"
#include "ondrel/editors/variants/trapezoidal_editor.h"
#include "ondrel/editors/variants/trapezoidal_pulse_editor.h"
#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "variant_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>

#include <cmath>
#include <numbers>

using namespace ondrel;
using variant_test::make;
using variant_test::type_into;

namespace {

// Fixture of the edge case tests. It has no members, so the tests share just the application
// object; each one builds its own editors and can run alone or in any order.
class VariantEdges : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, because no widget may be constructed without
    // the application object.
    static void SetUpTestSuite() { variant_test::app(); }
};

}  // namespace

// ---- Periodic waveforms ------------------------------------------------------------

TEST_F(VariantEdges, PulseWidthSnapsToStepsOfFivePercent) {
    auto editor = make<PulseTrainEditor>("pulse_train");
    ASSERT_TRUE(editor);
    // A position is worth 5 %, so 1 to 20 covers 5 % to 100 % and the start value of 50 % is
    // position 10.
    EXPECT_EQ(editor->_pw_slider->minimum(), 1);
    EXPECT_EQ(editor->_pw_slider->maximum(), 20);
    EXPECT_EQ(editor->_pw_edit->text(), "50");
    struct Case {
        const char* typed;
        const char* shown;
        int position;
    };
    // The typed percentage is divided by 5, rounded and limited to 1..20: 52 gives 10.4 and so 10,
    // 53 gives 10.6 and so 11. 2.5 gives 0.5, which ends at 1 whichever way it rounds. The cases
    // run in order on one editor: abc keeps the 10 % left by 7.5. Spaces and an exponent are
    // accepted.
    const Case cases[] = {{"52", "50", 10}, {"53", "55", 11}, {"0", "5", 1},    {"300", "100", 20},
                          {"2.5", "5", 1},  {"7.5", "10", 2}, {"abc", "10", 2}, {" 1e2 ", "100", 20}};
    for (const Case& c : cases) {
        type_into(editor->_pw_edit, c.typed);
        EXPECT_EQ(editor->_pw_edit->text(), c.shown) << c.typed;
        EXPECT_EQ(editor->_pw_slider->value(), c.position) << c.typed;
    }
    // The slider's left end is 5 %, never 0 %; the preview follows.
    editor->_pw_slider->setValue(1);
    EXPECT_EQ(editor->_pw_edit->text(), "5");
    EXPECT_DOUBLE_EQ(editor->_preview->params().duty, 0.05);
    // The width in seconds follows the frequency: 50 % at 1000 Hz is 0.5 ms.
    editor->_pw_slider->setValue(10);
    // The percentage is the value that is kept and the seconds are derived from it. After the
    // change to 250 Hz the same 50 % of a 4 ms period is 2 ms, with the slider untouched.
    const QVariantMap record = editor->parameters();
    EXPECT_DOUBLE_EQ(record.value("pulse_percent").toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(record.value("pulse_width").toDouble(), 0.0005);
    type_into(editor->_freq_edit, "250");
    EXPECT_DOUBLE_EQ(editor->parameters().value("pulse_width").toDouble(), 0.002);
    // The generator's one extra argument is the width in seconds, not the percentage.
    EXPECT_EQ(editor->_generator_extra_args(), QVariantList{0.002});
}

TEST_F(VariantEdges, RiseAndFallNeverAddUpToAFullPeriod) {
    auto editor = make<TrapezoidalWaveEditor>("trapezoidal");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->_rise_edit->text(), "20");
    EXPECT_EQ(editor->_fall_edit->text(), "20");
    struct Case {
        bool rise_typed;
        int other;  // the other side's percent before typing
        const char* typed;
        int rise, fall;
    };
    // The side that was typed wins up to 90 %, and the other gets what is left of 95 %, but at
    // least 5 %. Typing 60 against 50 makes 110, so the other drops to 95 - 60 = 35. Typing 100
    // would leave -5, hence 90 and 5.
    const Case cases[] = {
        {true, 50, "60", 60, 35},   // rise changed: fall gives way
        {true, 20, "100", 90, 5},   // fall would be below 5: 90 / 5
        {false, 20, "100", 5, 90},  // the mirror image
        {true, 45, "50", 50, 45},   // exactly 95 is accepted unchanged
        {true, 50, "50", 50, 45},   // 100 is corrected
        {false, 30, "62", 30, 60},  // snapping first: 62 -> 60, sum 90
        {true, 20, "x", 5, 20},     // unparsable: both rewritten from the sliders
    };
    for (const Case& c : cases) {
        QSlider* other = c.rise_typed ? editor->_fall_slider : editor->_rise_slider;
        // Set the other side through the pair rule from a neutral start.
        editor->_rise_slider->setValue(1);
        editor->_fall_slider->setValue(1);
        other->setValue(c.other / 5);
        type_into(c.rise_typed ? editor->_rise_edit : editor->_fall_edit, c.typed);
        EXPECT_EQ(editor->_rise_slider->value() * 5, c.rise) << c.typed;
        EXPECT_EQ(editor->_fall_slider->value() * 5, c.fall) << c.typed;
        EXPECT_EQ(editor->_rise_edit->text(), QString::number(c.rise)) << c.typed;
        EXPECT_EQ(editor->_fall_edit->text(), QString::number(c.fall)) << c.typed;
    }

    // Moving the fall slider to 100 % with rise at 20 %: fall 90, rise 5, and the
    // correction of the rise slider does not start a second correction.
    editor->_rise_slider->setValue(4);
    editor->_fall_slider->setValue(4);
    // The spies are created after both sliders stand at 20 %, so they count just what the next
    // move causes.
    QSignalSpy rise_moves(editor->_rise_slider, &QSlider::valueChanged);
    QSignalSpy fall_moves(editor->_fall_slider, &QSlider::valueChanged);
    editor->_fall_slider->setValue(20);
    EXPECT_EQ(editor->_fall_slider->value(), 18);
    EXPECT_EQ(editor->_rise_slider->value(), 1);
    // One move each for the corrections, plus the drag itself on the fall slider. A correction
    // made with the sliders' signals blocked would give 0 and 1 here instead of 1 and 2.
    EXPECT_EQ(rise_moves.count(), 1);
    EXPECT_EQ(fall_moves.count(), 2);  // the drag, then the correction to 90 %

    // Record and generator: times follow the period.
    type_into(editor->_freq_edit, "500");
    // At 500 Hz the period is 2 ms, so 5 % is 0.1 ms and 90 % is 1.8 ms. The preview takes the
    // same two values as fractions of a period.
    const QVariantMap record = editor->parameters();
    EXPECT_DOUBLE_EQ(record.value("rise_percent").toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(record.value("fall_percent").toDouble(), 90.0);
    EXPECT_DOUBLE_EQ(record.value("rise_time").toDouble(), 0.0001);
    EXPECT_DOUBLE_EQ(record.value("fall_time").toDouble(), 0.0018);
    EXPECT_DOUBLE_EQ(editor->_preview->params().rise + editor->_preview->params().fall, 0.95);
}

// Tries the pair rule directly through its static function, without sliders or readouts, so it
// also covers inputs that the sliders cannot hold, such as 0 and 97.5.
TEST_F(VariantEdges, PairRuleTable) {
    struct Case {
        double rise, fall;
        bool rise_changed;
        int want_rise, want_fall;
    };
    // Snapping and limiting come along with the sum rule: 0 and 0 add up to far less than 95, yet
    // both are raised to 5. With 95 and 95 the changed fall is first limited to 90, which leaves 5
    // for the rise.
    const Case cases[] = {{60, 50, true, 60, 35}, {100, 20, true, 90, 5}, {20, 100, false, 5, 90},
                          {95, 95, false, 5, 90}, {0, 0, true, 5, 5},     {2.5, 97.5, true, 5, 90}};
    for (const Case& c : cases) {
        const auto [r, f] = TrapezoidalWaveEditor::_percent_pair(c.rise, c.fall, c.rise_changed);
        EXPECT_EQ(r, c.want_rise) << c.rise << "/" << c.fall;
        EXPECT_EQ(f, c.want_fall) << c.rise << "/" << c.fall;
        // Holds for each case whatever the expected pair: at least 5 % of the period remains
        // beside the two ramps.
        EXPECT_LE(r + f, 95);
    }
}

// ---- Sweep -------------------------------------------------------------------------

TEST_F(VariantEdges, SweepReadoutsInStepsOfFivePercentOfNyquist) {
    auto editor = make<SweepSignalEditor>("sweep");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->_f1_edit->text(), "4800");
    EXPECT_EQ(editor->_f2_edit->text(), "19200");
    struct Case {
        bool initial;
        const char* typed;
        const char* f1_text;
        const char* f2_text;
        int p1, p2;
    };
    // At fs 48000 the Nyquist frequency is 24000 Hz and a step of 5 % is 1200 Hz: 5000 / 1200 =
    // 4.17 snaps to 4, or 4800 Hz, and 23000 / 1200 = 19.17 to 19, or 22800 Hz. The cases build on
    // each other, so each row also states what the untouched side still shows.
    const Case cases[] = {
        {true, "5000", "4800", "19200", 20, 80},
        {false, "23000", "4800", "22800", 20, 95},
        {true, "1000", "1200", "22800", 5, 95},
        {true, "30000", "21600", "22800", 90, 95},  // at or above the final: 5 % below it
        {false, "10", "1200", "2400", 5, 10},       // final pushed down to the initial: pair 5 / 10
        {true, "12,5", "1200", "2400", 5, 10},      // a comma is not a number: rewritten
    };
    for (const Case& c : cases) {
        // The case before leaves the initial frequency at 90 %, which would hold the final one at
        // 95 %. Moving the initial to 5 % first lets the final go down to 10 %.
        if (std::string(c.typed) == "10") editor->_f1_slider->setValue(1);
        type_into(c.initial ? editor->_f1_edit : editor->_f2_edit, c.typed);
        EXPECT_EQ(editor->_f1_edit->text(), c.f1_text) << c.typed;
        EXPECT_EQ(editor->_f2_edit->text(), c.f2_text) << c.typed;
        EXPECT_EQ(editor->_f1_slider->value() * 5, c.p1) << c.typed;
        EXPECT_EQ(editor->_f2_slider->value() * 5, c.p2) << c.typed;
    }

    // Sliders: the final one dragged to its end comes back to 95 %; the initial
    // one moved onto the final one stops 5 % below it; 95 % pushes the pair to 90 / 95.
    editor->_f2_slider->setValue(20);
    EXPECT_EQ(editor->_f2_slider->value(), 19);
    editor->_f1_slider->setValue(19);
    EXPECT_EQ(editor->_f1_slider->value(), 18);
    // With the initial at 50 %, a final dragged to 20 % comes back up to 55 %. The side that was
    // not moved keeps its place while there is room for the 5 % gap.
    editor->_f1_slider->setValue(10);
    editor->_f2_slider->setValue(4);
    EXPECT_EQ(editor->_f2_slider->value(), 11);
    EXPECT_EQ(editor->_f1_slider->value(), 10);
    // At the ends there is no such room, so the other side gives way: a final at its 95 % limit
    // pushes the initial down to 90, and an initial at its 5 % limit pushes the final up to 10.
    EXPECT_EQ(SweepSignalEditor::_freq_pair(95, 95, false), std::make_pair(90, 95));
    EXPECT_EQ(SweepSignalEditor::_freq_pair(5, 5, true), std::make_pair(5, 10));

    // fs 48000 -> 96000: the percentages stay, the hertz double.
    editor->_f1_slider->setValue(4);
    editor->_f2_slider->setValue(16);
    type_into(editor->_fs_edit, "96000");
    EXPECT_EQ(editor->_f1_edit->text(), "9600");
    EXPECT_EQ(editor->_f2_edit->text(), "38400");
    EXPECT_EQ(editor->_f1_slider->value(), 4);
    EXPECT_EQ(editor->_f2_slider->value(), 16);
    const QVariantMap record = editor->parameters();
    // A sweep has no single frequency, so the common field is 0 in the record and the two ends
    // have fields of their own.
    EXPECT_DOUBLE_EQ(record.value("frequency").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(record.value("f1").toDouble(), 9600.0);
    EXPECT_DOUBLE_EQ(record.value("f2_percent").toDouble(), 80.0);
    EXPECT_DOUBLE_EQ(editor->_preview->params().frequency, 9600.0);  // the preview shows f1
    editor->_fs_dial->setValue(48000.0);                             // the dial, with its signal
    EXPECT_EQ(editor->_f1_edit->text(), "4800");
}

// ---- Exponential family ------------------------------------------------------------

TEST_F(VariantEdges, ExponentialSlidersMapToReachableValues) {
    auto editor = make<ExponentialSignalEditor>("exponential");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->_t0_edit->text(), "0");
    // The 1000 positions run evenly from 10 to 1000000, about 1001 apart, so position 10 stands
    // for 10 + 10 x 1000.99 = 10019.9, shown as 10020.
    EXPECT_EQ(editor->_rc_edit->text(), "10020");
    struct Case {
        bool t0;
        const char* typed;
        int position;
        const char* shown;
    };
    // The readout shows the value of the nearest position, not the typed one. The 100 positions of
    // t0 span 0 to 1000 ms, so 15 falls on 15 x 99 / 1000 = 1.49, rounds to 1 and shows 10.1 as
    // 10. The junk case keeps the position set just before it.
    const Case cases[] = {{true, "15", 1, "10"},         {true, "1000", 99, "1000"},         {true, "-4", 0, "0"},
                          {true, "5000", 99, "1000"},    {false, "1000000", 999, "1000000"}, {false, "5", 0, "10"},
                          {false, "10020", 10, "10020"}, {false, "junk", 10, "10020"}};
    for (const Case& c : cases) {
        type_into(c.t0 ? editor->_t0_edit : editor->_rc_edit, c.typed);
        EXPECT_EQ((c.t0 ? editor->_t0_slider : editor->_rc_slider)->value(), c.position) << c.typed;
        EXPECT_EQ((c.t0 ? editor->_t0_edit : editor->_rc_edit)->text(), c.shown) << c.typed;
    }
    // 1024 samples at fs 48000 with the start RC: the record spans about 4.26 time constants.
    editor->_t0_slider->setValue(0);
    // The sample period of this family is 2 / fs, or 41.667 us at 48000, not 1 / fs. The 1024
    // samples therefore last 42.67 ms, and 42.67 / 10.02 = 4.26.
    EXPECT_NEAR(editor->_preview->params().decay, 4.26, 0.01);
    EXPECT_NEAR(editor->_sample_period_T(), 41.667e-6, 1e-9);
    // t0 = 1000 ms (n0 = 24000) puts the start at the right edge.
    editor->_t0_slider->setValue(99);
    // Sample 24000 lies far beyond the 1024 of the record, so the fraction is held at 1 instead of
    // becoming 23.4.
    EXPECT_DOUBLE_EQ(editor->_preview->params().t0_frac, 1.0);
    const QVariantMap record = editor->parameters();
    // The record holds both times in seconds, though the readouts are in milliseconds and
    // microseconds. RC gets a tolerance because its position stands for 10019.9 us, not the
    // rounded 10020 on show.
    EXPECT_DOUBLE_EQ(record.value("t0").toDouble(), 1.0);
    EXPECT_NEAR(record.value("rc").toDouble(), 0.01002, 1e-6);
    EXPECT_FALSE(record.contains("n0"));
    // The sample-count tumbler redraws the preview in this family.
    editor->_t0_slider->setValue(0);
    // Twice the samples at the same RC span twice as many time constants.
    QTest::keyClick(editor->_samples_tumbler, Qt::Key_Down);
    EXPECT_EQ(editor->_samples_edit->text(), "2048");
    EXPECT_NEAR(editor->_preview->params().decay, 8.52, 0.02);
}

TEST_F(VariantEdges, DiscreteBaseNeverReachesZeroHalfOrOne) {
    auto editor = make<DiscreteTimeExponentialEditor>("discrete_time_exponential");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->_n0_edit->text(), "0");
    EXPECT_EQ(editor->_base_edit->text(), "0.5051");
    struct Case {
        bool n0;
        const char* typed;
        int position;
        const char* shown;
    };
    // The base is -2 + 4 x position / 99. With 99 intervals, 0 would need position 49.5, 0.5 would
    // need 61.875 and 1 would need 74.25, so none of them can be reached: typing 0 lands on 50,
    // which is 0.0202, and typing 1 on 74, which is 0.9899. The start index is position x 1000 /
    // 99, so 50 becomes 50.5 and shows as 51.
    const Case cases[] = {{false, "0.5", 62, "0.5051"}, {false, "3", 99, "2.0000"}, {false, "-5", 0, "-2.0000"},
                          {false, "1", 74, "0.9899"},   {false, "0", 50, "0.0202"}, {false, "-0.03", 49, "-0.0202"},
                          {true, "40", 4, "40"},        {true, "50", 5, "51"},      {true, "5000", 99, "1000"}};
    for (const Case& c : cases) {
        type_into(c.n0 ? editor->_n0_edit : editor->_base_edit, c.typed);
        EXPECT_EQ((c.n0 ? editor->_n0_slider : editor->_base_slider)->value(), c.position) << c.typed;
        EXPECT_EQ((c.n0 ? editor->_n0_edit : editor->_base_edit)->text(), c.shown) << c.typed;
    }
    const QVariantMap record = editor->parameters();
    EXPECT_EQ(record.value("n0").toInt(), 1000);
    EXPECT_NEAR(record.value("base").toDouble(), -0.0202, 1e-4);
    EXPECT_FALSE(record.contains("t0_ms"));
    // Index 1000 is still inside the 1024 samples, so this fraction is not held at 1 as in the
    // test before.
    EXPECT_DOUBLE_EQ(editor->_preview->params().t0_frac, 1000.0 / 1024.0);
    EXPECT_DOUBLE_EQ(editor->_preview->params().decay, 0.0);

    auto sinusoid = make<ExponentiallyDampedDiscreteSinusoidEditor>("exponentially_damped_discrete_sinusoid");
    ASSERT_TRUE(sinusoid);
    // This dial holds a digital frequency in radians per sample. Its upper end is pi whatever fs
    // is, so typing 5 stops there and a lower fs moves nothing.
    EXPECT_DOUBLE_EQ(sinusoid->_freq_dial->value(), std::numbers::pi / 4);
    EXPECT_EQ(sinusoid->_freq_edit->text(), "0.7854");
    type_into(sinusoid->_freq_edit, "5");
    EXPECT_DOUBLE_EQ(sinusoid->_freq_dial->value(), std::numbers::pi);
    type_into(sinusoid->_fs_edit, "1000");  // no Nyquist limit on a digital frequency
    EXPECT_DOUBLE_EQ(sinusoid->_freq_dial->value(), std::numbers::pi);
    EXPECT_DOUBLE_EQ(sinusoid->_preview->params().geom_base, sinusoid->_base());
}

TEST_F(VariantEdges, DampedSineKeepsTheNyquistLimit) {
    auto editor = make<DampedSineSignalEditor>("damped_sine");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->_freq_edit->text(), "1000");
    // 6000 Hz is accepted while fs is 48000. Lowering fs to 8000 brings the limit down to 4000 Hz,
    // and the dial, its readout and the record must all follow without the frequency being typed
    // again.
    type_into(editor->_freq_edit, "6000");
    type_into(editor->_fs_edit, "8000");
    EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), 4000.0);
    EXPECT_EQ(editor->_freq_edit->text(), "4000");
    EXPECT_DOUBLE_EQ(editor->parameters().value("frequency").toDouble(), 4000.0);
    EXPECT_TRUE(editor->parameters().contains("rc_us"));
}

// ---- Pulse and location ------------------------------------------------------------

TEST_F(VariantEdges, LocationPercentagesBecomeSampleIndices) {
    auto impulse = make<ImpulseSignalEditor>("impulse");
    ASSERT_TRUE(impulse);
    struct Case {
        const char* typed;
        int position;
        const char* shown;
        long long index;  // of 1024 samples
    };
    // The 100 positions span 0 to 100 %, so 50 falls on 49.5, goes to position 50 and means 50.5
    // %, shown as 51. The index is that share of the last index: 0.50505 x 1023 = 516.7, or 517.
    // Scaling by 1023 keeps 100 % on the last sample instead of one past it.
    const Case cases[] = {{"50", 50, "51", 517}, {"100", 99, "100", 1023}, {"0", 0, "0", 0}, {"250", 99, "100", 1023}};
    for (const Case& c : cases) {
        type_into(impulse->_location_edit, c.typed);
        EXPECT_EQ(impulse->_location_slider->value(), c.position) << c.typed;
        EXPECT_EQ(impulse->_location_edit->text(), c.shown) << c.typed;
        EXPECT_EQ(impulse->parameters().value("location").toLongLong(), c.index) << c.typed;
    }
    // A record of one sample has just index 0. For an empty one the last index would be -1, and
    // the result is held at 0.
    EXPECT_EQ(variant::index_of_percent(100.0, 1), 0);
    EXPECT_EQ(variant::index_of_percent(100.0, 0), 0);
    EXPECT_FALSE(impulse->parameters().contains("t0"));
    EXPECT_DOUBLE_EQ(impulse->parameters().value("frequency").toDouble(), 0.0);

    // The same editor class serves the step; the key passed to make() selects the wording.
    auto step = make<ImpulseSignalEditor>("step");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->_location_slider->accessibleName(), "Location where the step occurs");

    auto pulse = make<RectangularPulseEditor>("rectangular_pulse");
    ASSERT_TRUE(pulse);
    EXPECT_EQ(pulse->_width_edit->text(), "20");
    EXPECT_EQ(pulse->parameters().value("width").toLongLong(), 207);  // about 20.2 % of 1024
    // The start slider spans 0 to 50 % over its 100 positions, while the width slider spans 0 to
    // 100 %. That is why the same typed 50 ends at position 99 here and at position 50 for the
    // width.
    type_into(pulse->_start_edit, "50");
    EXPECT_EQ(pulse->_start_slider->value(), 99);
    EXPECT_EQ(pulse->_start_edit->text(), "50");
    type_into(pulse->_width_edit, "50");
    EXPECT_EQ(pulse->_width_slider->value(), 50);
    EXPECT_EQ(pulse->_width_edit->text(), "51");
    const QVariantMap record = pulse->parameters();
    EXPECT_EQ(record.value("start").toLongLong(), 512);  // round(0.5 x 1023), ties to even
    EXPECT_EQ(record.value("width").toLongLong(), 517);
    EXPECT_DOUBLE_EQ(pulse->_preview->params().t0_frac, 0.5);
}

TEST_F(VariantEdges, TrapezoidalPulseStartValuesAndPlateauDial) {
    auto editor = make<TrapezoidalPulseEditor>("trapezoidal_pulse");
    ASSERT_TRUE(editor);
    const QVariantMap record = editor->parameters();
    const QVariantList args = editor->_generator_positional_args(record);
    // The size is asserted first because the indices below reach up to 8.
    ASSERT_EQ(args.size(), 9);
    EXPECT_EQ(args[5].toLongLong(), 0);
    // Lengths are shares of the sample count, not of the last index: 20 % of 1024 is 204.8, or
    // 205.
    EXPECT_EQ(args[6].toLongLong(), 205);
    EXPECT_EQ(args[7].toLongLong(), 205);
    EXPECT_EQ(args[8].toLongLong(), 205);
    EXPECT_TRUE(editor->_generator_extra_args().isEmpty());
    EXPECT_FALSE(record.contains("rise_time"));
    // In this editor the frequency dial carries the plateau's length in percent. Its range is 0 to
    // 90, so 0 is a valid entry and 120 stops at 90.
    EXPECT_DOUBLE_EQ(record.value("frequency").toDouble(), 20.0);
    EXPECT_EQ(editor->_freq_edit->text(), "20");

    type_into(editor->_freq_edit, "0");
    EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), 0.0);
    type_into(editor->_freq_edit, "120");
    EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), 90.0);
    EXPECT_DOUBLE_EQ(editor->_preview->params().duty, 0.9);
    type_into(editor->_fs_edit, "1000");  // no Nyquist limit on a percentage
    EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), 90.0);

    // As with the rectangular pulse the location spans 0 to 50 %, so 25 falls on 49.5 and goes to
    // position 50, which is 25.25 %.
    type_into(editor->_location_edit, "25");
    EXPECT_EQ(editor->_location_slider->value(), 50);
    EXPECT_EQ(editor->_location_edit->text(), "25");
    type_into(editor->_rise_edit, "100");  // the pair rule of the trapezoidal wave, unit "%"
    EXPECT_EQ(editor->_rise_edit->text(), "90");
    EXPECT_EQ(editor->_fall_edit->text(), "5");
    const QVariantMap moved = editor->parameters();
    EXPECT_EQ(moved.value("location").toLongLong(), 258);  // round(25.25 % of 1023)
    // 90 % of 1024 is 921.6, or 922; taken of the last index 1023 it would be 921. The location
    // above does use 1023, so the two scales must not be mixed up.
    EXPECT_EQ(moved.value("rise").toLongLong(), 922);
    EXPECT_EQ(moved.value("fall").toLongLong(), 51);
    EXPECT_EQ(moved.value("plateau").toLongLong(), 922);
}

// ---- White noise -------------------------------------------------------------------

TEST_F(VariantEdges, NoiseControlsClampAndIgnoreTheNumericMode) {
    // One editor class serves all three distributions, so they share the same limits. Its
    // amplitude, frequency and DC controls are reused, with the variance on the frequency dial and
    // the mean on the DC slider.
    for (const char* key : {"gaussian", "uniform", "laplacian"}) {
        SCOPED_TRACE(key);
        auto editor = make<GaussianNoiseEditor>(key);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->_amp_edit->text(), "1");
        EXPECT_EQ(editor->_freq_edit->text(), "1");
        // The slider counts hundredths, so 10000 is 100 V and the ticks are 50 V apart.
        EXPECT_EQ(editor->_dc_slider->minimum(), -10000);
        EXPECT_EQ(editor->_dc_slider->maximum(), 10000);
        EXPECT_EQ(editor->_dc_slider->tickInterval(), 5000);
        // The mean's unit is the waveform table's.
        EXPECT_EQ(editor->_dc_tick_lo->text(), "-100 V");
        EXPECT_EQ(editor->_dc_tick_hi->text(), "+100 V");
        struct Case {
            QLineEdit* edit;
            const char* typed;
            const char* shown;
        };
        // The rows apply in order to one editor and leave the first readout at 100, the second at
        // 1000 and the mean at -42.5. The slider check right after relies on that last row.
        const Case cases[] = {{editor->_amp_edit, "0", "1"},    {editor->_amp_edit, "500", "100"},
                              {editor->_freq_edit, "-3", "0"},  {editor->_freq_edit, "5000", "1000"},
                              {editor->_dc_edit, "150", "100"}, {editor->_dc_edit, "-42.5", "-42.5"}};
        for (const Case& c : cases) {
            type_into(c.edit, c.typed);
            EXPECT_EQ(c.edit->text(), c.shown) << c.typed;
        }
        EXPECT_EQ(editor->_dc_slider->value(), -4250);
        type_into(editor->_dc_edit, "150");
        EXPECT_EQ(editor->_dc_slider->value(), 10000);
        type_into(editor->_freq_edit, "-3");
        EXPECT_DOUBLE_EQ(editor->_preview->params().frequency, 0.0);  // flat line at the mean

        // Fixed point changes only the record's signal type; fs never moves the variance.
        type_into(editor->_freq_edit, "250");
        editor->_set_signal_type("fixed_point");
        // Both readouts keep the 100 they were limited to earlier: fixed point does not turn the
        // values into counts, and the record below still holds the amplitude as a double.
        EXPECT_EQ(editor->_amp_edit->text(), "100");
        EXPECT_EQ(editor->_dc_edit->text(), "100");
        type_into(editor->_fs_edit, "1000");
        EXPECT_DOUBLE_EQ(editor->_freq_dial->value(), 250.0);
        const QVariantMap record = editor->parameters();
        EXPECT_EQ(record.value("signal_type").toString(), "fixed_point");
        EXPECT_EQ(record.value("amplitude").typeId(), QMetaType::Double);
        EXPECT_DOUBLE_EQ(record.value("amplitude").toDouble(), 100.0);
        EXPECT_DOUBLE_EQ(record.value("frequency").toDouble(), 250.0);
        EXPECT_DOUBLE_EQ(record.value("dc_level").toDouble(), 100.0);
    }
}
