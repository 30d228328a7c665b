// The controls every editor gained beside the waveform's own: the phase dial
// of the periodic waves and the sweep, the sweep's law tumbler and the added
// noise (a check and its SNR dial), with real widgets: each reaches the
// generator as its formula says, the preview follows, the numeric mode keeps
// them, their defaults make the records of before and a saved file's recipe
// makes the record again.
#include "ondrel/editors/variants/sweep_editor.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "synthesis/recipe.h"
#include "synthesis/run.h"
#include "variant_test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cmath>
#include <numbers>
#include <set>
#include <string>

using namespace ondrel;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The record the editor's Run makes now, as doubles.
std::vector<double> samples_of(const SineWaveEditor& editor) {
    // Reads the controls afresh on each call, so a vector taken earlier keeps the state of its
    // moment and can serve as the baseline for a later one.
    const SignalRecord made = editor._synthesize(editor._generator_call(editor.parameters()), {});
    // A record holds either integers or floats. Both are widened to double, which represents
    // integers up to 2^53 exactly, so fixed point counts can still be compared without a
    // tolerance.
    if (made.samples.is_integer()) {
        const auto v = made.samples.integers();
        return {v.begin(), v.end()};
    }
    const auto v = made.samples.floats();
    return {v.begin(), v.end()};
}

