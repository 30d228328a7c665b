// ReverseSawtoothWaveEditor changes the base editor through its constant table only.
#include "ondrel/editors/variants/reverse_sawtooth_editor.h"
