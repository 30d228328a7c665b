// The windows the main window can open, by key. Each window adds one line
// here (and its header include) when it exists; a key without a line is
// ignored by the main window.
#include "main_window.h"

#include "about_window.h"
#include "dialogs.h"
#include "settings_window.h"

namespace ondrel {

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

const std::vector<WindowTableEntry>& window_table() {
    static const std::vector<WindowTableEntry> table = {
        // {"sine", make_window<SineWaveEditor>},
        {"settings", make_window<SettingsWindow>},
        {"about", make_window<AboutWindow>},
        {"help", make_child_window<HelpDialog>},
        {"identity", make_child_window<AboutDialog>},
    };
    return table;
}

}  // namespace ondrel
