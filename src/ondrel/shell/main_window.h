// The main window: the control bar, and the owner of every window it opens.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace ondrel {

class ControlBar;

// Builds one owned window. Editors, the settings window and the about window
// ignore the parent (they are parentless top-level windows); the help dialog
// and the identity card are given the main window as parent.
using WindowFactory = std::function<QWidget*(QWidget* parent)>;

struct WindowTableEntry {
    const char* key;  // catalogue key, or "settings", "about", "help", "identity"
    WindowFactory make;
    const char* error_title = "";  // title of the error box ("" for windows without one)
};

// The windows that exist in this build, by key (defined in window_table.cpp).
// A key that is absent has no window yet, and a request for it does nothing.
const std::vector<WindowTableEntry>& window_table();

// Factory lookup: window_table() plus replacements installed by
// set_window_factory (an empty factory removes a key).
WindowFactory window_factory(const QString& key);
void set_window_factory(const QString& key, WindowFactory make);
void reset_window_factories();

// Title of the error box of an owned window's key ("" for an unknown key).
QString window_error_title(const QString& key);

// Where a window lands beside a main window frame inside a screen's available
// area. `size` is the window's frame size (title bar and borders included) and
// the point is its frame's top-left corner: 12 px right of the main window's
// frame (inclusive right edge), else 12 px left of it; where neither side has
// room, against the area's edge on the roomier side, so that it covers as
// little of the bar as it can. Moved up when it would run below the area, but
// never above the area's top, so the title bar stays on the screen.
QPoint place_beside(const QRect& frame, const QSize& size, const QRect& area);

// A window's size with its title bar and borders (estimated until the window
// manager has framed it).
QSize framed_size(const QWidget* window);

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    ControlBar* bar() const { return bar_; }
    // The owned window of a key if it has been created, else nullptr.
    QWidget* owned_window(const QString& key) const;

    // Dispatch of a catalogue key of each family, one event-loop turn later.
    void _on_periodic_waveform(const QString& key);
    void _on_non_periodic_waveform(const QString& key);
    void _on_white_noise(const QString& key);

    // Open operation of an editor by catalogue key (construct on first use,
    // show, place beside, raise, activate; error box on failure).
    void _open_editor(const QString& key);
    void _open_sine_editor() { _open_editor(QStringLiteral("sine")); }
    void _open_square_editor() { _open_editor(QStringLiteral("square")); }
    void _open_triangle_editor() { _open_editor(QStringLiteral("triangle")); }
    void _open_sawtooth_editor() { _open_editor(QStringLiteral("sawtooth")); }
    void _open_reverse_sawtooth_editor() { _open_editor(QStringLiteral("reverse_sawtooth")); }
    void _open_impulse_train_editor() { _open_editor(QStringLiteral("impulse_train")); }
    void _open_pulse_train_editor() { _open_editor(QStringLiteral("pulse_train")); }
    void _open_trapezoidal_editor() { _open_editor(QStringLiteral("trapezoidal")); }
    void _open_sweep_editor() { _open_editor(QStringLiteral("sweep")); }
    void _open_exponential_editor() { _open_editor(QStringLiteral("exponential")); }
    void _open_damped_sine_editor() { _open_editor(QStringLiteral("damped_sine")); }
    void _open_discrete_time_exponential_editor() { _open_editor(QStringLiteral("discrete_time_exponential")); }
    void _open_damped_discrete_sinusoid_editor() {
        _open_editor(QStringLiteral("exponentially_damped_discrete_sinusoid"));
    }
    void _open_impulse_editor() { _open_editor(QStringLiteral("impulse")); }
    void _open_step_editor() { _open_editor(QStringLiteral("step")); }
    void _open_rectangular_pulse_editor() { _open_editor(QStringLiteral("rectangular_pulse")); }
    void _open_triangle_pulse_editor() { _open_editor(QStringLiteral("triangle_pulse")); }
    void _open_trapezoidal_pulse_editor() { _open_editor(QStringLiteral("trapezoidal_pulse")); }
    void _open_gaussian_noise_editor() { _open_editor(QStringLiteral("gaussian")); }
    void _open_uniform_noise_editor() { _open_editor(QStringLiteral("uniform")); }
    void _open_laplacian_noise_editor() { _open_editor(QStringLiteral("laplacian")); }

    void _open_settings_window();
    void _open_about();
    void _open_help();
    void _open_identity();
    // The settings window's "Open a data file…": a file dialog, then the file
    // viewer with the chosen file.
    void _choose_file_to_view();
    // The file viewer (built once, kept), shown beside the bar.
    void _open_viewer();
    // The file viewer (built once, kept), showing `path`; false when the
    // reader refused the file (the viewer said why).
    bool _view_file(const QString& path);

    // Moves a shown window beside the main window on its screen.
    void _place_beside(QWidget* w);
    // Fixed width: BAR_WIDTH, or more when the bar's texts need it.
    void _fit_width();
    // Height BAR_HEIGHT where the screen's available area (less the title bar)
    // allows; on a shorter screen the bar's icons shrink so that every button
    // stays in view. Then the width as _fit_width.
    void fit_to_area(const QRect& area);
    // After a restyle: fits the bar to the screen again, then moves every open
    // window that the bar now overlaps beside it again.
    Q_INVOKABLE void refit_to_screen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Files dropped on the bar open in the file viewer.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void _dispatch(const QStringList& family_keys, const QString& key);
    // Construct-once, show, place, raise, activate, with an error box titled
    // `title` whose text begins with `lead`.
    void _open_kept(const QString& key, const QString& title, const QString& lead);
    void _start_move();
    void _fit_to_screen();

    ControlBar* bar_ = nullptr;
    std::map<QString, QPointer<QWidget>> slots_;
};

}  // namespace ondrel
