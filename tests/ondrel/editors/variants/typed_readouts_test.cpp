// What the readouts make of what a user types, in a few kinds of editor: a
// comma decimal is a number (it was refused in silence), a text that is no
// number puts back its own readout only (it used to rewrite every readout and
// lose a typed sample count), the tumbler shows the count that Run uses, and
// the fs readout shows the value that goes into the file (44100.5, not 44100).
#include "variant_test_support.h"

#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cmath>

using namespace ondrel;
using variant_test::type_into;

namespace {

class TypedReadouts : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { variant_test::app(); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_P(TypedReadouts, CommaDecimalsUnderEveryLocale) {
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        auto editor = variant_test::make(GetParam());
        ASSERT_TRUE(editor);
        editor->show();
        type_into(editor->_amp_edit, QStringLiteral("1,5"));
        EXPECT_DOUBLE_EQ(editor->_amp_dial->value(), 1.5);
        EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("1.5"));
        type_into(editor->_fs_edit, QStringLiteral("44100,5"));
        EXPECT_DOUBLE_EQ(editor->_fs_dial->value(), 44100.5);
        EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("44100.5"));
        type_into(editor->_dc_edit, QStringLiteral("-0,25"));
        EXPECT_EQ(editor->_dc_edit->text(), QStringLiteral("-0.25"));
    }
}

TEST_P(TypedReadouts, ANonNumberPutsBackItsOwnReadoutAndKeepsATypedCount) {
    auto editor = variant_test::make(GetParam());
    ASSERT_TRUE(editor);
    editor->show();
    type_into(editor->_samples_edit, QStringLiteral("48000"));
    type_into(editor->_amp_edit, QStringLiteral("2"));
    // The tumbler shows the count Run uses, not the nearest power of two.
    EXPECT_EQ(editor->_samples_tumbler->shownText(), QStringLiteral("48000"));
    EXPECT_EQ(editor->_samples_tumbler->currentText(), QStringLiteral("32768"));

    for (QLineEdit* bad : {editor->_amp_edit, editor->_fs_edit, editor->_dc_edit, editor->_samples_edit}) {
        SCOPED_TRACE(bad->accessibleName().toStdString());
        type_into(bad, QStringLiteral("two"));
        EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("48000"));
        EXPECT_EQ(editor->_samples_tumbler->shownText(), QStringLiteral("48000"));
        EXPECT_EQ(editor->parameters().value("n_samples").toInt(), 48000);
        EXPECT_EQ(editor->_amp_edit->text(), QStringLiteral("2"));
        EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("48000"));
    }

    // A turn of the tumbler moves on from the nearest item and shows items again.
    editor->_samples_tumbler->setCurrentIndex(editor->_samples_tumbler->currentIndex() + 1);
    EXPECT_EQ(editor->_samples_tumbler->shownText(), QStringLiteral("65536"));
    EXPECT_EQ(editor->_samples_edit->text(), QStringLiteral("65536"));
}

TEST_P(TypedReadouts, TheFileHoldsTheSamplingFrequencyTheReadoutShows) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto editor = variant_test::make(GetParam());
    ASSERT_TRUE(editor);
    editor->show();
    type_into(editor->_dest_edit, folder.path());
    type_into(editor->_name_edit, QStringLiteral("typed"));
    type_into(editor->_samples_edit, QStringLiteral("3000"));
    type_into(editor->_fs_edit, QStringLiteral("44100.5"));
    EXPECT_EQ(editor->_fs_edit->text(), QStringLiteral("44100.5"));
    editor->_run_btn->click();
    const QString path = QDir(folder.path()).filePath(QStringLiteral("typed.h5"));
    ASSERT_TRUE(QFileInfo(path).isFile()) << editor->_status_log->toPlainText().toStdString();
    EXPECT_EQ(variant_test::read_dataset(path, "/fs"), std::vector<double>{44100.5});
    EXPECT_EQ(variant_test::read_dataset(path, "/variables/typed").size(), 3000u);

    // A turned dial lands on what its readout shows: whole hertz.
    editor->_fs_dial->setFocus(Qt::TabFocusReason);
    QTest::keyClick(editor->_fs_dial, Qt::Key_Up);
    EXPECT_EQ(editor->_fs_dial->value(), std::round(editor->_fs_dial->value()));
    EXPECT_EQ(editor->_fs_edit->text(), SineWaveEditor::_fmt_fs(editor->_fs_dial->value()));
    EXPECT_FALSE(editor->_fs_edit->text().contains(QLatin1Char('.')));
}

INSTANTIATE_TEST_SUITE_P(Editors, TypedReadouts, ::testing::Values("sine", "gaussian", "exponential", "sweep"),
                         [](const auto& param_info) { return std::string(param_info.param); });

}  // namespace
