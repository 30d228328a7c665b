// The acknowledgments window: a picture beside the credits text.
#pragma once

#include "ondrel/look/appearance.h"

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QResizeEvent;
class QScrollArea;
class QShowEvent;

namespace ondrel {

// The credits text: three paragraphs separated by blank lines.
extern const QString ACK_TEXT;
// The window's own style rules for a record, appended to the editor style sheet
// (and rebuilt by every restyle).
QString ack_style_rules(const Appearance& record);

// A label that keeps the full-size picture and shows it scaled to its own size
// (aspect kept, smooth) on every resize and show; below 8 x 8 pixels it keeps
// the picture it has.
class _ScaledImage : public QLabel {
    Q_OBJECT

public:
    explicit _ScaledImage(const QPixmap& source, QWidget* parent = nullptr);
    const QPixmap& source() const { return _source; }
    void refit();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPixmap _source;
};

class AcknowledgmentsWindow : public QWidget {
    Q_OBJECT

public:
    explicit AcknowledgmentsWindow(QWidget* parent = nullptr);

    // The picture path that was tried: "ack.jpg" by the icon search, or
    // ACK_IMAGE when the search finds no file.
    static QString picture_path();
    // Replaces the picture (empty: the search above); for tests and portable setups.
    static void set_picture_file(const QString& path);

    _ScaledImage* image_label() const { return _image; }  // null when the picture did not load
    QLabel* missing_label() const { return _missing; }    // null when it did
    QLabel* body_label() const { return _body; }
    QScrollArea* text_scroll() const { return _text_scroll; }

private:
    QScrollArea* _text_scroll = nullptr;
    _ScaledImage* _image = nullptr;
    QLabel* _missing = nullptr;
    QLabel* _body = nullptr;
};

}  // namespace ondrel
