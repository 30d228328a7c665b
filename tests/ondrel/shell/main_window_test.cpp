// The main window: placement, dispatch to the window table, error boxes,
// closing order and window dragging.
#include "ondrel/shell/main_window.h"

#include "ondrel/shell/control_bar.h"
#include "ondrel/look/appearance.h"
#include "ondrel/app/paths.h"
#include "ondrel/shell/waveform_catalogue.h"
#include "ondrel/look/style.h"

#include "shell_support.h"

#include <QLayout>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <string>

using namespace ondrel;

namespace {

// Gives the tests the filter's answer for one event.
class ProbeWindow : public MainWindow {
public:
    using MainWindow::eventFilter;
};

// Filled in by catch_next_box(). A count still at 0 means that no message box was up when the
// catcher ran, so a test can also assert that nothing went wrong.
struct BoxSeen {
    QString title;
    QString text;
    int count = 0;
};

// Closes the next message box that opens and records what it said.
void catch_next_box(BoxSeen& seen) {
    // Arm this before the call that opens the box. A modal box blocks its caller in an event loop
    // of its own, and the zero timer fires inside that loop. The timer runs once and keeps a
    // reference to seen, so each expected box needs its own call.
    QTimer::singleShot(0, [&seen] {
        // The cast gives null both when nothing is modal and when the modal widget is some other
        // dialog, which is then left open.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen.title = box->windowTitle();
            seen.text = box->text();
            ++seen.count;
            // Ends the modal loop, which lets the blocked call under test return.
            box->done(QMessageBox::Ok);
        }
    });
}

class MainWindowTest : public ::testing::Test {
protected:
    // The order matters: the application must exist before any widget, and the window table is
    // back to its defaults before the main window is built.
    void SetUp() override {
        shell_test::app();
        reset_window_factories();
        window = std::make_unique<ProbeWindow>();
        window->move(40, 30);
        window->show();
        // Placement is computed from frameGeometry(), which covers the window manager's frame only
        // once the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The window goes first, then whatever was queued for deletion, and the table last. Factories
    // set by a test capture its locals by reference and must not survive into the next test.
    void TearDown() override {
        window.reset();
        // Runs the pending deleteLater() calls now, as no event loop is running here to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        reset_window_factories();
    }
    // A factory of plain windows of a given size that counts what it built.
    WindowFactory counting(int& built, QSize size = QSize(400, 300)) {
        // The counter is captured by reference and must outlive every use of the factory; the size
        // is copied. The parent passed in is ignored, so the widget is a top-level window of its
        // own.
        return [&built, size](QWidget*) -> QWidget* {
            ++built;
            auto* w = new QWidget();
            w->resize(size);
            return w;
        };
    }
    // Relies on place_beside() itself, whose arithmetic has its own test below. What gets checked
    // through this helper is the input: the bar's outer frame, the framed size of the window and
    // the free area of that window's screen.
    QPoint expected_spot(QWidget* w) const {
        return place_beside(window->frameGeometry(), framed_size(w), w->screen()->availableGeometry());
    }
    std::unique_ptr<ProbeWindow> window;
};

}  // namespace

// QRect edges are inclusive: a frame at x 100 and 175 wide ends at 274, and 274 + 12 = 286. On the
// left side the gap is taken off as well: 1700 - 12 - 600 = 1088. Pushed against the right edge, a
// 1700 wide window starts at 1919 - 1700 + 1 = 220. Vertically the sum is 1079 - 1040 = 39, which
// leaves the last row free.
TEST(PlaceBeside, Geometry) {
    const QRect area(0, 0, 1920, 1080);  // right 1919, bottom 1079
    const struct {
        QRect frame;
        QSize size;
        QRect area;
        QPoint expected;
    } cases[] = {
        {{100, 50, 175, 950}, {600, 400}, area, {286, 50}},    // right of the frame's inclusive edge + 12
        {{1700, 50, 175, 950}, {600, 400}, area, {1088, 50}},  // no room on the right: left side
        {{300, 50, 175, 950}, {1700, 400}, area, {220, 50}},   // room on neither side: against the roomier edge
        {{100, 50, 175, 950}, {600, 1040}, area, {286, 39}},   // moved up to fit
        {{100, 50, 175, 950}, {600, 1200}, area, {286, 0}},    // never above the top
        {{100, 80, 175, 950}, {600, 1200}, {0, 30, 1920, 1050}, {286, 30}},
        {{100, 50, 175, 950}, {1634, 400}, area, {286, 50}},  // 286 + 1634 > 1919: against the right edge
        {{100, 50, 175, 950}, {1634, 400}, {-10, 0, 1930, 1080}, {286, 50}},
        {{1600, 50, 175, 950}, {1700, 400}, area, {0, 50}},  // bar on the right: against the left edge
    };
    for (const auto& c : cases)
        EXPECT_EQ(place_beside(c.frame, c.size, c.area), c.expected)
            << c.frame.x() << "," << c.size.width() << "x" << c.size.height();
    // Exactly on the right edge still fits.
    EXPECT_EQ(place_beside({100, 50, 175, 950}, {1633, 400}, area), QPoint(286, 50));
}

