/*
 * Paints a record or its spectrum through one horizontal window, view_first_ and view_span_,
 * counted in samples or bins according to the mode. The setters store the data and reset the
 * window if their mode is on show; wheel, drag and keys also end in set_view, which clamps the
 * window, asks for a repaint and emits viewChanged. paintEvent takes the area from plot_rect and
 * hands it to the painter of the mode, which finds a vertical range from the visible data, builds
 * an Axes, draws the grid and then the trace. NaN stands for a missing value, and ranges skip it.
 */
#include "ondrel/widgets/signal_plot.h"

#include "ondrel/look/appearance.h"
#include "ondrel/look/style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrel {

namespace {

constexpr int kGraticuleDarker = 220;
constexpr double kTraceWidth = 1.5;
constexpr double kWheelZoom = 1.25;  // per wheel step
constexpr double kDbRange = 140.0;   // spectrum's vertical span below its top

// NaN in a pair's first member marks a range without samples; merge and scan test that member
// alone, since both are set together.
double nan() {
    return std::numeric_limits<double>::quiet_NaN();
}

std::pair<double, double> merge(std::pair<double, double> a, std::pair<double, double> b) {
    if (std::isnan(a.first)) return b;
    if (std::isnan(b.first)) return a;
    return {std::min(a.first, b.first), std::max(a.second, b.second)};
}

std::pair<double, double> scan(std::span<const double> s) {
    std::pair<double, double> r{nan(), nan()};
    for (double x : s) {
        // Has to come before the comparisons: NaN compares false with everything, so std::min and
        // std::max would keep or drop it depending on argument order.
        if (std::isnan(x)) continue;
        if (std::isnan(r.first)) {
            r = {x, x};
        } else {
            r.first = std::min(r.first, x);
            r.second = std::max(r.second, x);
        }
    }
    return r;
}

}  // namespace

namespace plot_math {

// Halves the block count until one block is left: 1000 samples give levels of 16, 8, 4, 2 and 1
// blocks. Block i of level n starts at sample i * 64 * 2^n, which range relies on when it halves
// its indices. Only the span is kept, so the samples must stay alive and unchanged. With an odd
// count the last block moves up alone.
MinMaxPyramid::MinMaxPyramid(std::span<const double> samples) : samples_(samples) {
    std::vector<std::pair<double, double>> level;
    level.reserve(samples.size() / BASE + 1);
    for (std::size_t i = 0; i < samples.size(); i += BASE)
        level.push_back(scan(samples.subspan(i, std::min(BASE, samples.size() - i))));
    while (level.size() > 1) {
        std::vector<std::pair<double, double>> up((level.size() + 1) / 2);
        for (std::size_t i = 0; i < up.size(); ++i)
            up[i] = 2 * i + 1 < level.size() ? merge(level[2 * i], level[2 * i + 1]) : level[2 * i];
        levels_.push_back(std::move(level));
        level = std::move(up);
    }
    levels_.push_back(std::move(level));
}

// Example with [100, 1000): samples 100..127 and 960..999 are scanned, leaving blocks 2..14 of
// level 0. Block 14 is merged there, blocks 1 and 6 on level 1, blocks 1 and 2 on level 2, and the
// ends meet. A call thus reads fewer than 64 raw samples at each end and at most two blocks per
// level.
std::pair<double, double> MinMaxPyramid::range(std::size_t first, std::size_t last) const {
    last = std::min(last, samples_.size());
    if (first >= last) return {nan(), nan()};
    std::pair<double, double> r{nan(), nan()};
    // Raw samples up to the first block boundary and after the last one.
    const std::size_t head_end = std::min(last, (first + BASE - 1) / BASE * BASE);
    r = merge(r, scan(samples_.subspan(first, head_end - first)));
    if (head_end == last) return r;
    const std::size_t tail_start = std::max(head_end, last / BASE * BASE);
    r = merge(r, scan(samples_.subspan(tail_start, last - tail_start)));
    // Whole blocks [lo, hi) between, climbing a level while both ends are even.
    std::size_t lo = head_end / BASE, hi = tail_start / BASE;
    for (std::size_t level = 0; lo < hi && level < levels_.size(); ++level) {
        const auto& blocks = levels_[level];
        // An odd lo is the right half of its parent, which would also cover the block before the
        // range, so it is merged at this level; an odd hi likewise leaves block hi - 1 as a left
        // half.
        if (lo % 2) r = merge(r, blocks[lo++]);
        if (hi % 2 && lo < hi) r = merge(r, blocks[--hi]);
        if (lo >= hi) break;
        if (level + 1 == levels_.size()) {
            for (std::size_t i = lo; i < hi; ++i) r = merge(r, blocks[i]);
            break;
        }
        lo /= 2;
        hi /= 2;
    }
    return r;
}

std::vector<double> nice_ticks(double lo, double hi, int target) {
    std::vector<double> ticks;
    // Written as !(hi > lo) so that NaN limits are refused along with an empty or reversed range.
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || target < 1) return ticks;
    const double raw = (hi - lo) / target;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    // Takes the first step not smaller than raw: 0..7 with target 5 gives raw 1.4, step 2 and
    // ticks 0, 2, 4, 6. The 10 catches a raw above 5 times the magnitude.
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= raw) break;
    }
    // The tolerance keeps a tick at hi that repeated addition pushed just past it, and turns a
    // rounding remainder near zero into a plain 0 for the label.
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
        ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
    return ticks;
}

