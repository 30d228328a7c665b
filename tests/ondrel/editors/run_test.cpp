// Run of the sine editor: a real synthesis and a real file in a temporary
// folder, compared sample by sample with the generator; the progress gauge,
// the repaints between tenths, the status texts and the message boxes.
#include "ondrel/editors/sine_editor.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "synthesis/generate_signal.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <hdf5.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>

#include <memory>
#include <vector>

using namespace ondrel;
using editor_test::MessageBoxWatcher;
using editor_test::type_into;

namespace {

// Reads a one-dimensional dataset as doubles (HDF5 converts the stored type).
std::vector<double> read_dataset(const QString& file, const char* name) {
    // A file, dataset or read that fails gives an empty vector, so a caller's size check reports
    // it.
    std::vector<double> values;
    const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0) return values;
    const hid_t d = H5Dopen2(f, name, H5P_DEFAULT);
    if (d >= 0) {
        const hid_t space = H5Dget_space(d);
        const hssize_t n = H5Sget_simple_extent_npoints(space);
        // H5S_ALL reads the whole dataset in one call, so the buffer must have its full size
        // beforehand.
        values.resize(static_cast<std::size_t>(n));
        if (H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) values.clear();
        // The space and the dataset are closed before the file, because HDF5 keeps a file open
        // while objects in it still are.
        H5Sclose(space);
        H5Dclose(d);
    }
    H5Fclose(f);
    return values;
}

QString stored_type(const QString& file, const char* name) {
    // Expects the file and the dataset to exist, so call it after a run that showed no message
    // box.
    const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t d = H5Dopen2(f, name, H5P_DEFAULT);
    const hid_t t = H5Dget_type(d);
    // A class other than float is named integer, which is enough for the numeric datasets compared
    // here.
    QString kind = H5Tget_class(t) == H5T_FLOAT ? QStringLiteral("float") : QStringLiteral("integer");
    // HDF5 gives the size in bytes: 4 becomes float32 and 2 becomes integer16.
    kind += QString::number(H5Tget_size(t) * 8);
    H5Tclose(t);
    H5Dclose(d);
    H5Fclose(f);
    return kind;
}

class SineRunTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since widgets can only be built after the
    // application object.
    static void SetUpTestSuite() { editor_test::app(); }

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no run starts without a
        // folder.
        ASSERT_TRUE(folder.isValid());
        editor.reset(SineWaveEditor::create<SineWaveEditor>());
        editor->show();
        // Delivers the pending show and layout events before a test clicks or types.
        QApplication::processEvents();
    }

    QString expected_path(const QString& name, const QString& suffix) const {
        return QDir(folder.path()).filePath(name + suffix);
    }

    // Declared before the editor and so destroyed after it: the folder is removed when the editor
    // is already gone.
    QTemporaryDir folder;
    std::unique_ptr<SineWaveEditor> editor;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Returning false passes the event on, so the watched widget still paints.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST_F(SineRunTest, RunWritesTheGeneratorsSamplesAndReportsThePath) {
    type_into(editor->_name_edit, "tone");
    type_into(editor->_dest_edit, folder.path());
    type_into(editor->_amp_edit, "2.5");
    type_into(editor->_freq_edit, "440");
    type_into(editor->_dc_edit, "0.25");
    type_into(editor->_samples_edit, "5000");
    // Both spies must be connected before the click, because the run is over when mouseClick
    // returns.
    QSignalSpy gauge_spy(editor->_circular_gauge, &CircularGauge::valueChanged);
    QSignalSpy run_spy(editor.get(), &SineWaveEditor::runRequested);
    MessageBoxWatcher boxes;

    QTest::mouseClick(editor->_run_btn, Qt::LeftButton);

    EXPECT_EQ(boxes.seen.count, 0) << boxes.seen.text.toStdString();
    const QString path = expected_path("tone", ".h5");
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(editor->_status_log->toPlainText(),
              QStringLiteral("Signal synthesis completed.\nThe file has been saved to:\n") + path);
    EXPECT_TRUE(editor->_run_btn->isEnabled());

    // Ten progress steps 10..100, and the gauge stays full afterwards.
    ASSERT_EQ(gauge_spy.count(), 10);
    // Each row of the spy is one emission and its first argument the new value, so this checks the
    // order as well as the values.
    for (int k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(gauge_spy[k][0].toDouble(), 10.0 * (k + 1));
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 100.0);

    // The file holds exactly the generator's samples, narrowed to float32.
    const generate_signal generator;
    // The sample rate was not typed in; 48000 is the value the editor starts with.
    const SampleArray expected = generator.sine_wave_generator("floating_point", 2.5, 48000.0, 440.0, 0.25, 5000);
    const std::vector<double> stored = read_dataset(path, "/variables/tone");
    ASSERT_EQ(stored.size(), 5000u);
    EXPECT_EQ(stored_type(path, "/variables/tone"), QStringLiteral("float32"));
    // The expected double goes through float and back, the same loss the float32 file has, so the
    // comparison can be exact.
    for (std::size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ(stored[i], static_cast<double>(static_cast<float>(expected.value(i)))) << i;
    EXPECT_EQ(read_dataset(path, "/fs"), std::vector<double>{48000.0});

    // runRequested carries the record taken at the start (the gauge was at 0 then).
    ASSERT_EQ(run_spy.count(), 1);
    const QVariantMap record = run_spy[0][0].toMap();
    EXPECT_EQ(record.value("signal_name").toString(), QStringLiteral("tone"));
    EXPECT_EQ(record.value("n_samples").toInt(), 5000);
    EXPECT_DOUBLE_EQ(record.value("index_percent").toDouble(), 0.0);

    // The next change returns the gauge to 0.
    QTest::keyClicks(editor->_name_edit, "2");
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 0.0);
}

