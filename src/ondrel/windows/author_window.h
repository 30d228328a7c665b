// The author window: a portrait picture beside a name plate and a biography
// read from "Author.txt" (with a built-in text when that file is missing,
// unreadable, not UTF-8 or blank).
#pragma once

#include "ondrel/windows/acknowledgments_window.h"

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QResizeEvent;
class QScrollArea;
class QShowEvent;

namespace ondrel {

extern const QString AUTHOR_NAME;          // name plate
extern const QString AUTHOR_ROLE;          // two lines
extern const QString AUTHOR_FALLBACK_BIO;  // used when Author.txt gives nothing
// The window's own style rules for a record, appended to the editor style
// sheet (and rebuilt by every restyle).
QString author_style_rules(const Appearance& record);

// The self-scaling portrait label: the acknowledgments picture's behaviour
// under the author window's own class name.
class _Portrait : public _ScaledImage {
    Q_OBJECT

public:
    using _ScaledImage::_ScaledImage;
};

class AuthorWindow : public QWidget {
    Q_OBJECT

public:
    explicit AuthorWindow(QWidget* parent = nullptr);

    // The biography: the trimmed UTF-8 text of AUTHOR_TEXT_FILE, or the
    // built-in one when the file is missing, unreadable, not valid UTF-8 or blank.
    static QString biography_text();
    static QString biography_text(const QString& path);
    // Replaces the biography file (empty: AUTHOR_TEXT_FILE); for tests and
    // portable setups that keep their texts elsewhere.
    static void set_text_file(const QString& path);
    static QString text_file();
    // "ZEBL.jpg" by the icon search, or AUTHOR_IMAGE when it finds no file.
    static QString portrait_path();
    // Replaces the portrait (empty: the search above); for tests and portable setups.
    static void set_portrait_file(const QString& path);

    _Portrait* portrait_label() const { return _portrait; }  // null when the picture did not load
    QLabel* missing_label() const { return _missing; }
    QLabel* bio_label() const { return _bio; }
    QScrollArea* text_scroll() const { return _text_scroll; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QScrollArea* _text_scroll = nullptr;
    _Portrait* _portrait = nullptr;
    QLabel* _missing = nullptr;
    QLabel* _bio = nullptr;
};

}  // namespace ondrel