// Largest absolute difference over the first count samples, or 0 when count is 0. The lengths are
// not checked here, so both vectors must hold at least count samples; the callers assert the sizes
// first.
double max_difference(const std::vector<double>& a, const std::vector<double>& b, std::size_t count) {
    double worst = 0.0;
    for (std::size_t i = 0; i < count; ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// Mean of the squares with no mean removed, so a constant offset counts as power: a sine of
// amplitude 1 gives 0.5 over whole periods. The vector must not be empty, or the division is 0 /
// 0.
double mean_power(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return sum / static_cast<double>(v.size());
}

}  // namespace

TEST(AddedControls, PhaseDialShiftsTheCycleOfTheEightPeriodicWavesAndTheSweep) {
    // Qt needs its application object before the first widget is constructed, and the loop below
    // builds editors at once.
    variant_test::app();
    // Exactly the waveforms whose generator takes a phase have the dial.
    std::set<std::string> with_dial;
    for (const EditorKind& kind : editor_kinds()) {
        auto editor = variant_test::make(kind.key);
        ASSERT_TRUE(editor) << kind.key;
        if (editor->_phase_dial) with_dial.insert(kind.key);
        // The dial pointer is null where the waveform has no phase argument, which is why code
        // that handles mixed kinds tests it before use.
        EXPECT_EQ(editor->_phase_dial != nullptr, kind.waveform->argument("phase") != nullptr) << kind.key;
    }
    // The comparison above follows the waveform table, so it would accept a phase argument added
    // to or dropped from the table. This written-out list would not.
    EXPECT_EQ(with_dial, (std::set<std::string>{"sine", "square", "triangle", "sawtooth", "reverse_sawtooth",
                                                "impulse_train", "pulse_train", "trapezoidal", "sweep"}));

    // At 1000 Hz and fs 48000 a period is 48 samples: 90 degrees puts sample n
    // where sample n + 12 was, 180 degrees where n + 24 was, -90 where n - 12 was.
    struct Case {
        const char* typed;
        double phase;
        // How many samples ahead the equal value lies in the unshifted record. It is kept
        // non-negative so that n + shift is a valid index: -90 degrees is 12 samples back, which
        // is 48 - 12 = 36 ahead.
        int shift;
    };
    const Case cases[] = {{"90", 90.0, 12}, {"180", 180.0, 24}, {"-90", -90.0, 36}};
    for (const char* key : {"sine", "square", "triangle", "sawtooth", "reverse_sawtooth", "impulse_train",
                            "pulse_train", "trapezoidal"}) {
        SCOPED_TRACE(key);
        auto editor = variant_test::make(key);
        // Taken once, before any phase is typed. Typing replaces the phase instead of adding to
        // it, so each case is measured against this same baseline.
        const std::vector<double> plain = samples_of(*editor);
        const std::vector<QPointF> plain_trace = editor->_preview->trace_points();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            variant_test::type_into(editor->_phase_edit, QString::fromLatin1(c.typed));
            EXPECT_DOUBLE_EQ(editor->_phase_dial->value(), c.phase);
            EXPECT_DOUBLE_EQ(editor->parameters().value(QStringLiteral("phase")).toDouble(), c.phase);
            const std::vector<double> shifted = samples_of(*editor);
            ASSERT_EQ(shifted.size(), plain.size());
            int mismatches = 0;
            // The last 48 samples are left out so that n + shift, at most n + 36, stays inside the
            // record. Mismatches are counted, giving one failure with a total instead of one per
            // sample.
            for (std::size_t n = 0; n + 48 < plain.size(); ++n)
                mismatches += std::fabs(shifted[n] - plain[n + c.shift]) > 1e-9 ? 1 : 0;
            EXPECT_EQ(mismatches, 0);
            // The sketch follows the dial.
            EXPECT_DOUBLE_EQ(editor->_preview->params().phase, c.phase);
            EXPECT_NE(editor->_preview->trace_points(), plain_trace);
        }
    }

    // Phase 90: the sine is the cosine; a typed value beyond the range stops at its end.
    auto sine = variant_test::make("sine");
    variant_test::type_into(sine->_phase_edit, QStringLiteral("90"));
    // sin(x + 90 degrees) = cos(x), so a closed formula can check the absolute phase, which the
    // comparison of shifted records above cannot.
    const std::vector<double> cosine = samples_of(*sine);
    for (std::size_t n = 0; n < cosine.size(); ++n)
        ASSERT_NEAR(cosine[n], std::cos(kTwoPi * 1000.0 * static_cast<double>(n) / 48000.0), 1e-12) << n;
    variant_test::type_into(sine->_phase_edit, QStringLiteral("200"));
    EXPECT_EQ(sine->_phase_edit->text(), QStringLiteral("180"));
    // A word that is no number leaves the dial alone and the readout is rewritten from it. The
    // expected 180 is therefore what the 200 above was limited to, and the order of the two
    // matters.
    variant_test::type_into(sine->_phase_edit, QStringLiteral("quarter"));
    EXPECT_EQ(sine->_phase_edit->text(), QStringLiteral("180"));
    // Turning the dial writes its readout.
    sine->_phase_dial->setValue(-45.0);
    EXPECT_EQ(sine->_phase_edit->text(), QStringLiteral("-45"));
}