TEST_F(SineRunTest, FixedPointRunStoresInt16CountsInEachFormat) {
    type_into(editor->_dest_edit, folder.path());
    editor->_set_signal_type(QStringLiteral("fixed_point"));
    // The clamped value is what the expected samples below are made from, so a missing clamp shows
    // up as a mismatch.
    type_into(editor->_amp_edit, "40000");  // clamped to 10000 counts
    type_into(editor->_samples_edit, "300");
    MessageBoxWatcher boxes;
    editor->_run_btn->click();
    EXPECT_EQ(boxes.seen.count, 0) << boxes.seen.text.toStdString();
    const QString h5 = expected_path("sine_wave", ".h5");
    EXPECT_EQ(stored_type(h5, "/variables/sine_wave"), QStringLiteral("integer16"));
    // The frequency 1000 and the offset 0 are the editor's untouched start values.
    const SampleArray expected = generate_signal().sine_wave_generator("fixed_point", 10000, 48000.0, 1000.0, 0, 300);
    const std::vector<double> stored = read_dataset(h5, "/variables/sine_wave");
    ASSERT_EQ(stored.size(), 300u);
    // An int16 converts to double without loss, so no narrowing is needed here.
    for (std::size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], expected.value(i)) << i;

    // The other two formats land beside it under their own suffixes.
    for (const char* suffix : {".parquet", ".mat"}) {
        // Each key press moves the tumbler one format on, so the list must follow the tumbler's
        // order after .h5.
        QTest::keyClick(editor->_format_tumbler, Qt::Key_Down);
        editor->_run_btn->click();
        EXPECT_EQ(boxes.seen.count, 0) << boxes.seen.text.toStdString();
        EXPECT_TRUE(QFileInfo(expected_path("sine_wave", suffix)).isFile()) << suffix;
        EXPECT_TRUE(editor->_status_log->toPlainText().endsWith(expected_path("sine_wave", suffix)));
    }
}

TEST_F(SineRunTest, RunWithoutDestinationWarnsAndChangesNothing) {
    // The gauge and the log get values that differ from a fresh editor's, so a run that reset them
    // before refusing would be noticed.
    editor->_circular_gauge->setValue(100.0);
    editor->_status_log->setPlainText(QStringLiteral("earlier"));
    QSignalSpy run_spy(editor.get(), &SineWaveEditor::runRequested);
    MessageBoxWatcher boxes;
    // A destination of blanks counts as none.
    editor->_dest_edit->setText(QStringLiteral("   "));
    QTest::mouseClick(editor->_run_btn, Qt::LeftButton);
    EXPECT_EQ(boxes.seen.count, 1);
    EXPECT_EQ(boxes.seen.icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen.title, QStringLiteral("Sine wave"));
    EXPECT_EQ(boxes.seen.text, QStringLiteral("Please choose a Destination folder before running."));
    EXPECT_DOUBLE_EQ(editor->_circular_gauge->value(), 100.0);
    EXPECT_EQ(editor->_status_log->toPlainText(), QStringLiteral("earlier"));
    // The refusal comes before runRequested is emitted, unlike a failure in the generator, which
    // comes after it.
    EXPECT_EQ(run_spy.count(), 0);
    EXPECT_TRUE(editor->_run_btn->isEnabled());
}

