// Where the two settings files live and how they reach the disk: an installed
// copy in a folder its user may not write keeps them in the user's own
// configuration folder (read from an administrator's files beside the program
// until the user saves), a portable copy keeps them beside the executable, and
// a save survives being killed at any moment, a full disk and an oversized file.
#include "settings_support.h"

#include "ondrel/app/paths.h"
#include "ondrel/look/appearance.h"
#include "ondrel/settings/app_config.h"
#include "ondrel/settings/defaults_editor.h"
#include "ondrel/settings/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace ondrel;
using settings_test::WindowTest;

namespace {

#ifdef Q_OS_UNIX

// Runs body in a child process as an ordinary user (root gives up its rights
// first: permissions do not bind it). Returns the child's exit status; the
// body reports each failed check on standard error and counts them.
int as_ordinary_user(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        int failures = 101;
        try {
            failures = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        std::fflush(nullptr);
        _exit(failures);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A check inside the child: reports and counts a failure.
int check(bool ok, const char* what, const QString& detail = QString()) {
    if (!ok) std::fprintf(stderr, "child: not so: %s %s\n", what, qPrintable(detail));
    return ok ? 0 : 1;
}

void set_mode(const QString& path, mode_t mode) {
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0) << qPrintable(path);
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SettingsPlace : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The ordinary user must reach the folders below the temporary one.
        set_mode(dir.path(), 0755);
        prefix = path(QStringLiteral("prefix"));
        bin = prefix + QStringLiteral("/bin");
        share = prefix + QStringLiteral("/share/ondrel");
        home = path(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QDir().mkpath(share));
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ONDREL_SOURCE_DIR "/resources/Ondrel.png"), share + "/Ondrel.png"));
        set_mode(home, 0777);
    }
    void TearDown() override {
        set_mode(bin, 0755);
        WindowTest::TearDown();
    }

    QString prefix, bin, share, home;
};

