// The discrete-time exponential editor: the exponential layout with the
// sliders turned into an initial sample number n0 (0 to 1000) and a numerical
// base (-2 to 2); no frequency dial.
#pragma once

#include "ondrel/editors/variants/exponential_editor.h"

namespace ondrel {

// The slider scales (N0_MAX, BASE_MIN, ..., BASE_START_POSITION) are the
// waveform table's (synthesis/catalogue.h), whose start values they give.

class DiscreteTimeExponentialEditor : public ExponentialSignalEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(ExponentialSignalEditor::CONSTANTS, "discrete_time_exponential");
        c.SHOW_FREQ_DIAL = false;
        return c;
    }();

    explicit DiscreteTimeExponentialEditor(QWidget* parent = nullptr)
        : DiscreteTimeExponentialEditor(CONSTANTS, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    PreviewExponentialParams _preview_exponential_params() const override;
    double _preview_discrete_base() const override;
    QVariantMap parameters() const override;

    static int _n0_of_position(int position);
    static int _n0_position_of(double n0);
    static double _base_of_position(int position);
    static int _base_position_of(double base);

    int _n0() const;
    double _base() const;

    QSlider* _n0_slider = nullptr;
    QSlider* _base_slider = nullptr;
    QLineEdit* _n0_edit = nullptr;
    QLineEdit* _base_edit = nullptr;

protected:
    DiscreteTimeExponentialEditor(const EditorConstants& constants, QWidget* parent)
        : ExponentialSignalEditor(constants, parent) {}

    void _write_row_edits() override;

private:
    void _on_discrete_edit(bool first);
};

}  // namespace ondrel
