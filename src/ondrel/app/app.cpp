/*
 * Turns a process start into a visible main window, or hands the start over to a fresh process.
 * launch() first looks at the environment: a development run under a host kernel starts a detached
 * copy of the program with a cleaned environment and returns, while any other run goes on to
 * bootstrap_main(). That function prepares Qt through environment variables, obtains the
 * application object, loads the look and the defaults, and then builds the window. The order
 * matters, because Qt reads the plug-in paths and the scaling policy while the application object
 * is constructed. The current window is shared through one weak static pointer.
 */
#include "ondrel/app/app.h"

#include "ondrel/settings/app_config.h"
#include "ondrel/look/appearance.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/app/paths.h"
#include "ondrel/look/style.h"

#include "quarnel/supervised.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shobjidl.h>
#endif

namespace ondrel {

namespace {

// The QPointer clears itself when the window is destroyed, so _WINDOW() then yields nullptr
// instead of a dangling pointer. It does not own the window.
QPointer<MainWindow>& window_slot() {
    static QPointer<MainWindow> window;
    return window;
}

// Default platform plug-in: only Windows names one; elsewhere Qt chooses.
void default_platform() {
#ifdef Q_OS_WIN
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "windows");
#endif
}

// The running executable, for a relaunch with the same program.
QString executable_path(const char* argv0) {
#ifdef Q_OS_LINUX
    // argv[0] may be a bare name that the shell found through PATH, which would wrongly resolve
    // against the current folder. The /proc link names the real file in either case.
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!target.isEmpty()) return target;
#endif
    return QFileInfo(QString::fromLocal8Bit(argv0 ? argv0 : "")).absoluteFilePath();
}

}  // namespace

// Takes the first candidate that exists as a folder. It has to run before the application object
// is constructed, since Qt loads its platform plug-in at that point.
void _configure_qt_plugins() {
    QStringList candidates;
    if (is_installed_build()) {
        const QDir res(resource_root());
        candidates << res.filePath(QStringLiteral("Qt6/plugins")) << res.filePath(QStringLiteral("plugins"));
    }
    candidates << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    QString chosen;
    for (const QString& c : candidates) {
        if (!c.isEmpty() && QFileInfo(c).isDir()) {
            chosen = c;
            break;
        }
    }
    if (chosen.isEmpty()) {
        default_platform();
        return;
    }
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(chosen));
    const QString platforms = QDir(chosen).filePath(QStringLiteral("platforms"));
    // Set only when the chosen folder really has a "platforms" sub-folder. Otherwise Qt is left to
    // search through QT_PLUGIN_PATH.
    if (QFileInfo(platforms).isDir()) qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QFile::encodeName(platforms));
    default_platform();
}

void _prepare_qt() {
    _configure_qt_plugins();
    // Pass-through keeps fractional scale factors, so a 150% display is drawn at 1.5 and not
    // rounded to 2. Qt accepts the policy only before the application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void _install_font_substitutes() {
#ifndef Q_OS_WIN
    // The presets name Windows fonts. Elsewhere they map to metric-compatible
    // free fonts, so labels keep the widths they were laid out for (the
    // generic fallback is much wider and clips the bar's button texts).
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")};
    const QStringList mono{QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                           QStringLiteral("DejaVu Sans Mono")};
    for (const char* family : {"Segoe UI", "Arial", "Tahoma", "Verdana", "Calibri"})
        QFont::insertSubstitutions(QString::fromLatin1(family), sans);
    for (const char* family : {"Consolas", "Cascadia Mono", "Cascadia Code", "Courier New", "Lucida Console"})
        QFont::insertSubstitutions(QString::fromLatin1(family), mono);
#endif
}

// The wide literal repeats APP_USER_MODEL_ID from paths.h, so a change of the id belongs in both
// places.
void _set_windows_app_id() {
#ifdef Q_OS_WIN
    (void)SetCurrentProcessExplicitAppUserModelID(L"Ondrel.SignalGenerator");
#endif
}

MainWindow* _WINDOW() {
    return window_slot().data();
}