TEST(AddedControls, SweepLawTumblerAndPhaseReachTheGenerator) {
    auto editor = variant_test::make<SweepSignalEditor>("sweep");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->_law_tumbler);
    // The order counts as well as the words: the loop below selects by index, and the same index
    // picks the formula in cycles().
    EXPECT_EQ(editor->_law_tumbler->items(), (QStringList{"linear", "logarithmic", "quadratic", "hyperbolic"}));
    EXPECT_EQ(editor->_law_tumbler->currentText(), QStringLiteral("linear"));
    variant_test::type_into(editor->_samples_edit, QStringLiteral("4096"));
    variant_test::type_into(editor->_phase_edit, QStringLiteral("30"));

    // The instantaneous frequency goes from f1 at t = 0 to f2 at t = N / fs by
    // the law; the sample is A sin(2 pi (cycles(t) + phase / 360)).
    const double fs = 48000.0, f1 = 4800.0, f2 = 19200.0, T = 4096.0 / fs;
    // Cycles completed by time t, the integral of the instantaneous frequency from 0. All four
    // laws start at 0 cycles but end apart: at t = T about 1024 for linear, 886 for logarithmic,
    // 819 for quadratic and 757 for hyperbolic. Cases 1 and 3 divide by log(f2 / f1) and f1 - f2,
    // so the two frequencies must differ.
    const auto cycles = [&](int law, double t) {
        switch (law) {
            case 1:
                return f1 * T / std::log(f2 / f1) * (std::pow(f2 / f1, t / T) - 1.0);
            case 2:
                return f1 * t + (f2 - f1) * t * t * t / (3.0 * T * T);
            case 3:
                return f1 * f2 * T / (f1 - f2) * std::log(1.0 + (f1 - f2) * t / (f2 * T));
            default:
                return f1 * t + (f2 - f1) * t * t / (2.0 * T);
        }
    };
    std::vector<std::vector<double>> records;
    for (int law = 0; law < 4; ++law) {
        SCOPED_TRACE(law);
        editor->_law_tumbler->setCurrentIndex(law);
        const QString word = editor->_law_tumbler->currentText();
        EXPECT_EQ(editor->parameters().value(QStringLiteral("method")).toString(), word);
        EXPECT_EQ(editor->_preview->params().sweep_law, sweep_shape_from_text(word));
        const std::vector<double> x = samples_of(*editor);
        ASSERT_EQ(x.size(), 4096u);
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double t = static_cast<double>(n) / fs;
            // Dividing by 360 turns the typed 30 degrees into cycles, so the first sample is
            // sin(30 degrees) = 0.5 under each law. The tolerance is wider than for the plain sine
            // because the argument grows to thousands of radians, where rounding weighs more.
            ASSERT_NEAR(x[n], std::sin(kTwoPi * (cycles(law, t) + 30.0 / 360.0)), 1e-8) << n;
        }
        records.push_back(x);
    }
    // Compares the six distinct pairs. It shows that the four formulas really part at these
    // frequencies, so a record that fits one law cannot pass for another.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) EXPECT_GT(max_difference(records[a], records[b], 4096), 0.5);
}

TEST(AddedControls, AddedNoiseIsOffUntilCheckedThenAtTheDialsSnr) {
    variant_test::app();
    for (const char* key :
         {"sine", "sweep", "exponential", "rectangular_pulse", "gaussian", "pink", "expression", "arbitrary"}) {
        SCOPED_TRACE(key);
        auto editor = variant_test::make(key);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->_noise_check && editor->_snr_dial);
        // With a fixed seed the random waveforms, such as gaussian and pink, repeat their own
        // samples from call to call. Both the subtraction that isolates the added noise and the
        // exact comparison at the end depend on that.
        editor->generator_seed = 2027;
        // A long record steadies the measured ratio: the power of white Gaussian noise estimated
        // from 48000 samples scatters by about sqrt(2 / 48000) = 0.65 %, or 0.03 dB, well inside
        // the 0.2 dB allowed below.
        variant_test::type_into(editor->_samples_edit, QStringLiteral("48000"));
        EXPECT_FALSE(editor->_noise_check->isChecked());
        EXPECT_FALSE(editor->_snr_db());
        // The ratio can be set before the check: no noise yet.
        variant_test::type_into(editor->_snr_edit, QStringLiteral("10"));
        EXPECT_FALSE(editor->_snr_db());
        // The baselines are taken after the ratio is typed, so the check box is the one thing that
        // changes between them and the noisy state.
        const std::vector<double> clean = samples_of(*editor);
        const QStringList clean_caption = preview_math::caption_fields(editor->_preview->params());
        const std::vector<QPointF> clean_trace = editor->_preview->trace_points();

        editor->_noise_check->click();
        EXPECT_EQ(editor->_snr_db(), 10.0);
        const QVariantMap record = editor->parameters();
        EXPECT_TRUE(record.value(QStringLiteral("add_noise")).toBool());
        EXPECT_DOUBLE_EQ(record.value(QStringLiteral("snr_db")).toDouble(), 10.0);
        const std::vector<double> noisy = samples_of(*editor);
        ASSERT_EQ(noisy.size(), clean.size());
        std::vector<double> noise(clean.size());
        for (std::size_t i = 0; i < clean.size(); ++i) noise[i] = noisy[i] - clean[i];
        // 10 dB is a power ratio of 10, so a sine of power 0.5 should carry noise of power 0.05.
        EXPECT_NEAR(10.0 * std::log10(mean_power(clean) / mean_power(noise)), 10.0, 0.2);
        // The sketch shows the noise and says its SNR.
        EXPECT_NE(editor->_preview->trace_points(), clean_trace);
        EXPECT_EQ(preview_math::caption_fields(editor->_preview->params()).last(), QStringLiteral("SNR=10 dB"));

        // Unchecked again: the clean record and sketch of before.
        editor->_noise_check->click();
        EXPECT_FALSE(editor->_snr_db());
        EXPECT_EQ(samples_of(*editor), clean);
        EXPECT_EQ(preview_math::caption_fields(editor->_preview->params()), clean_caption);
        EXPECT_EQ(editor->_preview->trace_points(), clean_trace);
    }
}

