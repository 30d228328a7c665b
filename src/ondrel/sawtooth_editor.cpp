// SawtoothWaveEditor changes the base editor through its constant table only.
#include "ondrel/sawtooth_editor.h"
