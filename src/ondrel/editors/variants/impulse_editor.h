// The impulse editor: one location slider, 0 % to 100 % of the record, turned
// into a sample index for the generator; no frequency dial.
#pragma once

#include "ondrel/editors/variants/exponential_editor.h"

namespace ondrel {

// The slider runs from 0 to LOCATION_STEPS - 1, so 100 positions end at 99.
inline constexpr int LOCATION_STEPS = 100;
inline constexpr double LOCATION_MAX_PERCENT = 100.0;

class ImpulseSignalEditor : public ExponentialSignalEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        // Starts from the exponential editor's table, so its settings carry over except for those
        // replaced here.
        EditorConstants c = with_waveform(ExponentialSignalEditor::CONSTANTS, "impulse");
        c.SHOW_FREQ_DIAL = false;
        return c;
    }();
    static constexpr const char* LOCATION_SLIDER_TITLE = "Location where the impulse occurs";

    explicit ImpulseSignalEditor(QWidget* parent = nullptr)
        : ImpulseSignalEditor(CONSTANTS, LOCATION_SLIDER_TITLE, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    PreviewExponentialParams _preview_exponential_params() const override;
    QVariantMap parameters() const override;

    double _location_percent() const;
    long long _location_index() const;

    // Null until _add_edge_slider_row has run; _location_percent and _write_row_edits test for
    // that.
    QSlider* _location_slider = nullptr;
    QLineEdit* _location_edit = nullptr;

protected:
    ImpulseSignalEditor(const EditorConstants& constants, const char* location_title, QWidget* parent)
        : ExponentialSignalEditor(constants, parent), _location_title(location_title) {}

    // Writes this row's single readout in place of the parent's version.
    void _write_row_edits() override;

private:
    void _on_location_edit();

    // Held as a bare pointer and read when the row is built, so the text must still exist then; a
    // string literal does.
    const char* _location_title;
};

}  // namespace ondrel
