#include "ondrel/app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <array>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#ifndef ONDREL_SOURCE_ROOT
#define ONDREL_SOURCE_ROOT ""
#endif

namespace ondrel {

namespace {

QString join(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

bool is_dir(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString resolved(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

}  // namespace

Roots compute_roots(const QString& executable_dir, const QString& source_root, const QString& packaged_resource_dir,
                    const QString& settings_dir) {
    const QString exe = resolved(executable_dir);
    const QString settings = settings_dir.trimmed().isEmpty() ? exe : resolved(settings_dir.trimmed());
    const bool resources_beside_exe =
        QFileInfo(join(exe, QStringLiteral("Ondrel.png"))).isFile() || is_dir(join(exe, QStringLiteral("help")));
    const bool have_source = is_dir(source_root);
    Roots r;
    if (resources_beside_exe || !have_source) {
        r.installed = true;
        r.resource_root = is_dir(packaged_resource_dir) ? resolved(packaged_resource_dir) : exe;
        r.user_root = settings;
        return r;
    }
    const QString project = resolved(source_root);
    r.installed = false;
    r.resource_root = join(project, QStringLiteral("resources"));
    r.project_root = project;
    r.user_root = settings;
    QDir above(project);
    r.extra_icon_folder = above.cdUp() ? above.absolutePath() : QString();
    return r;
}

QString executable_dir() {
#if defined(Q_OS_WIN)
    std::array<wchar_t, 32768> buffer{};
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n > 0 && n < buffer.size())
        return resolved(QFileInfo(QString::fromWCharArray(buffer.data(), int(n))).absolutePath());
#elif defined(Q_OS_LINUX)
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!target.isEmpty()) return QFileInfo(target).absolutePath();
#endif
    if (QCoreApplication::instance()) return resolved(QCoreApplication::applicationDirPath());
    return resolved(QDir::currentPath());
}

const Roots& roots() {
    static const Roots r = compute_roots(executable_dir(), QString::fromUtf8(ONDREL_SOURCE_ROOT), QString(),
                                         qEnvironmentVariable(SETTINGS_DIR_VARIABLE));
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

QString resolve_icon_in(const Roots& r, const QStringList& names) {
    QStringList folders{r.resource_root, r.user_root};
    if (!r.installed && !r.extra_icon_folder.isEmpty()) folders << r.extra_icon_folder;
    for (const QString& name : names) {
        for (const QString& folder : folders) {
            const QString candidate = join(folder, name);
            if (QFileInfo(candidate).isFile()) return candidate;
        }
    }
    return join(r.resource_root, names.isEmpty() ? QString() : names.first());
}

QString _resolve_icon(const QStringList& names) {
    return resolve_icon_in(roots(), names);
}

}  // namespace ondrel
