// GaussianNoiseEditor changes its parent editor through its constant table only.
#include "ondrel/gaussian_noise_editor.h"
