// The trapezoidal-pulse editor: a location slider (0 % to 50 % of the record),
// the trapezoidal wave's rise and fall sliders in percent of the record, and
// the frequency dial turned into a plateau-duration dial (0 % to 90 %). The
// percentages become a location index and rise, plateau and fall lengths in
// samples for the generator.
#pragma once

#include "ondrel/editors/variants/trapezoidal_editor.h"

namespace ondrel {

namespace trapezoidal_pulse {
inline constexpr int LOCATION_STEPS = 100;
inline constexpr double LOCATION_MAX_PERCENT = 50.0;
}  // namespace trapezoidal_pulse

class TrapezoidalPulseEditor : public TrapezoidalWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(TrapezoidalWaveEditor::CONSTANTS, "trapezoidal_pulse");
        c.FREQ_DIAL_LABEL = "Plateau duration";
        c.FREQ_DIAL_MIN = 0.0;
        c.FREQ_DIAL_MAX = 90.0;
        c.FREQ_DIAL_DEFAULT = 20.0;
        c.FREQ_DIAL_LOG = false;
        c.FREQ_DIAL_UNIT = "%";
        c.LIMIT_FREQ_TO_NYQUIST = false;
        return c;
    }();
    static constexpr const char* PERCENT_UNIT = "%";

    explicit TrapezoidalPulseEditor(QWidget* parent = nullptr)
        : TrapezoidalPulseEditor(CONSTANTS, PERCENT_UNIT, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    QVariantList _generator_extra_args() const override;
    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    double _preview_duty() const override;
    PreviewExponentialParams _preview_exponential_params() const override;
    void _from_samples_tumbler() override;
    QVariantMap parameters() const override;

    long long _n_samples_value() const;
    double _location_percent() const;
    double _plateau_percent() const;
    long long _location_index() const;
    long long _rise_samples() const;
    long long _plateau_samples() const;
    long long _fall_samples() const;

    QSlider* _location_slider = nullptr;
    QLineEdit* _location_edit = nullptr;

protected:
    TrapezoidalPulseEditor(const EditorConstants& constants, const char* percent_unit, QWidget* parent)
        : TrapezoidalWaveEditor(constants, percent_unit, parent) {}

private:
    void _write_location_edit();
    void _on_location_slider();
    void _on_location_edit();
};

}  // namespace ondrel
