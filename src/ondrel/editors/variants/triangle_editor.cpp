// TriangleWaveEditor changes the base editor through its constant table only.
#include "ondrel/editors/variants/triangle_editor.h"
