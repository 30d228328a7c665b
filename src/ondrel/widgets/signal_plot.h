// A scope screen that draws real data: the samples of a record against time,
// or its amplitude spectrum in dB with the strongest peaks marked. The wheel
// zooms the horizontal axis around the pointer, a drag pans it and a double
// click (or reset_view) shows everything again. Records of any length draw
// through a min/max pyramid built once, so that a frame costs about one
// pass over the pixel columns whatever the zoom.
#pragma once

#include "analysis/spectrum.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace ondrel {

namespace plot_math {

// Per-block minima and maxima of a record, level 0 over blocks of BASE
// samples and each further level over pairs of the level below.
class MinMaxPyramid {
public:
    static constexpr std::size_t BASE = 64;

    MinMaxPyramid() = default;
    explicit MinMaxPyramid(std::span<const double> samples);

    // Lowest and highest sample in [first, last) (last > first), read from
    // the raw samples near the ends and from the coarsest fitting blocks
    // between them. NaN samples are left out; an all-NaN range gives NaN.
    std::pair<double, double> range(std::size_t first, std::size_t last) const;

private:
    std::span<const double> samples_;
    std::vector<std::vector<std::pair<double, double>>> levels_;
};

// Round tick positions (1, 2 or 5 times a power of ten) covering [lo, hi],
// about `target` of them.
std::vector<double> nice_ticks(double lo, double hi, int target);

// A tick label in engineering form: "2.5 ms", "48 kHz", "-0.5 V".
QString engineering(double value, const QString& unit);

}  // namespace plot_math

class SignalPlot : public QWidget {
    Q_OBJECT

public:
    enum class Mode { Samples, Spectrum };

    explicit SignalPlot(QWidget* parent = nullptr);

    // The samples are borrowed: the caller keeps them alive while they are shown.
    void set_samples(std::span<const double> samples, double fs, const QString& unit);
    // The spectrum is copied; peaks are drawn as marks with their frequency.
    void set_spectrum(analysis::Spectrum spectrum, std::vector<analysis::Peak> peaks, const QString& unit);
    void clear();

    void set_mode(Mode mode);
    Mode mode() const { return mode_; }

    // The horizontal range shown, in samples (Samples) or in bins (Spectrum).
    double view_first() const { return view_first_; }
    double view_span() const { return view_span_; }
    // Shows [first, first + span) of the horizontal range, clamped to the data.
    void set_view(double first, double span);
    void reset_view();
    // Zooms by `factor` (> 1 magnifies) around the horizontal position `x` in pixels.
    void zoom_at(double x, double factor);

    QSize sizeHint() const override { return {520, 240}; }
    QSize minimumSizeHint() const override { return {200, 120}; }

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF plot_rect() const;
    double data_extent() const;  // samples or bins along the horizontal axis
    void paint_samples(class QPainter& painter, const QRectF& area);
    void paint_spectrum(class QPainter& painter, const QRectF& area);

    Mode mode_ = Mode::Samples;
    std::span<const double> samples_;
    double fs_ = 0.0;
    QString unit_;
    plot_math::MinMaxPyramid pyramid_;
    analysis::Spectrum spectrum_;
    std::vector<analysis::Peak> peaks_;
    double view_first_ = 0.0;
    double view_span_ = 0.0;
    double drag_x_ = -1.0;
    double drag_first_ = 0.0;
};

}  // namespace ondrel
