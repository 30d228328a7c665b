// The small oscilloscope screen of every waveform editor: a band of text with
// the frequency, fs and DC at the top, and below it a graticule, a dashed zero
// line and a schematic trace of the chosen waveform.
#pragma once

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QStringList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace ondrel {

// The modulation of the "modulated" sketch (the carrier is the frequency
// field). The start values are those of the modulated editor's controls.
struct ModulationSketch {
    enum class Kind { am, fm, pm };
    enum class Shape { sine, square, triangle };
    Kind kind = Kind::am;
    Shape shape = Shape::sine;
    double modulating_frequency = 100.0;  // Hz
    double depth = 0.5;                   // AM
    double deviation = 200.0;             // FM, peak, in Hz
    double index = 1.0;                   // PM, in radians
};

// How the sweep's frequency goes from f1 to f2 (the sweep generator's laws).
enum class SweepShape { linear, logarithmic, quadratic, hyperbolic };
// The law of a sweep word ("linear", "logarithmic", ...); linear for any other text.
SweepShape sweep_shape_from_text(const QString& word);

// Shape parameters of the sketch. The start values are those of a new preview.
struct PreviewParams {
    double amplitude = 1.0;
    double frequency = 1000.0;  // Hz; the variance for the noise kinds, rad/sample for the damped discrete sinusoid
    double fs = 48000.0;
    double dc = 0.0;
    double duty = 0.5;
    double rise = 0.2;
    double fall = 0.2;
    double f1 = 1000.0;
    double f2 = 8000.0;
    double t0_frac = 0.2;
    double decay = 0.2;
    double geom_base = 0.5;
    ModulationSketch modulation;  // the "modulated" kind only
    // Shape values the editor computed: one period of the arbitrary kind
    // (peak magnitude 1), repeated and joined by lines, or the expression
    // kind's first samples (without amplitude and DC) across the screen.
    // Empty: those kinds draw their start shapes.
    std::vector<double> table;
    // Set by set_additions, kept by set_params: the phase offset in degrees
    // (periodic kinds and the sweep), the sweep's law and the SNR of added
    // white noise (none: no noise).
    double phase = 0.0;
    SweepShape sweep_law = SweepShape::linear;
    std::optional<double> snr_db;
};

// The trace kinds the editors use (PREVIEW_KIND). Any other text draws the sine.
enum class TraceKind {
    Sine,
    Square,
    Triangle,
    Sawtooth,
    ReverseSawtooth,
    ImpulseTrain,
    PulseTrain,
    Trapezoidal,
    Sweep,
    Exponential,
    DampedSine,
    DiscreteExponential,
    DampedDiscreteSinusoid,
    Impulse,
    Step,
    RectangularPulse,
    TrianglePulse,
    TrapezoidalPulse,
    GaussianNoise,
    UniformNoise,
    LaplacianNoise,
    PinkNoise,
    BrownNoise,
    Modulated,
    Arbitrary,
    Expression,
};

TraceKind trace_kind_from_text(const QString& kind);

// Geometry and values of the sketch, free of any painting so that they can be checked directly.
namespace preview_math {

// Stores a parameter set the way set_params does: clamps, orders f1/f2 and keeps rise + fall below 1.
PreviewParams cleaned(double amplitude, double frequency, double fs, double dc, double duty, double rise, double fall,
                      double f1, double f2, double t0_frac, double decay, double geom_base);

// Value span that reaches 38 % of the screen height from the centre line.
double value_span(TraceKind kind, const PreviewParams& p);

// Normalised shape value of point i of steps (i = 0..steps).
double shape_value(TraceKind kind, const PreviewParams& p, int i, int steps);

// Cycles of the carrier and of the modulating signal across the "modulated"
// sketch: two modulating cycles with the carrier at its true ratio, but never
// fewer than 3 carrier cycles nor more than 30 of either (a sketch, not the
// samples: beyond that the carrier is drawn slower than it is, keeping its
// relative deviation).
struct ModulationCycles {
    double carrier = 20.0;
    double modulating = 2.0;
};
ModulationCycles modulation_cycles(const PreviewParams& p);

// The envelope of the "modulated" sketch at point i of steps, in units of the
// amplitude: |1 + depth m| for AM (it folds through zero when over-modulated),
// 1 for FM and PM. The screen draws it at +/- this value around the DC level.
double envelope_value(const PreviewParams& p, int i, int steps);

// The envelope's upper and lower lines inside the screen rectangle, as
// trace_points places the trace; both empty for every other kind.
struct EnvelopeLines {
    std::vector<QPointF> upper, lower;
};
EnvelopeLines envelope_lines(TraceKind kind, const PreviewParams& p, const QRectF& screen);

// The standard deviation of the noise the sketch adds at p.snr_db: the mean
// power of the clean trace values (amplitude x w + dc) over the points of
// `steps` segments, divided by 10^(snr / 10), square-rooted; 0 without noise.
double added_noise_sigma(TraceKind kind, const PreviewParams& p, int steps);

// Number of segments across a screen of the given width (one point per pixel column, at least 40).
int trace_steps(double screen_width);

// The trace points inside the screen rectangle (already inset by 1 px from the widget).
std::vector<QPointF> trace_points(TraceKind kind, const PreviewParams& p, const QRectF& screen);

// Units of the caption's first and last field: those of the editor's
// frequency control (the variance of the noise kinds, the digital frequency of
// the damped discrete sinusoid) and DC control, as the waveform table gives them.
struct CaptionUnits {
    QString frequency = QStringLiteral("Hz");
    QString dc = QStringLiteral("V");
};

// The caption, e.g. "1000 Hz   fs=4.8e+04 Hz   DC=0 V", and its three fields;
// a fourth, "SNR=20 dB", while noise is added.
QString caption(const PreviewParams& p, const CaptionUnits& units = {});
QStringList caption_fields(const PreviewParams& p, const CaptionUnits& units = {});

// The caption laid out for a width in its own font: whole fields, three
// blanks apart, on as many lines as it takes. The font is never made smaller
// and a number never cut; a field wider than the width has a line to itself.
struct CaptionLayout {
    QFont font;
    QStringList lines;
};
// The first `narrow_lines` lines are at most `narrow_width` wide (they run
// beside something in the screen's corner), the others at most `width`.
CaptionLayout lay_out_caption(const QStringList& fields, const QFont& font, double width, double narrow_width = 0.0,
                              int narrow_lines = 0);

// The graticule of a plot rectangle: three horizontal and seven vertical
// lines (4 x 8 divisions, no border line).
std::vector<QLineF> graticule(const QRectF& plot);

}  // namespace preview_math

class OscilloscopePreview : public QWidget {
    Q_OBJECT

public:
    explicit OscilloscopePreview(const QString& kind = QStringLiteral("sine"), QWidget* parent = nullptr);

    void set_params(double amplitude, double frequency, double fs, double dc = 0.0, double duty = 0.5,
                    double rise = 0.2, double fall = 0.2, double f1 = 0.0, double f2 = 0.0, double t0_frac = 0.0,
                    double decay = 0.2, double geom_base = 0.5);
    // The modulation of the "modulated" kind; set_params keeps it.
    void set_modulation(const ModulationSketch& modulation);

    // The phase offset in degrees, the sweep law and the SNR of added noise
    // (none: no noise); set_params keeps them.
    void set_additions(double phase_degrees, SweepShape sweep_law, std::optional<double> snr_db);

    // The shape table of the arbitrary and expression kinds (PreviewParams::table);
    // kept by later set_params calls.
    void set_table(std::vector<double> table);

    QString kind() const { return _kind_text; }
    TraceKind trace_kind() const { return _kind; }
    const PreviewParams& params() const { return _params; }

    // Units of the caption's frequency and DC fields (the editor's unit labels).
    void set_caption_units(const QString& frequency, const QString& dc);
    // The top right corner of the screen that something lies over (the view
    // buttons); the caption's lines beside it end before it.
    void set_covered_corner(const QSizeF& corner);
    const preview_math::CaptionUnits& caption_units() const { return _units; }

    // Colour and font of the caption: the monospaced family at the size of
    // the instruments' captions, which follows the interface size and is
    // never below the smallest one offered.
    static QColor caption_colour();
    static QFont caption_font();
    preview_math::CaptionLayout caption_layout() const;

    // The screen in widget coordinates; the caption's band at its top and the
    // text's rectangle inside it; the plot below the band, with the graticule
    // and the trace points drawn in it.
    QRectF screen_rect() const;
    QRectF caption_band() const;
    QRectF caption_rect() const;
    QRectF plot_rect() const;
    std::vector<QPointF> trace_points() const;
    preview_math::EnvelopeLines envelope_lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _kind_text;
    TraceKind _kind;
    PreviewParams _params;
    preview_math::CaptionUnits _units;
    QSizeF _covered_corner;
};

}  // namespace ondrel
