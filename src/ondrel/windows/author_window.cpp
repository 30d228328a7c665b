/*
 * Builds the author window: a picture or a message on the left, and name, role and biography on
 * the right. The biography comes from the file that text_file names and is read by biography_text,
 * with a built-in text to fall back on. The constructor loads both picture and text, and showEvent
 * reads the text again, so a changed file or override reaches an existing window at its next show,
 * while the picture stays as first loaded. Both overrides are shared by the whole program.
 */
#include "ondrel/windows/author_window.h"

#include "ondrel/app/paths.h"
#include "ondrel/shell/window_helpers.h"
#include "ondrel/look/style.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace ondrel {

const QString AUTHOR_NAME = QStringLiteral("The Ondrel developers");

const QString AUTHOR_ROLE = QStringLiteral(
    "Developers of the Ondrel signal generator and the Quarnel data library\n"
    "Maintainers of the Ondrel open teaching-tools project");

// Shown in place of a biography file that is missing, unreadable, not UTF-8 or blank, so it must
// not be empty itself.
const QString AUTHOR_FALLBACK_BIO = QStringLiteral(
    "Ondrel is written by the Ondrel developers, a small group of programmers who teach and use "
    "digital signal processing in the laboratory. The project grew out of the everyday need for "
    "test signals whose every sample is known exactly: each generator follows a discrete-time "
    "formula that the manual states in full, and every record leaves the program together with "
    "its sampling frequency. The developers' interests are sampling and reconstruction, "
    "discrete-time sequences, random signals and the file formats that carry measurements "
    "between tools; their programming work spans C++ and Qt desktop software, numerical code and "
    "readers and writers for HDF5, MATLAB and Apache Parquet files.");

// The portrait frame's message shares the name "AuthorBody" with the biography. Its rule names two
// IDs and so outranks the single-ID rule, giving light text on the dark frame while the biography
// keeps the token colour.
QString author_style_rules(const Appearance& record) {
    // The portrait frame is dark whatever the appearance, so its message keeps
    // a light text; the plate's texts follow the faceplate's colours and the
    // interface font size (18, 12 and 13 px at the factory size of 12).
    static const QString rules = QStringLiteral(
        "\nQFrame#AuthorPortrait { background-color: #1a2230; border: 1px solid #8a93a0; "
        "border-radius: 14px; }\n"
        "QLabel#AuthorPhoto { background-color: #1a2230; border-radius: 10px; }\n"
        "QLabel#AuthorName { color: @instrument_heading; font-size: @titlepx; font-weight: 700; }\n"
        "QLabel#AuthorRole { color: @instrument_label; font-size: @uipx; font-weight: 600; }\n"
        "QLabel#AuthorBody { color: @instrument_text; font-size: @ui1px; }\n"
        "QFrame#AuthorPortrait QLabel#AuthorBody { color: #e6ebf2; }\n");
    return fill_template(rules, style_tokens(record));
}

// ---- AuthorWindow --------------------------------------------------------------------

namespace {
// Returned by reference, so set_text_file assigns through it and text_file reads the same string.
QString& text_file_override() {
    static QString path;
    return path;
}
}  // namespace

void AuthorWindow::set_text_file(const QString& path) {
    text_file_override() = path;
}

// Worked out at each call, so clearing the override with an empty path brings AUTHOR_TEXT_FILE()
// back.
QString AuthorWindow::text_file() {
    return text_file_override().isEmpty() ? AUTHOR_TEXT_FILE() : text_file_override();
}

QString AuthorWindow::biography_text() {
    return biography_text(text_file());
}

// Each test guards one way of failing, and a failure falls through to the single return at the
// end, so callers get neither an error nor an empty text. The result is trimmed: a file holding "
// Hello  " gives "Hello", and one with nothing but blanks gives the fallback.
QString AuthorWindow::biography_text(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // readAll returns whatever it got before an error, so without this check a half-read
            // biography could be shown.
            if (file.error() == QFileDevice::NoError) {
                QStringDecoder decoder(QStringDecoder::Utf8);
                // decode returns a lazy object that does its work when converted to a QString.
                // Declaring text as auto would put off the decoding, and hasError would be asked
                // before a byte had been looked at.
                const QString text = decoder.decode(bytes);
                // Text that is not UTF-8 counts as a failed read.
                if (!decoder.hasError()) {
                    const QString trimmed = text.trimmed();
                    if (!trimmed.isEmpty()) {
                        return trimmed;
                    }
                }
            }
        }
    }
    return AUTHOR_FALLBACK_BIO;
}

