// The windows of the bar on a desktop with a window manager (openbox on a
// 1366 x 768 X server, see with_openbox.sh): every editor and the settings
// window opens with its whole frame, title bar included, on the screen and
// beside the bar, and every popup of the bar stays on the screen.
#include "ondrel/shell/control_bar.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/shell/waveform_catalogue.h"
#include "ondrel/shell/window_helpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace ondrel;

namespace {

QApplication* app() {
    static int argc = 1;
    static char name[] = "test_desktop";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return instance;
}

// Lets the window manager frame and place the windows.
void settle(int ms = 300) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
}

bool framed(const QWidget* w) {
    const QWindow* handle = w->windowHandle();
    return handle && handle->isExposed() && handle->frameMargins().top() > handle->frameMargins().bottom();
}

// Waits (a few seconds at most, the X server may be slow) until the manager
// has mapped and framed the window, then lets the placement finish.
void settle_framed(const QWidget* w) {
    QElapsedTimer clock;
    clock.start();
    while (!framed(w) && clock.elapsed() < 5000) settle(20);
    settle();
}

class Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app(); }
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
        bar.move(0, 0);
        bar.show();
        settle_framed(&bar);
        area = bar.screen()->availableGeometry();
        ASSERT_TRUE(framed(&bar)) << "no window manager framed the bar";
    }
    MainWindow bar;
    QRect area;
};

TEST_F(Desktop, EveryWindowOpensWithItsTitleBarOnTheScreenBesideTheBar) {
    QStringList keys = all_waveform_keys();
    keys << QStringLiteral("settings");
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        if (key == QLatin1String("settings"))
            bar._open_settings_window();
        else
            bar._open_editor(key);
        QWidget* w = bar.owned_window(key);
        ASSERT_NE(w, nullptr);
        settle_framed(w);
        EXPECT_TRUE(framed(w));
        // Where the window system shows the frame; Qt's own record of a
        // top-level's frame lags behind the manager's moves.
        const QRect frame = window_frame_rect(w);
        EXPECT_TRUE(area.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_GT(frame.left(), window_frame_rect(&bar).right()) << "beside the bar, not over it";
        w->close();
        settle(50);
    }
}

TEST_F(Desktop, EveryPopupStaysOnTheScreen) {
    for (QToolButton* nav : bar.bar()->findChildren<QToolButton*>(QStringLiteral("NavButton"))) {
        if (nav->text() == QStringLiteral("Configuration")) continue;
        SCOPED_TRACE(nav->text().toStdString());
        nav->click();
        settle(150);
        QWidget* popup = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowType() == Qt::Popup && top->isVisible()) popup = top;
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(area.contains(popup->frameGeometry()))
            << popup->y() << "+" << popup->height() << " on " << area.height();
        popup->hide();
    }
}

}  // namespace
