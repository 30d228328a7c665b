// Faults a user met in the editors: a failed save worded for programmers with
// the gauge at 100 % beside it, and a typed fraction replaced by its rounded
// display when the focus leaves the readout.
#include "ondrel/editors/sine_editor.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <filesystem>
#include <memory>
#include <system_error>

using namespace ondrel;
using editor_test::MessageBoxWatcher;
using editor_test::type_into;

namespace {

class EditorFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor_test::app(); }
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        editor.reset(SineWaveEditor::create<SineWaveEditor>());
        editor->show();
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    }
    QTemporaryDir folder;
    std::unique_ptr<SineWaveEditor> editor;
};

TEST_F(EditorFaults, FailedSaveNamesTheFolderInPlainWordsAndResetsTheGauge) {
    MessageBoxWatcher boxes;
    QFile blocker(QDir(folder.path()).filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString destination = QDir(folder.path()).filePath(QStringLiteral("plain/sub"));
    type_into(editor->_dest_edit, destination);
    editor->_run_btn->click();

    ASSERT_EQ(boxes.seen.count, 1);
    const QString reason = QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_FALSE(boxes.seen.text.contains(QStringLiteral("filesystem error"))) << boxes.seen.text.toStdString();
    EXPECT_FALSE(boxes.seen.text.contains(QLatin1Char('['))) << boxes.seen.text.toStdString();
    // The folder named is the one the system refused: the plain file in the way.
    EXPECT_TRUE(boxes.seen.text.contains(QDir(folder.path()).filePath(QStringLiteral("plain"))))
        << boxes.seen.text.toStdString();
    EXPECT_TRUE(boxes.seen.text.contains(reason)) << boxes.seen.text.toStdString();
    EXPECT_EQ(editor->_status_log->toPlainText(), QStringLiteral("Error: ") + boxes.seen.text.section(u'\n', 1));
    // The synthesis reached 100 %, but nothing was saved.
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
}

TEST(FailureText, PlainWordsForFileSystemErrorsOnly) {
    const std::filesystem::filesystem_error error("cannot create directories",
                                                  std::filesystem::path("/proc/nonexistent_dir"),
                                                  std::make_error_code(std::errc::no_such_file_or_directory));
    const QString reason = QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_EQ(failure_text(error),
              QStringLiteral("The folder /proc/nonexistent_dir could not be created: ") + reason + QLatin1Char('.'));
    EXPECT_EQ(failure_text(std::runtime_error("n_samples must be at least 1")),
              QStringLiteral("n_samples must be at least 1"));
}

TEST_F(EditorFaults, TypedFractionSurvivesTheFocusLeavingTheReadout) {
    struct Case {
        QLineEdit* edit;
        InstrumentDial* dial;
        const char* typed;
        const char* shown;
        double kept;
    } cases[] = {
        {editor->_fs_edit, editor->_fs_dial, "44100.7", "44101", 44100.7},
        {editor->_amp_edit, editor->_amp_dial, "1.23456", "1.235", 1.23456},
        {editor->_freq_edit, editor->_freq_dial, "1234.6", "1235", 1234.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type_into(c.edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.shown));
        // Qt sends editingFinished again when the readout loses the focus.
        editor->_name_edit->setFocus();
        QApplication::processEvents();
        ASSERT_FALSE(c.edit->hasFocus());
        EXPECT_DOUBLE_EQ(c.dial->value(), c.kept);
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.shown));
    }
    EXPECT_DOUBLE_EQ(editor->parameters().value(QStringLiteral("fs")).toDouble(), 44100.7);
}

}  // namespace
