// The control bar and its waveform popups, as real widgets.
#include "ondrel/shell/control_bar.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/look/style.h"

#include "shell_support.h"

#include <QLayout>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ondrel;

namespace {

// Checks the control bar inside a shown MainWindow: its layout, its popups and the signals its
// buttons send. SetUp empties the window factories, shows the window and waits for the icons, so
// each BarTest starts from a bar that is fully drawn; bar is borrowed from window and dies with
// it. Tests then click buttons and compare visibility, the current mode and what QSignalSpy
// recorded. The last two tests need no window: they call the pixmap scaling and popup placement
// functions directly with fixed numbers.
class BarTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell_test::app();
        // The bar alone: requests reach no window.
        for (const char* key : {"settings", "about", "help", "identity"}) set_window_factory(key, {});
        window = std::make_unique<MainWindow>();
        window->move(100, 60);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // A screen with room for the bar's full height.
        window->fit_to_area(QRect(0, 0, 1920, 1080));
        bar = window->bar();
        // The first icon refresh runs one event-loop turn after showing.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !bar->logo_button()->icon().isNull(); }, 2000));
    }
    void TearDown() override {
        // Popups are reached through the bar, so they are hidden while the window that owns it
        // still exists.
        for (const char* k : {"periodic", "non_periodic", "white_noise"}) bar->popup(k)->hide();
        window.reset();
        reset_window_factories();
    }
    std::unique_ptr<MainWindow> window;
    ControlBar* bar = nullptr;
};

// (row, column) of every item button in its popup's grid.
std::vector<std::pair<int, int>> grid_positions(WaveformPopup* popup) {
    auto* grid = qobject_cast<QGridLayout*>(popup->layout());
    std::vector<std::pair<int, int>> out;
    for (QToolButton* b : popup->buttons()) {
        int row = -1, col = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(b), &row, &col, &rs, &cs);
        out.emplace_back(row, col);
    }
    return out;
}

}  // namespace

TEST_F(BarTest, ShowsLogoTitleNavigationAndUtilityButtons) {
    EXPECT_EQ(bar->objectName(), "ControlBar");
    EXPECT_EQ(bar->styleSheet(), chrome_stylesheet());
    EXPECT_EQ(bar->logo_button()->objectName(), "AppLogo");
    EXPECT_EQ(bar->logo_button()->toolTip(), "Ondrel");
    EXPECT_EQ(bar->logo_button()->size(), QSize(144, 144));
    // The icon is 16 pixels smaller than the button each way, which leaves 8 on every side when it
    // is centred.
    EXPECT_EQ(bar->logo_button()->iconSize(), QSize(128, 128));
    EXPECT_EQ(bar->title_label()->objectName(), "AppTitle");
    EXPECT_EQ(bar->title_label()->text(), "Signal Generator");
    EXPECT_TRUE(bar->title_label()->wordWrap());

    // In the order of NAV_ITEMS; the loop takes one text per item, so a new navigation entry needs
    // a text here too.
    const char* texts[] = {"Periodic signals", "Non-periodic signals", "Noise signals", "Configuration"};
    int i = 0;
    // Starts below zero so that a first button at y = 0 still counts as lower than the one before.
    int last_y = -1;
    for (const NavItem& item : NAV_ITEMS) {
        QToolButton* b = bar->nav_button(item.key);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->objectName(), "NavButton");
        EXPECT_EQ(b->text(), texts[i++]);
        EXPECT_TRUE(b->isCheckable());
        EXPECT_TRUE(b->isVisible());
        EXPECT_GT(b->y(), last_y);  // stacked top to bottom in table order
        last_y = b->y();
    }
    EXPECT_TRUE(bar->nav_button("periodic")->isChecked());
    EXPECT_EQ(bar->current_mode(), "periodic");

    for (auto [b, name] :
         {std::pair{bar->help_button(), "Help"}, {bar->about_button(), "About"}, {bar->exit_button(), "Exit"}}) {
        EXPECT_EQ(b->objectName(), "IconButton");
        EXPECT_EQ(b->toolTip(), name);
        EXPECT_EQ(b->accessibleName(), name);
        EXPECT_EQ(b->size(), QSize(112, 112));
        EXPECT_FALSE(b->icon().isNull()) << name;
        EXPECT_TRUE(b->isVisible());
        // last_y is not advanced here: each utility button must lie below the last navigation
        // button, but the three may share a row.
        EXPECT_GT(b->y(), last_y);
    }
    EXPECT_EQ(bar->icon_retries(), 0);
    // BAR_WIDTH, or wider when the interface font needs room for the navigation texts.
    EXPECT_EQ(window->width(), std::max(BAR_WIDTH, window->bar()->layout()->minimumSize().width()));
}

