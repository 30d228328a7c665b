// The file viewer: the program's own signal files of every format it writes
// and files written by independent tools (h5py, scipy, pandas, DuckDB) open,
// plot and measure; a damaged file is refused with the reader's message in a
// message box; files dropped on the bar and the settings window's entry lead
// to it.
#include "corpus_support.h"
#include "ondrel/settings/settings_window.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/widgets/signal_plot.h"
#include "ondrel/windows/file_viewer.h"
#include "quarnel/open/opened_file.h"
#include "shell_support.h"
#include "synthesis/save_signal.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace ondrel;

namespace {

// Answers every message box while alive, keeping what the last one said.
class Boxes {
public:
    Boxes() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == last_) return;
            last_ = box;
            ++count;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->done(0);
        });
        timer_.start();
    }
    int count = 0;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

private:
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

std::vector<double> tone(std::size_t n, double f, double fs, double amplitude) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2.0 * std::numbers::pi * f * double(i) / fs);
    return x;
}

class FileViewerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shell_test::app(); }
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QTemporaryDir folder;
};

// The viewer shows what the library reads: the summary the command line
// prints, the series, and the plot and measurements of the chosen one.
void expect_shows(FileViewer& viewer, const std::filesystem::path& path, const std::string& series,
                  std::optional<double> fs) {
    const Quarnel::OpenedFile direct = Quarnel::open_data_file(path);
    EXPECT_EQ(viewer.summary_view()->toPlainText().toStdString(), direct.summary());
    EXPECT_EQ(viewer.series_list()->count(), static_cast<int>(direct.series().size()));
    EXPECT_EQ(viewer.series_name().toStdString(), series);
    const std::vector<double> values = direct.values(series);
    EXPECT_EQ(viewer.samples(), values);
    ASSERT_TRUE(viewer.measurements());
    EXPECT_EQ(viewer.measurements()->n, values.size());
    EXPECT_EQ(direct.fs(), fs);
    EXPECT_EQ(viewer.plot()->view_span(), static_cast<double>(values.size()));
    // Something is drawn: the plot's picture is not a single colour.
    const QImage picture = viewer.plot()->grab().toImage();
    bool varied = false;
    for (int y = 0; y < picture.height() && !varied; y += 3)
        for (int x = 0; x < picture.width() && !varied; x += 3) varied = picture.pixel(x, y) != picture.pixel(0, 0);
    EXPECT_TRUE(varied);
}

}  // namespace

TEST_F(FileViewerTest, OpensPlotsAndMeasuresTheProgramsOwnFilesOfEveryFormat) {
    const std::vector<double> x = tone(4800, 1000.0, 48000.0, 0.5);
    FileViewer viewer;
    viewer.resize(1000, 640);
    viewer.show();
    for (const char* format : {"HDF5", "Parquet", "Matlab", "WAV"}) {
        SCOPED_TRACE(format);
        const std::filesystem::path path = save_signal(std::span<const double>(x), "tone", folder.path().toStdString() + "/",
                                                       format, 48000.0, "floating_point");
        Boxes boxes;
        ASSERT_TRUE(viewer.open_file(QString::fromStdString(path.string())));
        EXPECT_EQ(boxes.count, 0) << boxes.text.toStdString();
        const std::string series = std::string(format) == "WAV" ? "signal" : "tone";
        expect_shows(viewer, path, series, 48000.0);
        ASSERT_TRUE(viewer.measurements()->dominant_frequency);
        EXPECT_NEAR(*viewer.measurements()->dominant_frequency, 1000.0, 0.5);
        EXPECT_NEAR(viewer.measurements()->rms, 0.5 / std::sqrt(2.0), 1e-3);
        EXPECT_TRUE(viewer.readings()->text().contains(QStringLiteral("fs 48000 Hz")));
        // The spectrum view of the same series.
        QTest::mouseClick(viewer.spectrum_button(), Qt::LeftButton);
        EXPECT_EQ(viewer.plot()->mode(), SignalPlot::Mode::Spectrum);
        QTest::mouseClick(viewer.samples_button(), Qt::LeftButton);
    }
    // Another series of the file: the stored fs column of the last Parquet file.
    const std::filesystem::path pq = save_signal(std::span<const double>(x), "tone", folder.path().toStdString() + "/",
                                                 "Parquet", 48000.0, "fixed_point");
    ASSERT_TRUE(viewer.open_file(QString::fromStdString(pq.string())));
    EXPECT_TRUE(viewer.readings()->text().contains(QStringLiteral("counts")));
    ASSERT_TRUE(viewer.show_series(QStringLiteral("fs")));
    EXPECT_EQ(viewer.samples().front(), 48000.0);
}

