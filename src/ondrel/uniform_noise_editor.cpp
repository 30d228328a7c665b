// UniformNoiseEditor changes its parent editor through its constant table only.
#include "ondrel/uniform_noise_editor.h"
