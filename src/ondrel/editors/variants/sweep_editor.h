// The sweep editor: no frequency dial; a third row with the initial and the
// final frequency, each in steps of 5 % of the Nyquist frequency, kept ordered
// and with the final frequency at most 95 % of Nyquist. When fs changes the
// percentages stay and the hertz readouts follow. Between the two a tumbler
// picks the law of the sweep (the generator's words, linear first).
#pragma once

#include "ondrel/editors/sine_editor.h"

#include <utility>

namespace ondrel {

class SweepSignalEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(SineWaveEditor::CONSTANTS, "sweep");
        c.PREVIEW_ROW_SPAN = 3;
        c.SHOW_FREQ_DIAL = false;
        c.WINDOW_HEIGHT = 860;
        return c;
    }();
    static constexpr int PERCENT_STEP = 5;
    static constexpr int MAX_PERCENT = 95;
    static constexpr int F1_START_POSITION = 4;   // 20 %
    static constexpr int F2_START_POSITION = 16;  // 80 %
    // The law tumbler: wide enough for "logarithmic".
    static constexpr int LAW_TUMBLER_WIDTH = 140;
    static constexpr int LAW_TUMBLER_HEIGHT = TUMBLER_HEIGHT;

    explicit SweepSignalEditor(QWidget* parent = nullptr) : SweepSignalEditor(CONSTANTS, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    QVariantList _generator_extra_args() const override;
    PreviewSweepFreqs _preview_sweep_freqs() const override;
    void _limit_waveform_frequency() override;
    QVariantMap parameters() const override;

    // The ordering rule: both snapped to steps of 5, the final one capped at 95;
    // when the initial percent is not below the final one, the changed side
    // gives way by one step (initial = final - 5, or final = initial + 5), and
    // at the ends the pair becomes 5 / 10 or 90 / 95. Keeps 5 <= s1 < s2 <= 95.
    static std::pair<int, int> _freq_pair(double s1, double s2, bool f1_changed);
    void _apply_freq_pair(double s1, double s2, bool f1_changed);

    double _nyquist() const;
    double _hz_from_percent(double percent) const;
    int _f1_percent() const;
    int _f2_percent() const;

    QSlider* _f1_slider = nullptr;
    QSlider* _f2_slider = nullptr;
    QLineEdit* _f1_edit = nullptr;
    QLineEdit* _f2_edit = nullptr;
    InstrumentTumbler* _law_tumbler = nullptr;  // "linear", "logarithmic", "quadratic", "hyperbolic"

protected:
    SweepSignalEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}

private:
    QVBoxLayout* _build_freq_column(bool initial);
    void _write_freq_edits();
    void _on_freq_slider(bool initial, int position);
    void _on_freq_edit(bool initial);
};

}  // namespace ondrel
