/*
 * Adds a row for typing or loading the points of one waveform period to the sine editor's window.
 * The text in the points field is the single source: checks, parameter records and the generator
 * call start from it. Typing, a frequency change or a sampling-rate change restarts a settling
 * timer, and the check it triggers updates both the sketch and the message line. Loading a file
 * reads one numeric column, writes it into the field as text and then runs the same check at once.
 * The row's widgets and timer exist only after the build hook has run, so code that can run
 * earlier tests for null.
 */
#include "ondrel/editors/variants/arbitrary_editor.h"

#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/windows/file_viewer.h"
#include "quarnel/open/opened_file.h"
#include "quarnel/text.h"
#include "synthesis/generate_signal.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>

namespace ondrel {

namespace {

// Serves both as the argument name looked up in the waveform's table row and as the key in the
// parameter record, so the text has to match the table.
const QString kPointsKey = QStringLiteral("points");

QString quoted(const QString& text) {
    return QString::fromStdString(Quarnel::quote(text.toStdString()));
}

// Four significant digits: 109.0909 becomes 109.1, while 48000 comes out in exponent form as
// 4.8e+04.
QString g4(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g", value);
    return QString::fromLatin1(buf);
}

// The points as the field shows them: the shortest text of each number that
// reads back to the same number, a comma and a blank apart.
QString shown_points(const std::vector<double>& points) {
    return QString::fromStdString(points_text(points)).replace(QLatin1Char(','), QStringLiteral(", "));
}

// A refusal of a points file, shown as the windows show failures.
struct LoadRefusal : std::exception {
    explicit LoadRefusal(QString text) : message(std::move(text)) {}
    // Fixed text only, because what() must return a pointer that stays valid; the words for the
    // user are in message.
    const char* what() const noexcept override { return "points file refused"; }
    QString message;
};

}  // namespace

// Called once from build(). The dials, the frequency readout, the preview and the record view must
// already exist, since the connections and the closing check use them.
void ArbitraryEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment) {
    // The result is dereferenced at once, so the editor's key must name a row of the waveform
    // table.
    const Waveform& row = *find_waveform(constants().WAVEFORM_KEY);
    auto* block = new QVBoxLayout();
    block->setSpacing(6);

    auto* line = new QHBoxLayout();
    line->setSpacing(10);
    const QString caption = _text(row.argument(kPointsKey.toStdString())->caption);
    line->addWidget(_field_label(caption));
    // The start text is parsed and printed again so that it has the same spacing as a loaded
    // column.
    _points_edit =
        new QLineEdit(shown_points(parse_points(start_text(row, kPointsKey.toStdString()).value_or(""))), this);
    _points_edit->setToolTip(QStringLiteral(
        "One period: at least two numbers, equally spaced in time, between commas, blanks or semicolons. The last "
        "point joins the first of the next period."));
    // A loaded column is long: no limit on the text below the table's own.
    _points_edit->setMaxLength(std::numeric_limits<int>::max());
    _name_control(_points_edit, caption);
    line->addWidget(_points_edit, 1);
    _load_btn = new QPushButton(QStringLiteral("Load…"), this);
    _load_btn->setToolTip(QStringLiteral("Take the points from a column of a CSV, HDF5, MAT, Parquet or WAV file"));
    _name_control(_load_btn, QStringLiteral("Load points"));
    line->addWidget(_load_btn);
    block->addLayout(line);

    _points_message = variant::message_line();
    _name_control(_points_message, QStringLiteral("Points message"));
    block->addWidget(_points_message);
    grid->addLayout(block, 2, 0, 1, 4);

    // Every start() restarts the single-shot timer, so a burst of keystrokes or dial steps leads
    // to one check, SETTLE_MS after the last of them.
    _points_timer = new QTimer(this);
    _points_timer->setSingleShot(true);
    _points_timer->setInterval(SETTLE_MS);
    connect(_points_timer, &QTimer::timeout, this, [this] { _check_points(); });
    const auto later = [this] { _points_timer->start(); };
    // textEdited fires for the user's typing but not for setText(), so filling the field from a
    // file does not come through here.
    connect(_points_edit, &QLineEdit::textEdited, this, [this, later] {
        _source.clear();  // typed over: no longer the file's column
        later();
    });
    connect(_points_edit, &QLineEdit::textEdited, this, &SineWaveEditor::_reset_progress_gauge);
    connect(_points_edit, &QLineEdit::textEdited, _record_view, &RecordView::invalidate);
    // Return skips the wait; the check itself stops a pending timer.
    connect(_points_edit, &QLineEdit::returnPressed, this, [this] { _check_points(); });
    connect(_load_btn, &QPushButton::clicked, this, &ArbitraryEditor::_choose_points_file);
    // The message states the period in milliseconds and samples, so it goes stale when the
    // frequency changes even though the points do not.
    connect(_freq_dial, &InstrumentDial::valueChanged, this, later);
    connect(_freq_edit, &QLineEdit::editingFinished, this, later);

    // Held as a replaceable callable so that a load can run without the dialog. It returns an
    // index into items, or nothing when the user cancels.
    choose_column = [this](const QStringList& items, int current) -> std::optional<int> {
        bool ok = false;
        const QString chosen = QInputDialog::getItem(this, _text(constants().WAVEFORM_TITLE),
                                                     QStringLiteral("Column of points:"), items, current, false, &ok);
        if (!ok) return std::nullopt;
        return static_cast<int>(items.indexOf(chosen));
    };
    _check_points();
}

