// TriangleWaveEditor changes the base editor through its constant table only.
#include "ondrel/triangle_editor.h"
