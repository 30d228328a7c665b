/*
 * Shows a looping list of texts as five rows, with the selected one in the middle, and lets the
 * user turn it by wheel, drag or arrow keys. Each input works out a target index and passes it to
 * setCurrentIndex, which wraps it, stores it, repaints and notifies. Text set from outside selects
 * an item too, but may differ from it; custom_ then holds the wording for the centre row until the
 * index moves or the items are replaced. The tumbler_math functions hold no state, and painting
 * takes its geometry from layout.
 */
#include "ondrel/widgets/instrument_tumbler.h"

#include "quarnel/text.h"

#include "ondrel/widgets/instrument_support.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdlib>

namespace ondrel {

namespace tumbler_math {

// Accepts a number only if it fills the whole trimmed text, so "12 Hz" gives nothing. Parsing
// ignores the locale: the decimal separator is always a point.
std::optional<double> parse_number(const QString& text) {
    const QByteArray bytes = text.trimmed().toUtf8();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (first == last) return std::nullopt;
    // from_chars does not accept a leading plus, so it is skipped here. The second test keeps
    // "+-5" from passing as -5.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last) return std::nullopt;
    // from_chars leaves value untouched when the number is out of range, so the result has to be
    // chosen here.
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: overflow gives an infinity, underflow zero.
        const bool negative = *first == '-';
        const bool tiny = bytes.toLower().contains("e-");
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Gives 1.0 at the centre, 0.62 one row away and 0.24 two rows away; the floor of 0.18 applies
// from three rows on.
double fade(int offset) {
    return std::max(0.18, 1.0 - std::abs(offset) * 0.38);
}

// Rows get lighter and more transparent with distance. One row away, the fade of 0.62 gives grey
// 55 + 0.38 * 160 = 115 and alpha 158, both truncated.
QColor row_colour(int offset) {
    if (offset == 0) return QColor(55, 55, 55);
    const double f = fade(offset);
    const int grey = int(55 + (1.0 - f) * 160);
    const int alpha = int(255 * f);
    return QColor(grey, grey, grey, alpha);
}

// The remainder of a negative index is negative in C++, hence the correction: -1 of 5 becomes 4,
// and 7 of 5 becomes 2. The count must not be 0.
int wrap(int index, int count) {
    int i = index % count;
    if (i < 0) i += count;
    return i;
}

// Dragging down gives negative steps, as if pulling earlier items into the middle. Ties go to the
// even number: half a row moves nothing, one and a half rows move two.
int drag_steps(int dy) {
    return int(Quarnel::round_half_even(-double(dy) / TUMBLER_ROW_HEIGHT));
}

// An exact match wins; otherwise the numerically nearest item is chosen, skipping items that are
// not numbers. With 64, 128 and 256, "100" picks 128 (28 away, against 36 for 64).
std::optional<int> index_for_text(const QStringList& items, const QString& text) {
    const int exact = items.indexOf(text);
    if (exact >= 0) return exact;
    QString stripped = text;
    stripped.remove(QLatin1Char(','));
    const auto target = parse_number(stripped);
    if (!target) return std::nullopt;
    int best = 0;
    bool have = false;
    double best_diff = 0.0;
    for (int i = 0; i < items.size(); ++i) {
        const auto v = parse_number(items[i]);
        if (!v) continue;
        const double diff = std::abs(*v - *target);
        // The strict comparison keeps the earlier item on a tie: 96 lies 32 from both 64 and 128
        // and picks 64.
        if (!have || diff < best_diff) {
            best = i;
            best_diff = diff;
            have = true;
        }
    }
    return best;
}

Layout layout(double width, double height, int index, int count) {
    Layout l;
    l.frame = QRectF(0, 0, width, height).adjusted(1, 1, -1, -1);
    l.mid = l.frame.center().y();
    const double row = TUMBLER_ROW_HEIGHT;
    l.band = QRectF(l.frame.left() + 2, l.mid - row / 2.0, l.frame.width() - 4, row);
    // Must come before the loop, since wrap divides by the count. An empty list still gets its
    // frame and band.
    if (count <= 0) return l;
    for (int k = -2; k <= 2; ++k) {
        Row r;
        r.offset = k;
        // At index 0 of 5 items the rows show 3, 4, 0, 1, 2. Lists shorter than five repeat items.
        r.item = wrap(index + k, count);
        r.rect = QRectF(l.frame.left(), l.mid + k * row - row / 2.0, l.frame.width(), row);
        r.colour = row_colour(k);
        r.nominal_size = k == 0 ? 12 : 11;
        r.bold = k == 0;
        l.rows.push_back(r);
    }
    return l;
}

}  // namespace tumbler_math

InstrumentTumbler::InstrumentTumbler(const QStringList& items, QWidget* parent) : QWidget(parent), items_(items) {
    instrument_detail::install_accessibility();
    setMinimumSize(88, 92);
    setCursor(Qt::SizeVerCursor);
    // StrongFocus takes focus by Tab and click but not by wheel, so merely scrolling over the
    // control does not make it claim later wheel events.
    setFocusPolicy(Qt::StrongFocus);
}

namespace {
QStringList numbers_as_text(const QList<qint64>& items) {
    QStringList out;
    out.reserve(items.size());
    for (qint64 v : items) out << QString::number(v);
    return out;
}
}  // namespace

InstrumentTumbler::InstrumentTumbler(const QList<qint64>& items, QWidget* parent)
    : InstrumentTumbler(numbers_as_text(items), parent) {}

QString InstrumentTumbler::currentText() const {
    if (items_.isEmpty()) return QString();
    return items_.at(index_);
}

QString InstrumentTumbler::shownText() const {
    return custom_.isEmpty() ? currentText() : custom_;
}

void InstrumentTumbler::setItems(const QStringList& items) {
    // Read before items_ is replaced, so that the selection can follow its text to a new position.
    // If the text is gone, the first item is selected.
    const QString current = currentText();
    custom_.clear();
    items_ = items;
    const int pos = items_.indexOf(current);
    const int old = index_;
    index_ = pos >= 0 ? pos : 0;
    update();
    if (index_ != old) instrument_detail::notify_value_changed(this);
}

// Any index is accepted and wrapped, so callers may step past either end. Landing on the current
// item changes nothing and emits nothing.
void InstrumentTumbler::setCurrentIndex(int index, bool emit_signal) {
    if (items_.isEmpty()) return;
    const int i = tumbler_math::wrap(index, int(items_.size()));
    if (i == index_) return;
    index_ = i;
    custom_.clear();
    update();
    instrument_detail::notify_value_changed(this);
    if (emit_signal) emit indexChanged(index_);
}

void InstrumentTumbler::setCurrentText(const QString& text, bool emit_signal) {
    const auto pos = tumbler_math::index_for_text(items_, text);
    if (!pos) return;
    // Has to run before the custom text is set, because a move clears custom_. The comparison
    // below also needs currentText() to be the newly selected item.
    setCurrentIndex(*pos, emit_signal);
    // A number equal to the item's (1,024 for 1024) needs no text of its own.
    QString stripped = text.trimmed();
    stripped.remove(QLatin1Char(','));
    const auto given = tumbler_math::parse_number(stripped);
    const auto item = tumbler_math::parse_number(currentText());
    // With 64, 128 and 256, "100" selects 128 but stays visible as "100". Text found in the list,
    // or equal to the item as a number, leaves custom empty.
    const QString custom = items_.contains(text) || (given && item && *given == *item) ? QString() : text.trimmed();
    if (custom != custom_) {
        custom_ = custom;
        update();
        instrument_detail::notify_value_changed(this);
    }
}

QSize InstrumentTumbler::sizeHint() const {
    return QSize(110, 100);
}
QSize InstrumentTumbler::minimumSizeHint() const {
    return QSize(88, 92);
}

void InstrumentTumbler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const auto l = tumbler_math::layout(width(), height(), index_, int(items_.size()));

