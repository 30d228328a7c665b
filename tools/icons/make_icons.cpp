// Paints the program's images: the 21 waveform icons of the catalogue (each a
// small oscilloscope screen showing the waveform's own shape), the logo and the
// Help, About and Exit buttons. Usage: ondrel-make-icons <output folder>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// Paints a set of PNG images with Qt, without a display, into the folder named on the command
// line. The waveform images come from a table that pairs a file name with a paint function; main
// gives each a fresh transparent canvas, draws the screen and its grid first and then runs the
// function on top. Those functions work in signal coordinates, time 0..1 and value -1..1, which
// one helper turns into pixels. The logo and the round buttons are built separately and work
// directly in pixels around the centre. A failed write is remembered and turns up in the exit
// code, but the remaining images are still made.
constexpr int EDGE = 256;
constexpr double PI = 3.14159265358979323846;

const QColor SCREEN_TOP(0x1b, 0x2b, 0x44);
const QColor SCREEN_BOTTOM(0x0b, 0x14, 0x22);
const QColor BEZEL(0x4a, 0x6e, 0x9a);
const QColor GRID(0x3d, 0x5a, 0x7d, 110);
const QColor AXIS(0x6a, 0x88, 0xae, 150);
const QColor TRACE(0x3d, 0xd6, 0xff);
// Same colour as the trace but mostly transparent; change both together, or the halo no longer
// matches its line. The noise pair below follows the same rule.
const QColor TRACE_GLOW(0x3d, 0xd6, 0xff, 70);
const QColor NOISE_TRACE(0x7c, 0xff, 0x9a);
const QColor NOISE_GLOW(0x7c, 0xff, 0x9a, 60);
const QColor DENSITY(0xff, 0xc8, 0x57);

// The plotting box inside the screen; signal values -1..1 map to its height.
const QRectF PLOT(34, 48, 188, 160);

// Pixel y grows downwards, so the value is subtracted from the centre line. With t = 0.5 and v =
// 0.8 the point is x = 34 + 94 = 128 and y = 128 - 0.8 * 80 = 64. Nothing is clamped here: callers
// keep t in 0..1 and v in -1..1 to stay inside the box.
QPointF to_px(double t, double v) {
    return QPointF(PLOT.left() + t * PLOT.width(), PLOT.center().y() - v * PLOT.height() / 2.0);
}

// Must run before the waveform is painted, because it fills the whole screen area. The 8 pixel
// inset leaves room for the 6 pixel bezel, half of which lies outside the rectangle.
void draw_screen(QPainter& p) {
    const QRectF outer(8, 8, EDGE - 16, EDGE - 16);
    QLinearGradient bg(outer.topLeft(), outer.bottomLeft());
    bg.setColorAt(0, SCREEN_TOP);
    bg.setColorAt(1, SCREEN_BOTTOM);
    p.setPen(QPen(BEZEL, 6));
    p.setBrush(bg);
    p.drawRoundedRect(outer, 34, 34);
    p.setPen(QPen(GRID, 2, Qt::DotLine));
    // Only the three inner lines are drawn, at the quarters of the box: x = 81, 128 and 175.
    for (int i = 1; i < 4; ++i) {
        const double x = PLOT.left() + i * PLOT.width() / 4.0;
        p.drawLine(QPointF(x, PLOT.top()), QPointF(x, PLOT.bottom()));
    }
    for (int i = 1; i < 4; ++i) {
        const double y = PLOT.top() + i * PLOT.height() / 4.0;
        p.drawLine(QPointF(PLOT.left(), y), QPointF(PLOT.right(), y));
    }
    // Drawn after the grid because it covers the middle horizontal grid line, which is also value
    // 0.
    p.setPen(QPen(AXIS, 2));
    p.drawLine(to_px(0, 0), to_px(1, 0));
}

