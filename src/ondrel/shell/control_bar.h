// The vertical control bar of the main window and its waveform popups.
#pragma once

#include "ondrel/app/paths.h"
#include "ondrel/shell/waveform_catalogue.h"

#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QToolButton>

#include <array>
#include <map>
#include <vector>

class QButtonGroup;
class QLabel;

namespace ondrel {

inline constexpr int BAR_WIDTH = 175;          // minimum bar width; fixed main-window width
inline constexpr int BAR_HEIGHT = 920;         // initial main-window height where the screen allows
inline constexpr int LOGO_SIZE = 128;          // logo icon edge (button: edge + 16)
inline constexpr int UTILITY_ICON_SIZE = 96;   // Help / About / Exit icon edge (button: edge + 16)
inline constexpr int PERIODIC_ICON_SIZE = 96;  // popup item icon edge (button: edge + 16)
inline constexpr int ICON_RETRY_LIMIT = 10;    // icon refresh retries in the bar's whole life
inline constexpr int ICON_RETRY_MS = 200;

struct NavItem {
    const char* key;
    const char* text;
};
inline constexpr std::array<NavItem, 4> NAV_ITEMS = {{
    {"periodic", "Periodic signals"},
    {"non_periodic", "Non-periodic signals"},
    {"white_noise", "Noise signals"},
    {"basic", "Configuration"},
}};

// The image of a regular file, decoded from its bytes by content and scaled to
// fit an edge x edge square (aspect kept, smooth); empty on any failure.
QPixmap _scaled_pixmap(const QString& path, int edge);

// A tool button of the bar or of a popup. While it holds a focus that came
// from the keyboard (Tab, Backtab, the arrow keys of the navigation group, a
// shortcut) it draws a ring inside its border, so that a keyboard user sees
// where the next Space or Enter lands; a focus given back when a window or
// popup returns keeps the ring it had.
class BarButton : public QToolButton {
    Q_OBJECT
public:
    // ring_radius: the corner radius of the button's border in the style sheet.
    explicit BarButton(double ring_radius, QWidget* parent = nullptr);

    bool shows_focus_ring() const { return keyboard_focus_ && hasFocus(); }
    // Where the ring is drawn: the button's rectangle inset by 3 px.
    QRectF ring_rect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double ring_radius_;
    bool keyboard_focus_ = false;
};

// Grid of large waveform icons, two columns filled row by row, shown as a popup.
// Where a popup of a given size opens for a wanted top-left corner: there,
// unless it would cross an edge of the screen's available area; then moved in
// just enough to stay on it.
QPoint popup_position(const QPoint& wanted, const QSize& size, const QRect& area);

class WaveformPopup : public QFrame {
    Q_OBJECT
public:
    WaveformPopup(const WaveformTable& table, QWidget* parent = nullptr);

    // Reloads every item's icon from disk; a missing image leaves its button as it was.
    void apply_icons();
    // Refreshes the icons and shows the popup with its top-left corner at a
    // global point, the keyboard focus on its first item (given for `reason`:
    // a keyboard reason when the popup was opened from the keyboard).
    void popup_at(const QPoint& global_point, Qt::FocusReason reason = Qt::PopupFocusReason);

    const std::vector<WaveformEntry>& entries() const { return entries_; }
    const std::vector<QToolButton*>& buttons() const { return buttons_; }

signals:
    void waveform_selected(const QString& key);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void _choose(const QString& key);

    std::vector<WaveformEntry> entries_;
    std::vector<QToolButton*> buttons_;
};

class ControlBar : public QFrame {
    Q_OBJECT
public:
    explicit ControlBar(QWidget* parent = nullptr);

    // Key of the checked navigation button, "periodic" when none is checked.
    QString current_mode() const;

    QToolButton* logo_button() const { return logo_; }
    QLabel* title_label() const { return title_; }
    QToolButton* nav_button(const QString& key) const;
    QToolButton* help_button() const { return help_; }
    QToolButton* about_button() const { return about_; }
    QToolButton* exit_button() const { return exit_; }
    // The popup of a family key ("periodic", "non_periodic", "white_noise"), else nullptr.
    WaveformPopup* popup(const QString& key) const;
    int icon_retries() const { return retries_; }

    // The largest logo and Help/About/Exit icons, at most their full sizes and
    // at least a third of them, with which the bar's layout needs no more than
    // `height` pixels; returns the height the layout then needs.
    int fit_icons(int height);
    int logo_edge() const { return logo_edge_; }
    int utility_edge() const { return utility_edge_; }

    // Reloads the four bar images and the popups' icons; schedules a retry
    // while a bar button still lacks its icon.
    void refresh_icons();

signals:
    void mode_changed(const QString& key);
    void periodic_waveform_selected(const QString& key);
    void non_periodic_waveform_selected(const QString& key);
    void white_noise_selected(const QString& key);
    void configuration_requested();
    void identity_requested();
    void help_requested();
    void about_requested();
    void exit_requested();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _on_nav(const QString& key);
    BarButton* _make_icon_button(const QString& name, int edge);
    void _set_icon_edges(int logo, int utility);

    QToolButton* logo_ = nullptr;
    QLabel* title_ = nullptr;
    QButtonGroup* nav_group_ = nullptr;
    std::map<QString, BarButton*> nav_;
    QToolButton* help_ = nullptr;
    QToolButton* about_ = nullptr;
    QToolButton* exit_ = nullptr;
    std::map<QString, WaveformPopup*> popups_;
    int retries_ = 0;
    int logo_edge_ = LOGO_SIZE;
    int utility_edge_ = UTILITY_ICON_SIZE;
};

}  // namespace ondrel
