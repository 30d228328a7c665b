// The oscilloscope preview: parameter cleaning, shape values of every trace
// kind, vertical scaling, the text line and the painted screen.
#include "ondrel/look/appearance.h"
#include "ondrel/editors/oscilloscope_preview.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

using namespace ondrel;
namespace pm = ondrel::preview_math;

namespace {

// The sample rate, third in cleaned's argument list, is fixed at 48000 here, so arguments after
// the frequency sit one place earlier. Values still pass through the cleaning: an f2 below f1
// would come back raised.
PreviewParams params_with(double amplitude = 1.0, double frequency = 1000.0, double dc = 0.0, double duty = 0.5,
                          double rise = 0.2, double fall = 0.2, double f1 = 0.0, double f2 = 0.0, double t0 = 0.0,
                          double decay = 0.2, double base = 0.5) {
    return pm::cleaned(amplitude, frequency, 48000.0, dc, duty, rise, fall, f1, f2, t0, decay, base);
}

// Takes i from 0 to steps inclusive, so the result holds steps + 1 values, index i stands for u =
// i / steps and back() is the right edge.
std::vector<double> shape(TraceKind kind, const PreviewParams& p, int steps = 400) {
    std::vector<double> w;
    for (int i = 0; i <= steps; ++i) w.push_back(pm::shape_value(kind, p, i, steps));
    return w;
}

}  // namespace

TEST(PreviewParamsTest, CleaningClampsOrdersAndKeepsEdgesBelowOnePeriod) {
    // The rate 0.25 is raised to 1, the duty 1.7 and the start fraction 1.5 drop to 1, and the
    // negative sweep bounds and decay become 0. The base -0.5 must pass unchanged, since a
    // negative base gives an alternating sequence.
    const PreviewParams p = pm::cleaned(1.0, 1000.0, 0.25, 0.0, 1.7, 0.7, 0.6, -5.0, -9.0, 1.5, -1.0, -0.5);
    EXPECT_DOUBLE_EQ(p.fs, 1.0);
    EXPECT_DOUBLE_EQ(p.duty, 1.0);
    // Rise and fall add up to 1.3 periods, so both are multiplied by 0.99 / 1.3. Their ratio of 7
    // to 6 survives and a hundredth of the period is left over.
    EXPECT_NEAR(p.rise, 0.7 * 0.99 / 1.3, 1e-12);  // about 0.533
    EXPECT_NEAR(p.fall, 0.6 * 0.99 / 1.3, 1e-12);  // about 0.457
    EXPECT_NEAR(p.rise + p.fall, 0.99, 1e-12);
    EXPECT_DOUBLE_EQ(p.f1, 0.0);
    EXPECT_DOUBLE_EQ(p.f2, 0.0);  // raised to f1
    EXPECT_DOUBLE_EQ(p.t0_frac, 1.0);
    EXPECT_DOUBLE_EQ(p.decay, 0.0);
    EXPECT_DOUBLE_EQ(p.geom_base, -0.5);

    // An f2 of 1000 below an f1 of 3000 is lifted to f1; the two are not swapped.
    const PreviewParams q = pm::cleaned(1.0, 1000.0, 48000.0, 0.0, 0.5, 0.3, 0.2, 3000.0, 1000.0, 0.2, 0.2, 0.5);
    EXPECT_DOUBLE_EQ(q.f2, 3000.0);
    EXPECT_DOUBLE_EQ(q.rise, 0.3);  // below one period: untouched
    EXPECT_DOUBLE_EQ(q.fall, 0.2);
}

TEST(PreviewKindTest, KnownTextsAndFallbackToSine) {
    EXPECT_EQ(trace_kind_from_text("trapezoidal_pulse"), TraceKind::TrapezoidalPulse);
    EXPECT_EQ(trace_kind_from_text("damped_discrete_sinusoid"), TraceKind::DampedDiscreteSinusoid);
    EXPECT_EQ(trace_kind_from_text("laplacian_noise"), TraceKind::LaplacianNoise);
    EXPECT_EQ(trace_kind_from_text("no such kind"), TraceKind::Sine);
    // An unknown kind draws three sine cycles.
    const PreviewParams p;
    // With 120 steps a cycle takes 40 points, so its quarter falls exactly on i = 10 and the
    // extremes need no allowance for sampling.
    const int steps = 120;
    EXPECT_NEAR(pm::shape_value(TraceKind::Sine, p, 10, steps), 1.0, 1e-12);    // t = 0.25
    EXPECT_NEAR(pm::shape_value(TraceKind::Sine, p, 30, steps), -1.0, 1e-12);   // t = 0.75
    EXPECT_NEAR(pm::shape_value(TraceKind::Sine, p, 110, steps), -1.0, 1e-12);  // t = 2.75
}

