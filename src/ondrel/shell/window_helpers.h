// Small helpers shared by the settings and information windows: window flags
// and icon, the header row with the application image, image loading, and the
// message and dialog entry points that tests can replace.
#pragma once

#include <QColor>
#include <QMessageBox>
#include <QPixmap>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLayout;
class QScrollArea;
class QWidget;

namespace ondrel {

// Reads an image file: empty when the path is not an existing regular file or
// its content does not decode (the format is detected from the content).
QPixmap load_image(const QString& path);
// The image scaled to fit edge x edge, aspect kept, smooth; empty stays empty.
QPixmap fit_image(const QPixmap& image, int edge);

// The header image of the settings and information windows: "Ondrel.png" by the
// icon search, else APP_ICON when the found image does not load; empty when
// neither loads.
QPixmap header_image();

// Window, title bar, system menu, minimise and close buttons (no maximise), the
// application icon when APP_ICON exists, object name and title.
void prepare_tool_window(QWidget* window, const QString& object_name, const QString& title);

// The editor style sheet of the moment (the settings and information windows wear it).
QString tool_window_stylesheet();

// Header row: the header image at 48 x 48 (empty label when there is none), the
// title label ("HeaderTitle") and a stretch. The labels are returned through
// the optional pointers.
QHBoxLayout* make_header_row(const QString& title, QLabel** icon_label = nullptr, QLabel** title_label = nullptr);

// Message boxes of these windows. The default shows a modal QMessageBox;
// set_message_hook replaces it (tests record the messages instead). An empty
// function restores the default.
using MessageHook =
    std::function<void(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text)>;
void set_message_hook(MessageHook hook);
void show_message(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text);

// The standard colour dialog (invalid colour when cancelled) and the standard
// folder dialog (empty text when cancelled), replaceable the same way.
using ColorDialogHook = std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)>;
void set_color_dialog_hook(ColorDialogHook hook);
QColor choose_color(const QColor& initial, QWidget* parent, const QString& title);

using FolderDialogHook = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
void set_folder_dialog_hook(FolderDialogHook hook);
QString choose_folder(QWidget* parent, const QString& title, const QString& start);

// ---- Small screens and the keyboard ----

// A frameless scroll area around a faceplate, transparent so that the window's
// colours show through; it scrolls only when the window is too small for it.
QScrollArea* scrolling_faceplate(QWidget* faceplate);
// Widens and heightens a window, within its screen's available area, until its
// scrolling faceplate (scrolling_faceplate) needs no scroll bar; never shrinks
// it. Windows call it when shown, so that a large font gets the room it needs
// where the screen has it, and scrolls only where the screen does not.
void grow_to_faceplate(QWidget* window);
// A frameless, transparent scroll area around the texts of an information
// plate: the texts wrap to its width and it scrolls vertically when they are
// taller than the plate.
QScrollArea* scrolling_plate_text(QWidget* text);

// The title bar and borders around a window's client area: its own once the
// window manager has framed it, before that those of another framed window of
// the program (the manager gives windows of one kind the same frame); null
// when nothing is framed yet.
QMargins window_frame_margins(const QWidget* window);
// Width and height that a window's title bar and borders add to its client
// size: window_frame_margins, a generous estimate while nothing is framed.
QSize window_frame_extra(const QWidget* window);
// The window's frame where the window system shows it: read from the native
// window once shown (Qt's own record of a top-level's frame lags behind the
// manager's moves), the widget's frame geometry before.
QRect window_frame_rect(const QWidget* window);
// Moves a window so that its frame's top left corner lands on `corner`. With
// the frame known the client position is given, which the manager keeps as it
// is; without it the position includes a frame the manager has yet to add.
void move_frame_to(QWidget* window, QPoint corner);

// After a live change of the appearance (fonts, sizes): every open window
// fits itself to its screen again, a window with a refit_to_screen() slot by
// calling it, one with a scrolling faceplate by growing to it. Queued, so it
// runs once the new style sheets have reached every widget.
void refit_open_windows();

// Resizes a window to `wanted`, shrunk where the available area of its screen
// is smaller (leaving room for the window frame).
void resize_within_screen(QWidget* window, QSize wanted);

// The widgets of a layout that take the focus by Tab, in reading order: the
// cells of a grid row by row (left to right within a row), the items of a box
// in order, each widget followed by what its own layout holds.
QList<QWidget*> layout_tab_chain(QLayout* layout);
// Sets the tab order of a window to its layout_tab_chain.
void apply_layout_tab_order(QWidget* window);

}  // namespace ondrel
