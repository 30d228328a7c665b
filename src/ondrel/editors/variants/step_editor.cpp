// StepSignalEditor changes the impulse editor through its constants only.
#include "ondrel/editors/variants/step_editor.h"
