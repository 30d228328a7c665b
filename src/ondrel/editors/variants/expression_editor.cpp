#include "ondrel/editors/variants/expression_editor.h"

#include "ondrel/editors/readout_commit.h"
#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "synthesis/run.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

namespace ondrel {

namespace {

const QString kFormulaKey = QStringLiteral("formula");

// Milliseconds for the message line: 4 significant digits, as the readouts.
QString milliseconds(double seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4g", seconds * 1000.0);
    return QString::fromLatin1(buf);
}

}  // namespace

void ExpressionEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment) {
    const Waveform& row = *find_waveform(constants().WAVEFORM_KEY);
    auto* block = new QVBoxLayout();
    block->setSpacing(6);

    auto* line = new QHBoxLayout();
    line->setSpacing(10);
    const QString caption = _text(row.argument(kFormulaKey.toStdString())->caption);
    line->addWidget(_field_label(caption));
    _formula_edit = new QLineEdit(QString::fromStdString(start_text(row, "formula").value_or("")), this);
    _name_control(_formula_edit, caption);
    line->addWidget(_formula_edit, 1);
    line->addSpacing(8);
    line->addWidget(_field_label(QStringLiteral("Seed")));
    _seed_edit = new QLineEdit(this);
    _seed_edit->setAlignment(Qt::AlignCenter);
    _seed_edit->setPlaceholderText(QStringLiteral("new each Run"));
    _seed_edit->setToolTip(QStringLiteral(
        "The seed of rand() and randn(): the same seed makes the same record again. Empty, every Run draws a new "
        "one, which the file's recipe keeps."));
    _seed_edit->setFixedWidth(150);
    _name_control(_seed_edit, QStringLiteral("Seed"));
    line->addWidget(_seed_edit);
    block->addLayout(line);

    // The hint is the waveform table's own account of what a formula may use.
    QString hint = QString::fromStdString(argument_meaning(row, "formula"));
    if (!hint.isEmpty()) hint[0] = hint[0].toUpper();
    _formula_hint = _unit_label(hint + QLatin1Char('.'));
    _formula_hint->setWordWrap(true);
    block->addWidget(_formula_hint);
    _formula_message = variant::message_line();
    _name_control(_formula_message, QStringLiteral("Formula message"));
    block->addWidget(_formula_message);

    grid->addLayout(block, 2, 0, 1, 4);

    // Typing waits for a pause before the formula is read again; so do the
    // controls the formula's t, fs and N follow.
    _formula_timer = new QTimer(this);
    _formula_timer->setSingleShot(true);
    _formula_timer->setInterval(SETTLE_MS);
    connect(_formula_timer, &QTimer::timeout, this, [this] { _check_formula(false); });
    const auto later = [this] { _formula_timer->start(); };
    connect(_formula_edit, &QLineEdit::textEdited, this, later);
    connect(_formula_edit, &QLineEdit::textEdited, _record_view, &RecordView::invalidate);
    connect(_formula_edit, &QLineEdit::textEdited, this, &SineWaveEditor::_reset_progress_gauge);
    connect(_formula_edit, &QLineEdit::returnPressed, this, [this] { _check_formula(true); });
    connect(_samples_tumbler, &InstrumentTumbler::indexChanged, this, later);
    connect(_samples_edit, &QLineEdit::editingFinished, this, later);
    connect_commit(_seed_edit, this, [this] { _on_seed_edit(); });
    connect(_seed_edit, &QLineEdit::textEdited, this, &SineWaveEditor::_reset_progress_gauge);
    connect(this, &SineWaveEditor::runRequested, this, [this] { _after_run(); });
    _check_formula(false);
}

void ExpressionEditor::_limit_waveform_frequency() {
    // Called whenever fs changes (and by the saved defaults): t follows fs.
    SineWaveEditor::_limit_waveform_frequency();
    if (_formula_timer) _formula_timer->start();
}

QString ExpressionEditor::_formula() const {
    return _formula_edit ? _formula_edit->text() : QString();
}

void ExpressionEditor::_show_message(const QString& text, bool problem) {
    variant::show_message(_formula_message, text, problem);
}

bool ExpressionEditor::_message_is_problem() const {
    return variant::shows_problem(_formula_message);
}