TEST_F(MainWindowTest, WindowShape) {
    EXPECT_EQ(window->windowTitle(), "");
    EXPECT_EQ(window->objectName(), "");
    EXPECT_EQ(window->styleSheet(), "");
    // Fixed: BAR_WIDTH, or wider when the interface font needs room for the navigation texts.
    EXPECT_EQ(window->minimumWidth(), std::max(BAR_WIDTH, window->bar()->layout()->minimumSize().width()));
    EXPECT_EQ(window->maximumWidth(), window->minimumWidth());
    // An area of fixed size makes the full height the expected one, whatever screen the test runs
    // on.
    window->fit_to_area(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(window->height(), BAR_HEIGHT);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->bar()->styleSheet(), chrome_stylesheet());
}

TEST(MainWindowScreens, ALaptopScreenKeepsEveryButtonOfTheBarInView) {
    shell_test::app();
    // 1366 x 768 less a task bar; the title bar is estimated until the window is shown.
    const QRect laptop(0, 0, 1366, 728);
    // The appearance files of this test go into a folder of its own, away from the settings
    // folder.
    QTemporaryDir dir;
    for (const char* preset : {"factory", "high_contrast"}) {
        // The smallest and the largest font bound what the layout has to cope with, so with two
        // presets the body runs four times.
        for (int size : {FONT_SIZE_MIN, FONT_SIZE_MAX}) {
            SCOPED_TRACE(std::string(preset) + " " + std::to_string(size));
            Appearance look = preset_values(QString::fromLatin1(preset));
            look.ui_size = size;
            look.mono_size = size;
            save_appearance(look, dir.filePath(QStringLiteral("appearance.json")));
            // Comes after the save and before the window is built, so that the bar is measured
            // with this preset and font size.
            apply_app_style(qobject_cast<QApplication*>(QCoreApplication::instance()));
            MainWindow window;
            window.fit_to_area(laptop);
            // The height of a window excludes its title bar, for which 40 rows are set aside: at
            // most 728 - 40 = 688 remain.
            EXPECT_LE(window.height() + 40, laptop.height());
            // Laid out at that height, nothing overlaps and nothing falls off the bottom.
            window.bar()->resize(window.size());
            // The window is never shown here, so no layout pass happens by itself. Without this
            // call the positions read below would be out of date.
            window.bar()->layout()->activate();
            ControlBar* bar = window.bar();
            // Listed from top to bottom, because the loop below compares each widget with the one
            // before it.
            QList<QWidget*> buttons = {bar->logo_button(), bar->title_label()};
            for (const NavItem& item : NAV_ITEMS) buttons << bar->nav_button(QString::fromLatin1(item.key));
            buttons << bar->help_button() << bar->about_button() << bar->exit_button();
            // An empty QRect has its bottom at -1, so the first widget may start at row 0.
            QRect above;
            for (QWidget* b : buttons) {
                // Mapped into window coordinates, since pos() would be relative to whichever
                // parent each widget has.
                const QRect r(b->mapTo(&window, QPoint(0, 0)), b->size());
                EXPECT_TRUE(window.rect().contains(r)) << b->objectName().toStdString();
                // bottom() is the last row a widget covers, so one that ends at row 59 allows the
                // next to start at row 60.
                EXPECT_GT(r.top(), above.bottom()) << b->objectName().toStdString();
                above = r;
            }
            // The icons shrink only as far as the screen asks.
            EXPECT_LT(bar->utility_edge(), UTILITY_ICON_SIZE);
            EXPECT_GE(bar->utility_edge(), UTILITY_ICON_SIZE / 3);
            EXPECT_EQ(bar->help_button()->size(), QSize(bar->utility_edge() + 16, bar->utility_edge() + 16));

            // Back on a tall screen the bar has its full size again.
            window.fit_to_area(QRect(0, 0, 1920, 1080));
            // Shrinking must not add up: a second fit works from the full sizes, not from the
            // reduced ones.
            EXPECT_EQ(window.height(), BAR_HEIGHT);
            EXPECT_EQ(bar->logo_edge(), LOGO_SIZE);
            EXPECT_EQ(bar->utility_edge(), UTILITY_ICON_SIZE);
        }
    }
    // The last preset and font size would otherwise stay in force for the whole process. Loading a
    // path that was never written and applying the style again drops them before the next test.
    load_appearance(dir.filePath(QStringLiteral("missing.json")));
    apply_app_style(qobject_cast<QApplication*>(QCoreApplication::instance()));
}

