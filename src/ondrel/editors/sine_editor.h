// The waveform editor window: the sine editor itself and the base of every
// other waveform editor.
//
// A variant changes the base in two ways only: it supplies its own constant
// table (EditorConstants) and overrides entries of the fixed list of virtual
// hooks below. Because the build of the window calls those hooks, and a C++
// constructor cannot dispatch to a subclass, an editor is made in two phases:
// the constructor only creates the object; build() then builds the window,
// pushes the saved defaults into it and wires the gauge reset.
//
//     auto* editor = SineWaveEditor::create<SquareWaveEditor>();   // new + build()
//
// Declaring a variant: its names come from the waveform's row of the waveform
// table (synthesis/catalogue.h); the header adds only what its controls change.
//
//     class PulseTrainEditor : public SineWaveEditor {
//         Q_OBJECT
//     public:
//         static constexpr EditorConstants CONSTANTS = [] {
//             EditorConstants c = with_waveform(SineWaveEditor::CONSTANTS, "pulse_train");
//             c.WINDOW_HEIGHT = 860;
//             return c;
//         }();
//         explicit PulseTrainEditor(QWidget* parent = nullptr)
//             : PulseTrainEditor(CONSTANTS, parent) {}
//     protected:
//         // lets a further subclass hand its own table up the chain
//         PulseTrainEditor(const EditorConstants& constants, QWidget* parent)
//             : SineWaveEditor(constants, parent) {}
//     };
//
// A waveform without controls of its own needs no class: its window is its
// family's base editor wearing its row's names (editor_kinds.h).
#pragma once

#include "ondrel/editors/exclusive_check_box.h"
#include "ondrel/editors/oscilloscope_preview.h"
#include "ondrel/editors/record_view.h"
#include "synthesis/catalogue.h"
#include "synthesis/run.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTextEdit;
class QVBoxLayout;

namespace ondrel {

class CircularGauge;
class PlayControls;
class InstrumentDial;
class InstrumentTumbler;

// Shared by every editor (the format and sample-count lists are FORMATS and
// SAMPLE_COUNTS of app_config.h).
inline constexpr double DC_MIN = -10.0;        // volts
inline constexpr double DC_MAX = 10.0;         // volts
inline constexpr int DC_SLIDER_SCALE = 100;    // slider positions per volt (floating point)
inline constexpr double AMP_FLOAT_MAX = 10.0;  // volts
inline constexpr int AMP_FIXED_MAX = 10000;    // counts
inline constexpr int DC_FIXED_MIN = -10000;    // counts
inline constexpr int DC_FIXED_MAX = 10000;     // counts
// The phase dial of the waveforms whose generator takes a phase, and the
// signal-to-noise dial every editor has for its added noise.
inline constexpr double PHASE_MIN = -180.0;  // degrees
inline constexpr double PHASE_MAX = 180.0;   // degrees
inline constexpr double SNR_MIN = -20.0;     // dB
inline constexpr double SNR_MAX = 80.0;      // dB
inline constexpr double SNR_START = 20.0;    // dB
inline constexpr int TUMBLER_WIDTH = 120;    // the format and sample-count tumblers
inline constexpr int TUMBLER_HEIGHT = 100;
// FIXED_SCALE, the counts per volt, is the waveform table's (synthesis/catalogue.h).

// Per-class constant table. The member initialisers are the sine editor's control
// values; the waveform's names come from its row of the waveform table
// (with_waveform). A variant copies its parent's table, takes its own row's names
// and overrides some entries. Texts are UTF-8.
struct EditorConstants {
    const char* WAVEFORM_KEY = "";    // catalogue key of the row the names come from
    const char* WAVEFORM_TITLE = "";  // window title, header, message boxes
    const char* WAVEFORM_ICON = "";   // found through _resolve_icon
    const char* WAVEFORM_NAME = "";   // initial / fallback signal name