// Shape value at a chosen point for every periodic kind: u = i / 120, t = 3u.
TEST(PreviewShapeTest, PeriodicKindsOverThreeCycles) {
    struct Case {
        TraceKind kind;
        int i;
        double expected;
    };
    // With both edges at 0.25 the trapezoid climbs until frac 0.25, stays at 1 until 0.75 and then
    // falls. At i = 35 frac is 0.875, and (1 - 0.875) / 0.25 gives 0.5.
    PreviewParams p = params_with(1.0, 1000.0, 0.0, 0.3, 0.25, 0.25);
    // The sawtooth kinds run between -1 and 1: 2 x 0.5 - 1 = 0 for the rising one, 1 - 2 x 0.25 =
    // 0.5 for the reverse. Pulses and the trapezoid rest at 0 instead.
    const Case cases[] = {
        {TraceKind::Square, 5, 1.0},                                             // frac 0.125
        {TraceKind::Square, 25, -1.0},                                           // frac 0.625
        {TraceKind::Triangle, 0, -1.0},        {TraceKind::Triangle, 20, 1.0},   // frac 0.5
        {TraceKind::Triangle, 10, 0.0},                                          // frac 0.25
        {TraceKind::Sawtooth, 20, 0.0},                                          // frac 0.5
        {TraceKind::ReverseSawtooth, 10, 0.5},                                   // frac 0.25
        {TraceKind::ImpulseTrain, 40, 1.0},                                      // period start
        {TraceKind::ImpulseTrain, 20, 0.0},    {TraceKind::PulseTrain, 8, 1.0},  // frac 0.2 < duty 0.3
        {TraceKind::PulseTrain, 16, 0.0},                                        // frac 0.4
        {TraceKind::Trapezoidal, 5, 0.5},                                        // half way up the rise
        {TraceKind::Trapezoidal, 20, 1.0},                                       // plateau
        {TraceKind::Trapezoidal, 35, 0.5},                                       // half way down the fall
    };
    for (const Case& c : cases)
        EXPECT_NEAR(pm::shape_value(c.kind, p, c.i, 120), c.expected, 1e-9)
            << "kind " << static_cast<int>(c.kind) << " i " << c.i;
}

