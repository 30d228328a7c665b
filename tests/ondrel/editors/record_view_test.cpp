// The editors' Samples and Spectrum views: the samples shown are the ones
// Run writes (read back from the written file, in floating and fixed point,
// for every editor), the views follow the controls after they settle, a long
// record is bounded to its first VIEW_SAMPLES, and the sketch stays the
// default and makes no record at all.
#include "ondrel/editors/editor_kinds.h"
#include "ondrel/editors/record_view.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/signal_plot.h"
#include "quarnel/open/opened_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace ondrel;
using editor_test::MessageBoxWatcher;
using editor_test::type_into;

namespace {

class RecordViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { editor_test::app(); }
};

// Waits until the view has shown a record (counted by `shown`) and has nothing left to make.
bool wait_for_record(RecordView* view, QSignalSpy& shown, int timeout_ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        if (!view->busy() && shown.count() > 0) return true;
        QTest::qWait(10);
    }
    return false;
}

std::unique_ptr<SineWaveEditor> make(const char* key) {
    for (const EditorKind& kind : editor_kinds())
        if (QString::fromLatin1(kind.key) == QString::fromLatin1(key)) return std::unique_ptr<SineWaveEditor>(kind.make());
    return nullptr;
}

}  // namespace

TEST_F(RecordViewTest, SketchIsTheDefaultAndMakesNoRecord) {
    auto editor = make("sine");
    editor->show();
    RecordView* view = editor->_record_view;
    EXPECT_EQ(view->view(), RecordView::View::Sketch);
    EXPECT_TRUE(view->view_button(RecordView::View::Sketch)->isChecked());
    EXPECT_FALSE(view->readings()->isVisible());
    type_into(editor->_freq_edit, "440");
    QTest::qWait(RecordView::SETTLE_MS * 3);
    EXPECT_FALSE(view->busy());
    EXPECT_FALSE(view->measurements().has_value());
    EXPECT_TRUE(view->samples().empty());
}

// For every editor in both sample types: the Samples view holds exactly the
// samples of the file Run writes, and the readings are those samples' facts.
TEST_F(RecordViewTest, SamplesAreTheRecordRunWritesInEveryEditorAndBothTypes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const EditorKind& kind : editor_kinds()) {
        for (const char* type : {"floating_point", "fixed_point"}) {
            SCOPED_TRACE(std::string(kind.key) + " " + type);
            std::unique_ptr<SineWaveEditor> editor(kind.make());
            editor->generator_seed = 11;  // noise: the view and the Run draw the same record
            editor->show();
            editor->_set_signal_type(QString::fromLatin1(type));
            type_into(editor->_samples_edit, "3000");
            const QString name = QStringLiteral("%1_%2").arg(QString::fromLatin1(kind.key), QString::fromLatin1(type));
            type_into(editor->_name_edit, name);
            type_into(editor->_dest_edit, folder.path());
            RecordView* view = editor->_record_view;
            QSignalSpy shown(view, &RecordView::recordShown);
            QTest::mouseClick(view->view_button(RecordView::View::Samples), Qt::LeftButton);
            ASSERT_TRUE(wait_for_record(view, shown)) << view->readings()->text().toStdString();
            EXPECT_EQ(view->plot()->mode(), SignalPlot::Mode::Samples);
            EXPECT_TRUE(view->readings()->isVisible());

            MessageBoxWatcher boxes;
            QTest::mouseClick(editor->_run_btn, Qt::LeftButton);
            ASSERT_EQ(boxes.seen.count, 0) << boxes.seen.text.toStdString();
            const Quarnel::OpenedFile file =
                Quarnel::open_data_file(QDir(folder.path()).filePath(name + QStringLiteral(".h5")).toStdString());
            const std::vector<double> written = file.values(name.toStdString());
            ASSERT_EQ(view->samples().size(), written.size());
            for (std::size_t i = 0; i < written.size(); ++i) ASSERT_EQ(view->samples()[i], written[i]) << i;
            ASSERT_TRUE(view->measurements());
            const analysis::Measurements expected = analysis::measure(written, 48000.0);
            EXPECT_EQ(view->measurements()->rms, expected.rms);
            EXPECT_EQ(view->measurements()->peak_to_peak, expected.peak_to_peak);
            const bool fixed = std::string(type) == "fixed_point";
            EXPECT_EQ(view->plot()->mode(), SignalPlot::Mode::Samples);
            EXPECT_TRUE(view->readings()->text().contains(fixed ? QStringLiteral("counts") : QStringLiteral(" V")))
                << view->readings()->text().toStdString();
        }
    }
}

