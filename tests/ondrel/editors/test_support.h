// Shared helpers of the editor tests: one application object for the whole
// program, message boxes answered as a user would, typing into readouts.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace editor_test {

inline QApplication* app() {
    static int argc = 1;
    static char name[] = "test_editors";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return instance;
}

// What a modal message box showed before the watcher dismissed it.
struct SeenBox {
    int count = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Watches for modal message boxes while alive and dismisses each one the way a
// user presses its OK button, recording what it showed.
class MessageBoxWatcher {
public:
    MessageBoxWatcher() : _timer(std::make_unique<QTimer>()) {
        _timer->setInterval(5);
        QObject::connect(_timer.get(), &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == _last) return;
            _last = box;
            ++seen.count;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->done(0);
        });
        _timer->start();
    }

    SeenBox seen;

private:
    std::unique_ptr<QTimer> _timer;
    QPointer<QMessageBox> _last;
};

// Replaces a readout's text by typing and presses Return, as a user commits it.
inline void type_into(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace editor_test