TEST(PreviewShapeTest, OneShotKindsStartAtTheirFraction) {
    // Fractions here refer to the whole screen, not to a period: with 100 steps the start 0.25 is
    // i = 25 and the duty 0.2 is 20 points wide.
    const PreviewParams p = params_with(1.0, 1000.0, 0.0, 0.2, 0.1, 0.1, 0, 0, 0.25, 2.0);
    const int steps = 100;
    // The start point itself already belongs to the step.
    EXPECT_EQ(pm::shape_value(TraceKind::Step, p, 24, steps), 0.0);
    EXPECT_EQ(pm::shape_value(TraceKind::Step, p, 25, steps), 1.0);
    EXPECT_EQ(pm::shape_value(TraceKind::Exponential, p, 10, steps), 0.0);
    // The decay counts per screen width from the start: at i = 75 half a screen has passed since
    // 0.25.
    EXPECT_NEAR(pm::shape_value(TraceKind::Exponential, p, 75, steps), std::exp(-2.0 * 0.5), 1e-12);
    EXPECT_EQ(pm::shape_value(TraceKind::RectangularPulse, p, 30, steps), 1.0);
    EXPECT_EQ(pm::shape_value(TraceKind::RectangularPulse, p, 50, steps), 0.0);
    EXPECT_NEAR(pm::shape_value(TraceKind::TrianglePulse, p, 35, steps), 1.0, 1e-12);  // q = 0.5
    // The three values fit a rise over points 25 to 35, a top one duty wide up to 55 and a fall to
    // 65, so the edges are added outside the duty.
    EXPECT_NEAR(pm::shape_value(TraceKind::TrapezoidalPulse, p, 30, steps), 0.5, 1e-12);
    EXPECT_NEAR(pm::shape_value(TraceKind::TrapezoidalPulse, p, 45, steps), 1.0, 1e-12);
    EXPECT_NEAR(pm::shape_value(TraceKind::TrapezoidalPulse, p, 60, steps), 0.5, 1e-12);
    // The impulse is one point at round(t0 x steps).
    const std::vector<double> impulse = shape(TraceKind::Impulse, p, steps);
    EXPECT_EQ(std::accumulate(impulse.begin(), impulse.end(), 0.0), 1.0);
    EXPECT_EQ(impulse[25], 1.0);
    // Six oscillations of the damped sine between t0 and the right edge.
    const std::vector<double> damped =
        shape(TraceKind::DampedSine, params_with(1, 1000, 0, 0.5, 0.2, 0.2, 0, 0, 0.25, 0.0), 1200);
    // The start is i = 300, which leaves 150 points per oscillation. Twelve half waves have eleven
    // sign changes between them; leaving zero upwards at the start is not one, because zero counts
    // as not negative.
    int crossings = 0;
    for (std::size_t i = 301; i < damped.size(); ++i)
        if ((damped[i - 1] < 0) != (damped[i] < 0)) ++crossings;
    EXPECT_EQ(crossings, 11);
}

TEST(PreviewShapeTest, FullT0FractionGivesAFlatTraceWithTheImpulseAtTheRightEdge) {
    const PreviewParams p = params_with(1.0, 1000.0, 0.0, 0.5, 0.2, 0.2, 0, 0, 1.0, 0.2, 0.5);
    for (TraceKind kind : {TraceKind::Exponential, TraceKind::DampedSine, TraceKind::RectangularPulse,
                           TraceKind::TrianglePulse, TraceKind::TrapezoidalPulse}) {
        const std::vector<double> w = shape(kind, p, 200);
        // The last point is left out because u equals t0 there and a shape may already have its
        // starting value.
        EXPECT_TRUE(std::all_of(w.begin(), w.end() - 1, [](double v) { return v == 0.0; })) << static_cast<int>(kind);
    }
    // round(1.0 x 200) = 200 is the last index of the 201 values, so the impulse still lands on
    // the screen.
    const std::vector<double> impulse = shape(TraceKind::Impulse, p, 200);
    EXPECT_EQ(impulse.back(), 1.0);
    EXPECT_EQ(std::accumulate(impulse.begin(), impulse.end(), 0.0), 1.0);
}

TEST(PreviewShapeTest, DiscreteKindsAlternateAndAreCapped) {
    const int steps = 48;  // one point per sample with t0 = 0
    const std::vector<double> alternating =
        shape(TraceKind::DiscreteExponential, params_with(1, 1, 0, .5, .2, .2, 0, 0, 0, 0, -0.5), steps);
    // Point i holds base to the power i, so a negative base flips the sign at each sample.
    EXPECT_DOUBLE_EQ(alternating[0], 1.0);
    EXPECT_DOUBLE_EQ(alternating[1], -0.5);
    EXPECT_DOUBLE_EQ(alternating[2], 0.25);
    EXPECT_DOUBLE_EQ(alternating[3], -0.125);
    const std::vector<double> growing =
        shape(TraceKind::DiscreteExponential, params_with(1, 1, 0, .5, .2, .2, 0, 0, 0, 0, 3.0), steps);
    EXPECT_DOUBLE_EQ(growing[1], 3.0);
    // 3 squared would be 9 but the value stops at 4. Uncapped, the last point would be about 8e22
    // and flatten the rest of the trace.
    EXPECT_DOUBLE_EQ(growing[2], 4.0);
    EXPECT_DOUBLE_EQ(growing[48], 4.0);
    const std::vector<double> zero_base =
        shape(TraceKind::DiscreteExponential, params_with(1, 1, 0, .5, .2, .2, 0, 0, 0, 0, 0.0), steps);
    // Zero to the power zero must count as 1, or the first sample would vanish.
    EXPECT_DOUBLE_EQ(zero_base[0], 1.0);
    EXPECT_DOUBLE_EQ(zero_base[1], 0.0);
    // The damped discrete sinusoid reads the frequency as radians per sample.
    const std::vector<double> sinusoid = shape(
        TraceKind::DampedDiscreteSinusoid, params_with(1, std::numbers::pi / 2, 0, .5, .2, .2, 0, 0, 0, 0, 0.5), steps);
    // The value is 0.5^n x sin(n x pi / 2): n = 1 gives 0.5, n = 3 gives 0.125 x -1.
    EXPECT_NEAR(sinusoid[0], 0.0, 1e-12);
    EXPECT_NEAR(sinusoid[1], 0.5, 1e-12);
    EXPECT_NEAR(sinusoid[3], -0.125, 1e-12);
}

