// Resource and user folders, the fixed resource file paths and the icon search. The two roots are computed once, on
// first use, and never change for the life of the process.
#pragma once

#include <QString>
#include <QStringList>

namespace ondrel {

inline constexpr const char* PACKAGE_VERSION = "0.1.0";
// Application name given to Qt (name, display name, organisation): empty.
inline constexpr const char* APP_NAME = "";
// Product name shown to users.
inline constexpr const char* PRODUCT_NAME = "Ondrel";
inline constexpr const char* APP_USER_MODEL_ID = "Ondrel.SignalGenerator";

// How the two roots were chosen.
struct Roots {
    QString resource_root;      // images, help pages, texts are read from here
    QString user_root;          // the two settings files are written here
    QString extra_icon_folder;  // development run only: the folder above the project root; else empty
    QString project_root;       // development run only: the source tree; else empty
    bool installed = false;
};

// Decides the roots from the executable's folder and the source tree the
// program was built from (empty when unknown). An installed build is one whose
// executable folder holds the program's resources ("Ondrel.png" or a "help"
// folder), or one whose source tree is gone; its resources are read from
// packaged_resource_dir when that names an existing folder, else from the
// executable folder; its settings always sit beside the executable.
// A development run reads resources from "<source>/resources" and, like an
// installed build, keeps its settings beside the executable (the build tree):
// the source tree is never written to. A non-empty settings_dir (the
// environment variable ONDREL_SETTINGS_DIR of the process) replaces the user
// root in both cases. Pure: only looks at the file system.
Roots compute_roots(const QString& executable_dir, const QString& source_root,
                    const QString& packaged_resource_dir = QString(), const QString& settings_dir = QString());

// Name of the environment variable that names the settings folder.
inline constexpr const char* SETTINGS_DIR_VARIABLE = "ONDREL_SETTINGS_DIR";

// The folder of the running executable, links resolved.
QString executable_dir();
// The roots of this process (computed once).
const Roots& roots();
QString resource_root();
QString user_root();
bool is_installed_build();

// Fixed resource paths (folder joined with file name; never searched).
QString APP_ICON();          // resource root / "Ondrel.png"
QString HELP_ICON();         // resource root / "Help.png"
QString ABOUT_ICON();        // resource root / "About.png"
QString EXIT_ICON();         // resource root / "Exit.png"
QString ACK_IMAGE();         // resource root / "ack.jpg"
QString AUTHOR_IMAGE();      // resource root / "ZEBL.jpg"
QString AUTHOR_TEXT_FILE();  // resource root / "Author.txt"
QString HELP_FILE();         // resource root / "help/index.html"
QString CONFIG_FILE();       // user root / "ondrel_config.json"
QString APPEARANCE_FILE();   // user root / "ondrel_appearance.json"

// The first existing regular file among names x folders (resource root, user
// root, and in a development run the extra icon folder); names may contain a
// sub-folder. When nothing exists: resource root joined with the first name.
QString _resolve_icon(const QStringList& names);
inline QString _resolve_icon(const QString& name) {
    return _resolve_icon(QStringList{name});
}
// The same search over explicit roots (used by _resolve_icon; testable).
QString resolve_icon_in(const Roots& roots, const QStringList& names);

}  // namespace ondrel
