// The windows the main window can open, by key: the twenty-one editors of the
// editor table, then the settings window, the about window, the file viewer,
// the help dialog and the identity card.
#include "ondrel/shell/main_window.h"

#include "ondrel/windows/about_window.h"
#include "ondrel/windows/dialogs.h"
#include "ondrel/windows/file_viewer.h"
#include "ondrel/editors/editor_kinds.h"
#include "ondrel/settings/settings_window.h"

namespace ondrel {

namespace {

// Plain construction for windows that build themselves in their constructor.
template <class W>
QWidget* make_window(QWidget* /*parent*/) {
    return new W();
}

// Construction with the main window as parent (help dialog, identity card).
template <class W>
QWidget* make_child_window(QWidget* parent) {
    return new W(parent);
}

std::vector<WindowTableEntry> build_window_table() {
    std::vector<WindowTableEntry> table;
    // Waveform editors are built in a second phase, after the object exists
    // (EditorKind::make does both).
    for (const EditorKind& kind : editor_kinds())
        table.push_back({kind.key, [make = kind.make](QWidget*) -> QWidget* { return make(); }, kind.error_title});
    table.push_back({"settings", make_window<SettingsWindow>, "Configuration"});
    table.push_back({"about", make_window<AboutWindow>, "About"});
    table.push_back({"viewer", make_window<FileViewer>, "File viewer"});
    table.push_back({"help", make_child_window<HelpDialog>, ""});
    table.push_back({"identity", make_child_window<AboutDialog>, ""});
    return table;
}

}  // namespace

const std::vector<WindowTableEntry>& window_table() {
    static const std::vector<WindowTableEntry> table = build_window_table();
    return table;
}

}  // namespace ondrel
