// The settings window ("Configuration") with its two choice buttons.
#pragma once

#include "ondrel/shell/window_helpers.h"

#include <QWidget>

class QCloseEvent;
class QPushButton;
class QTabWidget;

namespace ondrel {

class DefaultsEditor;
class AppearanceEditor;

class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(QWidget* parent = nullptr);
    ~SettingsWindow() override;

    void _open_defaults_editor();
    void _open_appearance_editor();

    // Sub-editors, null until first opened.
    DefaultsEditor* defaults_editor() const { return _defaults_editor; }
    AppearanceEditor* appearance_editor() const { return _appearance_editor; }

    QTabWidget* _tabs = nullptr;
    QPushButton* _defaults_btn = nullptr;
    QPushButton* _appearance_btn = nullptr;
    QPushButton* _open_file_btn = nullptr;  // "Open a data file…"
    QPushButton* _close_btn = nullptr;

signals:
    // "Open a data file…" was pressed (the main window asks for the file and
    // shows it in the file viewer).
    void open_file_requested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    DefaultsEditor* _defaults_editor = nullptr;
    AppearanceEditor* _appearance_editor = nullptr;
};

}  // namespace ondrel