TEST_F(MainWindowTest, PopupChoiceOpensTheEditorBesideTheBar) {
    int built = 0;
    // Replaced before the click, so that a cheap plain widget is built in place of the real
    // editor.
    set_window_factory("square", counting(built));
    ControlBar* bar = window->bar();
    bar->nav_button("periodic")->click();
    bar->popup("periodic")->buttons()[1]->click();       // "square"
    EXPECT_EQ(window->owned_window("square"), nullptr);  // two event-loop turns later
    // Polls for up to two seconds while events are processed, which avoids depending on the exact
    // number of turns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->owned_window("square") != nullptr; }, 2000));
    QWidget* editor = window->owned_window("square");
    EXPECT_TRUE(editor->isVisible());
    // Without a Qt parent the editor is not closed or deleted along with the bar by Qt; the main
    // window has to see to it.
    EXPECT_EQ(editor->parent(), nullptr);
    EXPECT_EQ(editor->pos(), expected_spot(editor));
    // Confirms with a plain sum that the right-hand side was chosen, independently of
    // place_beside().
    EXPECT_EQ(editor->x(), window->frameGeometry().right() + 12);

    // Moved away and opened again: the same window, back beside the bar.
    editor->move(700, 500);
    // Called directly, the opener works at once; only the way through the popup is deferred.
    window->_open_square_editor();
    EXPECT_EQ(window->owned_window("square"), editor);
    EXPECT_EQ(editor->pos(), expected_spot(editor));
    EXPECT_EQ(built, 1);
}

TEST_F(MainWindowTest, DispatchGoesOnlyToTheFamilyOfTheKey) {
    int sweeps = 0, noise = 0;
    set_window_factory("sweep", counting(sweeps));
    set_window_factory("gaussian", counting(noise));
    // Neither a key of another family, nor one in different case, nor the key of a window that is
    // no waveform may open anything.
    window->_on_periodic_waveform("sweep");
    window->_on_white_noise("sweep");
    window->_on_non_periodic_waveform("Sweep");
    window->_on_non_periodic_waveform("settings");
    // Opening is deferred, so the zero count below means something only after the event loop has
    // had time to run.
    QTest::qWait(20);
    EXPECT_EQ(sweeps, 0);
    EXPECT_EQ(window->owned_window("settings"), nullptr);

    window->_on_non_periodic_waveform("sweep");
    window->_on_white_noise("gaussian");
    EXPECT_EQ(sweeps, 0);  // deferred to the next turn
    ASSERT_TRUE(QTest::qWaitFor([&] { return sweeps == 1 && noise == 1; }, 2000));
    EXPECT_TRUE(window->owned_window("sweep")->isVisible());

    // A key whose window does not exist in this build is ignored quietly.
    set_window_factory("triangle", {});
    window->_open_triangle_editor();
    EXPECT_EQ(window->owned_window("triangle"), nullptr);
}

TEST_F(MainWindowTest, ConstructionFailureShowsTheBoxAndRetriesLater) {
    int attempts = 0;
    // Fails on the first attempt only, so the same factory serves both the error path and the
    // retry.
    set_window_factory("exponentially_damped_discrete_sinusoid", [&attempts](QWidget*) -> QWidget* {
        if (++attempts == 1) throw std::runtime_error("no memory for the faceplate");
        return new QWidget();
    });
    BoxSeen seen;
    catch_next_box(seen);
    window->_open_damped_discrete_sinusoid_editor();
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, "Exponentially damped discrete-time sinusoid");
    EXPECT_EQ(seen.text, "Could not open the editor:\nno memory for the faceplate");
    // A failed build leaves no entry behind. That is what makes the next call build again instead
    // of showing a window that does not exist.
    EXPECT_EQ(window->owned_window("exponentially_damped_discrete_sinusoid"), nullptr);

    window->_open_damped_discrete_sinusoid_editor();
    EXPECT_EQ(attempts, 2);
    ASSERT_NE(window->owned_window("exponentially_damped_discrete_sinusoid"), nullptr);
    EXPECT_EQ(seen.count, 1);

    // These two openers have a title and wording of their own, unlike the editors, so each is
    // driven through its member pointer.
    const struct {
        const char* key;
        void (MainWindow::*open)();
        const char* title;
        const char* text;
    } others[] = {{"settings", &MainWindow::_open_settings_window, "Configuration", "Could not open settings:\nbad"},
                  {"about", &MainWindow::_open_about, "About", "Could not open About:\nbad"}};
    for (const auto& o : others) {
        set_window_factory(o.key, [](QWidget*) -> QWidget* { throw std::runtime_error("bad"); });
        // A fresh record for each round, so that text from the previous box cannot satisfy the
        // checks.
        BoxSeen box;
        catch_next_box(box);
        (window.get()->*o.open)();
        EXPECT_EQ(box.title, o.title);
        EXPECT_EQ(box.text, o.text);
    }
}

