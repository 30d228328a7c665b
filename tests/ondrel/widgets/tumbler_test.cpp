/*
 * Tests the tumbler's pure functions first and then the widget, driven through its setters and
 * through synthetic wheel, key and mouse events. Wrapping, drag rounding, row layout and text
 * lookup are checked as plain functions, so the widget tests can concentrate on state and signals.
 * A spy on indexChanged records what was emitted, which shows both the order of changes and that
 * silent or ineffective ones stay out. The fixture gives each test fresh tumblers that start at
 * index 0.
 */
#include "event_helpers.h"
#include "ondrel/settings/app_config.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ondrel;
namespace tmath = ondrel::tumbler_math;

namespace {

QList<int> emitted(const QSignalSpy& spy) {
    QList<int> out;
    for (const auto& args : spy) out << args.at(0).toInt();
    return out;
}

struct TumblerFixture : ::testing::Test {
    TumblerFixture() : counts(sample_count_items()), formats(FORMATS) {
        // The pixel positions in the drag and painting tests rely on this size, which puts the
        // middle of the band at y = 50.
        counts.resize(110, 100);
        formats.resize(110, 100);
    }
    InstrumentTumbler counts;
    InstrumentTumbler formats;
};

}  // namespace

TEST(TumblerMath, FadesAndRowColours) {
    EXPECT_DOUBLE_EQ(tmath::fade(0), 1.0);
    EXPECT_DOUBLE_EQ(tmath::fade(1), 0.62);
    // Each row away from the band loses 0.38 whatever the direction. Three rows would give -0.14,
    // so the floor of 0.18 applies there.
    EXPECT_DOUBLE_EQ(tmath::fade(-2), 1.0 - 2 * 0.38);
    EXPECT_DOUBLE_EQ(tmath::fade(3), 0.18);  // floor
    EXPECT_EQ(tmath::row_colour(0), QColor(55, 55, 55));
    // The alpha is the fade times 255: 0.62 gives 158 and 0.24 gives 61. The grey also lightens
    // with distance.
    EXPECT_EQ(tmath::row_colour(1), QColor(115, 115, 115, 158));
    EXPECT_EQ(tmath::row_colour(-1), QColor(115, 115, 115, 158));
    EXPECT_EQ(tmath::row_colour(2), QColor(176, 176, 176, 61));
    EXPECT_EQ(tmath::row_colour(-2), QColor(176, 176, 176, 61));
}

TEST(TumblerMath, WrapAndDragSteps) {
    EXPECT_EQ(tmath::wrap(-1, 11), 10);
    EXPECT_EQ(tmath::wrap(11, 11), 0);
    // -23 plus three times 11 is 10. The % operator alone would give -1, because it keeps the sign
    // of the dividend.
    EXPECT_EQ(tmath::wrap(-23, 11), 10);
    EXPECT_EQ(tmath::drag_steps(-14), 0);  // half a row rounds to even: 0
    EXPECT_EQ(tmath::drag_steps(-42), 2);  // one and a half rows: 2
    EXPECT_EQ(tmath::drag_steps(-70), 2);  // two and a half rows: 2
    EXPECT_EQ(tmath::drag_steps(28), -1);  // dragging down goes back
    // A row is 28 px high, so 15 px is just over half a row and counts as one step, where 14 px
    // gave none.
    EXPECT_EQ(tmath::drag_steps(-15), 1);
}

