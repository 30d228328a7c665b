// Shared helpers of the variant tests: one application object, typing into
// readouts as a user does, building an editor by catalogue key, reading a
// saved HDF5 signal back.
#pragma once

#include "ondrel/editors/editor_kinds.h"
#include "ondrel/editors/sine_editor.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <hdf5.h>

#include <memory>
#include <string>
#include <vector>

namespace variant_test {

inline QApplication* app() {
    static int argc = 1;
    static char name[] = "test_variants";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return instance;
}

// Replaces a readout's text by typing and presses Return, as a user commits it.
inline void type_into(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// A built editor of a catalogue key, cast to its class.
template <class E = ondrel::SineWaveEditor>
std::unique_ptr<E> make(const char* key) {
    app();
    const ondrel::EditorKind* kind = ondrel::find_editor_kind(QString::fromLatin1(key));
    if (!kind) return nullptr;
    std::unique_ptr<ondrel::SineWaveEditor> editor(kind->make());
    auto* typed = dynamic_cast<E*>(editor.get());
    if (!typed) return nullptr;
    editor.release();
    return std::unique_ptr<E>(typed);
}

// A one-dimensional dataset as doubles (HDF5 converts the stored type); empty
// when the file or dataset cannot be read.
inline std::vector<double> read_dataset(const QString& file, const std::string& name) {
    std::vector<double> values;
    const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0) return values;
    const hid_t d = H5Dopen2(f, name.c_str(), H5P_DEFAULT);
    if (d >= 0) {
        const hid_t space = H5Dget_space(d);
        values.resize(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
        if (H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) values.clear();
        H5Sclose(space);
        H5Dclose(d);
    }
    H5Fclose(f);
    return values;
}

}  // namespace variant_test
