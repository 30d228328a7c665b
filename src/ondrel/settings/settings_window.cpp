/*
 * Builds the Configuration window: a header, a tab page with three choice buttons, and a Close
 * button. Two of the choices create their editor window on the first click and bring the same
 * object back on later clicks, while the third only passes its click on as a signal. The window
 * keeps the editors in raw pointers, so its close event closes them along with it and its
 * destructor deletes them.
 */
#include "ondrel/settings/settings_window.h"

#include "ondrel/settings/appearance_editor.h"
#include "ondrel/settings/defaults_editor.h"
#include "ondrel/app/paths.h"
#include "ondrel/look/style.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ondrel {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent) {
    prepare_tool_window(this, QStringLiteral("SettingsWindow"), QStringLiteral("Configuration"));
    setStyleSheet(editor_stylesheet());
    resize(520, 360);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);
    root->addLayout(make_header_row(QStringLiteral("Configuration")));

    // Made without a parent, like the page and buttons below; adding them to a tab or layout hands
    // them to this window, which then deletes them.
    _tabs = new QTabWidget;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 28, 24, 28);
    column->setSpacing(16);
    // Paired with the equal stretch after the buttons, this keeps the group vertically centred as
    // the window grows.
    column->addStretch(1);
    _defaults_btn = new QPushButton(QStringLiteral("Configure default parameters"));
    _appearance_btn = new QPushButton(QStringLiteral("Configure the system appearance"));
    _open_file_btn = new QPushButton(QStringLiteral("Open a data file…"));
    _open_file_btn->setToolTip(
        QStringLiteral("Show a data file's summary, signals, plot, spectrum and measurements (files dropped on the "
                       "bar open the same way)"));
    for (QPushButton* button : {_defaults_btn, _appearance_btn, _open_file_btn}) {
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
    // Signal connected to signal: the click is re-emitted, and no file is opened here.
    connect(_open_file_btn, &QPushButton::clicked, this, &SettingsWindow::open_file_requested);
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);
}

SettingsWindow::~SettingsWindow() {
    delete _defaults_editor;
    delete _appearance_editor;
}

void SettingsWindow::_open_defaults_editor() {
    // The pointer is not reset when the editor closes, so an editor must not delete itself on
    // close.
    if (!_defaults_editor) {
        _defaults_editor = new DefaultsEditor;
    }
    _defaults_editor->show();
    // show() does nothing for an editor that is already visible behind other windows, hence the
    // raise and activation.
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
    if (_defaults_editor) {
        _defaults_editor->close();
    }
    if (_appearance_editor) {
        _appearance_editor->close();
    }
    event->accept();
}

}  // namespace ondrel