TEST(TumblerMath, LayoutOfFiveRowsAroundTheBand) {
    const auto l = tmath::layout(110, 100, 0, 11);
    EXPECT_EQ(l.frame, QRectF(1, 1, 108, 98));
    EXPECT_DOUBLE_EQ(l.mid, 50.0);
    EXPECT_EQ(l.band, QRectF(3, 36, 104, 28));
    ASSERT_EQ(l.rows.size(), 5u);
    // Item 0 is selected and sits in the middle; the two rows above it wrap round to the end of
    // the list, 9 and 10.
    const int items[] = {9, 10, 0, 1, 2};
    for (int i = 0; i < 5; ++i) {
        const auto& row = l.rows[i];
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(row.offset, i - 2);
        EXPECT_EQ(row.item, items[i]);
        // The outermost rows run from y = -20 to 8 and from 92 to 120, so they reach past the
        // frame on both sides.
        EXPECT_EQ(row.rect, QRectF(1, 50 + row.offset * 28 - 14, 108, 28));
        EXPECT_EQ(row.colour, tmath::row_colour(row.offset));
        EXPECT_EQ(row.nominal_size, row.offset == 0 ? 12 : 11);
        EXPECT_EQ(row.bold, row.offset == 0);
    }
    // A list shorter than five shows items twice; an empty one has no rows.
    const auto two = tmath::layout(110, 100, 1, 2);
    // With item 1 selected, the top row is position -1, which wraps to 1 again, and the row below
    // the band is position 2, which wraps to 0.
    EXPECT_EQ(two.rows[0].item, 1);
    EXPECT_EQ(two.rows[1].item, 0);
    EXPECT_EQ(two.rows[3].item, 0);
    EXPECT_TRUE(tmath::layout(110, 100, 0, 0).rows.empty());
}

TEST(TumblerMath, NearestNumberForText) {
    const QStringList counts = sample_count_items();
    struct Case {
        const char* text;
        std::optional<int> index;
    };
    // 5000 is 904 away from 4096 but 3192 from 8192, and 768 is 256 away from both its neighbours.
    // An empty result means that the text is neither an item nor a number, which callers must keep
    // apart from index 0.
    const Case cases[] = {
        {"2048", 3},   // exact
        {"5000", 4},   // nearest: 4096
        {"768", 1},    // equally far from 512 and 1024: the earlier
        {"1,024", 2},  // commas are removed
        {" 300 ", 0},  // blanks around a number
        {"1e6", 10},   // far above: the last
        {"-5", 0},    {"abc", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tmath::index_for_text(counts, QString::fromUtf8(c.text)), c.index);
    }
    // Items that are not numbers are skipped; with none left, position 0.
    EXPECT_EQ(tmath::index_for_text({"x", "10", "y", "20"}, "18"), 3);
    // A number looked up in a list without numbers gives 0, whereas "matlab" gives no result: item
    // names are matched with their case, and it is no number either.
    EXPECT_EQ(tmath::index_for_text(FORMATS, "5"), 0);
    EXPECT_EQ(tmath::index_for_text(FORMATS, "Matlab"), 2);
    EXPECT_EQ(tmath::index_for_text(FORMATS, "matlab"), std::nullopt);
}

