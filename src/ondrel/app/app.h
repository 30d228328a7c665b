// Process entry and start-up: Qt preparation, the bootstrap that shows the
// main window, and the relaunch out of a development host.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ondrel {

class MainWindow;

// Points Qt at its plug-in folder through QT_PLUGIN_PATH and
// QT_QPA_PLATFORM_PLUGIN_PATH (candidates: in an installed build the "Qt6/plugins"
// and "plugins" folders of the resource root, then Qt's own plug-in folder).
void _configure_qt_plugins();
// _configure_qt_plugins, then the pass-through high-DPI rounding policy.
void _prepare_qt();
// Windows only: the process's application user-model id; elsewhere nothing.
void _set_windows_app_id();
// Outside Windows: maps the Windows font families of the presets to installed
// metric-compatible ones.
void _install_font_substitutes();

// The start-up sequence. Uses the running QApplication or creates one from
// argc/argv (which must outlive it); loads the appearance and applies the
// application style, loads the defaults, closes the window of an earlier call,
// shows a new main window and, only when it created the application, runs the
// event loop until the application quits. Returns the new main window, or
// nullptr after a loop of its own (the window is gone with it).
MainWindow* bootstrap_main(int& argc, char** argv);
// The main window made by the last bootstrap call, or nullptr.
MainWindow* _WINDOW();

// True when this process should hand over to a clean child process: never
// when ONDREL_CHILD is "1"; otherwise when any variable name begins with
// "SPYDER" (case-sensitive).
bool _is_development_kernel(const QProcessEnvironment& env);
// QT_QPA_PLATFORM value forced on a relaunched child; empty means "remove it
// and let Qt choose" (every system but Windows).
QString _child_platform_name();
// The child's environment: ONDREL_CHILD=1, QT_QPA_PLATFORM set to `platform`
// (removed when empty), QT_PLUGIN_PATH and QT_QPA_PLATFORM_PLUGIN_PATH removed.
QProcessEnvironment _child_environment(const QProcessEnvironment& env, const QString& platform);
// Starts program detached with that environment in working_dir; does not wait.
bool _development_launch(const QString& program, const QStringList& arguments, const QString& working_dir,
                         const QProcessEnvironment& env);

// Process entry: the relaunch decision, then the bootstrap. Returns the exit status.
int launch(int argc, char** argv);

}  // namespace ondrel