void ArbitraryEditor::_limit_waveform_frequency() {
    // Called whenever fs changes (and by the saved defaults): the period in samples follows.
    SineWaveEditor::_limit_waveform_frequency();
    // The timer is null until the points row is built; a call before that does only the base's
    // limiting.
    if (_points_timer) _points_timer->start();
}

QString ArbitraryEditor::_points_text() const {
    return _points_edit ? _points_edit->text() : QString();
}

bool ArbitraryEditor::_message_is_problem() const {
    return variant::shows_problem(_points_message);
}

// Returns true when the field holds a table the generator accepts. On failure the error's text
// goes to the message line as a problem and the sketch goes flat.
bool ArbitraryEditor::_check_points() {
    if (!_points_edit) return false;
    // A direct call makes a waiting check redundant, so it is dropped.
    _points_timer->stop();
    const double fs = _fs_dial->value();
    const double f = _freq_dial->value();
    std::vector<double> points;
    try {
        points = parse_points(_points_text().toStdString());
        // The generator's own checks (count, finite values, a peak), on one sample.
        (void)generate_signal().call_generator(
            constants().GENERATOR_NAME, {GeneratorArg("floating_point"), 1.0, fs, f, 0.0, 1.0, GeneratorArg(points)});
    } catch (const std::exception& error) {
        _preview->set_table({0.0, 0.0});  // a flat line: no period to draw
        variant::show_message(_points_message, QString::fromUtf8(error.what()), true);
        return false;
    }
    // Scales a copy to a peak of 1 for the sketch: 0, 2, -4 has peak 4 and is drawn as 0, 0.5, -1.
    // The division relies on the generator check above having refused a table without a peak.
    double peak = 0.0;
    for (const double p : points) peak = std::max(peak, std::fabs(p));
    std::vector<double> shape = points;
    for (double& p : shape) p /= peak;
    _preview->set_table(std::move(shape));
    // With fs = 48000 and f = 1000 a period lasts 1 ms and 48 samples.
    QString text = QStringLiteral("%1 points, peak %2 (drawn at the amplitude); a period lasts %3 ms, %4 samples.")
                       .arg(points.size())
                       .arg(g4(peak), g4(1000.0 / f), g4(fs / f));
    if (!_source.isEmpty()) text = _source + QLatin1Char(' ') + text;
    variant::show_message(_points_message, text, false);
    return true;
}

void ArbitraryEditor::_choose_points_file() {
    // Where the last table came from, else the destination folder, else home.
    QString start = _last_folder;
    if (start.isEmpty() || !QFileInfo(start).isDir()) {
        const QString typed = _dest_edit->text().trimmed();
        start = !typed.isEmpty() && QFileInfo(typed).isDir() ? typed : QDir::homePath();
    }
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Load points"), start, FileViewer::file_filter());
    // An empty path means the dialog was cancelled, and everything stays as it was.
    if (!path.isEmpty()) _load_points_file(path);
}

