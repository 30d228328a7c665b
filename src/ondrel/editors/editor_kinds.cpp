#include "ondrel/editors/editor_kinds.h"

#include "ondrel/editors/variants/damped_discrete_sinusoid_editor.h"
#include "ondrel/editors/variants/damped_sine_editor.h"
#include "ondrel/editors/variants/discrete_time_exponential_editor.h"
#include "ondrel/editors/variants/exponential_editor.h"
#include "ondrel/editors/variants/gaussian_noise_editor.h"
#include "ondrel/editors/variants/impulse_editor.h"
#include "ondrel/editors/variants/impulse_train_editor.h"
#include "ondrel/editors/variants/laplacian_noise_editor.h"
#include "ondrel/editors/variants/pulse_train_editor.h"
#include "ondrel/editors/variants/rectangular_pulse_editor.h"
#include "ondrel/editors/variants/reverse_sawtooth_editor.h"
#include "ondrel/editors/variants/sawtooth_editor.h"
#include "ondrel/editors/variants/square_editor.h"
#include "ondrel/editors/variants/step_editor.h"
#include "ondrel/editors/variants/sweep_editor.h"
#include "ondrel/editors/variants/trapezoidal_editor.h"
#include "ondrel/editors/variants/trapezoidal_pulse_editor.h"
#include "ondrel/editors/variants/triangle_editor.h"
#include "ondrel/editors/variants/triangle_pulse_editor.h"
#include "ondrel/editors/variants/uniform_noise_editor.h"

namespace ondrel {

namespace {

template <class E>
SineWaveEditor* make_built() {
    return SineWaveEditor::create<E>();
}

#define ONDREL_EDITOR_KIND(key, Class, error_title) \
    { key, #Class, &Class::CONSTANTS, &make_built<Class>, error_title }

const EditorKind kKinds[] = {
    ONDREL_EDITOR_KIND("sine", SineWaveEditor, "Sine wave"),
    ONDREL_EDITOR_KIND("square", SquareWaveEditor, "Square wave"),
    ONDREL_EDITOR_KIND("triangle", TriangleWaveEditor, "Triangle wave"),
    ONDREL_EDITOR_KIND("sawtooth", SawtoothWaveEditor, "Sawtooth wave"),
    ONDREL_EDITOR_KIND("reverse_sawtooth", ReverseSawtoothWaveEditor, "Reverse sawtooth wave"),
    ONDREL_EDITOR_KIND("impulse_train", ImpulseTrainEditor, "Impulse train"),
    ONDREL_EDITOR_KIND("pulse_train", PulseTrainEditor, "Pulse train"),
    ONDREL_EDITOR_KIND("trapezoidal", TrapezoidalWaveEditor, "Trapezoidal wave"),
    ONDREL_EDITOR_KIND("sweep", SweepSignalEditor, "Sweep signal"),
    ONDREL_EDITOR_KIND("exponential", ExponentialSignalEditor, "Exponential signal"),
    ONDREL_EDITOR_KIND("damped_sine", DampedSineSignalEditor, "Damped sine signal"),
    ONDREL_EDITOR_KIND("discrete_time_exponential", DiscreteTimeExponentialEditor, "Discrete-time exponential"),
    ONDREL_EDITOR_KIND("exponentially_damped_discrete_sinusoid", ExponentiallyDampedDiscreteSinusoidEditor,
                       "Exponentially damped discrete-time sinusoid"),
    ONDREL_EDITOR_KIND("impulse", ImpulseSignalEditor, "Impulse signal"),
    ONDREL_EDITOR_KIND("step", StepSignalEditor, "Step signal"),
    ONDREL_EDITOR_KIND("rectangular_pulse", RectangularPulseEditor, "Rectangular pulse signal"),
    ONDREL_EDITOR_KIND("triangle_pulse", TrianglePulseEditor, "Triangle pulse signal"),
    ONDREL_EDITOR_KIND("trapezoidal_pulse", TrapezoidalPulseEditor, "Trapezoidal pulse signal"),
    ONDREL_EDITOR_KIND("gaussian", GaussianNoiseEditor, "Gaussian distribution white noise"),
    ONDREL_EDITOR_KIND("uniform", UniformNoiseEditor, "Uniform distribution white noise"),
    ONDREL_EDITOR_KIND("laplacian", LaplacianNoiseEditor, "Laplacian distribution white noise"),
};

#undef ONDREL_EDITOR_KIND

}  // namespace

std::span<const EditorKind> editor_kinds() {
    return kKinds;
}

const EditorKind* find_editor_kind(const QString& key) {
    for (const EditorKind& kind : kKinds)
        if (key == QLatin1String(kind.key)) return &kind;
    return nullptr;
}

}  // namespace ondrel
