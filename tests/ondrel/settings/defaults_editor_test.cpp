/*
 * Drives the default-parameters form through its own widgets and checks where the values end up.
 * Values live in three places: the form, the record installed for the whole process, and the JSON
 * file. Showing the editor fills the form from the installed record, and Save cleans the form,
 * installs the result and writes the file. The tests type, click or set one widget and then read
 * its partner widget, _values_from_form(), get_config() or the boxes collected in messages. The
 * record has to be set up before the editor is shown, since a form already on screen keeps its old
 * values.
 */
#include "settings_support.h"

#include "ondrel/settings/app_config.h"
#include "ondrel/settings/defaults_editor.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace ondrel;
using settings_test::WindowTest;

namespace {

// Replaces the field's text by key events and ends with Return, which makes QLineEdit emit
// editingFinished. A plain setText does not emit it, so tests of clamping and restoring go through
// here. selectAll makes the typed keys replace the old text instead of adding to it.
void commit(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

class DefaultsEditorTest : public WindowTest {
protected:
    // The record is loaded before the editor is built and shown, because the form is filled from
    // it at show.
    void SetUp() override {
        WindowTest::SetUp();
        // Start every test from the factory record.
        load_config(path(QStringLiteral("missing.json")));
        editor = std::make_unique<DefaultsEditor>();
        // Points Save at the test's own path. An editor without this call uses config_path().
        editor->set_config_file(path(QStringLiteral("ondrel_config.json")));
        editor->show();
    }
    // The editor goes first, while the base fixture is still set up. The record outlives the test,
    // so it is loaded again here and saved values do not reach the next test.
    void TearDown() override {
        editor.reset();
        load_config(path(QStringLiteral("missing.json")));
        WindowTest::TearDown();
    }
    std::unique_ptr<DefaultsEditor> editor;
};

// One typed text with the field text and the tumbler label expected after Return.
struct CountCase {
    const char* typed;
    const char* field;
    const char* tumbler;
};

TEST_F(DefaultsEditorTest, SampleCountFieldClampsAndTurnsTheTumblerToTheNearestCount) {
    // The field is held to 16 to 10000000, drops fractions and takes a comma as decimal sign:
    // "700,9" is read as 700.9 and shown as 700. The tumbler has fixed counts and goes to the
    // closest: 700 is 188 away from 512 but 444 from 256. The last case must leave the tumbler at
    // 2048, since the loop for bad texts expects that count back.
    const CountCase cases[] = {
        {"5", "16", "256"},       {"700", "700", "512"},
        {"1e4", "10000", "8192"}, {"20000000", "10000000", "262144"},
        {"-3.7", "16", "256"},
        {"700,9", "700", "512"},  {" 2048.9 ", "2048", "2048"},
    };
    for (const CountCase& c : cases) {
        // The same editor serves every case, so each one starts from the state the case before
        // left.
        commit(editor->_samples_edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(editor->_samples_edit->text(), QString::fromLatin1(c.field)) << c.typed;
        EXPECT_EQ(editor->_samples_tumbler->currentText(), QString::fromLatin1(c.tumbler)) << c.typed;
    }
    // Text that is no number (or not finite) puts the tumbler's count back.
    for (const char* bad : {"abc", "1,5,5", "inf", ""}) {
        commit(editor->_samples_edit, QString::fromLatin1(bad));
        EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("2048")) << bad;
    }
}

// The opposite direction to the test above: a tumbler count is copied into the field exactly,
// while a typed count merely picks the closest tumbler count.
TEST_F(DefaultsEditorTest, SampleCountTumblerWritesItsCountIntoTheField) {
    editor->_samples_tumbler->setCurrentText(QStringLiteral("4096"));  // emits indexChanged
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("4096"));
}

TEST_F(DefaultsEditorTest, FrequencyFieldClampsRoundsAndRestores) {
    // The range is 1000 to 192000 Hz: 1e6 comes down to the upper end, and 500 below goes up to
    // the lower one. Exponent notation is accepted and shown back as plain digits.
    commit(editor->_fs_edit, QStringLiteral("1e6"));
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("192000"));
    EXPECT_DOUBLE_EQ(editor->_fs_dial->value(), 192000.0);