TEST(PreviewShapeTest, SweepChirpsFromF1ToF2AndSurvivesEqualBounds) {
    const std::vector<double> equal = shape(TraceKind::Sweep, params_with(1, 1000, 0, .5, .2, .2, 1000, 1000), 800);
    // A division by f2 - f1 = 0 would give infinity or NaN, and isfinite rejects both.
    EXPECT_TRUE(std::all_of(equal.begin(), equal.end(), [](double v) { return std::isfinite(v); }));
    // A chirp has more zero crossings in its right half than in its left half.
    const std::vector<double> w = shape(TraceKind::Sweep, params_with(1, 1000, 0, .5, .2, .2, 1000, 8000), 4000);
    // For a linear rise from 1000 to 8000 the mean rate is 2750 in the left half and 6250 in the
    // right. Of eight periods about 2.4 fall left and 5.6 right, at two crossings each.
    int left = 0, right = 0;
    for (std::size_t i = 1; i < w.size(); ++i)
        if ((w[i - 1] < 0) != (w[i] < 0)) (i < w.size() / 2 ? left : right)++;
    EXPECT_GT(right, 2 * left);
    EXPECT_NEAR(left + right, 16, 1);  // eight periods of the middle frequency
}

TEST(PreviewShapeTest, NoiseIsRepeatableAndFollowsItsVariance) {
    for (TraceKind kind : {TraceKind::GaussianNoise, TraceKind::UniformNoise, TraceKind::LaplacianNoise}) {
        // The noise kinds read the second argument, elsewhere the frequency, as their variance,
        // here 4.
        const PreviewParams p = params_with(1.0, 4.0);
        const std::vector<double> a = shape(kind, p, 20000);
        // Exact equality is intended: the same kind, parameters and step count must give the same
        // trace, or it would change with each repaint.
        EXPECT_EQ(a, shape(kind, p, 20000));
        const double mean = std::accumulate(a.begin(), a.end(), 0.0) / a.size();
        double var = 0;
        for (double v : a) var += (v - mean) * (v - mean);
        var /= a.size();
        // With a deviation of 2 over 20001 points the mean strays by about 0.014, so the limit of
        // 0.1 leaves ample room.
        EXPECT_NEAR(mean, 0.0, 0.1) << static_cast<int>(kind);
        EXPECT_NEAR(var, 4.0, 0.4) << static_cast<int>(kind);
        // Neighbouring points are unrelated: the trace looks like noise, not a ripple.
        double lag = 0;
        // This is the correlation of each point with the one before it, scaled by the variance
        // below. Independent points give roughly 0.007 at this length.
        for (std::size_t i = 1; i < a.size(); ++i) lag += (a[i] - mean) * (a[i - 1] - mean);
        EXPECT_NEAR(lag / (a.size() - 1) / var, 0.0, 0.05) << static_cast<int>(kind);
        // A uniform range of half width a has variance a x a / 3, so variance 4 bounds the values
        // at sqrt(12), about 3.46.
        if (kind == TraceKind::UniformNoise) {
            EXPECT_LE(*std::max_element(a.begin(), a.end()), std::sqrt(12.0) + 1e-12);
        }
        // A variance of zero is a flat line.
        const std::vector<double> flat = shape(kind, params_with(1.0, -3.0), 200);
        // The variance passed is -3, which must act as zero. The root of a negative number would
        // be NaN, and NaN == 0.0 is false.
        EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](double v) { return v == 0.0; }));
    }
}

