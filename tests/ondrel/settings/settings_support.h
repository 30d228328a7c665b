// Shared pieces of the settings and information window tests: one QApplication
// for the program, message boxes recorded instead of shown, and temporary
// settings files so that no test touches the real ones.
#pragma once

#include "ondrel/settings/settings_window.h"
#include "ondrel/shell/window_helpers.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace settings_test {

inline QApplication* app() {
    static int argc = 1;
    static char name[] = "test_settings";
    static char* argv[] = {name, nullptr};
    static QApplication* instance =
        QApplication::instance() ? qobject_cast<QApplication*>(QApplication::instance()) : new QApplication(argc, argv);
    return instance;
}

struct Message {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(dir.isValid());
        ondrel::set_message_hook([this](QMessageBox::Icon icon, QWidget*, const QString& title, const QString& text) {
            messages.push_back({icon, title, text});
        });
    }
    void TearDown() override {
        ondrel::set_message_hook({});
        ondrel::set_color_dialog_hook({});
        ondrel::set_folder_dialog_hook({});
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    // Writes a small file of the temporary folder.
    static void write_file(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    std::vector<Message> messages;
};

}  // namespace settings_test
