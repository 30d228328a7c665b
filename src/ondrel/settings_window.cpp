/*
 * Holds the helpers that tool windows share (image loading, window setup, a header row, and
 * message, colour and folder dialogs) and the Configuration window built on them. Each dialog
 * function first looks for a replacement hook kept in a function-local static and opens the real
 * Qt dialog only when none is set. The Configuration window creates its two editors on demand,
 * reuses them, and closes and deletes them together with itself.
 */
#include "ondrel/settings_window.h"

#include "ondrel/appearance_editor.h"
#include "ondrel/defaults_editor.h"
#include "ondrel/paths.h"
#include "ondrel/style.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ondrel {

namespace {

// The static is built on the first call, so a hook can be set during start-up whatever the
// initialisation order. Returning a reference lets the setter and show_message work on the same
// object.
MessageHook& message_hook() {
    static MessageHook hook;
    return hook;
}

ColorDialogHook& color_hook() {
    static ColorDialogHook hook;
    return hook;
}

FolderDialogHook& folder_hook() {
    static FolderDialogHook hook;
    return hook;
}

}  // namespace

// Every failure, from an empty path to undecodable content, yields a null pixmap, so callers need
// only test isNull().
QPixmap load_image(const QString& path) {
    const QFileInfo info(path);
    // exists() is also true for a folder, so isFile() is needed to turn one away.
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return {};
    }
    QImage image;
    if (!image.loadFromData(bytes)) {  // format detected from the content
        return {};
    }
    return QPixmap::fromImage(image);
}

// Scales so that the longer side equals edge: with edge 48, a 200x100 image becomes 48x24. Smaller
// images are enlarged, so 16x16 becomes 48x48.
QPixmap fit_image(const QPixmap& image, int edge) {
    if (image.isNull()) {
        return {};
    }
    return image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Falls back to the application icon when the first image is missing or cannot be decoded; the
// result is still null if both fail.
QPixmap header_image() {
    QPixmap image = load_image(_resolve_icon(QStringLiteral("Ondrel.png")));
    if (image.isNull()) {
        image = load_image(APP_ICON());
    }
    return image;
}

void prepare_tool_window(QWidget* window, const QString& object_name, const QString& title) {
    window->setObjectName(object_name);
    window->setWindowTitle(title);
    // Replaces all the flags and leaves out the maximise button. Qt::Window keeps the widget a
    // separate window even when it has a parent. Call this before show(), because changing the
    // flags hides a visible widget.
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint);
    if (QFileInfo::exists(APP_ICON())) {
        window->setWindowIcon(QIcon(APP_ICON()));
    }
}

QString tool_window_stylesheet() {
    return editor_stylesheet();
}

// The labels have no parent until the caller adds the row to a widget's layout. Either output
// pointer may be null; the icon label is created even without an image, so a requested pointer is
// always filled in.
QHBoxLayout* make_header_row(const QString& title, QLabel** icon_label, QLabel** title_label) {
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    const QPixmap image = fit_image(header_image(), 48);
    if (!image.isNull()) {
        icon->setPixmap(image);
    }
    auto* text = new QLabel(title);
    text->setObjectName(QStringLiteral("HeaderTitle"));
    row->addWidget(icon);
    row->addWidget(text);
    row->addStretch(1);
    if (icon_label) *icon_label = icon;
    if (title_label) *title_label = text;
    return row;
}

// Replaces any earlier hook; passing an empty one brings the real message box back.
void set_message_hook(MessageHook hook) {
    message_hook() = std::move(hook);
}

void show_message(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    if (message_hook()) {
        message_hook()(icon, parent, title, text);
        return;
    }
    // exec() blocks until the user dismisses the box, while a hook returns as soon as it is done.
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void set_color_dialog_hook(ColorDialogHook hook) {
    color_hook() = std::move(hook);
}

// Cancelling the Qt dialog gives an invalid colour, so check isValid() before using the result.
QColor choose_color(const QColor& initial, QWidget* parent, const QString& title) {
    if (color_hook()) {
        return color_hook()(initial, parent, title);
    }
    return QColorDialog::getColor(initial, parent, title);
}

void set_folder_dialog_hook(FolderDialogHook hook) {
    folder_hook() = std::move(hook);
}

// Cancelling the Qt dialog gives an empty string.
QString choose_folder(QWidget* parent, const QString& title, const QString& start) {
    if (folder_hook()) {
        return folder_hook()(parent, title, start);
    }
    return QFileDialog::getExistingDirectory(parent, title, start);
}

// ---- SettingsWindow -----------------------------------------------------------------

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent) {
    prepare_tool_window(this, QStringLiteral("SettingsWindow"), QStringLiteral("Configuration"));
    setStyleSheet(editor_stylesheet());
    resize(520, 360);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);
    root->addLayout(make_header_row(QStringLiteral("Configuration")));

    _tabs = new QTabWidget;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 28, 24, 28);
    column->setSpacing(16);
    column->addStretch(1);
    _defaults_btn = new QPushButton(QStringLiteral("Configure default parameters"));
    _appearance_btn = new QPushButton(QStringLiteral("Configure the system appearance"));
    for (QPushButton* button : {_defaults_btn, _appearance_btn}) {
        button->setObjectName(QStringLiteral("SettingsChoiceButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(button->text());
        column->addWidget(button);
    }
    column->addStretch(1);
    _tabs->addTab(page, QStringLiteral("Settings"));
    _tabs->setAccessibleName(QStringLiteral("Settings"));
    root->addWidget(_tabs, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _close_btn = new QPushButton(QStringLiteral("Close"));
    _close_btn->setMinimumWidth(88);
    buttons->addWidget(_close_btn);
    root->addLayout(buttons);

    connect(_defaults_btn, &QPushButton::clicked, this, &SettingsWindow::_open_defaults_editor);
    connect(_appearance_btn, &QPushButton::clicked, this, &SettingsWindow::_open_appearance_editor);
    // close() delivers a close event, so this button and the title bar's close button both pass
    // through closeEvent() and take the editors along.
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);
}

// The editors are created without a parent argument, so they are deleted explicitly; deleting a
// null pointer for one never opened does nothing.
SettingsWindow::~SettingsWindow() {
    delete _defaults_editor;
    delete _appearance_editor;
}

void SettingsWindow::_open_defaults_editor() {
    if (!_defaults_editor) {
        _defaults_editor = new DefaultsEditor;
    }
    _defaults_editor->show();
    _defaults_editor->raise();
    _defaults_editor->activateWindow();
}

void SettingsWindow::_open_appearance_editor() {
    if (!_appearance_editor) {
        _appearance_editor = new AppearanceEditor;
    }
    _appearance_editor->show();
    _appearance_editor->raise();
    _appearance_editor->activateWindow();
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Null means this editor was never opened. The result of close() is not used, so this window
    // closes even if an editor declines.
    if (_defaults_editor) {
        _defaults_editor->close();
    }
    if (_appearance_editor) {
        _appearance_editor->close();
    }
    event->accept();
}

}  // namespace ondrel
