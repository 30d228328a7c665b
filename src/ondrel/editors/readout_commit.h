// Committing a typed readout.
//
// Qt sends editingFinished when Return is pressed and again when the field
// loses focus, if its text changed since the first signal. A handler that has
// just rewritten the text (a value rounded for display, 44100.7 shown as 44101)
// would then read its own rounded text back as a new entry. A text counts as
// a commit only while the user has edited it since the program last wrote it
// (QLineEdit's modified flag; setText clears it).
#pragma once

#include <QLineEdit>
#include <QObject>

#include <utility>

namespace ondrel {

template <class Handler>
void connect_commit(QLineEdit* edit, QObject* context, Handler handler) {
    QObject::connect(edit, &QLineEdit::editingFinished, context, [edit, handler = std::move(handler)] {
        if (edit->isModified()) handler();
    });
}

template <class Owner>
void connect_commit(QLineEdit* edit, Owner* owner, void (Owner::*handler)()) {
    connect_commit(edit, owner, [owner, handler] { (owner->*handler)(); });
}

}  // namespace ondrel
