// The saved defaults reach editors constructed after the save, once.
#include "ondrel/settings/app_config.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace ondrel;

namespace {

// Each test saves into its own temporary folder, but the saved record becomes current for the
// whole process, and new editors start from it.
struct ApplyFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("ondrel_config.json");
    }
    // Loading a missing file brings back the factory values, so editors opened by later tests do
    // not start from this test's record.
    void TearDown() override { load_config(dir.filePath("absent.json")); }
    // The smart pointer takes over the new editor, so it is destroyed at the end of the test.
    std::unique_ptr<SineWaveEditor> open_editor() {
        return std::unique_ptr<SineWaveEditor>(SineWaveEditor::create<SineWaveEditor>());
    }
    QTemporaryDir dir;
    QString path;
};

}  // namespace

TEST_F(ApplyFixture, NewEditorStartsFromTheSavedDefaults) {
    save_config(DefaultParameters{"/lab/signals", "Matlab", 1000, 22050.0, "fixed_point"}, path);
    auto editor = open_editor();
    EXPECT_EQ(editor->_dest_edit->text(), "/lab/signals");
    EXPECT_EQ(editor->_format_tumbler->currentText(), "Matlab");
    // The exact count stays in the field while the tumbler shows the nearest offer.
    EXPECT_EQ(editor->_samples_edit->text(), "1000");
    // 1000 is 24 away from 1024 and 488 away from 512.
    EXPECT_EQ(editor->_samples_tumbler->currentText(), "1024");
    EXPECT_DOUBLE_EQ(editor->_fs_dial->value(), 22050.0);
    EXPECT_EQ(editor->_fs_edit->text(), "22050");
    EXPECT_TRUE(editor->_fixed_check->isChecked());
    EXPECT_FALSE(editor->_float_check->isChecked());
    // The waveform frequency is limited to the new Nyquist frequency.
    ASSERT_NE(editor->_freq_dial, nullptr);
    // Half of 22050 is 11025.
    EXPECT_DOUBLE_EQ(editor->_freq_dial->maximum(), 11025.0);
    const QVariantMap record = editor->parameters();
    // The record takes the exact count from the field, not the 1024 shown on the tumbler.
    EXPECT_EQ(record.value("n_samples").toInt(), 1000);
    EXPECT_EQ(record.value("format").toString(), "Matlab");
    EXPECT_EQ(record.value("signal_type").toString(), "fixed_point");
}

TEST_F(ApplyFixture, OpenEditorsKeepTheirValuesAndAnEmptyDestinationIsLeftAlone) {
    save_config(DefaultParameters{"/first", "Parquet", 2048, 96000.0, "floating_point"}, path);
    auto before = open_editor();
    // Differs from the first save in every field, so anything pushed into the open editor would
    // show up below.
    save_config(DefaultParameters{"", "HDF5", 4096, 8000.0, "fixed_point"}, path);
    EXPECT_EQ(before->_dest_edit->text(), "/first");
    EXPECT_EQ(before->_format_tumbler->currentText(), "Parquet");
    EXPECT_EQ(before->_samples_edit->text(), "2048");
    EXPECT_DOUBLE_EQ(before->_fs_dial->value(), 96000.0);

    auto after = open_editor();
    // With no destination saved, the new editor's field stays empty; the first save's folder must
    // not come back.
    EXPECT_EQ(after->_dest_edit->text(), QString());
    EXPECT_EQ(after->_format_tumbler->currentText(), "HDF5");
    EXPECT_EQ(after->_samples_edit->text(), "4096");
    EXPECT_DOUBLE_EQ(after->_fs_dial->value(), 8000.0);
    EXPECT_EQ(after->_fs_edit->text(), "8000");
    EXPECT_TRUE(after->_fixed_check->isChecked());
}

TEST_F(ApplyFixture, PushingDoesNotFireTheControlsSignals) {
    auto editor = open_editor();
    // The empty destination saved next must not erase this text when the defaults are pushed.
    editor->_dest_edit->setText("/kept");
    save_config(DefaultParameters{"", "Parquet", 5000, 44100.0, "floating_point"}, path);
    // The spies are attached after the editor is built and the record saved, so they count just
    // what apply_to_editor causes.
    QSignalSpy format_spy(editor->_format_tumbler, &InstrumentTumbler::indexChanged);
    QSignalSpy samples_spy(editor->_samples_tumbler, &InstrumentTumbler::indexChanged);
    QSignalSpy fs_spy(editor->_fs_dial, &InstrumentDial::valueChanged);
    // Saving does not touch an open editor, so the push is made by hand here.
    apply_to_editor(editor.get());
    EXPECT_EQ(format_spy.count(), 0);
    EXPECT_EQ(samples_spy.count(), 0);
    EXPECT_EQ(fs_spy.count(), 0);
    EXPECT_EQ(editor->_dest_edit->text(), "/kept");
    EXPECT_EQ(editor->_samples_edit->text(), "5000");
    // 5000 is 904 away from 4096 and 3192 away from 8192.
    EXPECT_EQ(editor->_samples_tumbler->currentText(), "4096");
    EXPECT_EQ(editor->_format_tumbler->currentText(), "Parquet");
    // The text follows the new rate although the dial sent no signal, so the push cannot leave
    // this field to the dial's valueChanged.
    EXPECT_EQ(editor->_fs_edit->text(), "44100");
}
