/*
 * Works out where the program reads its resources and where it keeps its settings. roots() gathers
 * the executable's folder, the built-in source path and the environment, passes them to
 * compute_roots() and caches the answer. The path functions then join fixed names to those cached
 * roots. compute_roots(), settings_source_in() and resolve_icon_in() take their inputs as
 * arguments, so they can be run on any folder layout without touching the cache.
 */
#include "ondrel/app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <array>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#ifndef ONDREL_SOURCE_ROOT
// An empty source root fails the is_dir() test in compute_roots(), so such a build counts as
// installed.
#define ONDREL_SOURCE_ROOT ""
#endif
// Where an installed copy's resources lie, seen from its executable.
#ifndef ONDREL_RELATIVE_RESOURCE_DIR
#define ONDREL_RELATIVE_RESOURCE_DIR "../share/ondrel"
#endif

namespace ondrel {

namespace {

// QDir::filePath() returns an absolute name unchanged, so the folder applies to relative names
// only.
QString join(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

bool is_dir(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// canonicalFilePath() is empty for a path that does not exist, such as a settings folder not
// created yet. The cleaned absolute path stands in for it then.
QString resolved(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool has_resources(const QString& folder) {
    return is_dir(folder) && (QFileInfo(join(folder, QStringLiteral("Ondrel.png"))).isFile() ||
                              is_dir(join(folder, QStringLiteral("help"))));
}

}  // namespace

bool folder_is_writable(const QString& folder) {
    if (!is_dir(folder)) return false;
#ifdef Q_OS_UNIX
    // Permissions, read-only mounts and (for root) nothing else: what creating a file would meet.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#else
    // Folder attributes say little on Windows; try it.
    QTemporaryFile probe(join(folder, QStringLiteral(".ondrel-write-test-XXXXXX")));
    // The probe file is removed again when the QTemporaryFile goes out of scope.
    return probe.open();
#endif
}

QString user_config_home() {
#ifdef Q_OS_UNIX
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored as if it were unset, since its meaning would change
    // with the current folder.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
    return QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
}

QString packaged_resource_dir(const QString& exe_dir) {
    // With the default relative folder, "/usr/bin" becomes "/usr/bin/../share/ondrel" and is
    // cleaned to "/usr/share/ondrel".
    return QDir::cleanPath(join(exe_dir, QStringLiteral(ONDREL_RELATIVE_RESOURCE_DIR)));
}

Roots compute_roots(const QString& executable_dir, const QString& source_root, const QString& packaged_resource_dir,
                    const QString& settings_dir, const QString& user_config_home) {
    const QString exe = resolved(executable_dir);
    Roots r;
    // A value of blanks only counts as unset. A real value wins even over a writable executable
    // folder, and leaves the seed root empty.
    if (!settings_dir.trimmed().isEmpty()) {
        r.user_root = resolved(settings_dir.trimmed());
    } else if (folder_is_writable(exe) || user_config_home.isEmpty()) {
        r.user_root = exe;
    } else {
        // For a read-only /usr/bin and a configuration home of /home/u/.config, the user root is
        // /home/u/.config/ondrel and the seed root is /usr/bin. The folder is only named here, not
        // created.
        r.user_root = join(QDir::cleanPath(user_config_home), QStringLiteral("ondrel"));
        r.seed_root = exe;
    }
    const bool packaged = has_resources(packaged_resource_dir);
    if (has_resources(exe) || packaged || !is_dir(source_root)) {
        r.installed = true;
        r.resource_root = is_dir(packaged_resource_dir) ? resolved(packaged_resource_dir) : exe;
        // Returning here leaves project_root and extra_icon_folder empty, which marks them as
        // belonging to development runs.
        return r;
    }
    const QString project = resolved(source_root);
    r.installed = false;
    r.resource_root = join(project, QStringLiteral("resources"));
    r.project_root = project;
    QDir above(project);
    // cdUp() fails when there is no folder above, and the extra icon folder then stays empty.
    r.extra_icon_folder = above.cdUp() ? above.absolutePath() : QString();
    return r;
}

QString executable_dir() {
#if defined(Q_OS_WIN)
    std::array<wchar_t, 32768> buffer{};
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    // The call returns 0 on failure and the full buffer size when the path was cut off. Both fall
    // through to the Qt fallback below.
    if (n > 0 && n < buffer.size())
        return resolved(QFileInfo(QString::fromWCharArray(buffer.data(), int(n))).absolutePath());
#elif defined(Q_OS_LINUX)
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!target.isEmpty()) return QFileInfo(target).absolutePath();
#endif
    // applicationDirPath() needs an application object, and roots() may be asked before there is
    // one.
    if (QCoreApplication::instance()) return resolved(QCoreApplication::applicationDirPath());
    return resolved(QDir::currentPath());
}

const Roots& roots() {
    // Initialised once, on the first call. Later changes to the environment variables or to folder
    // permissions have no effect on this process.
    static const Roots r = [] {
        const QString exe = executable_dir();
        return compute_roots(exe, QString::fromUtf8(ONDREL_SOURCE_ROOT), packaged_resource_dir(exe),
                             qEnvironmentVariable(SETTINGS_DIR_VARIABLE), user_config_home());
    }();
    return r;
}

QString resource_root() {
    return roots().resource_root;
}
QString user_root() {
    return roots().user_root;
}
bool is_installed_build() {
    return roots().installed;
}

QString APP_ICON() {
    return join(resource_root(), QStringLiteral("Ondrel.png"));
}
QString HELP_ICON() {
    return join(resource_root(), QStringLiteral("Help.png"));
}
QString ABOUT_ICON() {
    return join(resource_root(), QStringLiteral("About.png"));
}
QString EXIT_ICON() {
    return join(resource_root(), QStringLiteral("Exit.png"));
}
QString ACK_IMAGE() {
    return join(resource_root(), QStringLiteral("ack.jpg"));
}
QString AUTHOR_IMAGE() {
    return join(resource_root(), QStringLiteral("ZEBL.jpg"));
}
QString AUTHOR_TEXT_FILE() {
    return join(resource_root(), QStringLiteral("Author.txt"));
}
QString HELP_FILE() {
    return join(join(resource_root(), QStringLiteral("help")), QStringLiteral("index.html"));
}
QString CONFIG_FILE() {
    return join(user_root(), QStringLiteral("ondrel_config.json"));
}
QString APPEARANCE_FILE() {
    return join(user_root(), QStringLiteral("ondrel_appearance.json"));
}

QString settings_source_in(const Roots& r, const QString& user_file) {
    // Only reading is redirected to the seed root. As soon as the user's own file exists, it hides
    // the administrator's file completely; the two are not merged.
    if (r.seed_root.isEmpty() || QFileInfo::exists(user_file)) return user_file;
    const QString seed = join(r.seed_root, QFileInfo(user_file).fileName());
    return QFileInfo(seed).isFile() ? seed : user_file;
}

QString settings_source(const QString& user_file) {
    return settings_source_in(roots(), user_file);
}

QString resolve_icon_in(const Roots& r, const QStringList& names) {
    QStringList folders{r.resource_root, r.user_root};
    if (!r.installed && !r.extra_icon_folder.isEmpty()) folders << r.extra_icon_folder;
    // Names form the outer loop, so an earlier name in the last folder beats a later name in the
    // first. For {"a.png", "b.png"}, a.png in the user root is chosen over b.png in the resource
    // root.
    for (const QString& name : names) {
        for (const QString& folder : folders) {
            const QString candidate = join(folder, name);
            if (QFileInfo(candidate).isFile()) return candidate;
        }
    }
    // This path need not exist; callers get a predictable name instead of an empty string.
    return join(r.resource_root, names.isEmpty() ? QString() : names.first());
}

QString _resolve_icon(const QStringList& names) {
    return resolve_icon_in(roots(), names);
}

}  // namespace ondrel
