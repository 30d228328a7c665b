// The windows the main window can open, by key. Each window adds one line
// here (and its header include) when it exists; a key without a line is
// ignored by the main window.
#include "main_window.h"

#include "about_window.h"
#include "damped_discrete_sinusoid_editor.h"
#include "damped_sine_editor.h"
#include "discrete_time_exponential_editor.h"
#include "exponential_editor.h"
#include "dialogs.h"
#include "gaussian_noise_editor.h"
#include "impulse_editor.h"
#include "impulse_train_editor.h"
#include "laplacian_noise_editor.h"
#include "pulse_train_editor.h"
#include "rectangular_pulse_editor.h"
#include "reverse_sawtooth_editor.h"
#include "sawtooth_editor.h"
#include "settings_window.h"
#include "sine_editor.h"
#include "square_editor.h"
#include "step_editor.h"
#include "sweep_editor.h"
#include "trapezoidal_editor.h"
#include "trapezoidal_pulse_editor.h"
#include "triangle_editor.h"
#include "triangle_pulse_editor.h"
#include "uniform_noise_editor.h"

namespace ondrel {

// Plain construction for windows that build themselves in their constructor.
template <class W>
QWidget* make_window(QWidget* /*parent*/) {
    return new W();
}

// Waveform editors are built in a second phase, after the object exists.
template <class E>
QWidget* make_editor(QWidget* /*parent*/) {
    return SineWaveEditor::create<E>();
}

// Construction with the main window as parent (help dialog, identity card).
template <class W>
QWidget* make_child_window(QWidget* parent) {
    return new W(parent);
}

const std::vector<WindowTableEntry>& window_table() {
    static const std::vector<WindowTableEntry> table = {
        {"sine", make_editor<SineWaveEditor>},
        {"square", make_editor<SquareWaveEditor>},
        {"triangle", make_editor<TriangleWaveEditor>},
        {"sawtooth", make_editor<SawtoothWaveEditor>},
        {"reverse_sawtooth", make_editor<ReverseSawtoothWaveEditor>},
        {"impulse_train", make_editor<ImpulseTrainEditor>},
        {"pulse_train", make_editor<PulseTrainEditor>},
        {"trapezoidal", make_editor<TrapezoidalWaveEditor>},
        {"sweep", make_editor<SweepSignalEditor>},
        {"exponential", make_editor<ExponentialSignalEditor>},
        {"damped_sine", make_editor<DampedSineSignalEditor>},
        {"discrete_time_exponential", make_editor<DiscreteTimeExponentialEditor>},
        {"exponentially_damped_discrete_sinusoid", make_editor<ExponentiallyDampedDiscreteSinusoidEditor>},
        {"impulse", make_editor<ImpulseSignalEditor>},
        {"step", make_editor<StepSignalEditor>},
        {"rectangular_pulse", make_editor<RectangularPulseEditor>},
        {"triangle_pulse", make_editor<TrianglePulseEditor>},
        {"trapezoidal_pulse", make_editor<TrapezoidalPulseEditor>},
        {"gaussian", make_editor<GaussianNoiseEditor>},
        {"uniform", make_editor<UniformNoiseEditor>},
        {"laplacian", make_editor<LaplacianNoiseEditor>},
        {"settings", make_window<SettingsWindow>},
        {"about", make_window<AboutWindow>},
        {"help", make_child_window<HelpDialog>},
        {"identity", make_child_window<AboutDialog>},
    };
    return table;
}

}  // namespace ondrel