QString engineering(double value, const QString& unit) {
    static const struct {
        double scale;
        const char* prefix;
    } kPrefixes[] = {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1.0, ""}, {1e-3, "m"}, {1e-6, "\u00b5"}, {1e-9, "n"}};
    if (value == 0.0 || !std::isfinite(value) || unit.isEmpty() || unit == QStringLiteral("counts") ||
        unit == QStringLiteral("dB"))
        return QString::number(value, 'g', 4) + (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
    for (const auto& p : kPrefixes) {
        // Largest scale first. The factor lets a value a hair below a scale still use it, so
        // 0.00099999999 s reads 1 ms and not 1000 µs.
        if (std::abs(value) >= p.scale * 0.999999) {
            return QString::number(value / p.scale, 'g', 4) + QStringLiteral(" ") + QString::fromUtf8(p.prefix) + unit;
        }
    }
    // Smaller values stay in nano: 5e-10 V becomes 0.5 nV.
    return QString::number(value / 1e-9, 'g', 4) + QStringLiteral(" n") + unit;
}

}  // namespace plot_math

SignalPlot::SignalPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SignalPlot"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(false);
}

// samples_ is replaced before reset_view, which measures the new extent and emits viewChanged. In
// Spectrum mode the window counts bins and is left alone; set_mode resets it on the way back.
void SignalPlot::set_samples(std::span<const double> samples, double fs, const QString& unit) {
    samples_ = samples;
    fs_ = fs;
    unit_ = unit;
    pyramid_ = plot_math::MinMaxPyramid(samples);
    if (mode_ == Mode::Samples) reset_view();
    update();
}

void SignalPlot::set_spectrum(analysis::Spectrum spectrum, std::vector<analysis::Peak> peaks, const QString& unit) {
    spectrum_ = std::move(spectrum);
    peaks_ = std::move(peaks);
    unit_ = unit;
    if (mode_ == Mode::Spectrum) reset_view();
    update();
}

// The data goes first so that reset_view finds extent 0, which paintEvent shows as "No data". Both
// spans over the caller's samples, here and in the pyramid, are dropped; mode, unit and sample
// rate stay.
void SignalPlot::clear() {
    samples_ = {};
    pyramid_ = {};
    spectrum_ = {};
    peaks_.clear();
    reset_view();
}

void SignalPlot::set_mode(Mode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    // The old window is in the other mode's units, so it cannot be carried over.
    reset_view();
}

