// The numeric-type check box of the editors and the defaults editor.
#pragma once

#include <QCheckBox>

namespace ondrel {

// A check box that behaves like one of two radio buttons: a click on a checked
// box leaves it checked (no toggled signal); a checked box gets a drawn tick.
class ExclusiveCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit ExclusiveCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ondrel