TEST(AddedControls, NumericModeKeepsTheNewControls) {
    for (const char* key : {"sine", "sweep", "gaussian"}) {
        SCOPED_TRACE(key);
        auto editor = variant_test::make(key);
        ASSERT_TRUE(editor);
        // isVisible() is false for a child until its window is shown, so the checks below would
        // fail on an editor that was merely constructed.
        editor->show();
        if (editor->_phase_dial) variant_test::type_into(editor->_phase_edit, QStringLiteral("90"));
        editor->_noise_check->click();
        variant_test::type_into(editor->_snr_edit, QStringLiteral("15"));
        // Fixed point comes twice to test the way back from floating point as well. The loop must
        // also end there, because the sine's counts are checked after it.
        for (const char* type : {"fixed_point", "floating_point", "fixed_point"}) {
            SCOPED_TRACE(type);
            editor->_set_signal_type(QString::fromLatin1(type));
            for (QWidget* control : {static_cast<QWidget*>(editor->_snr_dial), static_cast<QWidget*>(editor->_snr_edit),
                                     static_cast<QWidget*>(editor->_noise_check)})
                EXPECT_TRUE(control->isVisible()) << control->accessibleName().toStdString();
            EXPECT_EQ(editor->_snr_edit->text(), QStringLiteral("15"));
            EXPECT_EQ(editor->_snr_db(), 15.0);
            if (editor->_phase_dial) {
                EXPECT_TRUE(editor->_phase_dial->isVisible());
                EXPECT_EQ(editor->_phase_edit->text(), QStringLiteral("90"));
                // Switching to fixed point must not rescale the phase to counts: its range stays
                // in degrees and its value stays a double in the record.
                EXPECT_DOUBLE_EQ(editor->_phase_dial->minimum(), PHASE_MIN);
                EXPECT_DOUBLE_EQ(editor->_phase_dial->maximum(), PHASE_MAX);
                EXPECT_EQ(editor->parameters().value(QStringLiteral("phase")).typeId(), QMetaType::Double);
            }
        }
        // The second click unchecks the box, since noise would spoil the exact counts expected
        // next.
        editor->_noise_check->click();
        if (QString::fromLatin1(key) == QStringLiteral("sine")) {
            // 1000 counts at 90 degrees: the rounded cosine.
            const std::vector<double> counts = samples_of(*editor);
            // Both sides are whole numbers, so they are compared exactly: n = 0 gives 1000, n = 1
            // gives 991.44 rounded to 991, and n = 8 gives 500.
            for (std::size_t n = 0; n < counts.size(); ++n)
                ASSERT_EQ(counts[n], std::nearbyint(1000.0 * std::cos(kTwoPi * static_cast<double>(n) / 48.0))) << n;
        }
    }
}

