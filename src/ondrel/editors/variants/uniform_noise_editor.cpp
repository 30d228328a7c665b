// UniformNoiseEditor changes its parent editor through its constant table only.
#include "ondrel/editors/variants/uniform_noise_editor.h"
