// ReverseSawtoothWaveEditor changes the base editor through its constant table only.
#include "ondrel/reverse_sawtooth_editor.h"
