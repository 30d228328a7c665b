// The rectangular-pulse editor: a start slider (0 % to 50 % of the record) and
// a length slider (0 % to 100 %), turned into a start index and a length in
// samples for the generator; no frequency dial.
#pragma once

#include "ondrel/editors/variants/exponential_editor.h"

namespace ondrel {

inline constexpr int PERCENT_STEPS = 100;
inline constexpr double START_MAX_PERCENT = 50.0;
inline constexpr double WIDTH_MAX_PERCENT = 100.0;

class RectangularPulseEditor : public ExponentialSignalEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(ExponentialSignalEditor::CONSTANTS, "rectangular_pulse");
        c.SHOW_FREQ_DIAL = false;
        c.PREVIEW_ROW_SPAN = 3;
        return c;
    }();
    static constexpr int WIDTH_START_POSITION = 20;  // about 20.2 %

    explicit RectangularPulseEditor(QWidget* parent = nullptr) : RectangularPulseEditor(CONSTANTS, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    double _preview_duty() const override;
    PreviewExponentialParams _preview_exponential_params() const override;
    QVariantMap parameters() const override;

    double _start_percent() const;
    double _width_percent() const;
    long long _start_index() const;
    long long _width_samples() const;

    QSlider* _start_slider = nullptr;
    QSlider* _width_slider = nullptr;
    QLineEdit* _start_edit = nullptr;
    QLineEdit* _width_edit = nullptr;

protected:
    RectangularPulseEditor(const EditorConstants& constants, QWidget* parent)
        : ExponentialSignalEditor(constants, parent) {}

    void _write_row_edits() override;

private:
    void _on_pulse_edit(bool start);
};

}  // namespace ondrel