TEST_F(FileViewerTest, OpensFilesWrittenByIndependentTools) {
    struct Case {
        const char* file;    // in the corpus
        const char* series;  // what the viewer shows first, or "" for any
    };
    const Case cases[] = {
        {"csv/pandas/signal_10k_rows.csv", ""},
        {"mat/scipy-savemat/v4_signal_float64.mat", ""},
        {"hdf5/h5py/chunked_filters.h5", ""},
        {"parquet/duckdb/basic_snappy.parquet", "id"},
    };
    FileViewer viewer;
    viewer.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = ondrel_test::corpus_path(c.file);
        ONDREL_REQUIRE_CORPUS(path);
        Boxes boxes;
        ASSERT_TRUE(viewer.open_file(QString::fromStdString(path.string()))) << boxes.text.toStdString();
        const Quarnel::OpenedFile direct = Quarnel::open_data_file(path);
        const std::string expected = *c.series ? std::string(c.series) : direct.default_series();
        ASSERT_FALSE(expected.empty());
        expect_shows(viewer, path, expected, direct.fs());
    }
}

TEST_F(FileViewerTest, ADamagedFileIsRefusedWithTheReadersMessage) {
    const QString bad = folder.filePath(QStringLiteral("broken.h5"));
    ASSERT_TRUE(shell_test::write_all(bad, QByteArray("\x89HDF\r\n\x1a\n this is not the rest of a superblock", 48)));
    std::string reader_message;
    try {
        (void)Quarnel::open_data_file(bad.toStdString());
    } catch (const std::exception& e) {
        reader_message = e.what();
    }
    ASSERT_FALSE(reader_message.empty());

    FileViewer viewer;
    viewer.show();
    const std::vector<double> x = tone(480, 1000.0, 48000.0, 1.0);
    const std::filesystem::path good =
        save_signal(std::span<const double>(x), "tone", folder.path().toStdString() + "/", "HDF5", 48000.0, "floating_point");
    ASSERT_TRUE(viewer.open_file(QString::fromStdString(good.string())));
    for (const QString& path : {bad, folder.filePath(QStringLiteral("missing.mat"))}) {
        Boxes boxes;
        EXPECT_FALSE(viewer.open_file(path));
        EXPECT_EQ(boxes.count, 1);
        EXPECT_EQ(boxes.icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.title, QStringLiteral("File viewer"));
        EXPECT_TRUE(boxes.text.startsWith(QStringLiteral("Could not open the file:\n") + path));
        if (path == bad) {
            // The reader's message (the system's reason it may append varies with errno).
            const std::string lead = reader_message.substr(0, reader_message.find("': ") + 1);
            EXPECT_TRUE(boxes.text.contains(QString::fromStdString(lead)))
                << boxes.text.toStdString() << " / " << reader_message;
        }
        // What was shown stays shown.
        EXPECT_EQ(viewer.series_name(), QStringLiteral("tone"));
        EXPECT_EQ(viewer.samples().size(), x.size());
    }
    // A damaged file of the corpus, refused the same way.
    const std::filesystem::path truncated = ondrel_test::corpus_path("hdf5/h5py/truncated_half.h5");
    if (std::filesystem::exists(truncated)) {
        Boxes boxes;
        EXPECT_FALSE(viewer.open_file(QString::fromStdString(truncated.string())));
        EXPECT_EQ(boxes.count, 1);
    }
}

TEST_F(FileViewerTest, FilesDroppedOnTheBarAndTheSettingsEntryOpenTheViewer) {
    const std::vector<double> x = tone(960, 500.0, 8000.0, 1.0);
    const std::filesystem::path path =
        save_signal(std::span<const double>(x), "drop", folder.path().toStdString() + "/", "Matlab", 8000.0, "floating_point");
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.acceptDrops());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event as the drag manager hands it to the window the drop lands on
    // (QApplication passes drops only to the target of a running drag).
    QObject* target = &window;
    target->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    QTest::qWait(50);
    auto* viewer = qobject_cast<FileViewer*>(window.owned_window(QStringLiteral("viewer")));
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->parent(), nullptr);
    EXPECT_EQ(viewer->series_name(), QStringLiteral("drop"));
    EXPECT_EQ(viewer->styleSheet().isEmpty(), false);
    // The same window again for the next file (built once, kept).
    target->event(&drop);
    QTest::qWait(50);
    EXPECT_EQ(window.owned_window(QStringLiteral("viewer")), viewer);

    window._open_settings_window();
    auto* settings = qobject_cast<SettingsWindow*>(window.owned_window(QStringLiteral("settings")));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(settings->_open_file_btn, nullptr);
    EXPECT_EQ(settings->_open_file_btn->text(), QStringLiteral("Open a data file…"));
    window.close();
}
