// The control bar and its popups for keyboard and assistive-technology users:
// the button that holds the keyboard focus looks different from the others in
// every preset, and every popup item is in the accessibility tree under its
// waveform's title.
#include "ondrel/look/appearance.h"
#include "ondrel/shell/control_bar.h"
#include "ondrel/shell/main_window.h"

#include "shell_support.h"

#include <QAccessible>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace ondrel;

namespace {

// Drives a real MainWindow with synthesized keys and clicks, and reads the result from button
// pictures, the focus widget and the accessibility tree. A test calls open() first: it saves a
// preset, builds the window on it and sets bar, a borrowed pointer that is valid only while window
// lives. The preset test repeats this once per preset, so it destroys the window at the end of
// each round. Appearance and window factories are shared by the whole process, which is why
// TearDown puts both back after the window is gone.
class BarKeyboard : public ::testing::Test {
protected:
    void SetUp() override { shell_test::app(); }
    void TearDown() override {
        window.reset();
        reset_window_factories();
        load_appearance(dir.filePath(QStringLiteral("missing.json")));
    }
    void open(const char* preset) {
        save_appearance(preset_values(QString::fromLatin1(preset)), dir.filePath(QStringLiteral("appearance.json")));
        // Empty factories are set before the window exists, so a button pressed by a test brings
        // up no second window that would take the focus away.
        for (const char* key : {"settings", "about", "help", "identity"}) set_window_factory(key, {});
        window = std::make_unique<MainWindow>();
        window->show();
        window->activateWindow();
        // Qt reports a focus widget only for the active window, so being merely exposed would not
        // be enough for the key tests.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->fit_to_area(QRect(0, 0, 1920, 1080));
        bar = window->bar();
        // The logo's icon arrives after showing. A picture taken earlier would differ from a later
        // one because of the icon, and the focus comparison would pass for the wrong reason.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !bar->logo_button()->icon().isNull(); }, 2000));
    }
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    ControlBar* bar = nullptr;
};

// QImage equality also compares the pixel format, so both sides are brought to one; RGB32 leaves
// alpha out of the comparison.
QImage picture(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST_F(BarKeyboard, TabShowsWhichButtonHasTheFocusInEveryPreset) {
    for (const char* preset : PRESET_ORDER) {
        SCOPED_TRACE(preset);
        open(preset);
        // One logo, four navigation and three utility buttons: eight in all.
        std::vector<QToolButton*> buttons = {bar->logo_button()};
        for (const NavItem& item : NAV_ITEMS) buttons.push_back(bar->nav_button(item.key));
        for (QToolButton* b : {bar->help_button(), bar->about_button(), bar->exit_button()}) buttons.push_back(b);

        // Every button without the focus, then each one reached by Tab.
        if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
        std::map<QToolButton*, QImage> plain;
        for (QToolButton* b : buttons) plain[b] = picture(b);
        std::set<QToolButton*> reached;
        // Twice the number of buttons, sixteen presses for eight, leaves room for an unknown
        // starting point and for stops on other widgets. The set ignores buttons met a second
        // time.
        for (std::size_t i = 0; i < 2 * buttons.size(); ++i) {
            // After clearFocus() there may be no focus widget, so the first Tab goes to the window
            // itself.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Tab);
            auto* b = qobject_cast<QToolButton*>(QApplication::focusWidget());
            // Looked up with count() first, because plain[b] would insert an empty image for an
            // unknown button.
            if (!b || !plain.count(b)) continue;
            reached.insert(b);
            EXPECT_NE(picture(b), plain[b]) << (b->text().isEmpty() ? b->toolTip() : b->text()).toStdString();
        }
        EXPECT_EQ(reached.size(), buttons.size());
        // The focus leaves no mark behind.
        if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
        for (QToolButton* b : buttons) EXPECT_EQ(picture(b), plain[b]) << b->toolTip().toStdString();

        // In an open popup Tab walks the items, each marked in its turn.
        bar->nav_button("white_noise")->click();
        WaveformPopup* popup = bar->popup("white_noise");
        ASSERT_TRUE(popup->isVisible());
        std::map<QToolButton*, QImage> items;
        // The first item already has the focus here, but a popup opened by a click shows no ring,
        // so its picture still serves as the unmarked one.
        for (QToolButton* b : popup->buttons()) items[b] = picture(b);
        std::set<QToolButton*> walked;
        // Exactly one press per item: with five noise items, five presses must land on five
        // different ones, so one of them brings the ring back to the first.
        for (std::size_t i = 0; i < popup->buttons().size(); ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : popup, Qt::Key_Tab);
            auto* b = qobject_cast<QToolButton*>(QApplication::focusWidget());
            // Stricter than the walk along the bar: a Tab that leaves the popup's items ends the
            // test.
            ASSERT_TRUE(b && items.count(b));
            walked.insert(b);
            EXPECT_NE(picture(b), items[b]) << b->toolTip().toStdString();
        }
        EXPECT_EQ(walked.size(), popup->buttons().size());
        popup->hide();
        window.reset();
    }
}

TEST_F(BarKeyboard, PopupItemsAreInTheAccessibilityTreeUnderTheirTitles) {
    open("factory");
    const struct {
        const char* key;
        const char* name;
    } families[] = {
        {"periodic", "Periodic signals"}, {"non_periodic", "Non-periodic signals"}, {"white_noise", "Noise signals"}};
    for (const auto& f : families) {
        SCOPED_TRACE(f.key);
        WaveformPopup* popup = bar->popup(f.key);
        bar->nav_button(f.key)->click();
        ASSERT_TRUE(popup->isVisible());
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(popup);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->text(QAccessible::Name), f.name);
        // Fatal on a mismatch, since the loop below uses the same index for entries, buttons and
        // accessible children.
        ASSERT_EQ(menu->childCount(), int(popup->entries().size()));
        for (std::size_t i = 0; i < popup->entries().size(); ++i) {
            const QString title = popup->entries()[i].title;
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(popup->buttons()[i]);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->text(QAccessible::Name), title);
            EXPECT_EQ(item->role(), QAccessible::Button);
            EXPECT_TRUE(item->state().focusable) << title.toStdString();
            // Reachable from the popup, and the popup from the item.
            EXPECT_EQ(menu->child(int(i))->object(), popup->buttons()[i]);
            ASSERT_NE(item->parent(), nullptr);
            EXPECT_EQ(item->parent()->object(), popup);
        }
        // Opening puts the focus on the first item, which assistive
        // technology then reads out (opened with the mouse: without a ring).
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(popup->buttons().front())->state().focused);
        EXPECT_FALSE(static_cast<BarButton*>(popup->buttons().front())->shows_focus_ring());
        popup->hide();
    }
}