    QLinearGradient body(l.frame.topLeft(), l.frame.bottomLeft());
    body.setColorAt(0.0, QColor(210, 210, 210));
    body.setColorAt(0.5, Qt::white);
    body.setColorAt(1.0, QColor(210, 210, 210));
    p.setPen(QPen(QColor(170, 170, 170), 1.0));
    p.setBrush(body);
    p.drawRoundedRect(l.frame, 4, 4);

    if (keyboard_focus_ && hasFocus()) {
        p.setPen(QPen(instrument_detail::focus_colour(this), 1.5, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(l.frame.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    }

    if (items_.isEmpty()) return;

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawRoundedRect(l.band, 2, 2);

    p.setClipRect(rect());
    for (const auto& row : l.rows) {
        // Also restores a pen after the band was filled with none; without one the text would not
        // be drawn.
        p.setPen(row.colour);
        p.setFont(instrument_detail::instrument_font(row.nominal_size, row.bold ? 75 : 50));
        // Only the centre row can show custom text; its neighbours come straight from the list.
        p.drawText(row.rect, Qt::AlignCenter, row.offset == 0 ? shownText() : items_.at(row.item));
    }

    p.setPen(QPen(QColor(190, 190, 190), 1.0));
    const double x0 = l.frame.left() + 6;
    const double x1 = l.frame.right() - 6;
    p.drawLine(QPointF(x0, l.band.top()), QPointF(x1, l.band.top()));
    p.drawLine(QPointF(x0, l.band.bottom()), QPointF(x1, l.band.bottom()));
}

void InstrumentTumbler::wheelEvent(QWheelEvent* event) {
    if (instrument_detail::wheel_scrolls_instead(this)) {
        // An ignored event goes on to the parent widget, which lets the surrounding area scroll.
        event->ignore();  // the faceplate scrolls
        return;
    }
    const int dy = event->angleDelta().y();
    if (dy > 0)
        setCurrentIndex(index_ - 1);
    else if (dy < 0)
        setCurrentIndex(index_ + 1);
    event->accept();
}

void InstrumentTumbler::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        drag_anchor_ = int(event->position().y());
        drag_start_index_ = index_;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void InstrumentTumbler::mouseMoveEvent(QMouseEvent* event) {
    if (drag_anchor_) {
        const int dy = int(event->position().y()) - *drag_anchor_;
        // Counts from the index at the press, not the current one, so moves do not add up and
        // dragging back to the anchor restores the starting item.
        setCurrentIndex(drag_start_index_ + tumbler_math::drag_steps(dy));
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void InstrumentTumbler::mouseReleaseEvent(QMouseEvent* event) {
    drag_anchor_.reset();
    QWidget::mouseReleaseEvent(event);
}

void InstrumentTumbler::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            setCurrentIndex(index_ - 1);
            event->accept();
            return;
        case Qt::Key_Down:
        case Qt::Key_Right:
            setCurrentIndex(index_ + 1);
            event->accept();
            return;
        default:
            // The base class ignores keys it does not use, so they can still reach the parent.
            QWidget::keyPressEvent(event);
    }
}

// The focus ring shows only when the focus arrived from the keyboard, so
// mouse users see the instrument unchanged.
void InstrumentTumbler::focusInEvent(QFocusEvent* event) {
    keyboard_focus_ = instrument_detail::is_keyboard_focus(event->reason());
    update();
    QWidget::focusInEvent(event);
}

void InstrumentTumbler::focusOutEvent(QFocusEvent* event) {
    keyboard_focus_ = false;
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace ondrel
