// Faults a user met in the editors: a failed save worded for programmers with
// the gauge at 100 % beside it, a typed fraction replaced by its rounded
// display when the focus leaves the readout, the wheel turning whatever passed
// under the pointer while it scrolled the faceplate, and a second Space after
// Run closing the editor.
#include "ondrel/editors/sine_editor.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>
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
        {editor->_fs_edit, editor->_fs_dial, "44100.7", "44100.7", 44100.7},  // the file's fs, as written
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

// Every value a control of the editor holds, in a fixed order.
std::vector<double> control_values(QWidget* editor) {
    std::vector<double> values;
    for (InstrumentDial* dial : editor->findChildren<InstrumentDial*>()) values.push_back(dial->value());
    for (InstrumentTumbler* tumbler : editor->findChildren<InstrumentTumbler*>())
        values.push_back(tumbler->currentIndex());
    for (QSlider* slider : editor->findChildren<QSlider*>()) values.push_back(slider->value());
    return values;
}

TEST_F(EditorFaults, WheelOverAScrollingFaceplateScrollsItAndTurnsNothing) {
    // A window too small for its faceplate, as on a small screen.
    editor->resize(420, 360);
    QApplication::processEvents();
    auto* area = editor->findChild<QScrollArea*>(QStringLiteral("FaceplateScroll"));
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const std::vector<double> before = control_values(editor.get());
    int scrolled = 0;
    // Notch after notch down and back up, the pointer resting at each point
    // of a grid over the visible faceplate, whatever control passes under it.
    for (int direction : {-120, 120}) {
        for (int step = 0; step < 12; ++step) {
            for (int y = 10; y < area->viewport()->height(); y += 40) {
                for (int x = 10; x < area->viewport()->width(); x += 40) {
                    // Delivered as the window system does, to whatever is under the pointer.
                    const QPointF local = area->viewport()->mapTo(editor.get(), QPointF(x, y));
                    const int value = bar->value();
                    QWindowSystemInterface::handleWheelEvent(editor->windowHandle(), local,
                                                             editor->mapToGlobal(local), QPoint(),
                                                             QPoint(0, direction));
                    QWindowSystemInterface::flushWindowSystemEvents();
                    if (bar->value() != value) ++scrolled;
                }
            }
        }
    }
    EXPECT_GT(scrolled, 0);
    EXPECT_EQ(control_values(editor.get()), before);

    // With the focus a control takes the wheel again.
    editor->_samples_tumbler->setFocus(Qt::TabFocusReason);
    const int index = editor->_samples_tumbler->currentIndex();
    QWheelEvent wheel(QPointF(10, 10), editor->_samples_tumbler->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor->_samples_tumbler, &wheel);
    EXPECT_NE(editor->_samples_tumbler->currentIndex(), index);
}

TEST_F(EditorFaults, SpaceAfterRunLeavesTheFocusOnRunAndTheEditorOpen) {
    MessageBoxWatcher boxes;
    type_into(editor->_dest_edit, folder.path());
    type_into(editor->_samples_edit, QStringLiteral("256"));
    editor->_run_btn->setFocus(Qt::TabFocusReason);
    QTest::keyClick(editor->_run_btn, Qt::Key_Space);
    ASSERT_TRUE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("sine_wave.h5"))));
    EXPECT_EQ(boxes.seen.count, 0);
    ASSERT_EQ(QApplication::focusWidget(), editor->_run_btn);
    // The same key again runs again; it never reaches Close.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor->_run_btn);
}

TEST_F(EditorFaults, AFolderNamedLikeTheFileIsReportedByTheFileAndInPlainWords) {
    MessageBoxWatcher boxes;
    const QString target = QDir(folder.path()).filePath(QStringLiteral("sine_wave.h5"));
    ASSERT_TRUE(QDir().mkpath(target));
    type_into(editor->_dest_edit, folder.path());
    type_into(editor->_samples_edit, QStringLiteral("256"));
    editor->_run_btn->click();
    ASSERT_EQ(boxes.seen.count, 1);
    const std::string text = boxes.seen.text.toStdString();
    EXPECT_TRUE(boxes.seen.text.contains(target)) << text;
    EXPECT_TRUE(boxes.seen.text.contains(QStringLiteral("is a folder"))) << text;
    for (const char* internal : {".tmp", "errno", "filename =", "0x", "filesystem error", "["})
        EXPECT_FALSE(boxes.seen.text.contains(QString::fromLatin1(internal))) << text;
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(editor->_status_log->toPlainText(), QStringLiteral("Error: ") + boxes.seen.text.section(u'\n', 1));
}

}  // namespace
