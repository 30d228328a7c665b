// GaussianNoiseEditor changes its parent editor through its constant table only.
#include "ondrel/editors/variants/gaussian_noise_editor.h"
