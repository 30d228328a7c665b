// The damped sine editor: the exponential editor's t0 and RC sliders plus the
// sine frequency dial, limited to the Nyquist frequency.
#pragma once

#include "ondrel/editors/variants/exponential_editor.h"

namespace ondrel {

class DampedSineSignalEditor : public ExponentialSignalEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = [] {
        EditorConstants c = with_waveform(ExponentialSignalEditor::CONSTANTS, "damped_sine");
        c.SHOW_FREQ_DIAL = true;
        return c;
    }();

    explicit DampedSineSignalEditor(QWidget* parent = nullptr) : DampedSineSignalEditor(CONSTANTS, parent) {}

    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    void _limit_waveform_frequency() override;

protected:
    DampedSineSignalEditor(const EditorConstants& constants, QWidget* parent)
        : ExponentialSignalEditor(constants, parent) {}
};

}  // namespace ondrel
