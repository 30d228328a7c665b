// StepSignalEditor changes the impulse editor through its constants only.
#include "ondrel/step_editor.h"
