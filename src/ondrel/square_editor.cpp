// SquareWaveEditor changes the base editor through its constant table only.
#include "ondrel/square_editor.h"