    const char* AMP_DIAL_LABEL = "Amplitude";
    double AMP_DIAL_MIN = 0.0;
    double AMP_DIAL_MAX = AMP_FLOAT_MAX;
    double AMP_DIAL_DEFAULT = 1.0;
    const char* AMP_DIAL_UNIT = "V";

    const char* FREQ_DIAL_LABEL = "Sine frequency";
    double FREQ_DIAL_MIN = 1.0;
    double FREQ_DIAL_MAX = 20000.0;  // until the Nyquist limit replaces it
    double FREQ_DIAL_DEFAULT = 1000.0;
    bool FREQ_DIAL_LOG = true;
    const char* FREQ_DIAL_UNIT = "Hz";
    bool LIMIT_FREQ_TO_NYQUIST = true;

    const char* DC_SLIDER_LABEL = "DC level";
    double DC_VALUE_MIN = DC_MIN;
    double DC_VALUE_MAX = DC_MAX;
    const char* DC_SLIDER_UNIT = "V";
    bool VOLT_NUMERIC_RANGES = true;  // amplitude and DC switch to counts in fixed point

    const char* OBJECT_NAME = "";  // styling identity of the window
    const char* GENERATOR_NAME = "";
    const char* PREVIEW_KIND = "";
    bool SWAP_TUMBLER_COLUMNS = false;
    int PREVIEW_ROW_SPAN = 2;
    bool SHOW_FREQ_DIAL = true;
    // A "Phase" dial for the generator's phase argument (with_waveform sets it
    // when the row has one).
    bool SHOW_PHASE_DIAL = false;

    // Window size after the build (880 x 860 for the editors with a third row).
    int WINDOW_WIDTH = 880;
    int WINDOW_HEIGHT = 780;
};

// `base` with the names of the waveform `key` from its table row: key, titles,
// icon, signal name, object name, generator and preview trace, the caption
// and start value of the frequency control, the start of the amplitude
// control and the units of the amplitude, frequency and DC controls when the
// row's arguments give them (the units in floating point; the editor shows
// the fixed-point ones, unit_text(unit, true), in fixed point).
consteval EditorConstants with_waveform(EditorConstants base, std::string_view key) {
    const Waveform& w = waveform_row(key);
    base.WAVEFORM_KEY = w.key.data();
    base.WAVEFORM_TITLE = w.window_title().data();
    base.WAVEFORM_ICON = w.icon_file.data();
    base.WAVEFORM_NAME = w.waveform_name.data();
    base.OBJECT_NAME = w.object_name.data();
    base.GENERATOR_NAME = w.generator.data();
    base.PREVIEW_KIND = w.preview_kind.data();
    if (const ArgumentRow* f = w.argument_with(ArgumentRole::frequency)) {
        if (!f->caption.empty()) base.FREQ_DIAL_LABEL = f->caption.data();
        if (f->start.kind == StartRule::constant) base.FREQ_DIAL_DEFAULT = f->start.value;
        base.FREQ_DIAL_UNIT = unit_text(f->unit);
    }
    if (const ArgumentRow* a = w.argument_with(ArgumentRole::amplitude)) {
        base.AMP_DIAL_DEFAULT = a->start.value;
        base.AMP_DIAL_UNIT = unit_text(a->unit);
    }
    if (const ArgumentRow* d = w.argument_with(ArgumentRole::dc_level)) base.DC_SLIDER_UNIT = unit_text(d->unit);
    const ArgumentRow* phase = w.argument("phase");
    base.SHOW_PHASE_DIAL = phase != nullptr && phase->kind == ArgumentKind::number;
    return base;
}

// Preview shape parameters returned by the preview hooks.
struct PreviewEdges {
    double rise = 0.2;
    double fall = 0.2;
};
struct PreviewSweepFreqs {
    double f1 = 0.0;
    double f2 = 0.0;
    SweepShape law = SweepShape::linear;
};
struct PreviewExponentialParams {
    double t0_frac = 0.0;
    double decay = 0.2;
};

// The text of a Run failure as users read it: the error's own message, except
// that a file-system failure names the folder and the system's reason in plain
// words.
QString failure_text(const std::exception& error);

class SineWaveEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(EditorConstants{}, "sine");

