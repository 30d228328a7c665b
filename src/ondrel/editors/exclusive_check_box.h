// The check boxes of the editors and the defaults editor.
#pragma once

#include <QCheckBox>

namespace ondrel {

// A check box of the instrument look: a checked box gets a drawn tick (the
// style sheet only fills it). Loop in the editors is one.
class TickedCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TickedCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A check box that behaves like one of two radio buttons: a click on a checked
// box leaves it checked (no toggled signal).
class ExclusiveCheckBox : public TickedCheckBox {
    Q_OBJECT
public:
    explicit ExclusiveCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
};

}  // namespace ondrel