double SignalPlot::data_extent() const {
    if (mode_ == Mode::Samples) return static_cast<double>(samples_.size());
    // The last bin lies on the right edge, so n bins span n - 1; a single bin gives 0 and counts
    // as no data.
    return spectrum_.amplitude.empty() ? 0.0 : static_cast<double>(spectrum_.amplitude.size() - 1);
}

void SignalPlot::set_view(double first, double span) {
    const double extent = data_extent();
    // At least a few samples (or bins) across the screen, at most everything.
    span = std::clamp(span, std::min(extent, 4.0), extent);
    // The span is settled before this because it limits first: with extent 1000 and span 100, a
    // first of 950 becomes 900.
    first = std::clamp(first, 0.0, std::max(0.0, extent - span));
    if (first == view_first_ && span == view_span_) return;
    view_first_ = first;
    view_span_ = span;
    update();
    emit viewChanged();
}

void SignalPlot::reset_view() {
    view_first_ = -1.0;  // forces the change through set_view
    set_view(0.0, data_extent());
}

void SignalPlot::zoom_at(double x, double factor) {
    const QRectF area = plot_rect();
    if (area.width() <= 0.0 || view_span_ <= 0.0 || factor <= 0.0) return;
    // The data position under the pointer keeps its place unless set_view clamps: in a window of
    // 0..1000 with the pointer a quarter in, at is 250, and factor 2 gives first 125 and span 500,
    // again a quarter in.
    const double at = view_first_ + view_span_ * std::clamp((x - area.left()) / area.width(), 0.0, 1.0);
    const double span = view_span_ / factor;
    set_view(at - (at - view_first_) / factor, span);
}

// Measures the widget's font, not a painter's, so that the mouse and key handlers get the same
// area that paintEvent drew.
QRectF SignalPlot::plot_rect() const {
    const QFontMetrics metrics(font());
    const double left = metrics.horizontalAdvance(QStringLiteral("-000.0 mV")) + 10.0;
    const double bottom = metrics.height() * 1.6;
    return QRectF(rect()).adjusted(left, 6.0, -8.0, -bottom);
}