    // Phase one: the object only (constants, no window content yet).
    explicit SineWaveEditor(QWidget* parent = nullptr);
    ~SineWaveEditor() override;

    // Phase two: builds the whole window from the constant table and the hooks,
    // pushes the saved defaults in (apply_to_editor), sets the window size of
    // the table and wires the gauge reset. A second call does nothing.
    void build();
    bool is_built() const { return _built; }

    // new Editor(parent) followed by build().
    template <class Editor>
    static Editor* create(QWidget* parent = nullptr) {
        auto* editor = new Editor(parent);
        editor->build();
        return editor;
    }

    // The constant table of the most derived class.
    const EditorConstants& constants() const { return _k; }

    // ---- Virtual hooks, in this fixed order ------------------------------------------
    // Building: called once from build().
    virtual void _add_extra_period_controls(QVBoxLayout* dc_column);
    virtual void _add_extra_format_controls(QVBoxLayout* format_column);
    virtual void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment);
    // Run: arguments of the generator call, in order; the progress callback follows.
    virtual QVariantList _generator_extra_args() const;
    virtual QVariantList _generator_positional_args(const QVariantMap& record) const;
    // Every preview refresh.
    virtual double _preview_duty() const;
    virtual PreviewEdges _preview_edges() const;
    virtual PreviewSweepFreqs _preview_sweep_freqs() const;
    virtual PreviewExponentialParams _preview_exponential_params() const;
    virtual double _preview_discrete_base() const;
    // Further operations that variants override.
    virtual void _limit_waveform_frequency();
    virtual void _from_samples_tumbler();
    // The parameter record: "signal_type", "signal_name", "destination", "format",
    // "n_samples", "fs", "frequency", "amplitude", "dc_level", "index_percent",
    // "add_noise" (bool), "snr_db" (the SNR dial, also when no noise is added),
    // "phase" (degrees; only with a phase dial), then the variant's keys.
    virtual QVariantMap parameters() const;
    // The record the Samples and Spectrum views show: the Run of the current values.
    RecordView::Source _record_source() const;

    // The generator call of a parameter record (the positional then the extra
    // arguments, the record's "phase" as the generator's phase); Run and Play
    // make their records from it.
    std::vector<GeneratorArg> _generator_call(const QVariantMap& record) const;
    // The synthesis step of Run (run_signal): the record of a call and its
    // recipe, reporting 10, 20, ..., 100, with the added noise of _snr_db;
    // without generator_seed a noise record (or added noise) draws a fresh seed.
    SignalRecord _synthesize(std::vector<GeneratorArg> args, const ProgressCallback& progress) const;
    // The SNR of the added noise in dB; none while "Add noise" is unchecked.
    std::optional<double> _snr_db() const;

    // ---- Operations other windows and the defaults store drive -----------------------
    // |value| >= 1000: no decimals (ties to even); otherwise printf's %g with
    // max(digits, 1) significant digits.
    static QString _fmt(double value, int digits);
    // One unit in the last place _fmt(value, digits) can show: 1 at |value| >=
    // 1000, otherwise that of the digits-th significant digit (0.1 at 440).
    // The dials of the editors turn in these units, so that a turned value is
    // what its readout shows.
    static double _fmt_unit(double value, int digits);
    // A sampling frequency as it goes into the file: the shortest decimal text
    // that reads back as the same number, with no exponent (48000, 44100.5).
    static QString _fmt_fs(double value);
    void _set_signal_type(const QString& which);
    QString _signal_type() const;
    void _refresh_preview();
    void _sync_from_controls() { _refresh_preview(); }
    double _nyquist_frequency() const;

    // Arranges and sizes the window for a screen's available area: the progress
    // plate (gauge and status) goes under the faceplate where the area is tall
    // enough for both, otherwise beside it, so that every control is in view at
    // once; the window keeps its table size where the area has room, grows to
    // its content and never outgrows the area. Showing the window and a restyle
    // call it with the area of the window's screen.
    void fit_to_area(const QRect& area);
    // fit_to_area with the window's screen, when the window is open.
    Q_INVOKABLE void refit_to_screen();
    // Whether the progress plate stands beside the faceplate.
    bool progress_beside() const { return _progress_beside; }

    // Numeric mode (floating point / fixed point counts).
    bool _counts_mode() const { return _k.VOLT_NUMERIC_RANGES && _fixed_numeric; }
    void _apply_numeric_mode();
    double _dc_level() const;
    QString _fmt_amp(double v) const;
    QString _fmt_dc(double v) const;
    double _dc_tick_step() const;
    QString _dc_tick_text(double value, bool signed_text = false) const;
    void _update_numeric_labels();

    // Readout commits.
    enum class Field { Amp, Freq, Fs, Samples, Dc, Phase, Snr };
    void _from_edit(Field which);
    // Rewrites one readout from its control after a text that is no number:
    // the other controls and readouts keep what they hold; the sample count
    // comes back as the tumbler shows it, a count typed earlier included.
    void _restore_edit(Field which);

    // A readout text as a finite decimal number (parse_typed_number: blanks,
    // an exponent, a decimal point or comma).
    static std::optional<double> _parse_number(const QString& text);
    // Rounds to the nearest integer, ties to even.
    static double _round_half_even(double value);

    // ---- Window state ----------------------------------------------------------------
    QLineEdit* _name_edit = nullptr;
    QLineEdit* _dest_edit = nullptr;
    QPushButton* _browse_btn = nullptr;
    ExclusiveCheckBox* _float_check = nullptr;
    ExclusiveCheckBox* _fixed_check = nullptr;
    InstrumentDial* _amp_dial = nullptr;
    QLineEdit* _amp_edit = nullptr;
    QLabel* _amp_unit = nullptr;
    QWidget* _amp_unit_pad = nullptr;
    InstrumentDial* _freq_dial = nullptr;  // null when SHOW_FREQ_DIAL is false
    QLineEdit* _freq_edit = nullptr;
    QLabel* _freq_unit = nullptr;
    InstrumentDial* _fs_dial = nullptr;
    QLineEdit* _fs_edit = nullptr;
    OscilloscopePreview* _preview = nullptr;  // the Sketch view of _record_view
    RecordView* _record_view = nullptr;       // Sketch, Samples and Spectrum
    InstrumentTumbler* _format_tumbler = nullptr;
    InstrumentTumbler* _samples_tumbler = nullptr;
    QLineEdit* _samples_edit = nullptr;
    QSlider* _dc_slider = nullptr;
    QLineEdit* _dc_edit = nullptr;
    QLabel* _dc_unit = nullptr;
    QLabel* _dc_tick_lo = nullptr;
    QLabel* _dc_tick_mid = nullptr;
    QLabel* _dc_tick_hi = nullptr;
    // Under the screen: the phase dial (null without SHOW_PHASE_DIAL) and the
    // added noise, a check and its SNR dial.
    InstrumentDial* _phase_dial = nullptr;
    QLineEdit* _phase_edit = nullptr;
    TickedCheckBox* _noise_check = nullptr;
    InstrumentDial* _snr_dial = nullptr;
    QLineEdit* _snr_edit = nullptr;
    CircularGauge* _circular_gauge = nullptr;
    QTextEdit* _status_log = nullptr;
    QPushButton* _run_btn = nullptr;
    // Play, Loop and the level beside Run; null in a build without a sound output.
    PlayControls* _play = nullptr;
    QPushButton* _close_btn = nullptr;
    QLabel* _header_icon = nullptr;
    QLabel* _header_title = nullptr;

    bool _updating = false;       // re-entrancy guard of the handlers
    bool _fixed_numeric = false;  // numeric mode the ranges are set up for
    // Seed of the noise generators for a reproducible Run (scripts and checks);
    // unset, every Run draws a fresh record.
    std::optional<std::uint64_t> generator_seed;