MainWindow* bootstrap_main(int& argc, char** argv) {
    _prepare_qt();
    _set_windows_app_id();

    // Stays null when the caller already runs a QApplication. Further down it therefore also tells
    // whether this function has to run the event loop itself.
    std::unique_ptr<QApplication> created;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        created = std::make_unique<QApplication>(argc, argv);
        app = created.get();
    }
    const QString name = QString::fromLatin1(APP_NAME);
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setApplicationDisplayName(name);
    QCoreApplication::setOrganizationName(name);
    if (QFileInfo(APP_ICON()).isFile()) QApplication::setWindowIcon(QIcon(APP_ICON()));

    _install_font_substitutes();
    load_appearance();
    apply_app_style(app);

    // deleteLater() only posts a deletion, and processEvents() does not deliver deletions posted
    // at its own loop level. The explicit DeferredDelete pass does, so the old window is gone
    // before the new one is built.
    if (MainWindow* old = window_slot().data()) {
        old->close();
        old->deleteLater();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    load_config();
    // The file viewer reads files from outside: the HDF5 library reads them in
    // supervised child processes, so a damaged one cannot take the program down.
    if (!Quarnel::supervision_switched_off_by_environment())
        Quarnel::set_supervised_reading(Quarnel::supervision_limits_from_environment());

    // The window has no parent and the slot is weak, so deletion is explicit: either after the
    // loop below or at the next bootstrap call.
    auto* window = new MainWindow();
    window_slot() = window;
    window->show();
    window->raise();
    window->activateWindow();
    QPointer<MainWindow> guard(window);
    // A zero timer fires once the event loop runs, so the window is raised again after the pending
    // start-up events. With the window as context object, the timer is dropped if the window dies
    // first.
    QTimer::singleShot(0, window, [guard] {
        if (guard) {
            guard->raise();
            guard->activateWindow();
        }
    });

    if (created) {
        (void)QApplication::exec();
        // The windows go before the application object they depend on.
        delete window_slot().data();
        // Delivers deletions that are still queued while the application object exists, because
        // widgets must not outlive it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        created.reset();
        return nullptr;  // the window ended with the loop
    }
    return window;
}

// The ONDREL_CHILD test comes first and breaks the relaunch cycle: a child that inherits
// SPYDER_ARGS together with ONDREL_CHILD=1 gets false and starts normally.
bool _is_development_kernel(const QProcessEnvironment& env) {
    if (env.value(QStringLiteral("ONDREL_CHILD")) == QLatin1String("1")) return false;
    const QStringList names = env.keys();
    for (const QString& n : names)
        if (n.startsWith(QLatin1String("SPYDER"), Qt::CaseSensitive)) return true;
    // No interactive interpreter kernel can be hosted inside this process.
    return false;
}

QString _child_platform_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QString();
#endif
}

QProcessEnvironment _child_environment(const QProcessEnvironment& env, const QString& platform) {
    QProcessEnvironment child = env;
    child.insert(QStringLiteral("ONDREL_CHILD"), QStringLiteral("1"));
    if (platform.isEmpty()) {
        child.remove(QStringLiteral("QT_QPA_PLATFORM"));
    } else {
        child.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    }
    // Plug-in paths inherited from the host may belong to a different Qt build, whose plug-ins
    // would not load here. The child works out its own.
    child.remove(QStringLiteral("QT_PLUGIN_PATH"));
    child.remove(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"));
    return child;
}

bool _development_launch(const QString& program, const QStringList& arguments, const QString& working_dir,
                         const QProcessEnvironment& env) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(working_dir);
    process.setProcessEnvironment(env);
    // The detached child gets the null device, so it does not compete with the host for standard
    // input.
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

int launch(int argc, char** argv) {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!is_installed_build() && _is_development_kernel(env)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        const QString program = executable_path(argc > 0 ? argv[0] : nullptr);
        _development_launch(program, args, roots().project_root, _child_environment(env, _child_platform_name()));
        return 0;
    }
    default_platform();
    // QApplication keeps a reference to argc for its whole life, hence a static and not the
    // by-value parameter.
    static int app_argc = 0;
    app_argc = argc;
    bootstrap_main(app_argc, argv);
    return 0;
}

}  // namespace ondrel
