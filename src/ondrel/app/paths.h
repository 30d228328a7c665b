// Resource and user folders, the fixed resource file paths and the icon search. The two roots are computed once, on
// first use, and never change for the life of the process.
#pragma once

#include "ondrel/version.h"

#include <QString>
#include <QStringList>

namespace ondrel {

inline constexpr const char* PACKAGE_VERSION = ONDREL_VERSION;
// Application name given to Qt (name, display name, organisation): empty.
inline constexpr const char* APP_NAME = "";
// Product name shown to users.
inline constexpr const char* PRODUCT_NAME = "Ondrel";
inline constexpr const char* APP_USER_MODEL_ID = "Ondrel.SignalGenerator";

// How the two roots were chosen.
struct Roots {
    QString resource_root;  // images, help pages, texts are read from here
    QString user_root;      // the two settings files are written here
    // When the user root is the user's own configuration folder because the
    // executable's folder cannot be written: that executable folder, whose
    // settings files (put there by an administrator) are read as long as the
    // user has none of their own. Empty otherwise.
    QString seed_root;
    QString extra_icon_folder;  // development run only: the folder above the project root; else empty
    QString project_root;       // development run only: the source tree; else empty
    bool installed = false;
};

// Decides the roots from the executable's folder and the source tree the
// program was built from (empty when unknown).
//
// Resources: an installed build is one whose executable folder holds the
// program's resources ("Ondrel.png" or a "help" folder), one whose
// packaged_resource_dir (share/ondrel of an installed copy) holds them, or one
// whose source tree is gone; it reads its resources from packaged_resource_dir
// when that names an existing folder, else from the executable folder. A
// development run reads them from "<source>/resources".
//
// Settings, in both kinds of run: a non-empty settings_dir (the environment
// variable ONDREL_SETTINGS_DIR) is the user root. Otherwise the executable's
// folder is, when it can be written (a portable copy; the build tree of a
// development run: the source tree is never written to). When it cannot be
// written (an installed copy), the user root is "ondrel" in user_config_home
// (the user's configuration folder), and the executable's folder is the seed
// root. Pure: only looks at the file system.
Roots compute_roots(const QString& executable_dir, const QString& source_root,
                    const QString& packaged_resource_dir = QString(), const QString& settings_dir = QString(),
                    const QString& user_config_home = QString());

// Name of the environment variable that names the settings folder.
inline constexpr const char* SETTINGS_DIR_VARIABLE = "ONDREL_SETTINGS_DIR";
// The folder of an installed copy's resources, relative to its executable's
// folder (share/ondrel beside bin/); the build system sets it.
QString packaged_resource_dir(const QString& executable_dir);
// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config (on Windows the local application-data folder).
QString user_config_home();
// True when a new file can be created in folder.
bool folder_is_writable(const QString& folder);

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
// The file a settings file is read from: user_file itself when it exists or
// when there is no seed root; else the file of the same name in the seed root
// when that exists (an administrator's settings for everyone).
QString settings_source(const QString& user_file);
QString settings_source_in(const Roots& roots, const QString& user_file);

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
