// Shared set-up of the shell tests: one QApplication for the whole program.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>

namespace shell_test {

// Qt allows one application object per process, so an existing one is reused. The argument count
// and array are static because QApplication keeps references to them for as long as it lives.
inline QApplication* app() {
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    static QApplication* instance = new QApplication(argc, argv);
    return instance;
}

// Empty bytes mean either an empty file or one that could not be opened.
inline QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline bool write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

}  // namespace shell_test
