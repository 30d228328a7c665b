// ImpulseTrainEditor changes the base editor through its constant table only.
#include "ondrel/impulse_train_editor.h"
