// SawtoothWaveEditor changes the base editor through its constant table only.
#include "ondrel/editors/variants/sawtooth_editor.h"