bool ExpressionEditor::_check_formula(bool place_caret) {
    if (!_formula_edit) return false;
    _formula_timer->stop();
    // The fs and N a Run would give the formula now.
    const double fs = _fs_dial->value();
    const double count = static_cast<double>(variant::samples_value(_samples_edit));
    const QString text = _formula();
    const std::string utf8 = text.toStdString();

    // Read as the generator reads it, before any sample.
    if (const std::optional<FormulaProblem> problem = formula_problem(utf8, fs, count)) {
        QString where;
        int at = -1;
        int length = 0;
        if (problem->position != std::string::npos) {
            at = static_cast<int>(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(problem->position)).size());
            length = static_cast<int>(QString::fromStdString(problem->token).size());
            where = QStringLiteral("At position %1").arg(at + 1);
            if (!problem->token.empty())
                where += QStringLiteral(" (\u2018%1\u2019)").arg(QString::fromStdString(problem->token));
            where += QStringLiteral(": ");
        }
        QString reason = QString::fromStdString(problem->reason);
        if (!reason.isEmpty()) reason[0] = reason[0].toUpper();
        _show_message(where + reason, true);
        _preview->set_table({0.0});  // a flat line: no formula to draw
        if (place_caret) _formula_edit->setFocus(Qt::OtherFocusReason);
        if (place_caret && at >= 0) {
            // The caret after the text found there, which stays selected.
            if (length > 0 && at + length <= _formula_edit->text().size())
                _formula_edit->setSelection(at, length);
            else
                _formula_edit->setCursorPosition(at);
        }
        return false;
    }

    // The sketch: the formula's first samples as the Run makes them, before
    // amplitude and DC (the sketch applies those), in floating point.
    const long long shown = std::min<long long>(static_cast<long long>(count), SKETCH_SAMPLES);
    RunRequest request;
    request.generator = constants().GENERATOR_NAME;
    request.arguments = {GeneratorArg("floating_point"), 1.0, fs, 0.0, count, utf8};
    request.seed = generator_seed.value_or(1);
    request.first_samples = static_cast<std::size_t>(shown);
    try {
        const SignalRecord made = run_signal(request);
        const std::span<const double> values = made.samples.floats();
        _preview->set_table(std::vector<double>(values.begin(), values.end()));
    } catch (const std::exception& error) {
        // A sample among the first that is not a finite number, named by its index.
        _preview->set_table({0.0});
        _show_message(QString::fromUtf8(error.what()), true);
        return true;
    }
    const QString span = milliseconds((static_cast<double>(shown) - 1.0) / fs);
    if (static_cast<double>(shown) >= count)
        _show_message(QStringLiteral("The sketch shows the whole record: t = 0 to %1 ms, %2 samples.")
                          .arg(span)
                          .arg(static_cast<long long>(count)),
                      false);
    else
        _show_message(QStringLiteral("The sketch shows the first %1 of %2 samples: t = 0 to %3 ms.")
                          .arg(shown)
                          .arg(static_cast<long long>(count))
                          .arg(span),
                      false);
    return true;
}

void ExpressionEditor::_on_seed_edit() {
    const QString typed = _seed_edit->text().trimmed();
    if (typed.isEmpty()) {
        generator_seed.reset();
        _shown_seed.clear();
    } else {
        bool ok = false;
        const qulonglong seed = typed.toULongLong(&ok);
        if (ok) {
            generator_seed = static_cast<std::uint64_t>(seed);
            _shown_seed = QString::number(seed);
        }
    }
    // Text that is no seed gives the readout back its last one.
    _seed_edit->setText(_shown_seed);
    _check_formula(false);
}

void ExpressionEditor::_after_run() {
    // A formula that stopped the Run gets the caret; a sample that is not a
    // finite number goes to the message line with its index.
    if (!_check_formula(true)) return;
    const QString status = _status_log->toPlainText();
    const QString failed = QStringLiteral("Error: formula ");
    if (status.startsWith(failed)) _show_message(status.mid(7), true);
}

QVariantList ExpressionEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("dc_level")),
            record.value(QStringLiteral("n_samples")),   record.value(kFormulaKey)};
}

QVariantMap ExpressionEditor::parameters() const {
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(kFormulaKey, _formula());
    record.insert(QStringLiteral("seed"),
                  generator_seed ? QVariant(static_cast<qulonglong>(*generator_seed)) : QVariant());
    return record;
}

}  // namespace ondrel