TEST_F(BarTest, PopupsHoldEveryIconInTwoColumns) {
    // The rows are half the item count, rounded up: five noise items need three.
    const struct {
        const char* key;
        const WaveformTable* table;
        int rows;
    } families[] = {{"periodic", &PERIODIC_WAVEFORMS, 5},
                    {"non_periodic", &NON_PERIODIC_WAVEFORMS, 6},
                    {"white_noise", &WHITE_NOISE_WAVEFORMS, 3}};
    for (const auto& f : families) {
        WaveformPopup* popup = bar->popup(f.key);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->objectName(), "PeriodicMenu");
        EXPECT_TRUE(popup->windowFlags() & Qt::Popup);
        // Fatal on a mismatch, because the loop below indexes the table by button.
        ASSERT_EQ(popup->buttons().size(), f.table->size());
        const auto pos = grid_positions(popup);
        for (std::size_t i = 0; i < pos.size(); ++i) {
            // Filled row by row: item 3 belongs at row 1, column 1, and item 4 starts row 2.
            EXPECT_EQ(pos[i], std::make_pair(int(i / 2), int(i % 2))) << f.key << " " << i;
            QToolButton* b = popup->buttons()[i];
            EXPECT_EQ(b->objectName(), "PeriodicItem");
            EXPECT_EQ(b->toolTip(), (*f.table)[i].title);
            EXPECT_EQ(b->size(), QSize(112, 112));
            EXPECT_FALSE(b->icon().isNull()) << (*f.table)[i].key.toStdString();
        }
        EXPECT_EQ(qobject_cast<QGridLayout*>(popup->layout())->rowCount(), f.rows);
    }
    // The noise popup: two items in each of the first two rows, one on the left below.
    EXPECT_EQ(grid_positions(bar->popup("white_noise")).back(), std::make_pair(2, 0));
}

TEST_F(BarTest, NavigationOpensThePopupBesideItsButton) {
    QSignalSpy modes(bar, &ControlBar::mode_changed);
    QToolButton* b = bar->nav_button("non_periodic");
    b->click();
    WaveformPopup* popup = bar->popup("non_periodic");
    ASSERT_TRUE(popup->isVisible());
    EXPECT_FALSE(bar->popup("periodic")->isVisible());
    // At the button's top-right corner, moved up only as far as the screen's bottom edge needs.
    const QRect area = popup->screen()->availableGeometry();
    // width() - 1 is the button's last pixel column, so the popup's left edge overlaps the button
    // by one pixel.
    const QPoint corner = b->mapToGlobal(QPoint(b->width() - 1, 0));
    // The expected place comes from the same function the PopupPosition test checks with fixed
    // numbers; here it is the corner, size and screen area fed into it that are tested.
    EXPECT_EQ(popup->pos(), popup_position(corner, popup->size(), area));
    // Only the height may be adjusted: a shift to the left would cover the button.
    EXPECT_EQ(popup->x(), corner.x());
    EXPECT_TRUE(area.contains(popup->geometry())) << popup->y() << "+" << popup->height();
    EXPECT_EQ(popup->geometry().topLeft(), popup->pos());
    EXPECT_EQ(bar->current_mode(), "non_periodic");
    ASSERT_EQ(modes.size(), 1);
    EXPECT_EQ(modes[0][0].toString(), "non_periodic");

    // Clicking the checked button again keeps it checked and shows its popup again.
    b->click();
    EXPECT_TRUE(b->isChecked());
    EXPECT_TRUE(popup->isVisible());

    bar->nav_button("white_noise")->click();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(bar->popup("white_noise")->isVisible());
}

