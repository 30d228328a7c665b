// The editors' Play against a real sound server (play_test.py starts it and
// listens to its null sink; run alone, without PULSE_SERVER, every test is
// skipped). The first record played is the one the listener checks: the sine
// editor at 0.5 V, 1 kHz, 24000 samples at 48 kHz.
#include "audio/sound_output.h"
#include "ondrel/editors/editor_kinds.h"
#include "ondrel/editors/play_controls.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/settings/app_config.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/editors/test_support.h"  // tests/ondrel/editors

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace ondrel;
using editor_test::MessageBoxWatcher;
using editor_test::type_into;

namespace {

class GuiPlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor_test::app(); }

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            GTEST_SKIP() << "no private sound server (play_test.py starts one)";
        save_config(DefaultParameters{}, QString());
        editor.reset(SineWaveEditor::create<SineWaveEditor>());
        editor->show();
        QApplication::processEvents();
        ASSERT_NE(editor->_play, nullptr);
        play = editor->_play;
    }
    void TearDown() override {
        if (editor) editor->close();
    }

    // Waits, with the window live, until playing ends or the time is up.
    bool wait_for_end(int ms) {
        QElapsedTimer t;
        t.start();
        while (play->is_playing() && t.elapsed() < ms) QTest::qWait(10);
        return !play->is_playing();
    }
    QString status() const { return editor->_status_log->toPlainText(); }

    std::unique_ptr<SineWaveEditor> editor;
    PlayControls* play = nullptr;
};