    commit(editor->_fs_edit, QStringLiteral("500"));
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("1000"));

    // A fraction is kept by the dial and a later Save, and shown as it will be saved.
    commit(editor->_fs_edit, QStringLiteral("44100.7"));
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("44100.7"));
    EXPECT_DOUBLE_EQ(editor->_fs_dial->value(), 44100.7);
    // Reads the form as a record without saving, which shows that the fraction is not lost between
    // the dial and the stored value.
    EXPECT_DOUBLE_EQ(editor->_values_from_form().fs, 44100.7);

    // A text that is no number leaves the dial alone, and the field is written again from the
    // value in force, fraction included.
    commit(editor->_fs_edit, QStringLiteral("fast"));
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("44100.7"));
    EXPECT_DOUBLE_EQ(editor->_fs_dial->value(), 44100.7);

    // Turning the dial writes the field.
    editor->_fs_dial->setValue(8000.0);
    // A whole frequency is shown without decimals.
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("8000"));
}

TEST_F(DefaultsEditorTest, NumericTypeBoxesStayExclusive) {
    EXPECT_TRUE(editor->_float_check->isChecked());
    EXPECT_FALSE(editor->_fixed_check->isChecked());
    // A check box on its own would be cleared by this click. The pair has to keep one box checked,
    // because the form derives signal_type from them.
    QTest::mouseClick(editor->_float_check, Qt::LeftButton);  // the checked one stays checked
    EXPECT_TRUE(editor->_float_check->isChecked());
    EXPECT_FALSE(editor->_fixed_check->isChecked());
    QTest::mouseClick(editor->_fixed_check, Qt::LeftButton);
    EXPECT_FALSE(editor->_float_check->isChecked());
    EXPECT_TRUE(editor->_fixed_check->isChecked());
    EXPECT_EQ(editor->_values_from_form().signal_type, QStringLiteral("fixed_point"));
}

TEST_F(DefaultsEditorTest, SaveCleansInstallsWritesAndReports) {
    // setText sends no Return, so the padded path and the empty count reach Save as they are, and
    // the cleaning seen below is done by Save.
    editor->_dest_edit->setText(QStringLiteral("  /data/run  "));
    editor->_format_tumbler->setCurrentText(QStringLiteral("Matlab"));
    editor->_samples_edit->setText(QString());  // an empty field stores 1024
    commit(editor->_fs_edit, QStringLiteral("96000"));
    QTest::mouseClick(editor->_fixed_check, Qt::LeftButton);
    QTest::mouseClick(editor->_save_btn, Qt::LeftButton);

    const QString file = path(QStringLiteral("ondrel_config.json"));
    // An ASSERT, because messages[0] is read next and must exist. It also fixes that one Save
    // shows one box.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(messages[0].title, QStringLiteral("Default parameters"));
    EXPECT_EQ(messages[0].text, QStringLiteral("Defaults were saved to:\n%1\n\nNew instrument windows will use "
                                               "these values.")
                                    .arg(file));

    const DefaultParameters stored = get_config();
    EXPECT_EQ(stored.destination, QStringLiteral("/data/run"));
    EXPECT_EQ(stored.format, QStringLiteral("Matlab"));
    EXPECT_EQ(stored.n_samples, 1024);
    EXPECT_DOUBLE_EQ(stored.fs, 96000.0);
    EXPECT_EQ(stored.signal_type, QStringLiteral("fixed_point"));
    // load_config also replaces the installed record, so the comparison uses the copy taken before
    // it.
    EXPECT_EQ(load_config(file), stored);  // the file holds the same record
    // The form shows the cleaned values.
    EXPECT_EQ(editor->_dest_edit->text(), QStringLiteral("/data/run"));
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("1024"));
}

