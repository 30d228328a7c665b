/*
 * Shows one data file at a time: its summary, a list of its series, and a plot with measurements
 * of the chosen series. A path given to open_file or dropped on the window is read by the opener;
 * on success the old state is cleared, show_file fills the texts and the list, and show_series
 * loads the default series. Clicks in the list lead to show_series too. The plot works on the
 * samples_ member, so it must be cleared before that vector changes.
 */
#include "ondrel/windows/file_viewer.h"

#include "ondrel/app/paths.h"
#include "ondrel/editors/record_view.h"
#include "ondrel/look/style.h"
#include "ondrel/widgets/signal_plot.h"
#include "quarnel/files.h"
#include "quarnel/printing.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace ondrel {

namespace {

const char* const kTitle = "File viewer";

// The explicit length keeps embedded zero characters, which a conversion from c_str() would cut
// at.
QString utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// Goes through dropped_files so that accepting a drag and handling its drop apply the same test.
bool carries_files(const QMimeData* data) {
    return !dropped_files(data).isEmpty();
}

// A null pointer or data without URLs gives an empty list. Other links are passed over: two local
// files and one web link give two paths, in the order of the drag.
QStringList dropped_files(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

QString FileViewer::file_filter() {
    return QStringLiteral(
        "Data files (*.h5 *.hdf5 *.nc *.nc4 *.mat *.parquet *.pq *.csv *.tsv *.txt *.psv *.dat *.wav *.sig *.raw);;"
        "All files (*)");
}

FileViewer::FileViewer(QWidget* parent) : QWidget(parent), opener_(&Quarnel::open_data_file) {
    setObjectName(QStringLiteral("FileViewer"));
    setWindowTitle(QString::fromLatin1(kTitle));
    // Qt::Window makes this a window of its own even when it has a parent; the hints listed leave
    // out a maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    if (QFileInfo(APP_ICON()).isFile()) setWindowIcon(QIcon(APP_ICON()));
    setStyleSheet(editor_stylesheet());
    setAcceptDrops(true);
    resize(1000, 640);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);
    title_ = new QLabel(QString::fromLatin1(kTitle), this);
    title_->setObjectName(QStringLiteral("HeaderTitle"));
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(title_);

    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* side = new QWidget(split);
    auto* side_layout = new QVBoxLayout(side);
    side_layout->setContentsMargins(0, 0, 0, 0);
    auto* summary_caption = new QLabel(QStringLiteral("Summary"), side);
    summary_caption->setObjectName(QStringLiteral("FieldLabel"));
    side_layout->addWidget(summary_caption);
    summary_ = new QTextEdit(side);
    summary_->setObjectName(QStringLiteral("StatusLog"));
    summary_->setReadOnly(true);
    summary_->setLineWrapMode(QTextEdit::NoWrap);
    summary_->setAccessibleName(QStringLiteral("File summary"));
    side_layout->addWidget(summary_, 3);
    auto* list_caption = new QLabel(QStringLiteral("Signals and columns"), side);
    list_caption->setObjectName(QStringLiteral("FieldLabel"));
    side_layout->addWidget(list_caption);
    list_ = new QListWidget(side);
    list_->setAccessibleName(QStringLiteral("Signals and columns"));
    side_layout->addWidget(list_, 2);
    split->addWidget(side);

    auto* screen = new QFrame(split);
    screen->setObjectName(QStringLiteral("Readout"));
    auto* screen_layout = new QVBoxLayout(screen);
    screen_layout->setContentsMargins(6, 6, 6, 6);
    auto* selector = new QHBoxLayout();
    // A button group is exclusive by default, so checking one of the two views unchecks the other.
    modes_ = new QButtonGroup(this);
    samples_button_ = new QPushButton(QStringLiteral("Samples"), screen);
    spectrum_button_ = new QPushButton(QStringLiteral("Spectrum"), screen);
    for (QPushButton* b : {samples_button_, spectrum_button_}) {
        b->setObjectName(QStringLiteral("ScopeViewButton"));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setAccessibleName(b->text() + QStringLiteral(" view"));
        modes_->addButton(b);
        selector->addWidget(b);
    }
    // setChecked does not emit clicked, so this marks the button without calling set_mode; the
    // plot starts in its own initial mode.
    samples_button_->setChecked(true);
    selector->addStretch(1);
    screen_layout->addLayout(selector);
    plot_ = new SignalPlot(screen);
    plot_->setAccessibleName(QStringLiteral("Signal plot"));
    screen_layout->addWidget(plot_, 1);
    readings_ = new QLabel(screen);
    readings_->setObjectName(QStringLiteral("ScopeReadings"));
    readings_->setAccessibleName(QStringLiteral("Measurements"));
    readings_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readings_->setWordWrap(true);
    screen_layout->addWidget(readings_);
    split->addWidget(screen);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 5);
    root->addWidget(split, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setMinimumWidth(88);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(close);
    root->addLayout(buttons);

    connect(samples_button_, &QPushButton::clicked, this, [this] { plot_->set_mode(SignalPlot::Mode::Samples); });
    connect(spectrum_button_, &QPushButton::clicked, this, [this] { plot_->set_mode(SignalPlot::Mode::Spectrum); });
    connect(list_, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        // Recovers the name from the row text built in show_file: "volts (raw)  (1000 × float64)"
        // gives "volts (raw)", because the separator has two spaces before its bracket and the
        // name has one.
        const QString name = text.section(QStringLiteral("  ("), 0, 0);
        // The text is empty when the list has no current row, and the series already shown need
        // not be loaded and analysed again.
        if (!name.isEmpty() && name != series_) show_series(name);
    });
}

