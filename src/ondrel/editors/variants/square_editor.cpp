// SquareWaveEditor changes the base editor through its constant table only.
#include "ondrel/editors/variants/square_editor.h"
