// Linked into every test program of the windows: the settings files such a
// program reads and writes through the default paths live in a temporary
// folder of its own, set before anything computes the program's folders, and
// removed when the program ends. No test touches the source or build tree's
// settings.
#include "ondrel/app/paths.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

struct TemporarySettingsFolder {
    QTemporaryDir dir;
    TemporarySettingsFolder() {
        if (!dir.isValid()) {
            std::fprintf(stderr, "cannot create a temporary settings folder\n");
            std::abort();
        }
        qputenv(ondrel::SETTINGS_DIR_VARIABLE, QFile::encodeName(dir.path()));
    }
};

[[maybe_unused]] const TemporarySettingsFolder settings_folder;

}  // namespace