TEST_F(BarTest, ConfigurationHidesPopupsAndStaysChecked) {
    QSignalSpy config(bar, &ControlBar::configuration_requested);
    bar->nav_button("periodic")->click();
    ASSERT_TRUE(bar->popup("periodic")->isVisible());
    // "basic" has no popup of its own: it asks for the configuration and must close whatever is
    // open.
    bar->nav_button("basic")->click();
    EXPECT_EQ(config.size(), 1);
    for (const char* k : {"periodic", "non_periodic", "white_noise"}) EXPECT_FALSE(bar->popup(k)->isVisible());
    EXPECT_TRUE(bar->nav_button("basic")->isChecked());
    EXPECT_EQ(bar->current_mode(), "basic");
}

TEST_F(BarTest, ChoosingAnItemClosesThePopupBeforeTheSignal) {
    QSignalSpy chosen(bar, &ControlBar::white_noise_selected);
    QSignalSpy other(bar, &ControlBar::periodic_waveform_selected);
    WaveformPopup* popup = bar->popup("white_noise");
    bool hidden_when_emitted = false;
    // A spy records that a signal came, not what the screen looked like then, so this slot notes
    // the popup's visibility at the moment of emission.
    QObject::connect(bar, &ControlBar::white_noise_selected, bar, [&] { hidden_when_emitted = !popup->isVisible(); });
    bar->nav_button("white_noise")->click();
    popup->buttons()[1]->click();
    EXPECT_FALSE(popup->isVisible());
    // Has to be checked before wait(), which returns true only for a signal that arrives after it
    // was called.
    EXPECT_EQ(chosen.size(), 0);  // leaves one event-loop turn later
    ASSERT_TRUE(chosen.wait(1000));
    EXPECT_EQ(chosen[0][0].toString(), "uniform");
    EXPECT_TRUE(hidden_when_emitted);
    // Each family has its own signal; a noise item must not also be reported as a periodic one.
    EXPECT_EQ(other.size(), 0);
}

// The factories emptied in SetUp keep these requests from opening windows, so only the signals are
// seen. Each is sent during the click, with no wait needed.
TEST_F(BarTest, UtilityButtonsEmitTheirRequests) {
    QSignalSpy help(bar, &ControlBar::help_requested);
    QSignalSpy about(bar, &ControlBar::about_requested);
    QSignalSpy identity(bar, &ControlBar::identity_requested);
    bar->help_button()->click();
    bar->about_button()->click();
    bar->logo_button()->click();
    EXPECT_EQ(help.size(), 1);
    EXPECT_EQ(about.size(), 1);
    EXPECT_EQ(identity.size(), 1);
}

TEST(ScaledPixmap, DecodesByContentAndFailsQuietly) {
    shell_test::app();
    QTemporaryDir tmp;
    const QString png = tmp.filePath("picture.dat");  // content decides, not the name
    QImage img(300, 150, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(png, "PNG"));
    const QPixmap pm = _scaled_pixmap(png, 96);
    // The longer side becomes 96 and the proportions stay: 150 * 96 / 300 = 48.
    EXPECT_EQ(pm.size(), QSize(96, 48));

    // Four ways to fail, each giving a null pixmap: wrong content under an image name, an empty
    // file, no file, and a directory.
    ASSERT_TRUE(shell_test::write_all(tmp.filePath("text.png"), "not an image"));
    ASSERT_TRUE(shell_test::write_all(tmp.filePath("empty.png"), ""));
    EXPECT_TRUE(_scaled_pixmap(tmp.filePath("text.png"), 96).isNull());
    EXPECT_TRUE(_scaled_pixmap(tmp.filePath("empty.png"), 96).isNull());
    EXPECT_TRUE(_scaled_pixmap(tmp.filePath("missing.png"), 96).isNull());
    EXPECT_TRUE(_scaled_pixmap(tmp.path(), 96).isNull());
}

TEST(PopupPosition, StaysOnTheScreen) {
    const QRect area(0, 0, 1366, 768);
    const struct {
        QPoint wanted;
        QSize size;
        QPoint expected;
    } cases[] = {
        {{186, 100}, {252, 374}, {186, 100}},  // room: at the corner
        {{186, 257}, {252, 614}, {186, 154}},  // would cross the bottom: moved up by the overflow
        {{1300, 10}, {252, 374}, {1114, 10}},  // would cross the right edge
        {{186, 10}, {252, 900}, {186, 0}},     // taller than the screen: its top stays on it
    };
    for (const auto& c : cases) EXPECT_EQ(popup_position(c.wanted, c.size, area), c.expected) << c.wanted.y();
}
