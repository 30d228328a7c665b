/*
 * Holds the fixed table that ties a text key to an editor class, its constants and a function that
 * builds it. Callers either walk the whole table as a span or look up one row by key, and then
 * call the row's function pointer to get an editor. The rows are static data, so spans and row
 * pointers stay valid while the program runs.
 */
#include "ondrel/editor_kinds.h"

#include "ondrel/damped_discrete_sinusoid_editor.h"
#include "ondrel/damped_sine_editor.h"
#include "ondrel/discrete_time_exponential_editor.h"
#include "ondrel/exponential_editor.h"
#include "ondrel/gaussian_noise_editor.h"
#include "ondrel/impulse_editor.h"
#include "ondrel/impulse_train_editor.h"
#include "ondrel/laplacian_noise_editor.h"
#include "ondrel/pulse_train_editor.h"
#include "ondrel/rectangular_pulse_editor.h"
#include "ondrel/reverse_sawtooth_editor.h"
#include "ondrel/sawtooth_editor.h"
#include "ondrel/square_editor.h"
#include "ondrel/step_editor.h"
#include "ondrel/sweep_editor.h"
#include "ondrel/trapezoidal_editor.h"
#include "ondrel/trapezoidal_pulse_editor.h"
#include "ondrel/triangle_editor.h"
#include "ondrel/triangle_pulse_editor.h"
#include "ondrel/uniform_noise_editor.h"

namespace ondrel {

namespace {

// Gives each class a plain function of one signature, so that the table can store them all in the
// same pointer type.
template <class E>
SineWaveEditor* make_built() {
    return SineWaveEditor::create<E>();
}

// #Class turns the class name into text, so a row's name cannot drift from its type:
// SquareWaveEditor yields "SquareWaveEditor". CONSTANTS is stored by address, not copied.
#define ONDREL_EDITOR_KIND(key, Class) \
    { key, #Class, &Class::CONSTANTS, &make_built<Class> }

// Row order is the order that editor_kinds() hands out. Keys must be unique, because a lookup
// stops at the first match.
const EditorKind kKinds[] = {
    ONDREL_EDITOR_KIND("sine", SineWaveEditor),
    ONDREL_EDITOR_KIND("square", SquareWaveEditor),
    ONDREL_EDITOR_KIND("triangle", TriangleWaveEditor),
    ONDREL_EDITOR_KIND("sawtooth", SawtoothWaveEditor),
    ONDREL_EDITOR_KIND("reverse_sawtooth", ReverseSawtoothWaveEditor),
    ONDREL_EDITOR_KIND("impulse_train", ImpulseTrainEditor),
    ONDREL_EDITOR_KIND("pulse_train", PulseTrainEditor),
    ONDREL_EDITOR_KIND("trapezoidal", TrapezoidalWaveEditor),
    ONDREL_EDITOR_KIND("sweep", SweepSignalEditor),
    ONDREL_EDITOR_KIND("exponential", ExponentialSignalEditor),
    ONDREL_EDITOR_KIND("damped_sine", DampedSineSignalEditor),
    ONDREL_EDITOR_KIND("discrete_time_exponential", DiscreteTimeExponentialEditor),
    ONDREL_EDITOR_KIND("exponentially_damped_discrete_sinusoid", ExponentiallyDampedDiscreteSinusoidEditor),
    ONDREL_EDITOR_KIND("impulse", ImpulseSignalEditor),
    ONDREL_EDITOR_KIND("step", StepSignalEditor),
    ONDREL_EDITOR_KIND("rectangular_pulse", RectangularPulseEditor),
    ONDREL_EDITOR_KIND("triangle_pulse", TrianglePulseEditor),
    ONDREL_EDITOR_KIND("trapezoidal_pulse", TrapezoidalPulseEditor),
    ONDREL_EDITOR_KIND("gaussian", GaussianNoiseEditor),
    ONDREL_EDITOR_KIND("uniform", UniformNoiseEditor),
    ONDREL_EDITOR_KIND("laplacian", LaplacianNoiseEditor),
};

#undef ONDREL_EDITOR_KIND

}  // namespace

std::span<const EditorKind> editor_kinds() {
    return kKinds;
}

// The comparison is case-sensitive: "sine" finds a row, "Sine" gives nullptr. The result points
// into the table and must not be deleted.
const EditorKind* find_editor_kind(const QString& key) {
    for (const EditorKind& kind : kKinds)
        if (key == QLatin1String(kind.key)) return &kind;
    return nullptr;
}

}  // namespace ondrel
