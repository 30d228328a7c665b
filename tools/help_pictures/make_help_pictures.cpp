// Paints the pictures of the manual: for each of the 21 waveforms a plot of the
// record its editor makes with untouched controls (computed by the real
// generator, not sketched), and the dial, tumbler and gauge as the editors
// show them (the real widgets, rendered offscreen).
//
// Usage: ondrel-make-help-pictures <output folder>
// Writes wave-<key>.png for every catalogue key and dial.png, tumbler.png,
// gauge.png; and the screens of the Samples and Spectrum views as they draw
// real records: view-square-spectrum.png (a square wave's odd harmonics),
// view-alias-samples.png and view-alias-spectrum.png (a 30 kHz tone taken at
// 44.1 kHz), view-noise-spectrum.png (Gaussian white noise's flat spectrum).
#include "ondrel/editors/record_view.h"
#include "ondrel/look/style.h"
#include "ondrel/widgets/signal_plot.h"
#include "synthesis/run.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "synthesis/catalogue.h"
#include "synthesis/generate_signal.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace ondrel;

constexpr int WIDTH = 560;
constexpr int HEIGHT = 220;
// The seed of the noise plots, so that the pictures do not change between builds.
constexpr std::uint64_t PICTURE_SEED = 20261215;

const QColor PAPER(0xfb, 0xfa, 0xf7);
const QColor FRAME(0x8a, 0x9b, 0xb0);
const QColor GRID(0xd8, 0xe0, 0xea);
const QColor ZERO(0x9a, 0xa8, 0xb8);
const QColor TRACE(0x1f, 0x4f, 0x7a);
const QColor INK(0x1e, 0x1e, 0x1e);

// The record an editor's Run makes with untouched controls.
SampleArray start_record(const Waveform& e) {
    return generate_signal(PICTURE_SEED).call_generator(e.generator, start_arguments(e, START_SIGNAL_TYPE));
}

// Which samples a plot shows: three periods of a periodic wave, the first 256
// samples of noise (which is dense), and the whole record of the other
// signals unless everything happens in its first eighth (a fast geometric
// decay, an impulse at the start): then the part where it changes.
std::size_t shown_samples(const Waveform& e, const SampleArray& rec) {
    const std::size_t n = rec.size();
    if (e.family == ondrel::Family::periodic) {
        // a modulated carrier shows three periods of its modulation
        const std::string_view slowest =
            e.argument("modulating_frequency") != nullptr ? "modulating_frequency" : e.frequency_argument();
        const double period = START_FS / *start_value(e, slowest);
        return std::min(n, static_cast<std::size_t>(std::ceil(3 * period)) + 1);
    }
    if (e.family == ondrel::Family::white_noise) return std::min<std::size_t>(n, 256);
    double lo = rec.value(0), hi = lo;
    for (std::size_t i = 0; i < n; ++i) {
        lo = std::min(lo, rec.value(i));
        hi = std::max(hi, rec.value(i));
    }
    const double end = rec.value(n - 1);
    std::size_t changing = 0;  // one past the last sample that differs from the end value
    for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(rec.value(i) - end) > 1e-3 * (hi - lo)) changing = i + 1;
    }
    if (changing > 0 && changing < n / 8) return std::min(n, std::max<std::size_t>(48, 2 * changing));
    return n;
}

// A "nice" step for about `count` grid intervals over `span`.
double nice_step(double span, int count) {
    const double raw = span / count;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= m * mag) return m * mag;
    }
    return 10 * mag;
}

QString number_text(double v) {
    if (std::abs(v) < 1e-12) v = 0;
    return QString::number(v, 'g', 4);
}