TEST_F(MainWindowTest, SettingsAboutHelpAndIdentity) {
    int settings = 0, about = 0;
    set_window_factory("settings", counting(settings));
    set_window_factory("about", counting(about));
    QWidget* help_parent = nullptr;
    int helps = 0;
    set_window_factory("help", [&](QWidget* parent) -> QWidget* {
        ++helps;
        // Kept for the check below that help is built as a child of the main window, while the
        // settings and about factories here ignore their parent.
        help_parent = parent;
        return new QDialog(parent);
    });
    int cards = 0;
    QString card_sheet;
    set_window_factory("identity", [&](QWidget* parent) -> QWidget* {
        ++cards;
        auto* d = new QDialog(parent);
        // The zero timer fires once the dialog's modal loop runs. The style sheet is read there
        // and not in the factory, because the main window sets it only after the factory has
        // returned. With d as context, the timer is dropped if the dialog dies first.
        QTimer::singleShot(0, d, [d, &card_sheet] {
            card_sheet = d->styleSheet();
            // Without this the click on the logo would never return.
            d->accept();
        });
        return d;
    });

    window->bar()->nav_button("basic")->click();
    ASSERT_NE(window->owned_window("settings"), nullptr);
    EXPECT_EQ(window->owned_window("settings")->pos(), expected_spot(window->owned_window("settings")));
    window->bar()->about_button()->click();
    ASSERT_NE(window->owned_window("about"), nullptr);
    window->bar()->help_button()->click();
    window->bar()->help_button()->click();
    // Two clicks, one dialog: help is kept and shown again, whereas the identity card is built
    // anew for each click.
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(help_parent, window.get());
    EXPECT_EQ(window->owned_window("help")->styleSheet(), chrome_stylesheet());
    EXPECT_TRUE(window->owned_window("help")->isVisible());

    window->bar()->logo_button()->click();  // runs modally until the card closes
    window->bar()->logo_button()->click();
    EXPECT_EQ(cards, 2);
    EXPECT_EQ(card_sheet, chrome_stylesheet());
    // A card that has run its course is not held among the owned windows.
    EXPECT_EQ(window->owned_window("identity"), nullptr);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(about, 1);
}

TEST_F(MainWindowTest, ClosingClosesEveryOwnedWindow) {
    int n = 0;
    for (const QString& key : {QString("sine"), QString("laplacian"), QString("settings"), QString("about")})
        set_window_factory(key, counting(n));
    // Help gets a parent here, so closing is tested for both child dialogs and independent
    // windows.
    set_window_factory("help", [](QWidget* parent) -> QWidget* { return new QDialog(parent); });
    window->_open_sine_editor();
    window->_open_laplacian_noise_editor();
    window->_open_settings_window();
    window->_open_about();
    window->_open_help();
    // QPointer turns null when its widget is deleted, which lets the checks below tell a closed
    // window from a destroyed one.
    std::vector<QPointer<QWidget>> owned;
    for (const char* key : {"sine", "laplacian", "settings", "about", "help"}) {
        ASSERT_NE(window->owned_window(key), nullptr) << key;
        EXPECT_TRUE(window->owned_window(key)->isVisible()) << key;
        owned.emplace_back(window->owned_window(key));
    }
    window->bar()->exit_button()->click();
    EXPECT_FALSE(window->isVisible());
    for (const auto& w : owned) {
        ASSERT_FALSE(w.isNull());  // closed, not destroyed
        EXPECT_FALSE(w->isVisible());
    }
}