// A continuous trace of f over t in [0, 1]; jumps are drawn as vertical edges.
void draw_trace(QPainter& p, const std::function<double(double)>& f, QColor colour = TRACE, QColor glow = TRACE_GLOW,
                int samples = 600) {
    QPainterPath path;
    // Both ends are included, so f is also called at t = 1. With 600 steps over 188 pixels a step
    // is about 0.3 pixel wide, which is why a jump in f looks vertical.
    for (int i = 0; i <= samples; ++i) {
        const double t = double(i) / samples;
        const QPointF pt = to_px(t, f(t));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    // A brush left on the painter would fill the area under the open path, so it is cleared before
    // the strokes.
    p.setBrush(Qt::NoBrush);
    // The wide translucent stroke goes first, so that the narrow one lies on top and the rest
    // shows as a halo.
    p.setPen(QPen(glow, 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(colour, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// Stems with round heads for a discrete sequence at positions t with values v.
void draw_stems(QPainter& p, const std::vector<std::pair<double, double>>& points) {
    for (const auto& [t, v] : points) {
        p.setPen(QPen(TRACE_GLOW, 12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(to_px(t, 0), to_px(t, v));
        p.setPen(QPen(TRACE, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(to_px(t, 0), to_px(t, v));
        p.setBrush(TRACE);
        // The head is a plain filled disc; the next stem sets its own pen again, so losing the pen
        // here does no harm.
        p.setPen(Qt::NoPen);
        p.drawEllipse(to_px(t, v), 8, 8);
    }
}

double frac(double x) {
    // Rounding down rather than towards zero keeps negative phases in range too: 2.25 gives 0.25
    // and -0.25 gives 0.75.
    return x - std::floor(x);
}

// Periodic shapes over phase u in [0, 1).
double square_shape(double u) {
    return u < 0.5 ? 0.8 : -0.8;
}
double triangle_shape(double u) {
    // The two branches meet at 0.8 for u = 0.5, and the second comes back to -0.8 at u = 1, so
    // repeated periods join without a jump.
    return u < 0.5 ? -0.8 + 3.2 * u : 2.4 - 3.2 * u;
}
double trapezoid_shape(double u) {
    // Rises for 0.15 of the period, stays high until 0.5, falls for another 0.15 and stays low for
    // the rest. The tests rely on this order, each one assuming that the earlier ranges are
    // already excluded.
    if (u < 0.15) return -0.8 + u / 0.15 * 1.6;
    if (u < 0.5) return 0.8;
    if (u < 0.65) return 0.8 - (u - 0.5) / 0.15 * 1.6;
    return -0.8;
}

// Noise trace on the left two thirds and its density curve on the right.
void draw_noise(QPainter& p, const std::function<double(std::mt19937&)>& draw,
                const std::function<double(double)>& density) {
    // A fixed seed on a new generator for each icon, so the trace does not change from one run to
    // the next.
    std::mt19937 rng(20240611u);
    QPainterPath path;
    const int n = 70;
    for (int i = 0; i <= n; ++i) {
        // Rare large draws are cut at 0.95 so that the trace stays inside the box; the density
        // curve below covers the same range.
        const double v = std::clamp(draw(rng), -0.95, 0.95);
        const QPointF pt = to_px(0.68 * i / n, v);
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(NOISE_GLOW, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(NOISE_TRACE, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);

    // Density of the values, drawn sideways: value on the vertical axis.
    QPainterPath curve;
    const int m = 120;
    for (int i = 0; i <= m; ++i) {
        const double v = -0.95 + 1.9 * i / m;
        // The baseline stands at 0.76 of the width and a density of 1 reaches 0.98. Densities are
        // therefore expected to be scaled to a peak of at most 1, not to unit area.
        const QPointF pt(to_px(0.76, 0).x() + density(v) * 0.22 * PLOT.width(), to_px(0, v).y());
        if (i == 0)
            curve.moveTo(pt);
        else
            curve.lineTo(pt);
    }
    // The filled copy is closed along the baseline, going on from the curve's end at 0.95 down to
    // -0.95. The curve itself stays open, so its outline does not run along the baseline.
    QPainterPath filled = curve;
    filled.lineTo(to_px(0.76, 0.95));
    filled.lineTo(to_px(0.76, -0.95));
    filled.closeSubpath();
    QColor fill = DENSITY;
    fill.setAlpha(70);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(filled);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(DENSITY, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(curve);
}

// One output image: the file name and the function that draws on a painter whose screen is already
// painted.
struct Icon {
    const char* file;
    std::function<void(QPainter&)> paint;
};

std::vector<Icon> waveform_icons() {
    std::vector<Icon> icons;
    // Turns a plain function of time into a paint function. It is captured by value because the
    // parameter is gone by the time the icon is painted.
    auto trace = [](std::function<double(double)> f) { return [f](QPainter& p) { draw_trace(p, f); }; };
    icons.push_back({"sin-wave.png", trace([](double t) { return 0.8 * std::sin(2 * PI * 2 * t); })});
    icons.push_back({"square-wave.png", trace([](double t) { return square_shape(frac(2 * t)); })});
    // The quarter period shift makes the trace start at zero and rise: -0.8 + 3.2 * 0.25 = 0.
    icons.push_back({"triangle-wave.png", trace([](double t) { return triangle_shape(frac(2 * t + 0.25)); })});
    icons.push_back({"sawtooth-wave.png", trace([](double t) { return -0.8 + 1.6 * frac(2.5 * t); })});
    icons.push_back({"reverse-sawtooth-wave.png", trace([](double t) { return 0.8 - 1.6 * frac(2.5 * t); })});
    icons.push_back({"impulse-train.png", [](QPainter& p) {
                         std::vector<std::pair<double, double>> pts;
                         for (int i = 0; i < 5; ++i) pts.emplace_back(0.06 + i * 0.22, 0.8);
                         // The zero line goes first so that the stems and their heads lie over it.
                         draw_trace(p, [](double) { return 0.0; });
                         draw_stems(p, pts);
                     }});
    icons.push_back({"pulse-train.png", trace([](double t) { return frac(3 * t) < 0.3 ? 0.8 : -0.2; })});
    icons.push_back({"trapezoidal-wave.png", trace([](double t) { return trapezoid_shape(frac(2 * t)); })});
    // The phase is quadratic in t, so the frequency is its derivative, 0.8 + 6.4 t: it climbs from
    // 0.8 to 7.2 periods per width, four periods in all.
    icons.push_back(
        {"sweep-signal.png", trace([](double t) { return 0.8 * std::sin(2 * PI * (0.8 * t + 3.2 * t * t)); })});
    icons.push_back({"exponential.png", trace([](double t) { return -0.8 + 1.6 * std::exp(-4.0 * t); })});
    icons.push_back({"sine-wave-multiplied-by-an-exponential.png", [](QPainter& p) {
                         QColor env = TRACE;
                         env.setAlpha(120);
                         p.setPen(QPen(env, 3, Qt::DashLine));
                         QPainterPath up, down;
                         for (int i = 0; i <= 100; ++i) {
                             // The same decay as in the trace below; the two must change together
                             // or the dashed envelope no longer touches the peaks.
                             const double t = i / 100.0, e = 0.85 * std::exp(-3.0 * t);
                             if (i == 0) {
                                 up.moveTo(to_px(t, e));
                                 down.moveTo(to_px(t, -e));
                             } else {
                                 up.lineTo(to_px(t, e));
                                 down.lineTo(to_px(t, -e));
                             }
                         }
                         p.drawPath(up);
                         p.drawPath(down);
                         draw_trace(p, [](double t) { return 0.85 * std::exp(-3.0 * t) * std::sin(2 * PI * 4 * t); });
                     }});
    icons.push_back({"negative-alpha-discrete-sequence.png", [](QPainter& p) {
                         std::vector<std::pair<double, double>> pts;
                         // The negative base makes the signs alternate: 0.85, -0.663, 0.517 and so
                         // on. The exponent is a whole number, so the power of a negative base is
                         // defined.
                         for (int n = 0; n < 9; ++n) pts.emplace_back(0.05 + n * 0.11, 0.85 * std::pow(-0.78, n));
                         draw_stems(p, pts);
                     }});
    icons.push_back({"exponentially-damped-discrete-sinusoid.png", [](QPainter& p) {
                         std::vector<std::pair<double, double>> pts;
                         // A cosine with a period of six samples under a decay of 0.86 per sample;
                         // n = 3 is a trough at about -0.54. The last position, 0.04 + 13 * 0.07 =
                         // 0.95, still fits the box.
                         for (int n = 0; n < 14; ++n)
                             pts.emplace_back(0.04 + n * 0.07, 0.85 * std::pow(0.86, n) * std::cos(2 * PI * n / 6.0));
                         draw_stems(p, pts);
                     }});
    icons.push_back({"impulso.png", [](QPainter& p) {
                         draw_trace(p, [](double) { return 0.0; });
                         draw_stems(p, {{0.5, 0.85}});
                     }});
    icons.push_back({"step.png", trace([](double t) { return t < 0.35 ? -0.6 : 0.7; })});
    icons.push_back({"rectangular-pulse.png", trace([](double t) { return (t >= 0.3 && t < 0.7) ? 0.75 : -0.6; })});
    icons.push_back({"triangle-pulse.png", trace([](double t) {
                         // Distance from the middle: the pulse is 0.8 at d = 0 and meets the base
                         // of -0.6 at d = 0.28, so there is no step at its feet.
                         const double d = std::fabs(t - 0.5);
                         return d < 0.28 ? -0.6 + 1.4 * (1 - d / 0.28) : -0.6;
                     })});
    icons.push_back({"trapezoidal-pulse.png", trace([](double t) {
                         // The outside is ruled out first, so the two ramp tests need only one
                         // bound each. Halfway up the first ramp, at t = 0.29, the value is -0.6 +
                         // 0.5 * 1.4 = 0.1.
                         if (t < 0.2 || t > 0.8) return -0.6;
                         if (t < 0.38) return -0.6 + (t - 0.2) / 0.18 * 1.4;
                         if (t > 0.62) return -0.6 + (0.8 - t) / 0.18 * 1.4;
                         return 0.8;
                     })});
    icons.push_back({"modulated-signal.png", trace([](double t) {
                         // The envelope runs from 0.1 to 1.0 and does not reach zero, so the
                         // carrier keeps its sign and the product stays within 0.8.
                         return 0.8 * (0.55 + 0.45 * std::sin(2 * PI * 1.0 * t)) * std::sin(2 * PI * 9 * t);
                     })});
    icons.push_back({"arbitrary-waveform.png", trace([](double t) {
                         // a period of five points, linearly joined, twice
                         const double pts[] = {0.0, 0.8, 0.3, -0.7, -0.2, 0.0};
                         // x stays below 5, so k is at most 4 and k + 1 is a valid index; the
                         // sixth entry repeats the first to close the period. For t = 0.15, x =
                         // 1.5 and the value is 0.8 + 0.5 * (0.3 - 0.8) = 0.55.
                         const double x = frac(2 * t) * 5;
                         const int k = static_cast<int>(x);
                         return pts[k] + (x - k) * (pts[k + 1] - pts[k]);
                     })});
    icons.push_back({"expression-signal.png", trace([](double t) {
                         // Dividing by 0.8 brings the square back to -1..1, so its share is 0.35
                         // and the sum stays within 0.8.
                         return 0.45 * std::sin(2 * PI * 2 * t) + 0.35 * square_shape(frac(5 * t)) / 0.8;
                     })});
    icons.push_back({"gaussian-distribution-white-noise.png", [](QPainter& p) {
                         // Draws and density use the same spread of 0.32; change it in both
                         // places. The usual normalising factor is left out so that the peak is 1.
                         draw_noise(
                             p, [](std::mt19937& r) { return std::normal_distribution<double>(0, 0.32)(r); },
                             [](double v) { return std::exp(-v * v / (2 * 0.32 * 0.32)); });
                     }});
    icons.push_back({"uniform-distribution-white-noise.png", [](QPainter& p) {
                         draw_noise(
                             p, [](std::mt19937& r) { return std::uniform_real_distribution<double>(-0.8, 0.8)(r); },
                             [](double v) { return std::fabs(v) <= 0.8 ? 0.75 : 0.0; });
                     }});
    icons.push_back({"laplace-distribution-white-noise.png", [](QPainter& p) {
                         draw_noise(
                             p,
                             [](std::mt19937& r) {
                                 // Inverse of the Laplace distribution function with scale 0.22: u
                                 // = 0.25 gives -0.22 * ln(0.5), about 0.15. At u = -0.5 the
                                 // logarithm is minus infinity, which the clamp in draw_noise
                                 // turns into -0.95.
                                 const double u = std::uniform_real_distribution<double>(-0.5, 0.5)(r);
                                 return -0.22 * (u < 0 ? -1 : 1) * std::log(1 - 2 * std::fabs(u));
                             },
                             [](double v) { return std::exp(-std::fabs(v) / 0.22); });
                     }});
    // Coloured noise: white draws through a one-pole low-pass, slow for brown.
    auto coloured = [](double pole) {
        // Each new draw is scaled by sqrt(1 - pole * pole), which holds the long-run spread at
        // 0.32 for any pole, so that one density fits both colours. For 0.95 the factor is about
        // 0.31. The pole must stay below 1 in size.
        return [pole](QPainter& p) {
            // The filter memory is held by pointer because the lambda is not mutable and may be
            // copied into a std::function; copies then share one state. It is created anew for
            // each painting, so a repeat starts from zero.
            auto state = std::make_shared<double>(0.0);
            draw_noise(
                p,
                [state, pole](std::mt19937& r) {
                    *state = pole * *state + std::normal_distribution<double>(0, 0.32)(r) * std::sqrt(1 - pole * pole);
                    return *state;
                },
                [](double v) { return std::exp(-v * v / (2 * 0.32 * 0.32)); });
        };
    };
    icons.push_back({"pink-noise.png", coloured(0.75)});
    icons.push_back({"brown-noise.png", coloured(0.95)});
    return icons;
}

QImage blank() {
    QImage img(EDGE, EDGE, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it has to be cleared before anything is painted;
    // the corners outside the shape stay transparent.
    img.fill(Qt::transparent);
    return img;
}

// Logo: a round instrument face with a graduated rim and a sine trace.
QImage logo() {
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(EDGE / 2.0, EDGE / 2.0);
    QRadialGradient face(c, 118);
    face.setColorAt(0, QColor(0x1f, 0x33, 0x52));
    face.setColorAt(1, QColor(0x0a, 0x12, 0x20));
    p.setPen(QPen(QColor(0x3d, 0xd6, 0xff), 8));
    p.setBrush(face);
    p.drawEllipse(c, 116, 116);
    p.setPen(QPen(QColor(0x9f, 0xd6, 0xf2), 4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 36; ++i) {
        const double a = 2 * PI * i / 36.0;
        // Ticks stand 10 degrees apart; every third one, at 30 degree steps, starts further in and
        // is 16 pixels long instead of 8.
        const double r0 = (i % 3 == 0) ? 88 : 96, r1 = 104;
        p.drawLine(c + QPointF(std::cos(a) * r0, std::sin(a) * r0), c + QPointF(std::cos(a) * r1, std::sin(a) * r1));
    }
    QPainterPath wave;
    for (int i = 0; i <= 200; ++i) {
        const double t = i / 200.0;
        // One and a half periods across 140 pixels. The sine is subtracted because pixel y grows
        // downwards.
        const QPointF pt(c.x() - 70 + 140 * t, c.y() - 42 * std::sin(2 * PI * 1.5 * t));
        if (i == 0)
            wave.moveTo(pt);
        else
            wave.lineTo(pt);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x7c, 0xff, 0x9a, 80), 22, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
    p.setPen(QPen(QColor(0x7c, 0xff, 0x9a), 10, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
    return img;
}

// A round badge with a glyph (Help "?", About "i").
QImage badge(const QString& glyph, QColor ring) {
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(EDGE / 2.0, EDGE / 2.0);
    QRadialGradient face(c - QPointF(30, 30), 160);
    face.setColorAt(0, QColor(0x24, 0x3a, 0x5c));
    face.setColorAt(1, QColor(0x0d, 0x15, 0x24));
    p.setPen(QPen(ring, 12));
    p.setBrush(face);
    p.drawEllipse(c, 110, 110);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(150);
    font.setBold(true);
    QPainterPath text;
    text.addText(0, 0, font, glyph);
    // Centres the outline by its own bounds rather than by font metrics, so that glyphs of
    // different shape sit in the middle alike.
    const QRectF box = text.boundingRect();
    text.translate(c - box.center());
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawPath(text);
    return img;
}

// Exit: a power symbol.
QImage exit_icon() {
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(EDGE / 2.0, EDGE / 2.0);
    const QColor red(0xff, 0x6b, 0x5e);
    QRadialGradient face(c - QPointF(30, 30), 160);
    face.setColorAt(0, QColor(0x3a, 0x22, 0x28));
    face.setColorAt(1, QColor(0x18, 0x0d, 0x12));
    p.setPen(QPen(red, 12));
    p.setBrush(face);
    p.drawEllipse(c, 110, 110);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(red, 18, Qt::SolidLine, Qt::RoundCap));
    const QRectF arc(c.x() - 58, c.y() - 52, 116, 116);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. From 120 degrees
    // over 300 the arc ends at 60, leaving a gap of 60 degrees at the top for the bar.
    p.drawArc(arc, 120 * 16, 300 * 16);
    p.drawLine(QPointF(c.x(), c.y() - 74), QPointF(c.x(), c.y() - 4));
    return img;
}

// Reports a failure on stderr and returns false instead of ending the program, so the caller can
// go on with the next image.
bool save(const QImage& img, const QDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to happen before the application object is made, since Qt picks its platform plugin
    // there. A value already set by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object is built, because Qt removes the options it knows from
    // argc and argv; what is left must be the folder alone.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself with any missing parents, and also succeeds when it already
    // exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for (const Icon& icon : waveform_icons()) {
        QImage img = blank();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        draw_screen(p);
        icon.paint(p);
        // Ends painting before the image is handed to save.
        p.end();
        // save stands on the left of the && so that it runs even after an earlier failure; swapped
        // round, the first failure would skip all later images.
        ok = save(img, dir, icon.file) && ok;
    }
    ok = save(logo(), dir, "Ondrel.png") && ok;
    ok = save(badge(QStringLiteral("?"), QColor(0x3d, 0xd6, 0xff)), dir, "Help.png") && ok;
    ok = save(badge(QStringLiteral("i"), QColor(0x9f, 0xd6, 0xf2)), dir, "About.png") && ok;
    ok = save(exit_icon(), dir, "Exit.png") && ok;
    return ok ? 0 : 1;
}