TEST_F(RecordViewTest, ViewsFollowTheControlsOnceTheySettle) {
    auto editor = make("square");
    editor->show();
    RecordView* view = editor->_record_view;
    type_into(editor->_samples_edit, "48000");
    QSignalSpy first(view, &RecordView::recordShown);
    QTest::mouseClick(view->view_button(RecordView::View::Spectrum), Qt::LeftButton);
    ASSERT_TRUE(wait_for_record(view, first));
    EXPECT_EQ(view->plot()->mode(), SignalPlot::Mode::Spectrum);
    ASSERT_TRUE(view->measurements() && view->measurements()->dominant_frequency && view->measurements()->thd);
    EXPECT_NEAR(*view->measurements()->dominant_frequency, 1000.0, 1.0);
    // A square wave's odd harmonics: THD over 3, 5, 7, 9 close to 0.43.
    EXPECT_NEAR(*view->measurements()->thd, 0.43, 0.02);

    // Turning the frequency dial through several values makes one record,
    // of the last value, after the controls rest.
    QSignalSpy shown(view, &RecordView::recordShown);
    for (double f : {1500.0, 2000.0, 2500.0, 3000.0}) {
        editor->_freq_dial->setValue(f, true);
        QTest::qWait(10);
    }
    EXPECT_TRUE(view->busy());
    ASSERT_TRUE(wait_for_record(view, shown));
    EXPECT_LE(shown.count(), 2);
    EXPECT_NEAR(*view->measurements()->dominant_frequency, 3000.0, 1.0);
    // The editor is not held up: its Run button stays enabled throughout.
    EXPECT_TRUE(editor->_run_btn->isEnabled());
}

TEST_F(RecordViewTest, ALongRecordIsBoundedToItsFirstViewSamples) {
    auto editor = make("sweep");
    editor->show();
    RecordView* view = editor->_record_view;
    type_into(editor->_samples_edit, "10000000");
    QSignalSpy shown(view, &RecordView::recordShown);
    QTest::mouseClick(view->view_button(RecordView::View::Samples), Qt::LeftButton);
    ASSERT_TRUE(wait_for_record(view, shown, 20000));
    EXPECT_EQ(view->samples().size(), VIEW_SAMPLES);
    EXPECT_TRUE(view->readings()->text().contains(QStringLiteral("first 1000000 of 10000000 samples")))
        << view->readings()->text().toStdString();
    // The first samples of the whole record: a sweep's rate follows the whole
    // length, so a record of VIEW_SAMPLES would differ from them.
    const RecordView::Source source = editor->_record_source();
    RunRequest whole = source.request;
    whole.seed = 0;
    const std::vector<double> full = stored_samples(run_signal(whole).samples, false);
    for (std::size_t i = 0; i < VIEW_SAMPLES; i += 9973) ASSERT_EQ(view->samples()[i], full[i]) << i;
    RecordView::Source short_one = source;
    short_one.request.arguments[4] = GeneratorArg(static_cast<double>(VIEW_SAMPLES));  // n_samples
    const std::vector<double> shorter = stored_samples(run_signal(short_one.request).samples, false);
    EXPECT_NE(shorter, view->samples());
}

TEST_F(RecordViewTest, ARefusedValueIsShownNotThrown) {
    auto editor = make("sine");
    editor->show();
    RecordView* view = editor->_record_view;
    view->set_source([]() -> RecordView::Source { throw GeneratorError("waveform frequency must be greater than 0"); });
    QSignalSpy shown(view, &RecordView::recordShown);
    QTest::mouseClick(view->view_button(RecordView::View::Spectrum), Qt::LeftButton);
    ASSERT_TRUE(wait_for_record(view, shown));
    EXPECT_TRUE(view->readings()->text().contains(QStringLiteral("waveform frequency must be greater than 0")));
    EXPECT_TRUE(view->samples().empty());
}
