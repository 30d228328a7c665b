/*
 * Builds a window with a picture on the left and scrolling credits on the right. The constructor
 * asks picture_path for a file, loads it once and puts either a _ScaledImage or a message into the
 * gallery, so one of _image and _missing stays null. _ScaledImage then fits its own copy of the
 * picture whenever it is resized or shown. The override set through set_picture_file is shared by
 * the whole program and has to be in place before a window is constructed to affect it.
 */
#include "ondrel/windows/acknowledgments_window.h"

#include "ondrel/app/paths.h"
#include "ondrel/shell/window_helpers.h"
#include "ondrel/look/style.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ondrel {

// The header's extern declaration gives this const external linkage; without that include it would
// be private to this translation unit.
const QString ACK_TEXT = QStringLiteral(
    "Ondrel is developed by the Ondrel developers as an open teaching and laboratory tool. Its "
    "generators follow the discrete-time models of sampling, digital frequency, geometric "
    "sequences and white noise taught in the standard introductory textbooks on signals and "
    "systems and on digital signal processing, to which the manual's formulas can be traced.\n\n"
    "The windows are built with the Qt toolkit; the sample arithmetic uses the C++ standard "
    "library's numerics; files are written with the HDF5 library of The HDF Group, the matio "
    "library for MATLAB-compatible files, and the compression libraries zlib, libdeflate and "
    "Snappy behind the project's own Apache Parquet codec. "
    "Those projects and their communities made a compact laboratory tool possible.\n\n"
    "Thanks go to the colleagues and students who use the program together with their own "
    "signal analysers, and to everyone who reported unclear controls or missing help. "
    "Errors that remain are the author\u2019s.");

// The template is fixed and only the @ tokens depend on the record. "AckBody" names both the
// credits and the missing-picture message; the last rule has two IDs in its selector and so
// outranks the plain QLabel#AckBody rule, which keeps the message dark on the white gallery.
QString ack_style_rules(const Appearance& record) {
    // The gallery is white whatever the appearance, so its message keeps a dark
    // text; the plate's texts follow the faceplate's colours and the interface
    // font size (13 px at the factory size of 12).
    static const QString rules = QStringLiteral(
        "\nQFrame#AckGallery { background-color: #ffffff; border: 1px solid #c5c5c5; "
        "border-radius: 12px; }\n"
        "QLabel#AckImage { background-color: #ffffff; border-radius: 10px; }\n"
        "QLabel#AckLead { color: @instrument_heading; font-size: @ui1px; font-weight: 600; }\n"
        "QLabel#AckBody { color: @instrument_text; font-size: @ui1px; }\n"
        "QFrame#AckGallery QLabel#AckBody { color: #2f2f2f; }\n");
    return fill_template(rules, style_tokens(record));
}

// ---- _ScaledImage --------------------------------------------------------------------