// First: what the listener of play_test.py checks.
TEST_F(GuiPlayTest, A_PlaysTheEditorsRecordToItsEndWithoutBlocking) {
    type_into(editor->_amp_edit, "0.5");
    type_into(editor->_samples_edit, "24000");
    QElapsedTimer clock;
    clock.start();
    // The moment of the click on the monotonic clock, for bench/play_latency.py.
    const auto clicked = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("play clicked at %lld ns\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(clicked).count()));
    std::fflush(stdout);
    play->play_button->click();
    // The synthesis of 24000 samples and the start of the output take far less
    // than the half second of sound; the window does not wait for the sound.
    EXPECT_LT(clock.elapsed(), 400);
    EXPECT_TRUE(play->is_playing());
    EXPECT_EQ(play->play_button->text(), "Stop");
    EXPECT_EQ(play->level_label->text(), QString::fromUtf8("Peak -6.0 dBFS"));
    EXPECT_TRUE(play->clip_label->isHidden());
    EXPECT_TRUE(status().contains("Playing the signal: 24000 samples at 48000 Hz")) << status().toStdString();
    EXPECT_TRUE(status().contains("1.0 V is full scale"));
    // The gauge follows the sound: it climbs, with readings on the way, to 100.
    std::vector<double> readings;
    QElapsedTimer waited;
    waited.start();
    while (play->is_playing() && waited.elapsed() < 3000) {
        QTest::qWait(20);
        readings.push_back(editor->_circular_gauge->value());
    }
    ASSERT_FALSE(play->is_playing());
    EXPECT_TRUE(std::is_sorted(readings.begin(), readings.end()));
    EXPECT_TRUE(std::any_of(readings.begin(), readings.end(), [](double v) { return v > 5.0 && v < 95.0; }));
    EXPECT_GE(clock.elapsed(), 480);  // the whole half second sounded
    EXPECT_EQ(play->play_button->text(), "Play");
    EXPECT_EQ(editor->_circular_gauge->value(), 100.0);
    EXPECT_EQ(status(), "Playing completed.");
}

TEST_F(GuiPlayTest, B_FixedPointPlaysCountsAndFloatBeyondFullScaleWarns) {
    editor->_fixed_check->click();
    type_into(editor->_amp_edit, "8000");
    type_into(editor->_samples_edit, "4800");
    play->play_button->click();
    ASSERT_TRUE(play->is_playing());
    EXPECT_TRUE(play->player().record()->fixed_point);
    EXPECT_EQ(play->level_label->text(), "Peak -12.2 dBFS");
    EXPECT_TRUE(status().contains("32767 counts are full scale"));
    ASSERT_TRUE(wait_for_end(3000));

    editor->_float_check->click();
    type_into(editor->_amp_edit, "2");
    play->play_button->click();
    ASSERT_TRUE(play->is_playing());
    EXPECT_FALSE(play->player().record()->fixed_point);
    EXPECT_FALSE(play->clip_label->isHidden());
    EXPECT_EQ(play->level_label->text(), "Peak +6.0 dBFS");
    EXPECT_TRUE(status().contains("Clipped:")) << status().toStdString();
    ASSERT_TRUE(wait_for_end(3000));
}

TEST_F(GuiPlayTest, C_LoopStopChangeAndClose) {
    type_into(editor->_samples_edit, "4800");
    play->loop_check->click();
    play->play_button->click();
    ASSERT_TRUE(play->is_playing());
    QTest::qWait(400);  // four times the record
    EXPECT_TRUE(play->is_playing());
    EXPECT_GT(play->player().played_frames(), 4800);

    // A changed control makes the record again and plays it.
    const auto* before = play->player().record().get();
    type_into(editor->_freq_edit, "500");
    QTest::qWait(500);
    EXPECT_TRUE(play->is_playing());
    EXPECT_NE(play->player().record().get(), before);
    EXPECT_TRUE(status().contains("with the new settings")) << status().toStdString();
    // The name does not change the sound.
    const auto* after = play->player().record().get();
    type_into(editor->_name_edit, "renamed");
    QTest::qWait(400);
    EXPECT_EQ(play->player().record().get(), after);
    // Added noise is no argument of the call, and it changes the sound.
    editor->_noise_check->click();
    QTest::qWait(500);
    EXPECT_TRUE(play->is_playing());
    EXPECT_NE(play->player().record().get(), after);

    // Stop ends at once.
    play->play_button->click();
    EXPECT_FALSE(play->is_playing());
    EXPECT_EQ(play->play_button->text(), "Play");
    EXPECT_EQ(status(), "Playing stopped.");

    // Closing the editor ends it too.
    play->play_button->click();
    ASSERT_TRUE(play->is_playing());
    editor->close();
    EXPECT_FALSE(play->is_playing());
}

TEST_F(GuiPlayTest, D_AnOutputThatIsNotThereIsSaidSo) {
    DefaultParameters d;
    d.audio_device = "no_such_output";
    save_config(d, QString());
    MessageBoxWatcher boxes;
    play->play_button->click();
    QTest::qWait(100);
    EXPECT_FALSE(play->is_playing());
    EXPECT_EQ(boxes.seen.count, 1);
    EXPECT_TRUE(boxes.seen.text.startsWith("Could not play the signal:\n")) << boxes.seen.text.toStdString();
    EXPECT_TRUE(boxes.seen.text.contains(QString::fromUtf8("no sound output \u201Cno_such_output\u201D")));
    EXPECT_TRUE(status().startsWith("Error: "));
    EXPECT_EQ(play->play_button->text(), "Play");
    save_config(DefaultParameters{}, QString());
}

// Loops the sine editor's record for ONDREL_PLAY_LOOP_SECONDS (bench/play_latency.py
// reads the process's CPU time meanwhile); skipped otherwise.
TEST_F(GuiPlayTest, Z_LoopsForAMeasurement) {
    const int seconds = qEnvironmentVariableIntValue("ONDREL_PLAY_LOOP_SECONDS");
    if (seconds <= 0) GTEST_SKIP() << "ONDREL_PLAY_LOOP_SECONDS is not set";
    type_into(editor->_samples_edit, "48000");
    play->loop_check->click();
    play->play_button->click();
    ASSERT_TRUE(play->is_playing());
    QTest::qWait(seconds * 1000);
    EXPECT_TRUE(play->is_playing());
    play->stop();
}

TEST(GuiPlayEveryEditor, PlayBesideRunInEveryEditor) {
    editor_test::app();
    for (const EditorKind& kind : editor_kinds()) {
        SCOPED_TRACE(kind.key);
        std::unique_ptr<SineWaveEditor> e(kind.make());
        ASSERT_NE(e->_play, nullptr);
        QPushButton* p = e->_play->play_button;
        EXPECT_EQ(p->objectName(), "PlayButton");
        EXPECT_EQ(p->minimumWidth(), e->_run_btn->minimumWidth());
        EXPECT_EQ(p->parentWidget(), e->_run_btn->parentWidget());
        EXPECT_FALSE(e->_play->loop_check->isChecked());
    }
}

// A noise editor plays its record as Run makes it: same samples for the same seed.
TEST_F(GuiPlayTest, E_ANoiseEditorPlaysTheRecordRunMakes) {
    const EditorKind* kind = find_editor_kind("gaussian");
    ASSERT_NE(kind, nullptr);
    std::unique_ptr<SineWaveEditor> noise(kind->make());
    noise->show();
    noise->generator_seed = 1234;
    type_into(noise->_samples_edit, "4800");
    const QVariantMap record = noise->parameters();
    const SampleArray expected = noise->_synthesize(noise->_generator_call(record), {}).samples;
    noise->_play->play_button->click();
    ASSERT_TRUE(noise->_play->is_playing());
    const auto& sound = *noise->_play->player().record();
    ASSERT_EQ(sound.frames(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double v = std::clamp(expected.floats()[i], -1.0, 1.0);
        ASSERT_EQ(sound.volts[i], static_cast<float>(v)) << i;
    }
    noise->close();
    EXPECT_FALSE(noise->_play->is_playing());
}

}  // namespace
