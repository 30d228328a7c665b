// The pulse-train editor: the sine editor's window plus a pulse-width slider
// under the DC readout, 5 % to 100 % of the period in steps of 5 %.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class PulseTrainEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(SineWaveEditor::CONSTANTS, "pulse_train");
        c.WINDOW_HEIGHT = 860;
        return c;
    }();
    static constexpr int PULSE_PERCENT_STEP = 5;

    explicit PulseTrainEditor(QWidget* parent = nullptr) : PulseTrainEditor(CONSTANTS, parent) {}

    void _add_extra_period_controls(QVBoxLayout* dc_column) override;
    QVariantList _generator_extra_args() const override;
    double _preview_duty() const override;
    QVariantMap parameters() const override;

    // Pulse percent (position x 5), period 1 / max(f, 1e-12) and the pulse width in seconds.
    int _pulse_percent() const;
    double _period() const;
    double _pulse_width() const;

    QSlider* _pw_slider = nullptr;
    QLineEdit* _pw_edit = nullptr;

protected:
    PulseTrainEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}

private:
    void _on_pw_slider(int position);
    void _on_pw_edit();
};

}  // namespace ondrel