TEST_F(BarKeyboard, ArrowKeysMoveTheFocusAndOpenNothing) {
    open("factory");
    QSignalSpy config(bar, &ControlBar::configuration_requested);
    QSignalSpy modes(bar, &ControlBar::mode_changed);
    // setFocus() does not click, so "periodic" stays the checked button while the focus moves on
    // from it.
    bar->nav_button("periodic")->setFocus(Qt::TabFocusReason);
    for (const char* key : {"non_periodic", "white_noise", "basic"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), bar->nav_button(key));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), bar->nav_button("white_noise"));
    // Three steps down and one up have passed over buttons that open popups or the configuration,
    // yet neither signal may have been sent.
    EXPECT_EQ(modes.size(), 0);
    EXPECT_EQ(config.size(), 0);
    EXPECT_TRUE(bar->nav_button("periodic")->isChecked());

    // Space opens the focused family's popup with the ring on its first item;
    // Escape closes it and gives the focus back with its ring.
    auto* noise = static_cast<BarButton*>(bar->nav_button("white_noise"));
    QTest::keyClick(noise, Qt::Key_Space);
    WaveformPopup* popup = bar->popup("white_noise");
    ASSERT_TRUE(popup->isVisible());
    auto* first = static_cast<BarButton*>(popup->buttons().front());
    EXPECT_TRUE(first->shows_focus_ring());
    // Sent to the focused item, as a real key press would be, so the item or its popup has to act
    // on it.
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(noise->hasFocus());
    EXPECT_TRUE(noise->shows_focus_ring());
}
