// TrianglePulseEditor changes the rectangular-pulse editor through its constants only.
#include "ondrel/triangle_pulse_editor.h"