signals:
    // Emitted at the end of every Run that got past the destination check.
    void runRequested(const QVariantMap& record);

public slots:
    void _on_run();
    void _on_synthesis_progress(double percent);
    void _reset_progress_gauge();
    void _browse_destination();
    void _on_float_type_toggled(bool checked);
    void _on_fixed_type_toggled(bool checked);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Hands a variant's table up the constructor chain.
    SineWaveEditor(const EditorConstants& constants, QWidget* parent);

    // Sets _updating for its lifetime (handlers return at once while it is set).
    class UpdatingGuard {
    public:
        explicit UpdatingGuard(SineWaveEditor& editor) : _editor(editor) { _editor._updating = true; }
        ~UpdatingGuard() { _editor._updating = false; }
        UpdatingGuard(const UpdatingGuard&) = delete;
        UpdatingGuard& operator=(const UpdatingGuard&) = delete;

    private:
        SineWaveEditor& _editor;
    };

    // Building blocks for the variants' extra controls.
    static QString _text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
    // The unit label text of a control: its constant, or in fixed point the
    // waveform table's fixed-point unit when the constant is the table's.
    QString _shown_unit(const char* constant, ArgumentRole role) const;
    // A caption label ("FieldLabel"), optionally centred.
    QLabel* _field_label(const QString& text, bool centred = false) const;
    // A unit / tick label ("UnitLabel").
    QLabel* _unit_label(const QString& text) const;
    // A readout: centred text, maximum width 140, accessible name "<caption> readout".
    QLineEdit* _make_readout(const QString& text, const QString& caption) const;
    // Gives a control the accessible name of its caption.
    static void _name_control(QWidget* control, const QString& caption);