TEST_F(DefaultsEditorTest, ResetThenReopenShowsTheStoredValues) {
    // The values differ from the factory ones in each field checked below, so a field that was not
    // refilled would show.
    DefaultParameters stored;
    stored.destination = dir.path();
    stored.format = QStringLiteral("Parquet");
    stored.n_samples = 5000;
    stored.fs = 22050.0;
    stored.signal_type = QStringLiteral("fixed_point");
    // This also installs the record: the editor, whose own file is another one, shows these values
    // at its next show.
    save_config(stored, path(QStringLiteral("stored.json")));
    editor->close();
    editor->show();
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("5000"));
    // 5000 is 904 away from 4096 and 3192 from 8192.
    EXPECT_EQ(editor->_samples_tumbler->currentText(), QStringLiteral("4096"));

    // Reset writes the factory values into the form alone. Closing without Save drops them, and
    // the next show fills the form from the record again.
    QTest::mouseClick(editor->_reset_btn, Qt::LeftButton);
    EXPECT_EQ(editor->_format_tumbler->currentText(), QStringLiteral("HDF5"));
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("1024"));
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("48000"));
    EXPECT_TRUE(editor->_float_check->isChecked());
    EXPECT_EQ(editor->_dest_edit->text(), QString());
    EXPECT_EQ(get_config(), stored);  // nothing saved

    QTest::mouseClick(editor->_close_btn, Qt::LeftButton);
    EXPECT_FALSE(editor->isVisible());
    editor->show();
    EXPECT_EQ(editor->_format_tumbler->currentText(), QStringLiteral("Parquet"));
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("5000"));
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("22050"));
    EXPECT_DOUBLE_EQ(editor->_fs_dial->value(), 22050.0);
    EXPECT_TRUE(editor->_fixed_check->isChecked());
    EXPECT_FALSE(editor->_float_check->isChecked());
    EXPECT_EQ(editor->_dest_edit->text(), dir.path());
    // Neither Reset nor Close asked or reported anything.
    EXPECT_TRUE(messages.empty());
}

TEST_F(DefaultsEditorTest, FailingWriteShowsTheCriticalBoxButInstallsTheValues) {
    // A folder under a regular file cannot be made (a missing one would be).
    write_file(path(QStringLiteral("plain")), "x");
    const QString unwritable = path(QStringLiteral("plain/folder/ondrel_config.json"));
    editor->set_config_file(unwritable);
    commit(editor->_samples_edit, QStringLiteral("700"));
    commit(editor->_fs_edit, QStringLiteral("8000"));
    QTest::mouseClick(editor->_save_btn, Qt::LeftButton);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].title, QStringLiteral("Default parameters"));
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Could not write the configuration file:\n")))
        << messages[0].text.toStdString();
    // The expected start is 40 characters long with its line break, so a size above 41 means that
    // at least two more characters follow.
    EXPECT_GT(messages[0].text.size(), 41);  // the system's description follows
    EXPECT_FALSE(QFile::exists(unwritable));

    // The new defaults are installed all the same, and the form keeps the user's values.
    EXPECT_EQ(get_config().n_samples, 700);
    EXPECT_DOUBLE_EQ(get_config().fs, 8000.0);
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("700"));

    // A waveform editor built afterwards starts from them.
    std::unique_ptr<SineWaveEditor> sine(SineWaveEditor::create<SineWaveEditor>());
    EXPECT_EQ(sine->_samples_edit->text(), QStringLiteral("700"));
    EXPECT_EQ(sine->_samples_tumbler->currentText(), QStringLiteral("512"));
    EXPECT_DOUBLE_EQ(sine->_fs_dial->value(), 8000.0);
}