TEST_F(TumblerFixture, ConstructionAndAccessors) {
    EXPECT_EQ(counts.currentIndex(), 0);
    EXPECT_EQ(counts.currentText(), "256");
    EXPECT_EQ(counts.items().size(), 11);
    EXPECT_EQ(counts.minimumSize(), QSize(88, 92));
    EXPECT_EQ(counts.sizeHint(), QSize(110, 100));
    EXPECT_EQ(counts.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(counts.cursor().shape(), Qt::SizeVerCursor);
    InstrumentTumbler numbers(QList<qint64>{16, 32});
    EXPECT_EQ(numbers.items(), (QStringList{"16", "32"}));
}

TEST_F(TumblerFixture, SetCurrentIndexWrapsAndEmitsOnlyEffectiveChanges) {
    QSignalSpy spy(&counts, &InstrumentTumbler::indexChanged);
    counts.setCurrentIndex(0);
    EXPECT_EQ(spy.count(), 0);
    counts.setCurrentIndex(-1);
    EXPECT_EQ(counts.currentIndex(), 10);
    counts.setCurrentIndex(11);
    EXPECT_EQ(counts.currentIndex(), 0);
    counts.setCurrentIndex(5, false);
    EXPECT_EQ(counts.currentIndex(), 5);
    // The silent jump to 5 and the first call, which set the index already current, leave no
    // entry.
    EXPECT_EQ(emitted(spy), (QList<int>{10, 0}));
}

TEST_F(TumblerFixture, SetCurrentTextSelectsNearestAndHonoursEmitFlag) {
    QSignalSpy spy(&counts, &InstrumentTumbler::indexChanged);
    counts.setCurrentText("5000", false);
    EXPECT_EQ(counts.currentText(), "4096");
    EXPECT_EQ(spy.count(), 0);
    counts.setCurrentText("1,024");
    EXPECT_EQ(counts.currentText(), "1024");
    counts.setCurrentText("not a number");
    EXPECT_EQ(counts.currentText(), "1024");
    // Only "1,024" is recorded: the first call was silent and the last found no match, so the
    // selection stayed.
    EXPECT_EQ(emitted(spy), QList<int>{2});
}

TEST_F(TumblerFixture, ANumberThatIsNoItemIsShownInTheBand) {
    QSignalSpy spy(&counts, &InstrumentTumbler::indexChanged);
    const QImage plain = counts.grab().toImage();
    counts.setCurrentText("48000", false);
    // Index and shown text part here: currentText names the nearest item, while shownText keeps
    // the number that was asked for.
    EXPECT_EQ(counts.currentText(), "32768");
    EXPECT_EQ(counts.shownText(), "48000");
    EXPECT_NE(counts.grab().toImage(), plain);
    // The same index with its own text shows differently from the count.
    InstrumentTumbler item(sample_count_items());
    item.resize(110, 100);
    item.setCurrentText("32768", false);
    EXPECT_EQ(item.shownText(), "32768");
    EXPECT_NE(counts.grab().toImage(), item.grab().toImage());
    // An item, or a number equal to one, shows the item again.
    counts.setCurrentText("1,024", false);
    EXPECT_EQ(counts.shownText(), "1024");
    counts.setCurrentText("5000", false);
    EXPECT_EQ(counts.shownText(), "5000");
    // A turn moves on from the nearest item.
    instr_test::wheel(&counts, -120);
    EXPECT_EQ(counts.shownText(), "8192");
    EXPECT_EQ(emitted(spy), QList<int>{counts.currentIndex()});
    // Text that is no number changes nothing.
    counts.setCurrentText("5000", false);
    counts.setCurrentText("lots", false);
    EXPECT_EQ(counts.shownText(), "5000");
}

TEST_F(TumblerFixture, SetItemsKeepsTheTextAndNeverEmits) {
    QSignalSpy spy(&formats, &InstrumentTumbler::indexChanged);
    formats.setCurrentIndex(1, false);
    formats.setItems({"Matlab", "Parquet", "HDF5"});
    EXPECT_EQ(formats.currentText(), "Parquet");
    EXPECT_EQ(formats.currentIndex(), 1);
    formats.setCurrentIndex(0, false);  // "Matlab"
    // "Matlab" is missing from the new list, so the first item takes over. The text changes
    // without a signal, so code that depends on it has to read it after setItems.
    formats.setItems({"HDF5", "Parquet"});
    EXPECT_EQ(formats.currentIndex(), 0);
    EXPECT_EQ(formats.currentText(), "HDF5");
    EXPECT_EQ(spy.count(), 0);
}

TEST(Tumbler, EmptyListDoesNothing) {
    InstrumentTumbler empty;
    empty.resize(110, 100);
    QSignalSpy spy(&empty, &InstrumentTumbler::indexChanged);
    EXPECT_EQ(empty.currentText(), QString());
    empty.setCurrentIndex(3);
    empty.setCurrentText("3");
    instr_test::wheel(&empty, -120);
    instr_test::key(&empty, Qt::Key_Down);
    // Index 0 is reported even though no item stands behind it, so an index alone does not prove
    // that there is a selection.
    EXPECT_EQ(empty.currentIndex(), 0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(empty.grab().isNull());
}

TEST_F(TumblerFixture, WheelMovesOneStepAndWraps) {
    QSignalSpy spy(&formats, &InstrumentTumbler::indexChanged);
    EXPECT_TRUE(instr_test::wheel(&formats, 120));  // up from the first: the last
    EXPECT_EQ(formats.currentText(), "Matlab");
    // Eight notches in one event still move one step, from 2 round to 0. Eight steps would have
    // ended on index 1.
    EXPECT_TRUE(instr_test::wheel(&formats, -960));  // a big delta is one step
    EXPECT_EQ(formats.currentText(), "HDF5");
    // The event is accepted although nothing moves. The dial differs here: it steps down on a
    // purely horizontal scroll.
    EXPECT_TRUE(instr_test::wheel(&formats, 0, 120));  // horizontal only: nothing
    EXPECT_EQ(formats.currentText(), "HDF5");
    EXPECT_EQ(emitted(spy), (QList<int>{2, 0}));
}

TEST_F(TumblerFixture, KeysMoveAndWrap) {
    QSignalSpy spy(&formats, &InstrumentTumbler::indexChanged);
    EXPECT_TRUE(instr_test::key(&formats, Qt::Key_Up));
    EXPECT_EQ(formats.currentIndex(), 2);
    EXPECT_TRUE(instr_test::key(&formats, Qt::Key_Right));
    EXPECT_EQ(formats.currentIndex(), 0);
    EXPECT_TRUE(instr_test::key(&formats, Qt::Key_Down));
    EXPECT_EQ(formats.currentIndex(), 1);
    EXPECT_TRUE(instr_test::key(&formats, Qt::Key_Left));
    EXPECT_EQ(formats.currentIndex(), 0);
    EXPECT_FALSE(instr_test::key(&formats, Qt::Key_PageDown));
    EXPECT_EQ(emitted(spy), (QList<int>{2, 0, 1, 0}));
}

TEST_F(TumblerFixture, DragMovesOneItemPerRowFromTheAnchor) {
    counts.setCurrentIndex(5, false);
    QSignalSpy spy(&counts, &InstrumentTumbler::indexChanged);
    // The press fixes the anchor at y = 60 with index 5; later moves are measured from there.
    EXPECT_TRUE(instr_test::press(&counts, QPointF(50, 60)));
    instr_test::move(&counts, QPointF(50, 46));  // 14 px up: half a row rounds to 0
    EXPECT_EQ(counts.currentIndex(), 5);
    instr_test::move(&counts, QPointF(50, 18));  // 42 px up: 2 rows
    EXPECT_EQ(counts.currentIndex(), 7);
    // Counting from the anchor gives 5 - 1 = 4. Counting from the previous move, 70 px higher,
    // would have started at index 7 instead.
    instr_test::move(&counts, QPointF(50, 88));  // 28 px down from the anchor: 1 back
    EXPECT_EQ(counts.currentIndex(), 4);
    instr_test::release(&counts, QPointF(50, 88));
    instr_test::move(&counts, QPointF(50, 0), Qt::NoButton);  // no anchor: ignored
    EXPECT_EQ(counts.currentIndex(), 4);
    EXPECT_EQ(emitted(spy), (QList<int>{7, 4}));
    // A right-button press does not start a drag.
    EXPECT_FALSE(instr_test::press(&counts, QPointF(50, 60), Qt::RightButton));
    // This is 56 px up, two whole rows, so a drag started by mistake would show in the index.
    instr_test::move(&counts, QPointF(50, 4), Qt::RightButton);
    EXPECT_EQ(counts.currentIndex(), 4);
}

TEST_F(TumblerFixture, PaintingShowsTheCurrentItemInTheBand) {
    counts.setCurrentText("4096", false);
    const QImage img = counts.grab().toImage();
    // The band's middle row holds dark text; the frame's top edge stays light.
    int dark_in_band = 0, dark_at_edge = 0;
    // The band covers y = 36 to 64, and the scan stays 2 px inside it. A grey below 120 picks out
    // the selected row's text, drawn at 55; the neighbouring rows are drawn at 115 and partly
    // transparent, so they come out lighter on a light background.
    for (int y = 38; y < 62; ++y)
        for (int x = 10; x < 100; ++x) dark_in_band += qGray(img.pixel(x, y)) < 120;
    for (int y = 2; y < 6; ++y)
        for (int x = 10; x < 100; ++x) dark_at_edge += qGray(img.pixel(x, y)) < 120;
    EXPECT_GT(dark_in_band, 30);
    EXPECT_EQ(dark_at_edge, 0);
}
