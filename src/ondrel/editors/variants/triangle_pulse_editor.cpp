// TrianglePulseEditor changes the rectangular-pulse editor through its constants only.
#include "ondrel/editors/variants/triangle_pulse_editor.h"
