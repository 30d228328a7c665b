// The modulated-signal editor: the sine editor's carrier (amplitude and
// carrier-frequency dials, fs, tumblers, DC) and a third row with the
// modulation (AM, FM or PM) and the modulating shape (sine, square, triangle)
// on tumblers, and four slider rows: the modulating frequency and the amount
// of modulation, the AM depth, the FM peak deviation in hertz or the PM index
// in radians. Only the amount the chosen modulation uses is active; the
// others keep their values for when it is chosen again. The preview draws the
// modulated carrier and its envelope.
#pragma once

#include "ondrel/editors/sine_editor.h"

#include <array>
#include <cstddef>

namespace ondrel {

class ModulatedSignalEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(SineWaveEditor::CONSTANTS, "modulated");
        c.WINDOW_HEIGHT = 860;
        return c;
    }();

    // The slider rows, top to bottom, in the order of the generator's arguments.
    enum class Control : std::size_t { modulating_frequency, depth, deviation, index };
    struct SliderScale {
        const char* argument;  // generator argument; its row gives the caption, unit and start value
        double minimum;
        double maximum;  // the modulating frequency's follows fs / 2
        int positions;   // the slider's steps from minimum to maximum
        bool log;
    };
    static constexpr std::array<SliderScale, 4> SLIDERS = {{
        {"modulating_frequency", 1.0, 20000.0, 1000, true},
        {"depth", 0.0, 2.0, 200, false},           // steps of 0.01; above 1 the carrier is over-modulated
        {"deviation", 0.0, 20000.0, 2000, false},  // steps of 10 Hz
        {"index", 0.0, 10.0, 1000, false},         // steps of 0.01 rad
    }};

    explicit ModulatedSignalEditor(QWidget* parent = nullptr) : ModulatedSignalEditor(CONSTANTS, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    // Every argument by name through the one Run's plan (plan_run).
    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    // The carrier's and the modulating frequency's limit to fs / 2.
    void _limit_waveform_frequency() override;
    // The base keys ("frequency" is the carrier), then "modulation",
    // "modulating_shape", "modulating_frequency", "depth", "deviation" and "index".
    QVariantMap parameters() const override;

    // The chosen words of the generator ("am", "fm", "pm"; "sine", "square", "triangle").
    QString _modulation() const;
    QString _modulating_shape() const;
    // The amount the chosen modulation uses (depth, deviation or index).
    Control _active_amount() const;
    double _value(Control which) const { return _values[static_cast<std::size_t>(which)]; }
    // The range of a slider row: its table's, the modulating frequency's up to fs / 2.
    double _maximum(Control which) const;
    // Slider mapping of a row: the value of a position (a logarithmic row's
    // rounded to the readout's four digits, so that a moved slider runs what
    // the readout shows), and the nearest position of a value.
    double _value_of_position(Control which, int position) const;
    int _position_of_value(Control which, double value) const;

    InstrumentTumbler* _modulation_tumbler = nullptr;
    InstrumentTumbler* _shape_tumbler = nullptr;
    std::array<QSlider*, 4> _sliders{};
    std::array<QLineEdit*, 4> _edits{};
    std::array<QLabel*, 4> _captions{};  // of the amounts (the first stays null)
    std::array<QLabel*, 4> _units{};     // of the amounts

protected:
    ModulatedSignalEditor(const EditorConstants& constants, QWidget* parent);

private:
    QVBoxLayout* _build_tumbler_column(const char* argument, InstrumentTumbler*& tumbler);
    QVBoxLayout* _build_frequency_column();  // the modulating frequency, as the sweep's slider columns
    QGridLayout* _build_slider_rows();       // the three amounts, one row each
    void _connect_slider(Control which);
    void _apply_active_amount();
    void _update_sketch();
    void _changed();  // sketch and preview after a change of this row
    void _on_slider(Control which, int position);
    void _on_edit(Control which);

    std::array<double, 4> _values{};  // the values held (a typed one exactly as typed, clamped)
};

}  // namespace ondrel
