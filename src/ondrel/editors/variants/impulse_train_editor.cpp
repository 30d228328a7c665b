// ImpulseTrainEditor changes the base editor through its constant table only.
#include "ondrel/editors/variants/impulse_train_editor.h"
