/*
 * Gives the program's windows their shared parts: image loading, replaceable dialogs, scroll
 * areas, placement that allows for the window frame, and a Tab order read from the layouts. Frame
 * margins are measured where possible and estimated otherwise; that one answer feeds both the
 * moving of windows and the cap that keeps them on the screen. After a restyle the open windows
 * are refitted through the event loop, not inside the call. The dialog hooks are process-wide and
 * stay in force until they are set again.
 */
#include "ondrel/shell/window_helpers.h"

#include "ondrel/app/paths.h"
#include "ondrel/look/style.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace ondrel {

namespace {

// A local static exists from its first use, so a hook can be installed at any point of start-up.
// An empty hook means the real dialog is shown.
MessageHook& message_hook() {
    static MessageHook hook;
    return hook;
}

ColorDialogHook& color_hook() {
    static ColorDialogHook hook;
    return hook;
}

FolderDialogHook& folder_hook() {
    static FolderDialogHook hook;
    return hook;
}

}  // namespace

QPixmap load_image(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return {};
    }
    QImage image;
    if (!image.loadFromData(bytes)) {  // format detected from the content
        return {};
    }
    return QPixmap::fromImage(image);
}

// The longer side becomes `edge`: with 48, a 200 x 100 image turns into 48 x 24. Smaller images
// are enlarged as well.
QPixmap fit_image(const QPixmap& image, int edge) {
    if (image.isNull()) {
        return {};
    }
    return image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Falls back to the application icon when the first image can't be loaded; the result is null when
// both fail, and make_header_row then leaves its icon label empty.
QPixmap header_image() {
    QPixmap image = load_image(_resolve_icon(QStringLiteral("Ondrel.png")));
    if (image.isNull()) {
        image = load_image(APP_ICON());
    }
    return image;
}

void prepare_tool_window(QWidget* window, const QString& object_name, const QString& title) {
    window->setObjectName(object_name);
    window->setWindowTitle(title);
    // This replaces the whole set of flags, so there is no maximize button. Qt hides a visible
    // window when its flags change, so call this before show().
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint);
    if (QFileInfo::exists(APP_ICON())) {
        window->setWindowIcon(QIcon(APP_ICON()));
    }
}

QString tool_window_stylesheet() {
    return editor_stylesheet();
}

// The row and its labels have no parent until the caller puts the row into a widget's layout;
// until then the caller owns them. Either output pointer may be null.
QHBoxLayout* make_header_row(const QString& title, QLabel** icon_label, QLabel** title_label) {
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    const QPixmap image = fit_image(header_image(), 48);
    if (!image.isNull()) {
        icon->setPixmap(image);
    }
    auto* text = new QLabel(title);
    text->setObjectName(QStringLiteral("HeaderTitle"));
    row->addWidget(icon);
    row->addWidget(text);
    row->addStretch(1);
    if (icon_label) *icon_label = icon;
    if (title_label) *title_label = text;
    return row;
}

void set_message_hook(MessageHook hook) {
    message_hook() = std::move(hook);
}

