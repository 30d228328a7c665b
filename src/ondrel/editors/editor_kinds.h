// The waveform editors by catalogue key, one per row of the waveform table
// and in its order: the editor class, its constant table, a factory that
// makes and builds one instance, and the title of the main window's error box
// when opening it fails. A row without an editor class of its own gets its
// family's base editor (the sine editor, or the Gaussian noise editor for
// white noise) wearing the row's names. The main window's table of windows
// (window_table) takes its editors from here.
#pragma once

#include "ondrel/editors/sine_editor.h"

#include <span>

namespace ondrel {

struct EditorKind {
    const char* key;                   // catalogue key, "sine" ... "laplacian"
    const char* class_name;            // "SineWaveEditor"
    const EditorConstants* constants;  // the class's constant table
    SineWaveEditor* (*make)();         // new editor, window built (two phases)
    const char* error_title;           // title of the error box of a failed opening
    const Waveform* waveform;          // the row
};

// All editors in catalogue order.
std::span<const EditorKind> editor_kinds();
// The entry of a key, or nullptr.
const EditorKind* find_editor_kind(const QString& key);

}  // namespace ondrel
