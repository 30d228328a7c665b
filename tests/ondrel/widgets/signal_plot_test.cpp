/*
 * Tests the plot's helper functions against known answers and then the widget's view. The min/max
 * pyramid is compared with a plain scan of the same random samples, using a fixed seed so that a
 * failure repeats. The view is a first position and a span, counted in samples for a signal and in
 * bins for a spectrum; zooming, dragging and set_view all change this one pair.
 */
#include "ondrel/widgets/signal_plot.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace ondrel;
namespace pm = ondrel::plot_math;

TEST(SignalPlotMath, PyramidRangesMatchAScanOfTheSamples) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal;
    for (std::size_t n : {1u, 63u, 64u, 65u, 1000u, 100003u}) {
        SCOPED_TRACE(n);
        std::vector<double> x(n);
        for (double& v : x) v = normal(rng);
        // One NaN is planted, at index 333 for 1000 samples, and the pyramid has to skip it just
        // as the scan below does.
        if (n > 10) x[n / 3] = std::nan("");
        const pm::MinMaxPyramid pyramid(x);
        // n itself may be drawn because the larger pick is an exclusive end; a range ending at n
        // takes in the last sample.
        std::uniform_int_distribution<std::size_t> pick(0, n);
        for (int round = 0; round < 300; ++round) {
            std::size_t a = pick(rng), b = pick(rng);
            if (a > b) std::swap(a, b);
            if (a == b) continue;
            double lo = INFINITY, hi = -INFINITY;
            for (std::size_t i = a; i < b; ++i)
                if (!std::isnan(x[i])) lo = std::min(lo, x[i]), hi = std::max(hi, x[i]);
            const auto [mn, mx] = pyramid.range(a, b);
            // lo is still infinite only if the range holds nothing but the NaN, as in 333..334.
            // The pyramid then reports NaN, not an infinity.
            if (std::isinf(lo)) {
                EXPECT_TRUE(std::isnan(mn));
            } else {
                ASSERT_EQ(mn, lo) << a << ".." << b;
                ASSERT_EQ(mx, hi) << a << ".." << b;
            }
        }
    }
}

TEST(SignalPlotMath, TicksAndLabels) {
    // The vectors are compared exactly, so the fourth tick is written as 3 * 0.2 comes out in
    // double arithmetic.
    EXPECT_EQ(pm::nice_ticks(0.0, 1.0, 5), (std::vector<double>{0.0, 0.2, 0.4, 0.6000000000000001, 0.8, 1.0}));
    EXPECT_EQ(pm::nice_ticks(-3.0, 7.0, 2), (std::vector<double>{0.0, 5.0}));
    EXPECT_TRUE(pm::nice_ticks(1.0, 1.0, 4).empty());
    EXPECT_EQ(pm::engineering(0.0025, "s"), QStringLiteral("2.5 ms"));
    EXPECT_EQ(pm::engineering(48000.0, "Hz"), QStringLiteral("48 kHz"));
    EXPECT_EQ(pm::engineering(-0.5, "V"), QStringLiteral("-500 mV"));
    EXPECT_EQ(pm::engineering(20000.0, "counts"), QStringLiteral("2e+04 counts"));
}

TEST(SignalPlot, ZoomPanAndResetKeepTheViewInsideTheRecord) {
    std::vector<double> x(10'000'000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<double>(i) * 0.001);
    SignalPlot plot;
    plot.resize(600, 300);
    plot.set_samples(x, 48000.0, QStringLiteral("V"));
    EXPECT_EQ(plot.view_first(), 0.0);
    EXPECT_EQ(plot.view_span(), 1e7);
    QSignalSpy changed(&plot, &SignalPlot::viewChanged);
    // A factor of 1000 cuts the span from 1e7 to 1e4 samples. Pixel 300 is the middle of the
    // widget, so the view starts near the middle of the record.
    plot.zoom_at(300.0, 1000.0);
    EXPECT_NEAR(plot.view_span(), 1e4, 1.0);
    EXPECT_GT(plot.view_first(), 4e6);
    // Dragging to the right shows earlier samples, never before the first.
    QTest::mousePress(&plot, Qt::LeftButton, {}, QPoint(300, 150));
    QTest::mouseMove(&plot, QPoint(590, 150));
    QTest::mouseRelease(&plot, Qt::LeftButton, {}, QPoint(590, 150));
    const double after_drag = plot.view_first();
    EXPECT_LT(after_drag, 5e6);
    // The negative start is moved to 0 and the span of 50 is kept.
    plot.set_view(-100.0, 50.0);
    EXPECT_EQ(plot.view_first(), 0.0);
    EXPECT_EQ(plot.view_span(), 50.0);
    // Every zoom draws (dots, lines, min/max columns) without leaving the widget blank.
    for (double span : {50.0, 2000.0, 1e7}) {
        plot.set_view(0.0, span);
        const QImage image = plot.grab().toImage();
        EXPECT_FALSE(image.isNull());
    }
    plot.reset_view();
    EXPECT_EQ(plot.view_span(), 1e7);
    EXPECT_GE(changed.count(), 4);
}

TEST(SignalPlot, SpectrumViewSpansHalfTheSamplingRate) {
    std::vector<double> x(48000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0);
    auto spectrum = analysis::amplitude_spectrum(x, 48000.0);
    auto peaks = analysis::strongest_peaks(spectrum, 3);
    SignalPlot plot;
    plot.resize(600, 300);
    plot.set_mode(SignalPlot::Mode::Spectrum);
    plot.set_spectrum(spectrum, peaks, QStringLiteral("V"));
    // The span counts steps between bins, one fewer than the bins. Multiplied by the bin width it
    // gives 24000 Hz, half the sampling rate.
    EXPECT_EQ(plot.view_span(), static_cast<double>(spectrum.amplitude.size() - 1));
    EXPECT_NEAR(plot.view_span() * spectrum.bin_hz(), 24000.0, 1e-6);
    EXPECT_FALSE(plot.grab().toImage().isNull());
}