void SignalPlot::paintEvent(QPaintEvent*) {
    const Appearance look = get_appearance();
    QFont text_font(look.mono_font);
    text_font.setPointSize(std::max(look.ui_size, 8));
    // Must come before plot_rect, which measures this font.
    setFont(text_font);
    const QColor bg(look.color(QStringLiteral("readout_bg")));
    const QColor fg(look.color(QStringLiteral("readout_text")));
    QPainter painter(this);
    painter.fillRect(rect(), bg);
    painter.setFont(text_font);
    const QRectF area = plot_rect();
    painter.setPen(QPen(fg.darker(kGraticuleDarker), 1.0));
    painter.drawRect(area);
    // Also guards the two painters, which divide by the span and by the area's width.
    if (view_span_ <= 0.0 || area.width() < 4.0 || area.height() < 4.0) {
        painter.setPen(parse_color(style_token(QStringLiteral("scope_caption"))));
        painter.drawText(area, Qt::AlignCenter, tr("No data"));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (mode_ == Mode::Samples) {
        paint_samples(painter, area);
    } else {
        paint_spectrum(painter, area);
    }
    if (hasFocus()) {
        painter.setPen(QPen(QColor(look.color(QStringLiteral("accent"))), 2.0));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

namespace {

// Linear map from data to pixels, with y turned over because pixel rows grow downwards. x0 and x1
// must differ, and so must y0 and y1; the painters ensure it with a positive span and a padded or
// fixed vertical range.
struct Axes {
    QRectF area;
    double x0, x1, y0, y1;
    double px(double x) const { return area.left() + (x - x0) / (x1 - x0) * area.width(); }
    double py(double y) const { return area.bottom() - (y - y0) / (y1 - y0) * area.height(); }
};

// Ticks are chosen in displayed units, so that the labels are round, and mapped back through
// x_scale: at 48000 samples per second a tick at 0.2 s is drawn at sample 9600.
void draw_grid(QPainter& painter, const Axes& ax, const QColor& fg, double x_scale, const QString& x_unit,
               const QString& y_unit) {
    const QColor grid = fg.darker(kGraticuleDarker);
    const QColor label = parse_color(style_token(QStringLiteral("scope_caption")));
    const QFontMetrics metrics(painter.font());
    const int x_target = std::max(2, static_cast<int>(ax.area.width() / (metrics.horizontalAdvance('0') * 12)));
    for (double t : plot_math::nice_ticks(ax.x0 * x_scale, ax.x1 * x_scale, x_target)) {
        const double x = ax.px(t / x_scale);
        painter.setPen(QPen(grid, 1.0));
        painter.drawLine(QPointF(x, ax.area.top()), QPointF(x, ax.area.bottom()));
        painter.setPen(label);
        const QString text = plot_math::engineering(t, x_unit);
        const double w = metrics.horizontalAdvance(text);
        painter.drawText(QPointF(std::clamp(x - w / 2, ax.area.left(), ax.area.right() - w),
                                 ax.area.bottom() + metrics.ascent() + 3),
                         text);
    }
    const int y_target = std::max(2, static_cast<int>(ax.area.height() / (metrics.height() * 2.5)));
    for (double v : plot_math::nice_ticks(ax.y0, ax.y1, y_target)) {
        const double y = ax.py(v);
        painter.setPen(QPen(grid, 1.0));
        painter.drawLine(QPointF(ax.area.left(), y), QPointF(ax.area.right(), y));
        painter.setPen(label);
        const QString text = plot_math::engineering(v, y_unit);
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, ax.area.left() - 5, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

}  // namespace

void SignalPlot::paint_samples(QPainter& painter, const QRectF& area) {
    const Appearance look = get_appearance();
    const QColor fg(look.color(QStringLiteral("readout_text")));
    const auto first = static_cast<std::size_t>(std::floor(view_first_));
    // Reaches past the window's end so that the trace runs on to the clipped edge: a window from
    // 10.4 to 15.4 takes samples 10 to 16.
    const auto last = std::min(samples_.size(), static_cast<std::size_t>(std::ceil(view_first_ + view_span_)) + 1);
    auto [lo, hi] = pyramid_.range(first, last);
    // Without a valid sample the axis runs from -0.5 to 0.5. The padding is never zero: a flat
    // line at 3 gets 1.5 either way and sits at mid-height.
    if (std::isnan(lo)) lo = hi = 0.0;
    const double pad = hi > lo ? (hi - lo) * 0.06 : std::max(std::abs(hi), 1.0) * 0.5;
    Axes ax{area, view_first_, view_first_ + view_span_, lo - pad, hi + pad};
    const double seconds = fs_ > 0.0 ? 1.0 / fs_ : 1.0;
    draw_grid(painter, ax, fg, seconds, fs_ > 0.0 ? QStringLiteral("s") : QString(), unit_);
    painter.save();
    painter.setClipRect(area);
    painter.setPen(QPen(fg, kTraceWidth));
    const double per_pixel = view_span_ / area.width();
    if (per_pixel <= 1.0) {
        // Few samples: each one as a dot, neighbours joined by lines.
        QPainterPath path;
        bool open = false;
        for (std::size_t i = first; i < last; ++i) {
            const double v = samples_[i];
            // A NaN ends the line, and the next valid sample starts a new one.
            if (std::isnan(v)) {
                open = false;
                continue;
            }
            const QPointF p(ax.px(static_cast<double>(i)), ax.py(v));
            open ? path.lineTo(p) : path.moveTo(p);
            open = true;
        }
        painter.drawPath(path);
        // Dots appear once samples lie at least 4 px apart, with a radius of a quarter of the
        // spacing up to 3 px. The brush is set after drawPath, which would otherwise fill the
        // trace.
        if (per_pixel <= 0.25) {
            painter.setBrush(fg);
            const double r = std::min(3.0, 0.25 / per_pixel);
            for (std::size_t i = first; i < last; ++i)
                if (!std::isnan(samples_[i]))
                    painter.drawEllipse(QPointF(ax.px(static_cast<double>(i)), ax.py(samples_[i])), r, r);
        }
    } else {
        // Many samples per column: the column's lowest to highest sample.
        const int columns = static_cast<int>(std::ceil(area.width()));
        QPointF previous(-1, -1);
        for (int c = 0; c < columns; ++c) {
            const auto a = static_cast<std::size_t>(view_first_ + per_pixel * c);
            // Reaches one sample into the next column so that neighbouring bars share a value: at
            // 10 samples per pixel from 0, column 3 covers 30..40 and column 4 starts at 40.
            const auto b = std::min(last, static_cast<std::size_t>(view_first_ + per_pixel * (c + 1)) + 1);
            const auto [mn, mx] = pyramid_.range(a, b);
            if (std::isnan(mn)) continue;
            const double x = area.left() + c + 0.5;
            const QPointF top(x, ax.py(mx)), bottom(x, ax.py(mn));
            painter.drawLine(top, bottom);
            if (previous.x() >= 0) painter.drawLine(previous, QPointF(x, (top.y() + bottom.y()) / 2));
            previous = QPointF(x, (top.y() + bottom.y()) / 2);
        }
    }
    // Drops the clip and any brush, which would otherwise cut or fill paintEvent's focus frame.
    painter.restore();
}

void SignalPlot::paint_spectrum(QPainter& painter, const QRectF& area) {
    const Appearance look = get_appearance();
    const QColor fg(look.color(QStringLiteral("readout_text")));
    const auto& a = spectrum_.amplitude;
    const auto first = static_cast<std::size_t>(std::floor(view_first_));
    const auto last = std::min(a.size(), static_cast<std::size_t>(std::ceil(view_first_ + view_span_)) + 1);
    double top_db = -300.0;
    for (std::size_t k = first; k < last; ++k) top_db = std::max(top_db, spectrum_.level_db(k));
    // Leaves at least 1 dB above the strongest visible bin and rounds up to a multiple of 10: -3.2
    // dB gives a top of 0, -0.5 dB one of 10.
    top_db = std::ceil((top_db + 1.0) / 10.0) * 10.0;
    Axes ax{area, view_first_, view_first_ + view_span_, top_db - kDbRange, top_db};
    draw_grid(painter, ax, fg, spectrum_.bin_hz(), QStringLiteral("Hz"), QStringLiteral("dB"));
    painter.save();
    painter.setClipRect(area);
    painter.setPen(QPen(fg, kTraceWidth));
    // One point per pixel column: the strongest bin it covers.
    const double per_pixel = view_span_ / area.width();
    QPainterPath path;
    const int columns = static_cast<int>(std::ceil(area.width()));
    bool open = false;
    for (int c = 0; c <= columns; ++c) {
        const auto k0 = static_cast<std::size_t>(view_first_ + per_pixel * c);
        // Each column takes at least one bin, even when several columns fall on the same one.
        const auto k1 = std::min(last, std::max(k0 + 1, static_cast<std::size_t>(view_first_ + per_pixel * (c + 1))));
        if (k0 >= last) break;
        double level = -300.0;
        std::size_t at = k0;
        for (std::size_t k = k0; k < k1; ++k) {
            if (spectrum_.level_db(k) > level) {
                level = spectrum_.level_db(k);
                at = k;
            }
        }
        // When zoomed in, the point goes to the bin's own position, so columns on the same bin
        // repeat one point. Levels below the axis run along its bottom.
        const QPointF p(per_pixel < 1.0 ? ax.px(static_cast<double>(at)) : area.left() + c,
                        ax.py(std::max(level, ax.y0)));
        open ? path.lineTo(p) : path.moveTo(p);
        open = true;
        if (per_pixel < 1.0 && k1 >= last) break;
    }
    painter.drawPath(path);
    // Peak marks with their frequency.
    const QColor accent(look.color(QStringLiteral("accent")));
    const QFontMetrics metrics(painter.font());
    std::vector<QRectF> labels;  // a label that would overlap an earlier (stronger) one is left out
    for (const auto& peak : peaks_) {
        const double bin = peak.frequency / spectrum_.bin_hz();
        if (bin < ax.x0 || bin > ax.x1) continue;
        const QPointF tip(ax.px(bin), ax.py(std::max(peak.level_db, ax.y0)));
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(accent);
        const QPointF mark[3] = {tip + QPointF(0, -3), tip + QPointF(-4, -10), tip + QPointF(4, -10)};
        painter.drawPolygon(mark, 3);
        const QString text = plot_math::engineering(peak.frequency, QStringLiteral("Hz"));
        const double w = metrics.horizontalAdvance(text);
        const QPointF at(std::clamp(tip.x() - w / 2, area.left() + 2, area.right() - w - 2),
                         std::max(area.top() + metrics.ascent() + 2, tip.y() - 13));
        const QRectF box(at.x() - 2, at.y() - metrics.ascent(), w + 4, metrics.height());
        // The mark is already drawn, so only the text is dropped.
        if (std::any_of(labels.begin(), labels.end(), [&](const QRectF& r) { return r.intersects(box); })) continue;
        labels.push_back(box);
        painter.setPen(parse_color(style_token(QStringLiteral("scope_caption"))));
        painter.drawText(at, text);
    }
    painter.restore();
}

void SignalPlot::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120 units; finer devices give fractions, and 60 units zoom by the
    // square root of 1.25, about 1.12.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0 || view_span_ <= 0.0) return event->ignore();
    zoom_at(event->position().x(), std::pow(kWheelZoom, steps));
    event->accept();
}

void SignalPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A drag is on while drag_x_ is not negative.
    drag_x_ = event->position().x();
    drag_first_ = view_first_;
    setCursor(Qt::ClosedHandCursor);
}

void SignalPlot::mouseMoveEvent(QMouseEvent* event) {
    if (drag_x_ < 0.0) return QWidget::mouseMoveEvent(event);
    const double per_pixel = view_span_ / std::max(1.0, plot_rect().width());
    // Measured from the press, not the last move, so overshooting an end and coming back loses
    // nothing. At 2 samples per pixel, 50 px to the right moves first back by 100.
    set_view(drag_first_ - (event->position().x() - drag_x_) * per_pixel, view_span_);
}

void SignalPlot::mouseReleaseEvent(QMouseEvent* event) {
    drag_x_ = -1.0;
    unsetCursor();
    QWidget::mouseReleaseEvent(event);
}

// QWidget's own handler would call mousePressEvent and start a drag, so it is left out.
void SignalPlot::mouseDoubleClickEvent(QMouseEvent*) {
    reset_view();
}

void SignalPlot::keyPressEvent(QKeyEvent* event) {
    const double centre = plot_rect().center().x();
    switch (event->key()) {
        case Qt::Key_Plus:
        // Plus shares a key with = on many layouts, so this works without Shift.
        case Qt::Key_Equal:
            zoom_at(centre, 2.0);
            break;
        case Qt::Key_Minus:
            zoom_at(centre, 0.5);
            break;
        case Qt::Key_Left:
            set_view(view_first_ - view_span_ / 10.0, view_span_);
            break;
        case Qt::Key_Right:
            set_view(view_first_ + view_span_ / 10.0, view_span_);
            break;
        case Qt::Key_Home:
            reset_view();
            break;
        default:
            return QWidget::keyPressEvent(event);
    }
    event->accept();
}

}  // namespace ondrel
