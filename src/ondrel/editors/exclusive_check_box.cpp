/*
 * Paints a tick over a checked box and stops a click from clearing an exclusive one; code can
 * still clear it with setChecked(false).
 */
#include "ondrel/editors/exclusive_check_box.h"

#include "ondrel/look/style.h"

#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionButton>

namespace ondrel {

TickedCheckBox::TickedCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

ExclusiveCheckBox::ExclusiveCheckBox(const QString& text, QWidget* parent) : TickedCheckBox(text, parent) {}

// Qt calls this on a click. Setting a box that is already checked changes nothing, hence no
// signal.
void ExclusiveCheckBox::nextCheckState() {
    setChecked(true);
}

void TickedCheckBox::paintEvent(QPaintEvent* event) {
    // The base paints first, or its indicator would cover the tick.
    QCheckBox::paintEvent(event);
    if (!isChecked()) return;
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRectF box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const double x = box.left(), y = box.top(), w = box.width(), h = box.height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(parse_color(style_token(QStringLiteral("check_mark"))), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // In a 16 pixel box at the origin the tick runs (3, 8.8), (6.72, 12), (13, 3).
    const QPointF corner(x + 0.42 * w, y + h - 4);
    painter.drawLine(QPointF(x + 3, y + 0.55 * h), corner);
    painter.drawLine(corner, QPointF(x + w - 3, y + 3));
}

}  // namespace ondrel
