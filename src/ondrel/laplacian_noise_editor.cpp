// LaplacianNoiseEditor changes its parent editor through its constant table only.
#include "ondrel/laplacian_noise_editor.h"