_ScaledImage::_ScaledImage(const QPixmap& source, QWidget* parent) : QLabel(parent), _source(source) {
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// QLabel would report a size taken from the pixmap that refit has just set, and the layout would
// answer to it. The hint is built from the minimum instead: 280 x 420 as the window sets it, 8 x 8
// for a label without one.
QSize _ScaledImage::sizeHint() const {
    // The shown picture follows the label, so it must not drive the label's size.
    return minimumSize().expandedTo(QSize(8, 8));
}

void _ScaledImage::refit() {
    if (_source.isNull() || width() < 8 || height() < 8) {
        return;
    }
    // Scales from _source and not from the pixmap on show, so shrinking and growing again loses no
    // detail. A 1000 x 500 source in a 400 x 420 label becomes 400 x 200, centred by the
    // alignment.
    setPixmap(_source.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void _ScaledImage::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void _ScaledImage::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    refit();
}

// ---- AcknowledgmentsWindow -----------------------------------------------------------

namespace {
// A static inside a function is built on first use, so the override can be set before any window
// exists, whatever the order of static initialisation.
QString& picture_override() {
    static QString path;
    return path;
}
}  // namespace

void AcknowledgmentsWindow::set_picture_file(const QString& path) {
    picture_override() = path;
}

// An override is returned without a check that it exists, so a wrong path ends in the
// constructor's message instead of a silent switch to the default picture.
QString AcknowledgmentsWindow::picture_path() {
    if (!picture_override().isEmpty()) {
        return picture_override();
    }
    const QString found = _resolve_icon(QStringLiteral("ack.jpg"));
    return QFileInfo::exists(found) ? found : ACK_IMAGE();
}

AcknowledgmentsWindow::AcknowledgmentsWindow(QWidget* parent) : QWidget(parent) {
    prepare_tool_window(this, QStringLiteral("AcknowledgmentsWindow"), QStringLiteral("Acknowledgments"));
    set_editor_style(this, &ack_style_rules);
    resize_within_screen(this, QSize(980, 720));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(14);
    root->addLayout(make_header_row(QStringLiteral("Acknowledgments")));

    auto* body = new QHBoxLayout;
    body->setSpacing(18);

    auto* gallery = new QFrame;
    gallery->setObjectName(QStringLiteral("AckGallery"));
    auto* gallery_layout = new QVBoxLayout(gallery);
    gallery_layout->setContentsMargins(16, 16, 16, 16);
    // Kept in a variable so that the message below names the very path that was tried.
    const QString path = picture_path();
    const QPixmap picture = load_image(path);
    if (!picture.isNull()) {
        _image = new _ScaledImage(picture);
        _image->setObjectName(QStringLiteral("AckImage"));
        _image->setMinimumSize(280, 420);
        _image->setAccessibleName(QStringLiteral("Acknowledgments picture"));
        gallery_layout->addWidget(_image, 1);
    } else {
        _missing = new QLabel(QStringLiteral("The acknowledgments image could not be loaded:\n%1").arg(path));
        _missing->setObjectName(QStringLiteral("AckBody"));
        _missing->setWordWrap(true);
        _missing->setAlignment(Qt::AlignCenter);
        gallery_layout->addWidget(_missing, 1);
    }
    body->addWidget(gallery, 3);

    auto* plate = new QFrame;
    plate->setObjectName(QStringLiteral("Faceplate"));
    auto* plate_layout = new QVBoxLayout(plate);
    plate_layout->setContentsMargins(20, 20, 20, 20);
    plate_layout->setSpacing(14);
    // The texts scroll inside the plate when a large font makes them taller than the window.
    auto* text = new QWidget;
    text->setObjectName(QStringLiteral("AckText"));
    auto* text_layout = new QVBoxLayout(text);
    text_layout->setContentsMargins(0, 0, 0, 0);
    text_layout->setSpacing(14);
    auto* lead = new QLabel(QStringLiteral("Institutions, groups, and open tools"));
    lead->setObjectName(QStringLiteral("AckLead"));
    lead->setWordWrap(true);
    text_layout->addWidget(lead);
    _body = new QLabel(ACK_TEXT);
    _body->setObjectName(QStringLiteral("AckBody"));
    _body->setWordWrap(true);
    // A QLabel centres its text vertically by default, which would push short credits down in a
    // stretched label.
    _body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    _body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_layout->addWidget(_body, 1);
    _text_scroll = scrolling_plate_text(text);
    plate_layout->addWidget(_text_scroll, 1);
    // Stretch 3 to 2: a 980 px window less its margins of 32 and the spacing of 18 leaves 930,
    // about 558 for the gallery and 372 for the plate, as far as their size limits allow.
    body->addWidget(plate, 2);
    root->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close_btn = new QPushButton(QStringLiteral("Close"));
    close_btn->setMinimumWidth(88);
    buttons->addWidget(close_btn);
    root->addLayout(buttons);
    connect(close_btn, &QPushButton::clicked, this, &QWidget::close);
}

}  // namespace ondrel
