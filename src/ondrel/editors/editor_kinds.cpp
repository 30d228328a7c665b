/*
 * Builds the list of waveform editors that the rest of the program looks up by key. The first call
 * of editor_kinds() walks the waveform table through build_kinds, which gives a row a fallback
 * from row_class and then replaces it if kClasses holds an editor with the same key. The result is
 * kept for the run of the program, and find_editor_kind searches that same list, so the entries it
 * returns stay put.
 */
#include "ondrel/editors/editor_kinds.h"

#include "ondrel/editors/variants/arbitrary_editor.h"
#include "ondrel/editors/variants/damped_discrete_sinusoid_editor.h"
#include "ondrel/editors/variants/damped_sine_editor.h"
#include "ondrel/editors/variants/discrete_time_exponential_editor.h"
#include "ondrel/editors/variants/exponential_editor.h"
#include "ondrel/editors/variants/expression_editor.h"
#include "ondrel/editors/variants/gaussian_noise_editor.h"
#include "ondrel/editors/variants/impulse_editor.h"
#include "ondrel/editors/variants/impulse_train_editor.h"
#include "ondrel/editors/variants/laplacian_noise_editor.h"
#include "ondrel/editors/variants/modulated_editor.h"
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

#include <utility>
#include <vector>

namespace ondrel {

namespace {

// Gives factories of different editor classes one plain function type, so that their addresses fit
// in the same table.
template <class E>
SineWaveEditor* make_built() {
    return SineWaveEditor::create<E>();
}

struct EditorClass {
    const char* class_name;
    const EditorConstants* constants;
    SineWaveEditor* (*make)();
};

// The editor classes of their own (the names of each come from its row).
#define ONDREL_EDITOR_CLASS(Class)                      \
    EditorClass {                                       \
#Class, &Class::CONSTANTS, &make_built < Class> \
    }

// The order here has no effect on the catalogue, which follows the rows of WAVEFORMS. An entry
// whose key matches no row is simply not used.
const EditorClass kClasses[] = {
    ONDREL_EDITOR_CLASS(SineWaveEditor),
    ONDREL_EDITOR_CLASS(SquareWaveEditor),
    ONDREL_EDITOR_CLASS(TriangleWaveEditor),
    ONDREL_EDITOR_CLASS(SawtoothWaveEditor),
    ONDREL_EDITOR_CLASS(ReverseSawtoothWaveEditor),
    ONDREL_EDITOR_CLASS(ImpulseTrainEditor),
    ONDREL_EDITOR_CLASS(PulseTrainEditor),
    ONDREL_EDITOR_CLASS(TrapezoidalWaveEditor),
    ONDREL_EDITOR_CLASS(ModulatedSignalEditor),
    ONDREL_EDITOR_CLASS(ArbitraryEditor),
    ONDREL_EDITOR_CLASS(SweepSignalEditor),
    ONDREL_EDITOR_CLASS(ExponentialSignalEditor),
    ONDREL_EDITOR_CLASS(DampedSineSignalEditor),
    ONDREL_EDITOR_CLASS(DiscreteTimeExponentialEditor),
    ONDREL_EDITOR_CLASS(ExponentiallyDampedDiscreteSinusoidEditor),
    ONDREL_EDITOR_CLASS(ImpulseSignalEditor),
    ONDREL_EDITOR_CLASS(StepSignalEditor),
    ONDREL_EDITOR_CLASS(RectangularPulseEditor),
    ONDREL_EDITOR_CLASS(TrianglePulseEditor),
    ONDREL_EDITOR_CLASS(TrapezoidalPulseEditor),
    ONDREL_EDITOR_CLASS(ExpressionEditor),
    ONDREL_EDITOR_CLASS(GaussianNoiseEditor),
    ONDREL_EDITOR_CLASS(UniformNoiseEditor),
    ONDREL_EDITOR_CLASS(LaplacianNoiseEditor),
};

#undef ONDREL_EDITOR_CLASS

// The window of a row without an editor class of its own: its family's base
// editor wearing the row's names.
template <class Base>
class RowEditor : public Base {
public:
    explicit RowEditor(const EditorConstants& constants) : Base(constants, nullptr) {}
};

// One object per pair of base and row, computed at compile time. It has static storage, so its
// address can be kept in an EditorClass and handed to an editor that outlives the call.
template <class Base, std::size_t Row>
constexpr EditorConstants kRowConstants = with_waveform(Base::CONSTANTS, WAVEFORMS[Row].key);

template <class Base, std::size_t Row>
SineWaveEditor* make_row_editor() {
    // Construction and build() are separate steps, so the window is built on a finished object.
    auto* editor = new RowEditor<Base>(kRowConstants<Base, Row>);
    editor->build();
    return editor;
}

// Only the branch of the row's family is instantiated, so a noise row creates no sine variant and
// the other way round.
template <std::size_t Row>
constexpr EditorClass row_class() {
    if constexpr (WAVEFORMS[Row].family == Family::white_noise)
        return {"GaussianNoiseEditor", &kRowConstants<GaussianNoiseEditor, Row>,
                &make_row_editor<GaussianNoiseEditor, Row>};
    else
        return {"SineWaveEditor", &kRowConstants<SineWaveEditor, Row>, &make_row_editor<SineWaveEditor, Row>};
}

template <std::size_t... Rows>
std::vector<EditorKind> build_kinds(std::index_sequence<Rows...>) {
    // Rows must run 0, 1, 2 and so on, so that fallback[i] belongs to WAVEFORMS[i]. Hidden rows
    // get an entry too, which keeps the two aligned.
    const EditorClass fallback[] = {row_class<Rows>()...};
    std::vector<EditorKind> kinds;
    for (std::size_t i = 0; i < std::size(WAVEFORMS); ++i) {
        const Waveform& w = WAVEFORMS[i];
        if (!w.in_windows) continue;
        // The fallback stands unless a class matches. The search has no early exit, so of two
        // classes with one key the later wins.
        EditorClass chosen = fallback[i];
        for (const EditorClass& c : kClasses)
            if (w.key == c.constants->WAVEFORM_KEY) chosen = c;
        // The key is kept as a bare pointer and read later as a C string, so its text must end in
        // a null character.
        kinds.push_back({w.key.data(), chosen.class_name, chosen.constants, chosen.make, w.error_title().data(), &w});
    }
    return kinds;
}

}  // namespace

std::span<const EditorKind> editor_kinds() {
    // Built once on first use and not changed afterwards, so spans and entry pointers stay valid.
    static const std::vector<EditorKind> kinds = build_kinds(std::make_index_sequence<std::size(WAVEFORMS)>());
    return kinds;
}

// A row left out of the windows gives nullptr, just like an unknown key.
const EditorKind* find_editor_kind(const QString& key) {
    for (const EditorKind& kind : editor_kinds())
        if (key == QLatin1String(kind.key)) return &kind;
    return nullptr;
}

}  // namespace ondrel
