// The expression editor: a formula of t (seconds), n (the sample index), fs
// and N typed into a text field with a short hint of what it may use, the
// amplitude it is multiplied by, the DC level, fs, N, format and a seed for
// rand() and randn().
//
// The formula is read a moment after the typing stops, as the generator reads
// it before computing any sample: one that cannot be read shows its position
// and reason on the message line under the field (Return, and a Run that it
// stopped, put the caret there); one that reads is drawn by the sketch from
// its first samples, and a sample among them that is not a finite number is
// named by its index there.
#pragma once

#include "ondrel/editors/sine_editor.h"

#include <optional>
#include <vector>

class QTimer;

namespace ondrel {

class ExpressionEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(SineWaveEditor::CONSTANTS, "expression");
        c.SHOW_FREQ_DIAL = false;
        return c;
    }();
    // Milliseconds the formula must rest before it is read again.
    static constexpr int SETTLE_MS = 250;
    // The sketch draws at most this many of the record's first samples.
    static constexpr int SKETCH_SAMPLES = 512;

    explicit ExpressionEditor(QWidget* parent = nullptr) : ExpressionEditor(CONSTANTS, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    QVariantMap parameters() const override;
    void _limit_waveform_frequency() override;

    QString _formula() const;
    // Reads the formula now and brings the message line and the sketch up to
    // date; with `place_caret`, a formula that does not read gets the caret
    // (and the text found there selected). True when it reads.
    bool _check_formula(bool place_caret);
    // Whether the message line shows a problem.
    bool _message_is_problem() const;

    QLineEdit* _formula_edit = nullptr;
    QLabel* _formula_hint = nullptr;
    QLabel* _formula_message = nullptr;
    QLineEdit* _seed_edit = nullptr;
    QTimer* _formula_timer = nullptr;

protected:
    ExpressionEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}

private:
    void _show_message(const QString& text, bool problem);
    void _on_seed_edit();
    void _after_run();
    QString _shown_seed;  // the seed readout as last accepted
};

}  // namespace ondrel