TEST_F(SettingsPlace, InstalledCopyInAReadOnlyFolderSavesInTheUsersConfigFolder) {
    // An administrator's defaults beside the executable, readable by all.
    DefaultParameters admin;
    admin.fs = 96000.0;
    admin.destination = QStringLiteral("/srv/lab");
    const QString seed = bin + "/ondrel_config.json";
    save_config(admin, seed);
    set_mode(seed, 0644);
    set_mode(bin, 0555);
    const QString config_home = home + "/.config";
    const QString own = config_home + "/ondrel/ondrel_config.json";

    const int failures = as_ordinary_user([&] {
        int n = 0;
        const Roots r = compute_roots(bin, path(QStringLiteral("no-source")), share, QString(), config_home);
        n += check(r.installed, "installed");
        n += check(r.resource_root == QDir(share).canonicalPath(), "resources from share/ondrel", r.resource_root);
        n += check(r.user_root == config_home + "/ondrel", "user root in the config folder", r.user_root);
        n += check(r.seed_root == QDir(bin).canonicalPath(), "seed root beside the executable", r.seed_root);
        const QString file = QDir(r.user_root).filePath(QStringLiteral("ondrel_config.json"));
        // Until the user saves: the administrator's file.
        n += check(settings_source_in(r, file) == QDir(r.seed_root).filePath("ondrel_config.json"), "read the seed",
                   settings_source_in(r, file));
        n += check(load_config(settings_source_in(r, file)).fs == 96000.0, "seed values");
        DefaultParameters mine = load_config(settings_source_in(r, file));
        mine.fs = 44100.0;
        n += check(save_config(mine, file) == file, "saved");
        n += check(settings_source_in(r, file) == file, "then the user's own file is read");
        const DefaultParameters back = load_config(settings_source_in(r, file));
        n += check(back.fs == 44100.0 && back.destination == QStringLiteral("/srv/lab"), "own values");
        Appearance look = preset_values(QStringLiteral("ivory"));
        const QString look_file = QDir(r.user_root).filePath(QStringLiteral("ondrel_appearance.json"));
        save_appearance(look, look_file);
        n += check(load_appearance(settings_source_in(r, look_file)).preset == QStringLiteral("ivory"), "appearance");
        return n;
    });
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(read_all(own).contains("\"fs\": 44100.0")) << read_all(own).toStdString();
    EXPECT_TRUE(QFileInfo(config_home + "/ondrel/ondrel_appearance.json").isFile());
    // The administrator's file and the program's folder are untouched.
    EXPECT_TRUE(read_all(seed).contains("\"fs\": 96000.0"));
    EXPECT_EQ(QDir(bin).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ondrel_config.json")});
}

TEST_F(SettingsPlace, PortableCopyInAWritableFolderKeepsThemBesideTheExecutable) {
    set_mode(bin, 0777);
    const QString config_home = home + "/.config";
    const int failures = as_ordinary_user([&] {
        int n = 0;
        const Roots r = compute_roots(bin, path(QStringLiteral("no-source")), share, QString(), config_home);
        n += check(r.user_root == QDir(bin).canonicalPath(), "user root beside the executable", r.user_root);
        n += check(r.seed_root.isEmpty(), "no seed root");
        const QString file = QDir(r.user_root).filePath(QStringLiteral("ondrel_config.json"));
        n += check(settings_source_in(r, file) == file, "read beside the executable");
        save_config(DefaultParameters{}, file);
        // A folder named by ONDREL_SETTINGS_DIR wins over both places.
        const Roots named = compute_roots(bin, QString(), share, home, config_home);
        n += check(named.user_root == QDir(home).canonicalPath() && named.seed_root.isEmpty(), "named folder");
        return n;
    });
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(QFileInfo(bin + "/ondrel_config.json").isFile());
    EXPECT_FALSE(QFileInfo::exists(config_home));
    // The new file is the user's ordinary file (umask 022 here: 0644), not a private temporary one.
    EXPECT_EQ(QFileInfo(bin + "/ondrel_config.json").permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
}

TEST_F(SettingsPlace, ConfigHomeFollowsXdgConfigHome) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(user_config_home(), QStringLiteral("/srv/conf"));
    qputenv("XDG_CONFIG_HOME", "relative/conf");  // ignored: not an absolute path
    EXPECT_EQ(user_config_home(), QDir::homePath() + "/.config");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(user_config_home(), QDir::homePath() + "/.config");
    if (had) qputenv("XDG_CONFIG_HOME", saved);
}

// Saves a and b by turns, forever, until killed.
[[noreturn]] void save_by_turns(const QString& file, const DefaultParameters& a, const DefaultParameters& b) {
    for (unsigned i = 0;; ++i) {
        try {
            save_config(i % 2 ? a : b, file);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            _exit(2);
        }
    }
}

// Kills a process that saves two sets of defaults by turns at 100 random
// moments; after each kill the file must load as one of the two, whole.
void expect_kills_leave_old_or_new(const QString& file, bool as_user) {
    DefaultParameters a, b;
    a.fs = 11025.0;
    a.destination = QStringLiteral("/data/first");
    b.fs = 96000.0;
    b.destination = QString(300, QLatin1Char('x'));  // a longer file: the in-place rewrite must shrink and grow it
    save_config(a, file);
    std::mt19937 random(7);
    int seen_a = 0, seen_b = 0;
    for (int round = 0; round < 100; ++round) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            if (as_user && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            save_by_turns(file, a, b);
        }
        usleep(500 + random() % 3000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself, status " << status;
        const auto doc = read_settings_document(file);
        ASSERT_TRUE(doc && doc->isObject()) << "round " << round << ": " << read_all(file).toStdString();
        const DefaultParameters loaded = sanitize(doc->object());
        ASSERT_TRUE(loaded == a || loaded == b) << "round " << round << ": " << read_all(file).toStdString();
        (loaded == a ? seen_a : seen_b)++;
    }
    // Both contents were caught: the kills did land while saving.
    EXPECT_GT(seen_a, 0);
    EXPECT_GT(seen_b, 0);
}

TEST_F(SettingsPlace, KillAtAnyMomentLeavesTheOldOrTheNewFile) {
    // The usual way: a temporary file renamed over the target.
    expect_kills_leave_old_or_new(path(QStringLiteral("ondrel_config.json")), false);
    // A read-only folder holding a file its user may write: rewritten in place.
    const QString folder = path(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/ondrel_config.json";
    save_config(DefaultParameters{}, file);
    set_mode(file, 0666);
    set_mode(folder, 0555);
    expect_kills_leave_old_or_new(file, true);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ondrel_config.json")});
    set_mode(folder, 0755);
}

TEST_F(SettingsPlace, OversizedFileIsNotRead) {
    // Valid JSON both times; only the size differs.
    const auto write_padded = [&](qint64 size) {
        QByteArray bytes = R"({"fs": 96000, "destination": ")";
        bytes += QByteArray(size - bytes.size() - 3, 'x');
        bytes += "\"}\n";
        QFile f(path(QStringLiteral("big.json")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    EXPECT_EQ(load_config(write_padded(SETTINGS_FILE_LIMIT)).fs, 96000.0);
    EXPECT_EQ(load_config(write_padded(SETTINGS_FILE_LIMIT + 1)), factory_defaults());
    EXPECT_EQ(load_appearance(write_padded(SETTINGS_FILE_LIMIT + 1)), FACTORY_APPEARANCE());
}

TEST_F(SettingsPlace, FullDiskNamesTheFileAndTheReason) {
    // A small file system of its own, filled to the last byte.
    const QString disk = path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    if (mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    struct Unmount {
        QString at;
        ~Unmount() { umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{disk};
    const QString file = disk + "/ondrel_config.json";
    DefaultParameters before;
    before.fs = 22050.0;
    save_config(before, file);
    {
        QFile filler(disk + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {}
    }
    DefaultsEditor editor;
    editor.set_config_file(file);
    editor._dest_edit->setText(QStringLiteral("/data/new"));
    QTest::mouseClick(editor._save_btn, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    const QString text = messages[0].text;
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Could not write the configuration file:\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(file + QStringLiteral(": No space left on device"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QStringLiteral("Unknown error"))) << qPrintable(text);
    // The old file is whole, and no temporary file is left behind.
    EXPECT_EQ(load_config(file).fs, 22050.0);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("filler"), QStringLiteral("ondrel_config.json")}));
}

#endif

}  // namespace