// Without a hook this blocks in a nested event loop until the box is closed, so other events can
// run before it returns.
void show_message(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    if (message_hook()) {
        message_hook()(icon, parent, title, text);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void set_color_dialog_hook(ColorDialogHook hook) {
    color_hook() = std::move(hook);
}

// A cancelled dialog yields an invalid colour, so callers must test isValid() before using the
// result.
QColor choose_color(const QColor& initial, QWidget* parent, const QString& title) {
    if (color_hook()) {
        return color_hook()(initial, parent, title);
    }
    return QColorDialog::getColor(initial, parent, title);
}

void set_folder_dialog_hook(FolderDialogHook hook) {
    folder_hook() = std::move(hook);
}

// A cancelled dialog yields an empty string.
QString choose_folder(QWidget* parent, const QString& title, const QString& start) {
    if (folder_hook()) {
        return folder_hook()(parent, title, start);
    }
    return QFileDialog::getExistingDirectory(parent, title, start);
}

QScrollArea* scrolling_faceplate(QWidget* faceplate) {
    auto* area = new QScrollArea;
    // grow_to_faceplate and refit_open_windows find the area by this name, and the style sheet
    // below selects on it; change them together.
    area->setObjectName(QStringLiteral("FaceplateScroll"));
    area->setFrameShape(QFrame::NoFrame);
    // Keeps the area itself out of the Tab chain; collect_widget still descends to the controls
    // inside it.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea#FaceplateScroll { background: transparent; }"));
    area->verticalScrollBar()->setAccessibleName(QStringLiteral("Scroll the faceplate up and down"));
    area->horizontalScrollBar()->setAccessibleName(QStringLiteral("Scroll the faceplate sideways"));
    area->setWidget(faceplate);
    // Has to come after setWidget, which would turn the filling on again.
    faceplate->setAutoFillBackground(false);
    return area;
}

// Enlarges the window by what the faceplate lacks in the viewport, as far as the screen allows.
// Does nothing for a window without a faceplate area.
void grow_to_faceplate(QWidget* window) {
    auto* area = window->findChild<QScrollArea*>(QStringLiteral("FaceplateScroll"));
    if (!area || !area->widget()) return;
    // Runs any pending layout first, since the viewport size read below would otherwise be out of
    // date.
    if (window->layout()) window->layout()->activate();
    const QSize wanted = area->widget()->sizeHint().expandedTo(area->widget()->minimumSizeHint());
    const QSize view = area->viewport()->size();
    int more_width = std::max(0, wanted.width() - view.width());
    int more_height = std::max(0, wanted.height() - view.height());
    // Where the screen stops the height, the vertical scroll bar stays and takes
    // its width; where it stops the width, the horizontal bar takes its height.
    const bool wider = more_width > 0;
    // With 14 px bars, a lack of 20 x 100 becomes 34 x 114, while a lack of 0 x 100 becomes 14 x
    // 100. `wider` is taken before this line because the added bar width would otherwise count as
    // a lack of width.
    if (more_height > 0) more_width += area->verticalScrollBar()->sizeHint().width();
    if (wider) more_height += area->horizontalScrollBar()->sizeHint().height();
    if (more_width == 0 && more_height == 0) return;
    // A scroll bar that goes away gives its room back to the faceplate.
    const QSize grown = window->size() + QSize(more_width, more_height);
    // The screen cap is applied last, so a window already larger than the available area can come
    // out smaller.
    resize_within_screen(window, grown.expandedTo(window->size()));
}

namespace {

// Never narrower than its text's widest word (plus the scroll bar): the text
// scrolls up and down only, so the window may not squeeze it sideways.
class PlateScrollArea : public QScrollArea {
public:
    // A text that needs 200 px with a 14 px bar and no frame gives 214. The bar is counted even
    // while hidden, so its appearance doesn't squeeze the text.
    QSize minimumSizeHint() const override {
        QSize hint = QScrollArea::minimumSizeHint();
        if (const QWidget* text = widget()) {
            const int bar = verticalScrollBar()->sizeHint().width();
            hint.setWidth(std::max(hint.width(), text->minimumSizeHint().width() + bar + 2 * frameWidth()));
        }
        return hint;
    }
};

}  // namespace

QScrollArea* scrolling_plate_text(QWidget* text) {
    auto* area = new PlateScrollArea;
    area->setObjectName(QStringLiteral("PlateScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    // Text that is too wide could not be reached without this bar, which is why PlateScrollArea
    // sets a minimum width.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea#PlateScroll { background: transparent; }"));
    area->verticalScrollBar()->setAccessibleName(QStringLiteral("Scroll the text up and down"));
    area->setWidget(text);
    // setWidget turns the filling on; the plate's colour must show through.
    text->setAutoFillBackground(false);
    return area;
}

namespace {

// Null margins mean "not known yet". Margins of 30 at the top and 8 at the bottom count as a
// frame; 1 px all round does not.
QMargins measured_margins(const QWidget* top) {
    if (!top->isVisible()) return {};
    const QWindow* handle = top->windowHandle();
    const QMargins margins = handle ? handle->frameMargins() : QMargins();
    // A manager's frame has a title bar; a bare border is not one yet.
    return margins.top() > margins.bottom() ? margins : QMargins();
}

}  // namespace

QMargins window_frame_margins(const QWidget* window) {
    const QWidget* top = window->window();
    const QMargins own = measured_margins(top);
    if (!own.isNull()) return own;
    // A window that isn't framed yet borrows the margins of another visible one, on the assumption
    // that the window manager frames them alike. Dialogs and popups are passed over as sources.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == top || other->windowType() != Qt::Window) continue;
        const QMargins margins = measured_margins(other);
        if (!margins.isNull()) return margins;
    }
    return {};
}

// The total the frame adds to each dimension: margins of 8 left, 30 top, 8 right and 8 bottom give
// 16 x 38. Measured margins come first, then Qt's own frame geometry of a visible window, then the
// fixed estimate.
QSize window_frame_extra(const QWidget* window) {
    // Before anything is framed, a generous estimate keeps the title bar on
    // the screen.
    constexpr int kFrameWidth = 16;
    constexpr int kFrameHeight = 40;
    const QWidget* top = window->window();
    const QMargins margins = window_frame_margins(top);
    if (!margins.isNull()) return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QRect frame = top->frameGeometry();
    const QSize extra(frame.width() - top->width(), frame.height() - top->height());
    if (top->isVisible() && extra.height() > 0) return extra;
    return QSize(kFrameWidth, kFrameHeight);
}

QRect window_frame_rect(const QWidget* window) {
    const QWidget* top = window->window();
    if (const QWindow* handle = top->windowHandle(); handle && top->isVisible()) return handle->frameGeometry();
    return top->frameGeometry();
}

// Puts the frame's top-left corner at `corner`. move() already counts from the frame, but
// setGeometry() takes the client area, so the margins are added: corner (100, 50) with 8 left and
// 30 top puts the client area at (108, 80).
void move_frame_to(QWidget* window, QPoint corner) {
    const QMargins margins = window_frame_margins(window);
    if (margins.isNull()) {
        window->move(corner);
        return;
    }
    const QRect client(corner + QPoint(margins.left(), margins.top()), window->size());
    // A window already in place is left alone, which avoids needless move events; PlaceWhenFramed
    // looks at the window again on each of those.
    if (window->isVisible() && window->windowHandle() && window->windowHandle()->geometry() == client) return;
    window->setGeometry(client);
}

void refit_open_windows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::Popup) continue;
        // Looked up by name, so no window class is needed here. The method must be a slot or
        // Q_INVOKABLE and its signature must match this text exactly.
        if (w->metaObject()->indexOfMethod("refit_to_screen()") >= 0) {
            QMetaObject::invokeMethod(w, "refit_to_screen", Qt::QueuedConnection);
        } else if (w->findChild<QScrollArea*>(QStringLiteral("FaceplateScroll"))) {
            QPointer<QWidget> window(w);
            // Every refit is queued before the first one runs. The main window queues its overlap
            // check only from within its own refit, so that check comes after these and sees the
            // new sizes.
            QTimer::singleShot(0, w, [window] {
                if (window) grow_to_faceplate(window);
            });
        }
    }
}