bool FileViewer::open_file(const QString& path) {
    // The result is held apart from file_ until the read has succeeded, which is how a refused
    // file leaves the present one on screen.
    std::optional<Quarnel::OpenedFile> opened;
    QString failure;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        opened = opener_(Quarnel::path_from_utf8(path.toStdString()), {});
    } catch (const std::exception& e) {
        // Both handlers only record the failure, so control reaches the cursor's restoration on
        // every path and the message box does not open under a wait cursor.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    QApplication::restoreOverrideCursor();
    if (!opened) {
        QMessageBox::critical(this, QString::fromLatin1(kTitle),
                              QStringLiteral("Could not open the file:\n") + path + QStringLiteral("\n") + failure);
        return false;
    }
    // The plot borrows the samples of the file shown so far: let go first.
    plot_->clear();
    samples_.clear();
    measurements_.reset();
    series_.clear();
    // Must precede show_file, which dereferences file_ without a check.
    file_ = std::move(opened);
    show_file();
    return true;
}

void FileViewer::show_file() {
    const Quarnel::OpenedFile& f = *file_;
    title_->setText(QFileInfo(utf8(Quarnel::path_utf8(f.path))).fileName() + QStringLiteral("  —  ") +
                    utf8(f.format));
    setWindowTitle(QString::fromLatin1(kTitle) + QStringLiteral(" — ") +
                   QFileInfo(utf8(Quarnel::path_utf8(f.path))).fileName());
    summary_->setPlainText(utf8(f.summary()));
    // Rebuilding the list may change its current row; silencing it keeps the list handler from
    // calling show_series while the rows are incomplete. The block lasts to the end of the
    // function.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const Quarnel::Series& s : f.series())
        list_->addItem(utf8(s.name) + QStringLiteral("  (") + QString::number(s.length) + QStringLiteral(" × ") +
                       utf8(s.dtype) + QStringLiteral(")"));
    // With no default series the plot stays cleared, series_ stays empty and seriesShown is not
    // emitted, yet open_file still returns true.
    const std::string first = f.default_series();
    if (first.empty()) {
        readings_->setText(QStringLiteral("No numeric series in this file."));
        return;
    }
    show_series(utf8(first));
}

// Loads the samples, then derives plot, spectrum and measurements from them. Without an open file,
// or with a name the file does not list, it returns false before anything has changed.
bool FileViewer::show_series(const QString& name) {
    if (!file_) return false;
    const std::string wanted = name.toStdString();
    const Quarnel::Series* chosen = nullptr;
    // A local copy, because chosen points into it and is read again for the unit below. There is
    // no break in the search, so of equal names the last one is taken.
    const std::vector<Quarnel::Series> all = file_->series();
    for (const Quarnel::Series& s : all)
        if (s.name == wanted) chosen = &s;
    if (chosen == nullptr) return false;
    // The plot still refers to the old samples_, whose buffer the next assignment may replace.
    plot_->clear();
    samples_ = file_->values(wanted);
    series_ = name;
    const std::optional<double> fs = file_->fs();
    const QString unit = chosen->integer ? QStringLiteral("counts") : QStringLiteral("V");
    // Without a stated fs the axes count samples and cycles per sample.
    const double rate = fs.value_or(1.0);
    // A missing fs goes to the plot as 0.0, which keeps it distinct from a stated 1 Hz. The
    // analysis needs a usable rate and gets 1.0, so a tone with a period of 4 samples lies at 0.25
    // cycles per sample.
    plot_->set_samples(samples_, fs.value_or(0.0), unit);
    analysis::Spectrum spectrum = analysis::amplitude_spectrum(samples_, rate);
    // The peaks must be taken before the spectrum is moved into the plot on the next statement.
    std::vector<analysis::Peak> peaks = marked_peaks(spectrum);
    plot_->set_spectrum(std::move(spectrum), std::move(peaks), unit);
    measurements_ = analysis::measure(samples_, rate);
    QString text = measurement_text(*measurements_, unit);
    text += fs ? QStringLiteral("   fs %1 Hz").arg(QString::number(*fs, 'g', 8))
               : QStringLiteral("   fs not stated: frequencies in cycles per sample");
    readings_->setText(text);
    // A call from code also has to move the list's selection; blocked signals keep that from
    // entering the list handler again.
    const QSignalBlocker quiet(list_);
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->text().section(QStringLiteral("  ("), 0, 0) == name) list_->setCurrentRow(i);
    emit seriesShown(name);
    return true;
}

void FileViewer::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here stays ignored, and Qt then sends no drop for it.
    if (carries_files(event->mimeData())) event->acceptProposedAction();
}

void FileViewer::dropEvent(QDropEvent* event) {
    const QStringList files = dropped_files(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    // Of several files only the first is opened. The result can be ignored because open_file
    // reports a failure itself.
    open_file(files.front());
}

}  // namespace ondrel
