// The Gaussian white-noise editor: the base window with a new meaning for
// every control - the amplitude dial is a scale factor (1 to 100), the
// frequency dial the variance (0 to 1000) and the DC slider the sequence mean
// (-100 to 100), with the units of the waveform table (none, V^2, V; counts^2
// and counts in fixed point). Not a voltage editor: the fixed-point choice
// changes only the record's signal type and the units, never the ranges or values.
#pragma once

#include "ondrel/editors/sine_editor.h"

namespace ondrel {

class GaussianNoiseEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(SineWaveEditor::CONSTANTS, "gaussian");
        c.AMP_DIAL_LABEL = "Scale factor";
        c.AMP_DIAL_MIN = 1.0;
        c.AMP_DIAL_MAX = 100.0;
        c.FREQ_DIAL_MIN = 0.0;
        c.FREQ_DIAL_MAX = 1000.0;
        c.FREQ_DIAL_LOG = false;
        c.LIMIT_FREQ_TO_NYQUIST = false;
        c.DC_SLIDER_LABEL = "Sequence mean";
        c.DC_VALUE_MIN = -100.0;
        c.DC_VALUE_MAX = 100.0;
        c.VOLT_NUMERIC_RANGES = false;
        return c;
    }();

    explicit GaussianNoiseEditor(QWidget* parent = nullptr) : GaussianNoiseEditor(CONSTANTS, parent) {}

protected:
    GaussianNoiseEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}
};

}  // namespace ondrel