TEST(AddedControls, UntouchedControlsMakeTheCommandLinesRecord) {
    variant_test::app();
    // With the phase at 0 and no noise every editor's Run makes the record the
    // command line makes from the waveform's start values (the records of
    // before the new controls).
    for (const EditorKind& kind : editor_kinds()) {
        SCOPED_TRACE(kind.key);
        auto editor = variant_test::make(kind.key);
        ASSERT_TRUE(editor);
        // The same seed goes to the editor and to the plan, or the random waveforms would differ
        // for that reason alone.
        editor->generator_seed = 11;
        RunChoices choices;
        choices.waveform = kind.waveform;
        choices.seed = 11;
        const RunPlan plan = plan_run(choices);
        EXPECT_FALSE(plan.request.snr_db);
        const SignalRecord cli = run_signal(plan.request);
        const std::vector<double> cli_samples(cli.samples.floats().begin(), cli.samples.floats().end());
        const std::vector<double> samples = samples_of(*editor);
        ASSERT_EQ(samples.size(), cli_samples.size());
        // The exponential family's sliders give their time constant to the last bit only.
        EXPECT_LE(max_difference(samples, cli_samples, samples.size()), 1e-12);
        EXPECT_FALSE(editor->_snr_db());
        // The phase and the law are the start ones, exactly.
        const std::vector<GeneratorArg> call = editor->_generator_call(editor->parameters());
        // Both argument lists are read by the index of the waveform's own table, so they must keep
        // its order. at() throws if one of them is shorter.
        for (std::size_t i = 0; i < kind.waveform->arguments.size(); ++i) {
            const std::string_view name = kind.waveform->arguments[i].name;
            if (name == "phase" || name == "method") {
                EXPECT_EQ(call.at(i).value(), plan.request.arguments.at(i).value());
            }
        }
    }
}

TEST(AddedControls, SavedRecipeHoldsTheNewValuesAndMakesTheRecordAgain) {
    // Declared before the editor, so the folder is removed after the editor is destroyed.
    QTemporaryDir folder;
    auto editor = variant_test::make<SweepSignalEditor>("sweep");
    ASSERT_TRUE(editor);
    variant_test::type_into(editor->_dest_edit, folder.path());
    variant_test::type_into(editor->_name_edit, QStringLiteral("lab"));
    editor->_law_tumbler->setCurrentText(QStringLiteral("logarithmic"));
    variant_test::type_into(editor->_phase_edit, QStringLiteral("45"));
    editor->_noise_check->click();
    variant_test::type_into(editor->_snr_edit, QStringLiteral("30"));
    // The file is looked for straight after the click with no waiting, so Run has to finish
    // writing before click() returns.
    editor->_run_btn->click();
    const QString path = QDir(folder.path()).filePath(QStringLiteral("lab.h5"));
    ASSERT_TRUE(QFileInfo(path).isFile()) << editor->_status_log->toPlainText().toStdString();

    const Recipe recipe = parse_recipe(read_recipe(path.toStdString()));
    EXPECT_EQ(recipe.argument("phase"), 45.0);
    EXPECT_EQ(recipe.snr_db, 30.0);
    // The noise can be made again only from its seed. The test sets none, so the recipe has to
    // supply the one that Run used.
    ASSERT_TRUE(recipe.seed);
    // The law is stored as text, so it is searched for by name. The flag stays false if the
    // argument is missing, and the test then fails.
    bool law_found = false;
    for (const RecipeArgument& a : recipe.arguments)
        if (a.name == "method") law_found = a.text == std::string("logarithmic");
    EXPECT_TRUE(law_found);
    const std::vector<double> again = stored_samples(run_recipe(recipe), false);
    // The dataset carries the name typed into the editor. The comparison has no tolerance:
    // rounding a value on its way into the recipe would show here.
    EXPECT_EQ(variant_test::read_dataset(path, "/variables/lab"), again);
}