TEST(PreviewScaleTest, SpanNeverDropsBelowOneAndWidensForNoise) {
    EXPECT_DOUBLE_EQ(pm::value_span(TraceKind::Sine, params_with(0.2)), 1.0);
    // The span adds magnitudes, 3 + |-2| = 5, so the sign of the offset does not shrink it.
    EXPECT_DOUBLE_EQ(pm::value_span(TraceKind::Sine, params_with(3.0, 1000, -2.0)), 5.0);
    // Three deviations times the amplitude plus the offset: 3 x 2 x 2 + 1 = 13.
    EXPECT_DOUBLE_EQ(pm::value_span(TraceKind::GaussianNoise, params_with(2.0, 4.0, 1.0)), 13.0);
    EXPECT_DOUBLE_EQ(pm::value_span(TraceKind::UniformNoise, params_with(2.0, 3.0, 0.0)), 6.0);
    EXPECT_DOUBLE_EQ(pm::value_span(TraceKind::LaplacianNoise, params_with(1.0, 0.0, 0.0)), 1.0);
    // At zero variance 8 for amplitude 10 fits a least spread of 0.8 per unit of amplitude; for
    // amplitude 1 that is 0.8, which the floor lifts to 1.
    EXPECT_DOUBLE_EQ(pm::value_span(TraceKind::LaplacianNoise, params_with(10.0, 0.0, 0.0)), 8.0);

    // Amplitude 0.2 reaches a fifth of the height that amplitude 1 reaches.
    const QRectF screen(1, 1, 400, 200);
    auto peak = [&](double amplitude) {
        double most = 0;
        for (const QPointF& pt : pm::trace_points(TraceKind::Sine, params_with(amplitude), screen))
            most = std::max(most, std::fabs(pt.y() - screen.center().y()));
        return most;
    };
    // The trough at i = 100 of 400 is exactly t = 0.75, so the sampled peak reaches the full 76
    // pixels.
    EXPECT_NEAR(peak(1.0), 0.38 * 200, 0.05);
    EXPECT_NEAR(peak(0.2), 0.2 * peak(1.0), 1e-6);
}

TEST(PreviewScaleTest, OnePointPerPixelColumnAndAtLeastForty) {
    EXPECT_EQ(pm::trace_steps(20.0), 40);
    // The fraction of a pixel is cut off, not rounded.
    EXPECT_EQ(pm::trace_steps(311.7), 311);
    const auto points = pm::trace_points(TraceKind::Square, PreviewParams{}, QRectF(1, 1, 300, 100));
    ASSERT_EQ(points.size(), 301u);
    EXPECT_DOUBLE_EQ(points.front().x(), 1.0);
    EXPECT_DOUBLE_EQ(points.back().x(), 301.0);
}

TEST(PreviewTextTest, CaptionUsesFourSignificantDigits) {
    // 48000 has five digits before the point and so turns to exponent form, while 1000 and 8000
    // fit into four.
    EXPECT_EQ(pm::caption(pm::cleaned(1, 1000, 48000, 0, .5, .2, .2, 0, 0, 0, .2, .5)),
              QStringLiteral("1000 Hz   fs=4.8e+04 Hz   DC=0 V"));
    EXPECT_EQ(pm::caption(pm::cleaned(1, 440.25, 8000, -1.5, .5, .2, .2, 0, 0, 0, .2, .5)),
              QStringLiteral("440.2 Hz   fs=8000 Hz   DC=-1.5 V"));
}