TEST_F(MainWindowTest, PressOnTheBarBackgroundMovesTheWindow) {
    // The events go straight to the filter, so no real pointer or window manager is involved. The
    // filter's answer depends on the widget and the button; the position is the same throughout.
    auto press = [](Qt::MouseButton button) {
        return QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), button, button, Qt::NoModifier);
    };
    ControlBar* bar = window->bar();
    QMouseEvent left = press(Qt::LeftButton), right = press(Qt::RightButton);
    // True means the filter has used up the press. The title label counts as background, so it can
    // be dragged as well.
    EXPECT_TRUE(window->eventFilter(bar->title_label(), &left));
    EXPECT_TRUE(window->eventFilter(bar, &left));
    EXPECT_FALSE(window->eventFilter(bar->title_label(), &right));
    // False lets the press through; otherwise the button would never see its click.
    EXPECT_FALSE(window->eventFilter(bar->nav_button("periodic"), &left));
    EXPECT_FALSE(window->eventFilter(bar->exit_button(), &left));
    EXPECT_FALSE(window->eventFilter(bar->logo_button(), &left));
    // Popup items live in another top-level window.
    EXPECT_FALSE(window->eventFilter(bar->popup("periodic")->buttons()[0], &left));
    EXPECT_FALSE(window->eventFilter(bar->popup("periodic"), &left));
}

TEST(WindowTable, KnownKeysOnly) {
    const QStringList keys = all_waveform_keys();
    for (const WindowTableEntry& e : window_table()) {
        const QString key = QString::fromLatin1(e.key);
        const QStringList others = {"settings", "about", "viewer", "help", "identity"};
        // Only one direction is required: each entry must have a known key, but a waveform may
        // lack a window in this build.
        EXPECT_TRUE(keys.contains(key) || others.contains(key)) << e.key;
        EXPECT_TRUE(bool(e.make)) << e.key;
    }
    // Titles are checked for the whole catalogue, not just for the keys in the table.
    for (const QString& key : keys) EXPECT_FALSE(window_error_title(key).isEmpty()) << key.toStdString();
    EXPECT_EQ(window_error_title("impulse_train"), "Impulse train");
}

// Works with the real factories. Four kinds of entry are told apart: the modal identity card, help
// as a child dialog, the three windows with openers of their own, and the editors, opened by key.
TEST(WindowTable, EveryWindowOfTheBuildOpensBesideTheBar) {
    shell_test::app();
    reset_window_factories();
    auto window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const WindowTableEntry& e : window_table()) {
        const QString key = QString::fromLatin1(e.key);
        BoxSeen box;
        // If a window fails to build, its error box would block the run. The catcher closes it,
        // and the count check below reports its text.
        catch_next_box(box);
        if (key == "identity") {
            // Runs modally: close the card once it is up.
            QString sheet, cls;
            // Captures by reference are fine here because _open_identity() blocks until the card
            // is closed, which keeps both strings alive. The delay gives the card time to appear.
            QTimer::singleShot(50, [&] {
                if (QWidget* w = QApplication::activeModalWidget()) {
                    sheet = w->styleSheet();
                    cls = QString::fromLatin1(w->metaObject()->className());
                    w->close();
                }
            });
            window->_open_identity();
            EXPECT_EQ(sheet, chrome_stylesheet());
            // className() includes the namespace, so only the end of the name is compared.
            EXPECT_TRUE(cls.endsWith("AboutDialog")) << cls.toStdString();
            continue;
        }
        if (key == "help") {
            window->_open_help();
            QWidget* w = window->owned_window(key);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->parentWidget(), window.get());
            EXPECT_EQ(w->styleSheet(), chrome_stylesheet());
            EXPECT_TRUE(w->isVisible());
            continue;
        }
        if (key == "settings")
            window->_open_settings_window();
        else if (key == "about")
            window->_open_about();
        else if (key == "viewer")
            window->_open_viewer();
        else
            window->_open_editor(key);
        // Lets the catcher's timer run while box is still in scope, and lets the new window settle
        // before its position is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(box.count, 0) << e.key << ": " << box.text.toStdString();
        QWidget* w = window->owned_window(key);
        ASSERT_NE(w, nullptr) << e.key;
        EXPECT_TRUE(w->isVisible()) << e.key;
        EXPECT_EQ(w->parent(), nullptr) << e.key;
        EXPECT_EQ(w->pos(), place_beside(window->frameGeometry(), framed_size(w), w->screen()->availableGeometry()))
            << e.key;
    }
    // The editors have no parent, so closing the main window is what takes them off the screen.
    window->close();
}