QImage plot(const Waveform& e) {
    const SampleArray rec = start_record(e);
    const std::size_t count = shown_samples(e, rec);
    std::vector<double> y(count);
    for (std::size_t i = 0; i < count; ++i) y[i] = rec.value(i);
    double lo = *std::min_element(y.begin(), y.end()), hi = *std::max_element(y.begin(), y.end());
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    if (hi - lo < 1e-9) {
        hi += 1;
        lo -= 1;
    }
    const double pad = 0.08 * (hi - lo);
    lo -= pad;
    hi += pad;
    const double t_end = static_cast<double>(count - 1) / START_FS * 1000.0;  // milliseconds

    QImage img(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    img.fill(PAPER);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    p.setFont(font);
    const QRectF box(58, 12, WIDTH - 58 - 14, HEIGHT - 12 - 40);
    // The first and last samples sit a little inside the frame.
    const QRectF inner = box.adjusted(6, 0, -6, 0);
    auto px = [&](double t_ms, double v) {
        const double x = t_end > 0 ? inner.left() + t_ms / t_end * inner.width() : inner.center().x();
        return QPointF(x, box.bottom() - (v - lo) / (hi - lo) * box.height());
    };

    // Grid and tick labels.
    const double ystep = nice_step(hi - lo, 4);
    for (double v = std::ceil(lo / ystep) * ystep; v <= hi + 1e-12; v += ystep) {
        const QPointF a = px(0, v);
        p.setPen(QPen(std::abs(v) < 1e-12 ? ZERO : GRID, 1));
        p.drawLine(QPointF(box.left(), a.y()), QPointF(box.right(), a.y()));
        p.setPen(INK);
        p.drawText(QRectF(0, a.y() - 8, box.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter, number_text(v));
    }
    const double tstep = t_end > 0 ? nice_step(t_end, 6) : 1;
    for (double t = 0; t <= t_end + 1e-12; t += tstep) {
        const QPointF a = px(t, lo);
        p.setPen(QPen(GRID, 1));
        p.drawLine(QPointF(a.x(), box.top()), QPointF(a.x(), box.bottom()));
        p.setPen(INK);
        p.drawText(QRectF(a.x() - 30, box.bottom() + 4, 60, 14), Qt::AlignHCenter | Qt::AlignTop, number_text(t));
    }
    p.setPen(QPen(FRAME, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    p.setPen(INK);
    p.drawText(QRectF(box.left(), box.bottom() + 20, box.width(), 16), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("t / ms   (%1 of %2 samples at fs = 48000 Hz)").arg(count).arg(rec.size()));
    p.save();
    p.translate(12, box.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-40, -8, 80, 16), Qt::AlignCenter, QStringLiteral("x / V"));
    p.restore();

    // The samples: stems for the impulses, a line through the samples otherwise,
    // with a dot on each sample when they are far enough apart.
    p.setClipRect(box.adjusted(-3, -3, 3, 3));
    const bool stems = e.key == "impulse_train" || e.key == "impulse";
    const double spacing = inner.width() / std::max<double>(1.0, static_cast<double>(count - 1));
    if (stems) {
        p.setPen(QPen(TRACE, 1.4));
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / START_FS * 1000.0;
            if (y[i] != 0.0) p.drawLine(px(t, 0), px(t, y[i]));
        }
        p.drawLine(px(0, 0), px(t_end, 0));
    } else {
        QPainterPath path;
        for (std::size_t i = 0; i < count; ++i) {
            const QPointF q = px(static_cast<double>(i) / START_FS * 1000.0, y[i]);
            if (i == 0) {
                path.moveTo(q);
            } else {
                path.lineTo(q);
            }
        }
        p.setPen(QPen(TRACE, 1.4));
        p.drawPath(path);
    }
    if (spacing >= 3.0 || stems) {
        p.setPen(Qt::NoPen);
        p.setBrush(TRACE);
        for (std::size_t i = 0; i < count; ++i) {
            if (stems && y[i] == 0.0) continue;
            p.drawEllipse(px(static_cast<double>(i) / START_FS * 1000.0, y[i]), 2.0, 2.0);
        }
    }
    p.end();
    return img;
}

// A widget on a faceplate-coloured frame with the editor style sheet.
QPixmap grab_on_faceplate(QWidget* inner) {
    QFrame frame;
    frame.setObjectName(QStringLiteral("Faceplate"));
    frame.setStyleSheet(editor_stylesheet());
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(inner, 0, Qt::AlignCenter);
    frame.adjustSize();
    frame.ensurePolished();
    return frame.grab();
}

// A view's screen as the editor draws it, on its readout frame.
QImage view_screen(std::span<const double> x, double fs, const QString& unit, SignalPlot::Mode mode,
                   double first_samples = 0.0) {
    QFrame frame;
    frame.setObjectName(QStringLiteral("Readout"));
    frame.setStyleSheet(editor_stylesheet());
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* plot = new SignalPlot(&frame);
    layout->addWidget(plot);
    plot->set_samples(x, fs, unit);
    const analysis::Spectrum spectrum = analysis::amplitude_spectrum(x, fs);
    plot->set_spectrum(spectrum, marked_peaks(spectrum), unit);
    plot->set_mode(mode);
    if (first_samples > 0.0) plot->set_view(0.0, first_samples);
    frame.resize(WIDTH, 260);
    return frame.grab().toImage();
}

std::vector<double> made(const char* key, std::vector<std::pair<const char*, double>> numbers) {
    RunChoices choices;
    choices.waveform = find_waveform(key);
    for (const auto& [name, value] : numbers) choices.numbers[name] = value;
    choices.seed = PICTURE_SEED;
    const RunPlan plan = plan_run(choices);
    return stored_samples(run_signal(plan.request).samples, plan.fixed_point);
}

bool save(const QImage& img, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ondrel-make-help-pictures <output folder>\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "could not create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for (const auto& e : waveform_catalogue()) {
        ok = save(plot(e), dir,
                  QStringLiteral("wave-%1.png").arg(QString::fromUtf8(e.key.data(), static_cast<int>(e.key.size())))) &&
             ok;
    }

    auto* dial = new InstrumentDial(QStringLiteral("Sine frequency"), 1.0, 24000.0, 1000.0, true);
    ok = save(grab_on_faceplate(dial).toImage(), dir, QStringLiteral("dial.png")) && ok;

    auto* tumbler =
        new InstrumentTumbler(QStringList{QStringLiteral("HDF5"), QStringLiteral("Parquet"), QStringLiteral("Matlab")});
    tumbler->setCurrentText(QStringLiteral("Parquet"), false);
    tumbler->setFixedSize(120, 100);
    ok = save(grab_on_faceplate(tumbler).toImage(), dir, QStringLiteral("tumbler.png")) && ok;

    auto* gauge = new CircularGauge(QString(), 0.0, 100.0, 70.0);
    ok = save(grab_on_faceplate(gauge).toImage(), dir, QStringLiteral("gauge.png")) && ok;

    const std::vector<double> square =
        made("square", {{"sampling_frequency", 48000.0}, {"n_samples", 48000.0}, {"square_frequency", 1000.0}});
    ok = save(view_screen(square, 48000.0, QStringLiteral("V"), SignalPlot::Mode::Spectrum), dir,
              QStringLiteral("view-square-spectrum.png")) &&
         ok;
    // No generator makes a tone above fs/2; the tone of a file sampled too slowly.
    std::vector<double> alias(44100);
    for (std::size_t i = 0; i < alias.size(); ++i)
        alias[i] = 0.8 * std::sin(2.0 * M_PI * 30000.0 * static_cast<double>(i) / 44100.0);
    ok = save(view_screen(alias, 44100.0, QStringLiteral("V"), SignalPlot::Mode::Samples, 60.0), dir,
              QStringLiteral("view-alias-samples.png")) &&
         ok;
    ok = save(view_screen(alias, 44100.0, QStringLiteral("V"), SignalPlot::Mode::Spectrum), dir,
              QStringLiteral("view-alias-spectrum.png")) &&
         ok;
    const std::vector<double> noise = made("gaussian", {{"sampling_frequency", 48000.0}, {"n_samples", 65536.0}});
    ok = save(view_screen(noise, 48000.0, QStringLiteral("V"), SignalPlot::Mode::Spectrum), dir,
              QStringLiteral("view-noise-spectrum.png")) &&
         ok;
    return ok ? 0 : 1;
}