TEST(PreviewWidgetTest, PaintsScreenTraceAndFollowsParameters) {
    // Qt needs the application object before the first widget is built.
    editor_test::app();
    OscilloscopePreview preview(QStringLiteral("square"));
    EXPECT_EQ(preview.minimumHeight(), 140);
    EXPECT_EQ(preview.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(preview.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_DOUBLE_EQ(preview.params().f2, 8000.0);  // start values before the first set_params
    preview.resize(402, 202);
    preview.set_params(2.0, 500.0, 8000.0, 1.0);
    EXPECT_EQ(preview.kind(), QStringLiteral("square"));
    EXPECT_DOUBLE_EQ(preview.params().amplitude, 2.0);
    EXPECT_DOUBLE_EQ(preview.params().dc, 1.0);

    QImage image(preview.size(), QImage::Format_ARGB32);
    // A colour the preview is not expected to use makes an unpainted pixel fail the comparisons
    // below.
    image.fill(Qt::magenta);
    preview.render(&image);
    const Appearance look = get_appearance();
    const QColor bg(look.color(QStringLiteral("readout_bg")));
    const QColor fg(look.color(QStringLiteral("readout_text")));
    // A corner of the screen away from the graticule and the text is background.
    EXPECT_EQ(QColor(image.pixel(395, 190)).rgb(), bg.rgb());
    // The plot is the screen below the caption's band. The square's top run
    // (amplitude 2 + DC 1 = span 3) lies at 38 % of its height above its middle.
    const QRectF plot = preview.plot_rect();
    EXPECT_EQ(plot.bottom(), preview.screen_rect().bottom());
    EXPECT_EQ(plot.top(), preview.caption_band().bottom());
    const double mid = plot.center().y();
    // The trace lies at a fractional height, so it is rounded to the nearest pixel row.
    const int top_y = static_cast<int>(std::lround(mid - 0.38 * plot.height()));
    EXPECT_EQ(QColor(image.pixel(160, top_y)).rgb(), fg.rgb());  // u = 0.4, high half
    // The lower run sits at (-2 + 1) / 3 of the way down.
    const int low_y = static_cast<int>(std::lround(mid + 0.38 * plot.height() / 3.0));
    // Column 100 is about a quarter across the screen, t near 0.74, which is in the square's low
    // half.
    EXPECT_EQ(QColor(image.pixel(100, low_y)).rgb(), fg.rgb());
}

TEST(PreviewShapeTest, TablesOfTheArbitraryAndExpressionKinds) {
    // Arbitrary: three periods of the table, the last point joined back to the first.
    PreviewParams p = params_with();
    // Four entries share 40 points, ten each. At i = 15 the value is midway between 1.0 and 0.5;
    // at i = 35 it is midway between -1.0 and the first entry, 0.0.
    p.table = {0.0, 1.0, 0.5, -1.0};
    const struct {
        int i;
        double expected;
    } periodic[] = {{0, 0.0}, {10, 1.0}, {15, 0.75}, {35, -0.5}, {40, 0.0}, {50, 1.0}};  // 40 points per period
    for (const auto& c : periodic)
        EXPECT_NEAR(pm::shape_value(TraceKind::Arbitrary, p, c.i, 120), c.expected, 1e-12) << c.i;

    // Expression: the first samples across the screen, joined by lines; the span follows their peak.
    p.table = {0.0, 2.0, -3.0};
    // Three entries span the four steps without wrapping, so i maps to entry i / 2: i = 3 is entry
    // 1.5, midway between 2 and -3.
    EXPECT_DOUBLE_EQ(pm::shape_value(TraceKind::Expression, p, 0, 4), 0.0);
    EXPECT_DOUBLE_EQ(pm::shape_value(TraceKind::Expression, p, 1, 4), 1.0);
    EXPECT_DOUBLE_EQ(pm::shape_value(TraceKind::Expression, p, 3, 4), -0.5);
    EXPECT_DOUBLE_EQ(pm::shape_value(TraceKind::Expression, p, 4, 4), -3.0);
    p.amplitude = 2.0;
    p.dc = 1.0;
    // The table's peak is taken by magnitude: 3 x 2 + 1 = 7.
    EXPECT_DOUBLE_EQ(pm::value_span(TraceKind::Expression, p), 7.0);

    // A widget keeps its table when the editor sets the other parameters again.
    editor_test::app();
    OscilloscopePreview preview(QStringLiteral("expression"));
    preview.set_table({0.5});
    preview.set_params(1.0, 0.0, 48000.0);
    EXPECT_EQ(preview.params().table, std::vector<double>{0.5});
}