void resize_within_screen(QWidget* window, QSize wanted) {
    QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // resize() sets the client size, so the frame is taken off first: an area of 1920 x 1040
        // with 16 x 38 of frame allows 1904 x 1002. The window's own minimum size still wins over
        // this cap.
        wanted = wanted.boundedTo(area.size() - window_frame_extra(window));
    }
    window->resize(wanted);
}

namespace {

// Declared early because the three collectors recurse into each other: layout to item, item to
// widget, widget to its own layout.
void collect_chain(QLayout* layout, QList<QWidget*>& out);

// Adds a widget before its descendants. Separate windows are skipped, since Tab order works within
// one window, and the contains() test keeps a widget from being listed twice.
void collect_widget(QWidget* w, QList<QWidget*>& out) {
    if (!w || w->isWindow()) return;
    if ((w->focusPolicy() & Qt::TabFocus) && !out.contains(w)) out << w;
    // The content of a scroll area is not in a layout of the area, so it has to be reached through
    // widget().
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
        if (area->widget()) collect_widget(area->widget(), out);
        return;
    }
    if (w->layout()) collect_chain(w->layout(), out);
}

void collect_item(QLayoutItem* item, QList<QWidget*>& out) {
    if (!item) return;
    // An item that is neither a widget nor a layout is a spacer and adds nothing.
    if (QWidget* w = item->widget())
        collect_widget(w, out);
    else if (QLayout* inner = item->layout())
        collect_chain(inner, out);
}

void collect_chain(QLayout* layout, QList<QWidget*>& out) {
    if (!layout) return;
    // A grid hands out its items in the order they were added, which need not be how they appear.
    // Sorted by row and then column, cells added as (1,0), (0,1), (0,0) are visited as (0,0),
    // (0,1), (1,0). A spanning item counts by its top-left cell, and items sharing a cell keep
    // their order.
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        struct Cell {
            int row, column, index;
        };
        std::vector<Cell> cells;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, row_span = 0, column_span = 0;
            grid->getItemPosition(i, &row, &column, &row_span, &column_span);
            cells.push_back({row, column, i});
        }
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        for (const Cell& cell : cells) collect_item(grid->itemAt(cell.index), out);
        return;
    }
    for (int i = 0; i < layout->count(); ++i) collect_item(layout->itemAt(i), out);
}

}  // namespace

QList<QWidget*> layout_tab_chain(QLayout* layout) {
    QList<QWidget*> out;
    collect_chain(layout, out);
    return out;
}

// Links neighbours from front to back: A, B, C gives A-B, then B-C. The order of calls matters, as
// each one places its second widget after the first. The layout must already be installed on the
// window, with its widgets in place; a chain of fewer than two changes nothing.
void apply_layout_tab_order(QWidget* window) {
    const QList<QWidget*> chain = layout_tab_chain(window->layout());
    for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace ondrel