// With a column name given, that column is taken without asking. False means cancelled or refused,
// with the field untouched; true means the column is now in the field, not that the check accepted
// it.
bool ArbitraryEditor::_load_points_file(const QString& path, const std::optional<QString>& column) {
    const QString file = QFileInfo(path).fileName();
    std::vector<double> points;
    QString name;
    try {
        // The one file opener of the program and the command line.
        const Quarnel::OpenedFile opened = Quarnel::open_data_file(path.toStdString());
        const std::vector<Quarnel::Series> series = opened.series();
        // Both lists run parallel to series, so one index serves all three.
        QStringList names, items;
        int first_long = -1;  // the command line's choice: the first of more than one value
        for (const Quarnel::Series& s : series) {
            names << QString::fromStdString(s.name);
            items << QStringLiteral("%1 (%2 values)").arg(QString::fromStdString(s.name)).arg(s.length);
            // For lengths 1, 500, 500 this settles on index 1 and stays there.
            if (first_long < 0 && s.length > 1) first_long = static_cast<int>(names.size()) - 1;
        }
        int chosen = -1;
        if (column) {
            chosen = static_cast<int>(names.indexOf(*column));
            if (chosen < 0) {
                QStringList listed;
                for (const QString& n : names) listed << quoted(n);
                throw LoadRefusal(
                    QStringLiteral("%1 has no numeric column %2 (it has %3).")
                        .arg(quoted(file), quoted(*column),
                             listed.isEmpty() ? QStringLiteral("none") : listed.join(QStringLiteral(", "))));
            }
        } else if (first_long < 0) {
            // A file with no numeric columns also ends here, because first_long is still -1.
            throw LoadRefusal(QStringLiteral("%1 holds no numeric column of more than one value.").arg(quoted(file)));
        } else if (names.size() == 1) {
            chosen = 0;
        } else {
            const std::optional<int> picked = choose_column ? choose_column(items, first_long) : first_long;
            if (!picked || *picked < 0 || *picked >= names.size()) return false;  // cancelled
            chosen = *picked;
        }
        name = names[chosen];
        const std::size_t length = series[static_cast<std::size_t>(chosen)].length;
        // Tested on the stated length, before the values are requested.
        if (length > MAX_LOADED_POINTS) {
            throw LoadRefusal(QStringLiteral("Column %1 of %2 holds %3 values; one period takes at most %4 points.")
                                  .arg(quoted(name), quoted(file))
                                  .arg(length)
                                  .arg(MAX_LOADED_POINTS));
        }
        points = opened.values(name.toStdString());
    } catch (const LoadRefusal& refusal) {
        // This handler has to precede the std::exception one, which would also catch a LoadRefusal
        // and lose its message.
        QMessageBox::critical(this, _text(constants().WAVEFORM_TITLE),
                              QStringLiteral("Could not load the points:\n") + refusal.message);
        return false;
    } catch (const std::exception& error) {
        QMessageBox::critical(this, _text(constants().WAVEFORM_TITLE),
                              QStringLiteral("Could not load the points:\n") + failure_text(error));
        return false;
    }
    // setText() does not set off the typing handlers, so the gauge reset, the invalidation and the
    // check are called by hand below. _source must be set before the check, which puts it in front
    // of the message.
    _points_edit->setText(shown_points(points));
    _points_edit->setCursorPosition(0);
    _source = QStringLiteral("From %1, column %2:").arg(quoted(file), quoted(name));
    _last_folder = QFileInfo(path).absolutePath();
    _reset_progress_gauge();
    _record_view->invalidate();
    _check_points();
    return true;
}

// The order is the generator's own and matches the trial call in _check_points(), with the points
// last.
QVariantList ArbitraryEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")),
            record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),
            record.value(QStringLiteral("frequency")),
            record.value(QStringLiteral("dc_level")),
            record.value(QStringLiteral("n_samples")),
            record.value(kPointsKey)};
}

QVariantMap ArbitraryEditor::parameters() const {
    QVariantMap record = SineWaveEditor::parameters();
    // The table as typed; the generator call reads it (and the recipe keeps the numbers).
    record.insert(kPointsKey, _points_text());
    return record;
}

}  // namespace ondrel