private:
    void _wire_record_view();
    void _build_identity_grid(QVBoxLayout* faceplate);
    void _build_gauge_grid(QVBoxLayout* faceplate);
    // compact: the dial at its smallest size and no pad (the dials under the screen).
    QVBoxLayout* _build_dial_column(InstrumentDial* dial, QLineEdit* edit, QLabel* unit, QWidget* pad,
                                    bool compact = false);
    QVBoxLayout* _build_format_column();
    QVBoxLayout* _build_samples_column();
    QVBoxLayout* _build_dc_column();
    QHBoxLayout* _build_additions_row();
    void _on_noise_toggled(bool checked);  // the gauge, the views and the sketch follow
    void _build_progress_faceplate(QBoxLayout* body);
    void _arrange_progress(bool beside);
    void _fit_to_screen();
    void _build_button_row(QVBoxLayout* root);
    void _wire_gauge_reset();
    void _size_unit_pair(QLabel* unit, QWidget* pad);
    void _resize_unit_pairs();
    void _on_amp_dial(double value);
    void _on_freq_dial(double value);
    void _on_fs_dial(double value);
    void _on_dc_slider(int position);
    void _set_status(const QString& text);
    friend class PlayControls;  // reports in the status text and moves the gauge

    EditorConstants _k;
    bool _built = false;
    QBoxLayout* _body = nullptr;             // faceplate and progress plate
    QBoxLayout* _progress_layout = nullptr;  // gauge column and status column
    QWidget* _faceplate = nullptr;
    QWidget* _faceplate_scroll = nullptr;
    QLabel* _gauge_caption = nullptr;
    bool _progress_beside = false;
    std::vector<std::pair<QLabel*, QWidget*>> _unit_pairs;  // dial units and their balancing pads (none: compact)
};

}  // namespace ondrel
