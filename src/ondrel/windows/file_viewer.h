// The file viewer: any data file the library reads, opened once, with the
// library's summary of it, its numeric series, and a scope of the chosen
// series (samples with zoom and pan, or spectrum) with its measurements.
//
// The file is read through a FileOpener (Quarnel::open_data_file unless one
// is set), so that the read can happen elsewhere, for example in a
// supervised process. A file the reader refuses is refused with the reader's
// message in a message box; the viewer keeps what it showed before.
//
// Series of any length draw through the plot's min/max pyramid, so a record
// of 10^8 samples pans and zooms as smoothly as a short one; the spectrum and
// the frequency facts cover its first analysis::ANALYSIS_SPAN samples.
#pragma once

#include "analysis/spectrum.h"
#include "quarnel/open/opened_file.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QButtonGroup;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;

namespace ondrel {

class SignalPlot;

class FileViewer : public QWidget {
    Q_OBJECT

public:
    explicit FileViewer(QWidget* parent = nullptr);

    // Reads a file and shows it. False when the reader refused it: a critical
    // message box "Could not open the file:" with the reader's message has
    // been shown, and the viewer shows what it showed before.
    bool open_file(const QString& path);
    // Shows another series of the open file (its name as series() lists it).
    bool show_series(const QString& name);
    void set_opener(Quarnel::FileOpener opener) { opener_ = std::move(opener); }

    const std::optional<Quarnel::OpenedFile>& file() const { return file_; }
    QString series_name() const { return series_; }
    const std::vector<double>& samples() const { return samples_; }
    const std::optional<analysis::Measurements>& measurements() const { return measurements_; }
    SignalPlot* plot() const { return plot_; }
    QTextEdit* summary_view() const { return summary_; }
    QListWidget* series_list() const { return list_; }
    QLabel* readings() const { return readings_; }
    QPushButton* spectrum_button() const { return spectrum_button_; }
    QPushButton* samples_button() const { return samples_button_; }

    // The file-name suffixes offered in the open dialog.
    static QString file_filter();

signals:
    // A file (or another series of it) is shown.
    void seriesShown(const QString& name);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void show_file();

    Quarnel::FileOpener opener_;
    std::optional<Quarnel::OpenedFile> file_;
    QString series_;
    std::vector<double> samples_;
    std::optional<analysis::Measurements> measurements_;
    QLabel* title_ = nullptr;
    QTextEdit* summary_ = nullptr;
    QListWidget* list_ = nullptr;
    SignalPlot* plot_ = nullptr;
    QLabel* readings_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QPushButton* samples_button_ = nullptr;
    QPushButton* spectrum_button_ = nullptr;
};

// Whether a drag carries at least one local file (what the bar and the viewer accept).
bool carries_files(const QMimeData* data);
// The local files a drop carries, in order.
QStringList dropped_files(const QMimeData* data);

}  // namespace ondrel