namespace {
QString& portrait_override() {
    static QString path;
    return path;
}
}  // namespace

void AuthorWindow::set_portrait_file(const QString& path) {
    portrait_override() = path;
}

// An override wins even when no such file exists; the constructor then shows its message.
// Otherwise the icon search is tried and, when its result is not on disk, AUTHOR_IMAGE() is
// returned, itself unchecked.
QString AuthorWindow::portrait_path() {
    if (!portrait_override().isEmpty()) {
        return portrait_override();
    }
    const QString found = _resolve_icon(QStringLiteral("ZEBL.jpg"));
    return QFileInfo::exists(found) ? found : AUTHOR_IMAGE();
}

AuthorWindow::AuthorWindow(QWidget* parent) : QWidget(parent) {
    prepare_tool_window(this, QStringLiteral("AuthorWindow"), QStringLiteral("The author"));
    set_editor_style(this, &author_style_rules);
    resize_within_screen(this, QSize(920, 560));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(14);
    root->addLayout(make_header_row(QStringLiteral("The author")));

    auto* body = new QHBoxLayout;
    body->setSpacing(18);

    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("AuthorPortrait"));
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(10, 10, 10, 10);
    const QPixmap picture = load_image(portrait_path());
    if (!picture.isNull()) {
        _portrait = new _Portrait(picture);
        _portrait->setObjectName(QStringLiteral("AuthorPhoto"));
        _portrait->setMinimumSize(260, 300);
        _portrait->setAccessibleName(QStringLiteral("Author emblem"));
        frame_layout->addWidget(_portrait, 1);
    } else {
        _missing = new QLabel(QStringLiteral("The author photograph could not be loaded."));
        _missing->setObjectName(QStringLiteral("AuthorBody"));
        _missing->setAlignment(Qt::AlignCenter);
        _missing->setWordWrap(true);
        frame_layout->addWidget(_missing, 1);
    }
    body->addWidget(frame, 2);

    auto* plate = new QFrame;
    plate->setObjectName(QStringLiteral("Faceplate"));
    auto* plate_layout = new QVBoxLayout(plate);
    plate_layout->setContentsMargins(22, 22, 22, 22);
    plate_layout->setSpacing(10);
    auto* name = new QLabel(AUTHOR_NAME);
    name->setObjectName(QStringLiteral("AuthorName"));
    name->setWordWrap(true);
    auto* role = new QLabel(AUTHOR_ROLE);
    role->setObjectName(QStringLiteral("AuthorRole"));
    role->setWordWrap(true);
    _bio = new QLabel(biography_text());
    _bio->setObjectName(QStringLiteral("AuthorBody"));
    _bio->setWordWrap(true);
    _bio->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    _bio->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The texts scroll inside the plate when a large font makes them taller than the window.
    auto* text = new QWidget;
    text->setObjectName(QStringLiteral("AuthorText"));
    auto* text_layout = new QVBoxLayout(text);
    text_layout->setContentsMargins(0, 0, 0, 0);
    text_layout->setSpacing(10);
    text_layout->addWidget(name);
    text_layout->addWidget(role);
    text_layout->addWidget(_bio, 1);
    _text_scroll = scrolling_plate_text(text);
    plate_layout->addWidget(_text_scroll, 1);
    // Stretch 2 to 3, the text side wider: at 920 px, less 32 of margins and 18 of spacing, 870
    // are shared as about 348 and 522 where the size limits allow.
    body->addWidget(plate, 3);
    root->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close_btn = new QPushButton(QStringLiteral("Close"));
    close_btn->setMinimumWidth(88);
    buttons->addWidget(close_btn);
    root->addLayout(buttons);
    connect(close_btn, &QPushButton::clicked, this, &QWidget::close);
}

// AboutWindow keeps one AuthorWindow and shows it again, so without this rereading the text from
// construction would stay for as long as that object lives. The label is filled before the base
// handler runs.
void AuthorWindow::showEvent(QShowEvent* event) {
    _bio->setText(biography_text());
    QWidget::showEvent(event);
}

}  // namespace ondrel
