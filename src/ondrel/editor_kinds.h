// The twenty-one waveform editor classes by catalogue key: each class's
// constant table and a factory that makes and builds one instance.
#pragma once

#include "ondrel/sine_editor.h"

#include <span>

namespace ondrel {

struct EditorKind {
    const char* key;                   // catalogue key, "sine" ... "laplacian"
    const char* class_name;            // "SineWaveEditor"
    const EditorConstants* constants;  // the class's constant table
    SineWaveEditor* (*make)();         // new editor, window built (two phases)
};

// All editors in catalogue order.
std::span<const EditorKind> editor_kinds();
// The entry of a key, or nullptr.
const EditorKind* find_editor_kind(const QString& key);

}  // namespace ondrel
