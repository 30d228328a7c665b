// The exponential editor: a delayed exponential with an initial time t0 (ms)
// and a time constant RC (µs) set by two sliders in a third row; no frequency
// dial. Its helpers (the labelled slider, the sample-count reader, the preview
// refresh on a sample-count change, the inert Nyquist limit, the taller
// window) are shared by the other editors of the family and the location
// editors.
//
// Time in this family is measured with the sample period T = 2 / fs, the
// convention of its generators.
#pragma once

#include "ondrel/editors/sine_editor.h"

#include <QStringList>

#include <utility>

namespace ondrel {

// The slider scales (T0_MS_MAX, RC_US_MIN, ..., RC_START_POSITION) are the
// waveform table's (synthesis/catalogue.h), whose start values they give.

class ExponentialSignalEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(SineWaveEditor::CONSTANTS, "exponential");
        c.PREVIEW_ROW_SPAN = 3;
        c.SHOW_FREQ_DIAL = false;
        c.WINDOW_HEIGHT = 860;
        return c;
    }();

    explicit ExponentialSignalEditor(QWidget* parent = nullptr) : ExponentialSignalEditor(CONSTANTS, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    PreviewExponentialParams _preview_exponential_params() const override;
    void _limit_waveform_frequency() override;
    void _from_samples_tumbler() override;
    QVariantMap parameters() const override;

    // Slider mappings (positions are integers; ties go to even).
    static double _t0_ms_of_position(int position);
    static int _t0_position_of(double t0_ms);
    static double _rc_us_of_position(int position);
    static int _rc_position_of(double rc_us);

    // T = 2 / max(fs, 1e-12) seconds.
    double _sample_period_T() const;
    // max(1, integer part of the samples readout); 1024 when empty or unparsable.
    long long _n_samples_value() const;
    double _t0_ms() const;
    double _rc_us() const;

    QSlider* _t0_slider = nullptr;
    QSlider* _rc_slider = nullptr;
    QLineEdit* _t0_edit = nullptr;
    QLineEdit* _rc_edit = nullptr;

protected:
    ExponentialSignalEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}

    // A labelled slider column: caption, slider, tick labels, readout and unit.
    std::pair<QSlider*, QLineEdit*> _add_time_slider(QVBoxLayout* column, const QString& title, int minimum,
                                                     int maximum, int start, int tick_interval, const QString& unit,
                                                     const QStringList& tick_texts);
    // The row's readouts rewritten from its sliders.
    virtual void _write_row_edits();
    // A row slider moved: readouts from the sliders, then the preview.
    void _on_row_slider();

private:
    void _on_row_edit(bool first);
};

}  // namespace ondrel
