// Vertical drum picker: a wrapping list of texts with the current item in a
// highlighted band and its neighbours fading above and below.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace ondrel {

inline constexpr int TUMBLER_ROW_HEIGHT = 28;

// Pure geometry and selection rules of the tumbler, usable without a widget.
namespace tumbler_math {

// Decimal floating-point text as a number: surrounding white space, optional
// sign, digits with optional point and exponent, or inf/infinity/nan.
std::optional<double> parse_number(const QString& text);
// fade = max(0.18, 1 - |k| * 0.38) for the row at offset k from the current one.
double fade(int offset);
// Pen colour of the row at offset k: RGB(55, 55, 55) opaque for k = 0,
// otherwise grey int(55 + (1 - fade) * 160) with alpha int(255 * fade).
QColor row_colour(int offset);
// index reduced modulo count into [0, count); count must be > 0.
int wrap(int index, int count);
// Drag steps for a pointer moved dy px from the anchor: round(-dy / 28), ties to even.
int drag_steps(int dy);
// Position for setCurrentText: the first exact match, otherwise the item
// numerically nearest to the text with commas removed (ties to the earlier
// item, 0 if no item is a number); empty if the text is neither.
std::optional<int> index_for_text(const QStringList& items, const QString& text);

struct Row {
    int offset = 0;  // -2 .. +2
    int item = 0;    // index into the items
    QRectF rect;     // full frame width, 28 px high, centred at mid + offset * 28
    QColor colour;
    int nominal_size = 11;  // ui_font nominal size: 12 for the current row, 11 otherwise
    bool bold = false;
};

struct Layout {
    QRectF frame;  // widget rectangle inset by 1 px
    QRectF band;   // highlight band, frame.left + 2 .. frame.right - 2, 28 high around mid
    double mid = 0.0;
    std::vector<Row> rows;  // empty when there are no items
};

Layout layout(double width, double height, int index, int count);

}  // namespace tumbler_math

class InstrumentTumbler : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY indexChanged)

public:
    explicit InstrumentTumbler(const QStringList& items = QStringList(), QWidget* parent = nullptr);
    // Numbers are turned into their decimal text form.
    explicit InstrumentTumbler(const QList<qint64>& items, QWidget* parent = nullptr);

    QStringList items() const { return items_; }
    int currentIndex() const { return index_; }
    QString currentText() const;

    // Replaces the list, keeping the current text when it is still there
    // (otherwise index 0); never emits.
    void setItems(const QStringList& items);
    // Wraps the index; nothing happens for an empty list or an unchanged index.
    void setCurrentIndex(int index, bool emit_signal = true);
    // Exact match first, then the numerically nearest item; a text that is no
    // number changes nothing. A number that is no item (a sample count of
    // 48000 among the powers of two) is shown in the band in place of the
    // nearest item, which stays current: the tumbler shows the value it was
    // given, and a turn moves on from the nearest item and shows the items
    // again.
    void setCurrentText(const QString& text, bool emit_signal = true);
    // What the band shows: the number given to setCurrentText that is no item,
    // otherwise currentText().
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void indexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool keyboard_focus_ = false;  // draws the focus ring
    QStringList items_;
    int index_ = 0;
    QString custom_;  // a number shown in place of the current item; empty: none
    std::optional<int> drag_anchor_;
    int drag_start_index_ = 0;
};

}  // namespace ondrel