TEST_F(DefaultsEditorTest, BrowseStartsInTheTypedFolderAndFillsTheChoice) {
    QString seen_title, seen_start;
    QString answer = path(QStringLiteral("chosen"));
    // The hook stands in for the folder dialog, which would wait for a user. It captures the
    // locals by reference, so clearing answer further down changes what the second click gets.
    set_folder_dialog_hook([&](QWidget*, const QString& title, const QString& start) {
        seen_title = title;
        seen_start = start;
        return answer;
    });
    editor->_dest_edit->setText(QStringLiteral("/no/such/folder"));
    QTest::mouseClick(editor->_browse_btn, Qt::LeftButton);
    EXPECT_EQ(seen_title, QStringLiteral("Default destination folder"));
    // A typed folder that does not exist cannot be the start, so the home folder is used.
    EXPECT_EQ(seen_start, QDir::homePath());
    EXPECT_EQ(editor->_dest_edit->text(), answer);

    editor->_dest_edit->setText(QStringLiteral(" %1 ").arg(dir.path()));
    answer.clear();  // cancelled: the field stays
    QTest::mouseClick(editor->_browse_btn, Qt::LeftButton);
    // The start folder is trimmed, while the field keeps its blanks: cancelling must not rewrite
    // what the user typed.
    EXPECT_EQ(seen_start, dir.path());
    EXPECT_EQ(editor->_dest_edit->text(), QStringLiteral(" %1 ").arg(dir.path()));
}

// The sound output of Play: the system default first; a stored output that is
// not connected now stays chosen (and saved) until another is chosen.
TEST_F(DefaultsEditorTest, SoundOutputKeepsAnOutputThatIsNotThere) {
#if defined(ONDREL_HAVE_AUDIO)
    // A build with audio must have the combo box. In a build without it the member stays null, as
    // the other branch checks.
    ASSERT_NE(editor->_device_combo, nullptr);
    EXPECT_EQ(editor->_device_combo->itemText(0), QStringLiteral("System default"));
    EXPECT_EQ(editor->_device_combo->currentIndex(), 0);
    // The first entry stands for an empty stored name, not for its label, so the record does not
    // depend on the wording shown.
    EXPECT_EQ(editor->_values_from_form().audio_device, QString());

    DefaultParameters stored;
    stored.audio_device = QStringLiteral("alsa_output.usb-Lab_DAC-00.analog-stereo");
    save_config(stored, path(QStringLiteral("ondrel_config.json")));
    editor->hide();
    editor->show();  // the form is filled from the stored record at every show
    EXPECT_EQ(editor->_device_combo->currentText(),
              QStringLiteral("alsa_output.usb-Lab_DAC-00.analog-stereo (not connected)"));
    // The "(not connected)" suffix belongs to the label. If it got into the value, the name would
    // no longer match the output once it is plugged in again.
    EXPECT_EQ(editor->_values_from_form().audio_device, stored.audio_device);
    editor->_save_btn->click();
    EXPECT_EQ(get_config().audio_device, stored.audio_device);

    editor->_device_combo->setCurrentIndex(0);
    editor->_save_btn->click();
    EXPECT_EQ(get_config().audio_device, QString());
#else
    EXPECT_EQ(editor->_device_combo, nullptr);
#endif
}

TEST_F(DefaultsEditorTest, ShowsTheConfigurationFilePath) {
    EXPECT_EQ(editor->_path_label->text(),
              QStringLiteral("Configuration file: %1").arg(path(QStringLiteral("ondrel_config.json"))));
    // An editor that was given no file falls back to config_path().
    DefaultsEditor plain;
    EXPECT_EQ(plain._path_label->text(), QStringLiteral("Configuration file: %1").arg(config_path()));
    EXPECT_EQ(plain.objectName(), QStringLiteral("DefaultsEditor"));
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("Default parameters"));
    EXPECT_FALSE(plain.windowFlags() & Qt::WindowMaximizeButtonHint);
}

}  // namespace
