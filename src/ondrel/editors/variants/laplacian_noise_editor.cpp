// LaplacianNoiseEditor changes its parent editor through its constant table only.
#include "ondrel/editors/variants/laplacian_noise_editor.h"
