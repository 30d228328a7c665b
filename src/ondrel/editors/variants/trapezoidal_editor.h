// The trapezoidal-wave editor: the sine editor's window plus a third row with
// a rise-time and a fall-time slider, in steps of 5 % of the period, whose sum
// never exceeds 95 %.
#pragma once

#include "ondrel/editors/sine_editor.h"

#include <utility>

namespace ondrel {

class TrapezoidalWaveEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(SineWaveEditor::CONSTANTS, "trapezoidal");
        c.PREVIEW_ROW_SPAN = 3;
        c.WINDOW_HEIGHT = 860;
        return c;
    }();
    static constexpr int PERCENT_STEP = 5;
    static constexpr const char* PERCENT_UNIT = "% of T";
    static constexpr int EDGE_START_POSITION = 4;  // 20 %

    explicit TrapezoidalWaveEditor(QWidget* parent = nullptr)
        : TrapezoidalWaveEditor(CONSTANTS, PERCENT_UNIT, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    QVariantList _generator_extra_args() const override;
    PreviewEdges _preview_edges() const override;
    QVariantMap parameters() const override;

    // The rise/fall pair rule: both snapped to steps of 5 in [5, 100]; when
    // they add up to 100 or more, the side that was not changed gives way
    // (95 minus the changed side), and when that would fall below 5 the pair
    // becomes 90 / 5 with the changed side at 90.
    static std::pair<int, int> _percent_pair(double rise, double fall, bool rise_changed);
    // Applies the pair to the sliders and readouts (under the caller's guard).
    void _apply_percent_pair(double rise, double fall, bool rise_changed);

    int _rise_percent() const;
    int _fall_percent() const;
    double _period() const;
    double _rise_time() const;
    double _fall_time() const;

    QSlider* _rise_slider = nullptr;
    QSlider* _fall_slider = nullptr;
    QLineEdit* _rise_edit = nullptr;
    QLineEdit* _fall_edit = nullptr;

protected:
    TrapezoidalWaveEditor(const EditorConstants& constants, const char* percent_unit, QWidget* parent)
        : SineWaveEditor(constants, parent), _percent_unit(percent_unit) {}

    // Builds one edge column (caption, slider 1..20, tick labels, readout with
    // the percent unit) and wires it; `rise` tells which side it is.
    QVBoxLayout* _build_edge_column(bool rise);
    void _restore_edge_edits();

private:
    void _on_edge_slider(bool rise, int position);
    void _on_edge_edit(bool rise);

    const char* _percent_unit;
};

}  // namespace ondrel