TEST_F(SineRunTest, FailingRunShowsTheMessageAndStaysUsable) {
    QSignalSpy run_spy(editor.get(), &SineWaveEditor::runRequested);
    MessageBoxWatcher boxes;
    type_into(editor->_dest_edit, folder.path());

    // A count the readout never committed reaches the generator, which refuses it.
    editor->_samples_edit->setText(QStringLiteral("0"));
    // Zero parses as a number, so the run starts and the generator's own message ends up in the
    // box and the log.
    editor->_run_btn->click();
    EXPECT_EQ(boxes.seen.count, 1);
    EXPECT_EQ(boxes.seen.icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen.title, QStringLiteral("Sine wave"));
    EXPECT_EQ(boxes.seen.text, QStringLiteral("Could not synthesize the signal:\nn_samples must be at least 1"));
    EXPECT_EQ(editor->_status_log->toPlainText(), QStringLiteral("Error: n_samples must be at least 1"));
    EXPECT_TRUE(editor->_run_btn->isEnabled());
    // The signal is emitted at the start of the run, so a failed run counts too.
    EXPECT_EQ(run_spy.count(), 1);
    // The generator refuses before anything is saved, so no file may be left behind.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());

    // A destination below a plain file cannot be created: the saver's error is shown.
    QFile blocker(QDir(folder.path()).filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A valid count is put back so that the error can come from saving alone.
    type_into(editor->_samples_edit, "1024");
    editor->_dest_edit->setText(QDir(folder.path()).filePath("plain/sub/"));
    editor->_run_btn->click();
    // The watcher adds up boxes over the whole test, so this is the second one.
    EXPECT_EQ(boxes.seen.count, 2);
    EXPECT_EQ(boxes.seen.icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.seen.text.startsWith(QStringLiteral("Could not synthesize the signal:\n")));
    // The saver's wording is not fixed here; it is enough that some reason follows the heading.
    EXPECT_GT(boxes.seen.text.size(), QStringLiteral("Could not synthesize the signal:\n").size());
    EXPECT_TRUE(editor->_status_log->toPlainText().startsWith(QStringLiteral("Error: ")));
    EXPECT_EQ(run_spy.count(), 2);
    EXPECT_TRUE(editor->_run_btn->isEnabled());

    // Still usable: the next run succeeds.
    type_into(editor->_dest_edit, folder.path());
    editor->_run_btn->click();
    // The count is still 2, so the successful run showed no box.
    EXPECT_EQ(boxes.seen.count, 2);
    EXPECT_TRUE(QFileInfo(expected_path("sine_wave", ".h5")).isFile());
}

TEST_F(SineRunTest, UncommittedNonNumericCountMakesRunDoNothing) {
    QSignalSpy run_spy(editor.get(), &SineWaveEditor::runRequested);
    MessageBoxWatcher boxes;
    editor->_dest_edit->setText(folder.path());
    // Unlike the 0 of the failing run, this text cannot be read as a number, so the run ends
    // before the signal, without a box or a log entry.
    editor->_samples_edit->setText(QStringLiteral("lots"));
    editor->_run_btn->click();
    EXPECT_EQ(boxes.seen.count, 0);
    EXPECT_EQ(run_spy.count(), 0);
    EXPECT_TRUE(editor->_status_log->toPlainText().isEmpty());
}

// Ten million samples: ten gauge steps, and the window repaints between tenths
// while the synthesis is still running.
TEST_F(SineRunTest, LargeRunRepaintsTheGaugeBetweenTenths) {
    type_into(editor->_dest_edit, folder.path());
    type_into(editor->_samples_edit, "10000000");
    // Makes sure the readout took the count as typed; a clamped one would make the run too short
    // for this test.
    ASSERT_EQ(editor->_samples_edit->text(), QStringLiteral("10000000"));
    PaintCounter counter;
    editor->_circular_gauge->installEventFilter(&counter);
    std::vector<int> paints_at_step;
    std::vector<bool> button_enabled;
    // The lambda is called inside each emission, so it records the paint count and the button
    // state while the run is still going on.
    QObject::connect(editor->_circular_gauge, &CircularGauge::valueChanged, [&](double) {
        paints_at_step.push_back(counter.paints);
        button_enabled.push_back(editor->_run_btn->isEnabled());
    });
    MessageBoxWatcher boxes;
    editor->_run_btn->click();
    EXPECT_EQ(boxes.seen.count, 0) << boxes.seen.text.toStdString();
    ASSERT_EQ(paints_at_step.size(), 10u);
    // Starts at 1 because each step is compared with the one before it. A strictly growing count
    // means the gauge was painted in between.
    for (std::size_t k = 1; k < paints_at_step.size(); ++k)
        EXPECT_GT(paints_at_step[k], paints_at_step[k - 1]) << "no repaint before step " << k;
    // The Run button must be disabled at each step, since a run that handles paint events could
    // otherwise be started again by a click.
    for (bool enabled : button_enabled) EXPECT_FALSE(enabled);
    // Reading back ten million doubles takes about 80 MB of memory.
    EXPECT_EQ(read_dataset(expected_path("sine_wave", ".h5"), "/variables/sine_wave").size(), 10000000u);
}
