// The windows the main window can open, by key. Each window adds one line
// here (and its header include) when it exists; a key without a line is
// ignored by the main window.
#include "main_window.h"

#include "about_window.h"
#include "dialogs.h"
#include "settings_window.h"
#include "sine_editor.h"

namespace ondrel {

// Plain construction for windows that build themselves in their constructor.
template <class W>
QWidget* make_window(QWidget* /*parent*/) {
    return new W();
}

// Waveform editors are built in a second phase, after the object exists.
template <class E>
QWidget* make_editor(QWidget* /*parent*/) {
    return SineWaveEditor::create<E>();
}

// Construction with the main window as parent (help dialog, identity card).
template <class W>
QWidget* make_child_window(QWidget* parent) {
    return new W(parent);
}

const std::vector<WindowTableEntry>& window_table() {
    static const std::vector<WindowTableEntry> table = {
        {"sine", make_editor<SineWaveEditor>},
        {"settings", make_window<SettingsWindow>},
        {"about", make_window<AboutWindow>},
        {"help", make_child_window<HelpDialog>},
        {"identity", make_child_window<AboutDialog>},
    };
    return table;
}

}  // namespace ondrel
