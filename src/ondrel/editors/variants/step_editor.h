// The step editor: the impulse editor's location slider for a unit step.
#pragma once

#include "ondrel/editors/variants/impulse_editor.h"

namespace ondrel {

class StepSignalEditor : public ImpulseSignalEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(ImpulseSignalEditor::CONSTANTS, "step");
    static constexpr const char* LOCATION_SLIDER_TITLE = "Location where the step occurs";

    explicit StepSignalEditor(QWidget* parent = nullptr) : StepSignalEditor(CONSTANTS, LOCATION_SLIDER_TITLE, parent) {}

protected:
    StepSignalEditor(const EditorConstants& constants, const char* location_title, QWidget* parent)
        : ImpulseSignalEditor(constants, location_title, parent) {}
};

}  // namespace ondrel
