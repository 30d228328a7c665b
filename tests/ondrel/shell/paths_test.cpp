// Roots, fixed resource paths, icon search and the waveform catalogue.
#include "ondrel/app/paths.h"
#include "ondrel/shell/waveform_catalogue.h"

#include "shell_support.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ondrel;

namespace {

// Makes the missing parent folders first, since opening a file for writing does not create them.
// The content is no real image; only the file's existence counts. A failed assertion here returns
// from this helper alone, and the calling test carries on.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(shell_test::write_all(path, "x"));
}

}  // namespace

// The executable lies inside the source tree, as in a normal build. With the tree present and no
// Ondrel.png beside the executable, this counts as a development run.
TEST(Roots, DevelopmentRunReadsTheSourceTreeAndWritesBesideTheExecutable) {
    QTemporaryDir tmp;
    const QString src = tmp.filePath("project"), exe = tmp.filePath("project/build/bin");
    QDir().mkpath(src + "/resources");
    QDir().mkpath(exe);
    Roots r = compute_roots(exe, src);
    EXPECT_FALSE(r.installed);
    // Both sides use canonical paths, because the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(r.resource_root, QDir(src).canonicalPath() + "/resources");
    EXPECT_EQ(r.project_root, QDir(src).canonicalPath());
    // The settings files never land in the checkout.
    EXPECT_EQ(r.user_root, QDir(exe).canonicalPath());
    // The parent of the checkout: for tmp/project it is tmp.
    EXPECT_EQ(r.extra_icon_folder, QDir(tmp.path()).canonicalPath());

    // A settings folder named by the environment wins, in both kinds of build.
    const QString settings = tmp.filePath("settings");
    QDir().mkpath(settings);
    // The third argument, a packaged resource folder, stays empty here; the fourth names the
    // settings folder. It moves user_root alone and leaves the resources in the source tree.
    r = compute_roots(exe, src, QString(), settings);
    EXPECT_EQ(r.user_root, QDir(settings).canonicalPath());
    EXPECT_EQ(r.resource_root, QDir(src).canonicalPath() + "/resources");
    // This one file turns the same pair of folders into an installed build, even though the source
    // tree is still there.
    touch(exe + "/Ondrel.png");
    // Blanks around the name are trimmed before the folder is used.
    r = compute_roots(exe, src, QString(), "  " + settings + "  ");
    EXPECT_TRUE(r.installed);
    EXPECT_EQ(r.user_root, QDir(settings).canonicalPath());
    EXPECT_EQ(r.resource_root, QDir(exe).canonicalPath());
    // A blank name is no name.
    EXPECT_EQ(compute_roots(exe, src, QString(), "   ").user_root, QDir(exe).canonicalPath());
}

TEST(Roots, InstalledBuildKeepsSettingsBesideTheExecutable) {
    QTemporaryDir tmp;
    const QString src = tmp.filePath("project"), exe = tmp.filePath("opt/ondrel");
    QDir().mkpath(src);
    touch(exe + "/Ondrel.png");  // resources beside the executable mark an installed build
    Roots r = compute_roots(exe, src);
    EXPECT_TRUE(r.installed);
    EXPECT_EQ(r.resource_root, QDir(exe).canonicalPath());
    EXPECT_EQ(r.user_root, QDir(exe).canonicalPath());
    // An installed build has no checkout to look beside, so no extra folder is offered.
    EXPECT_TRUE(r.extra_icon_folder.isEmpty());

    // Resources from a packaged folder; settings stay beside the executable.
    const QString packaged = tmp.filePath("share/ondrel");
    QDir().mkpath(packaged);
    // The packaged folder takes over the resources only. It wins over the executable's folder,
    // although Ondrel.png is still there.
    r = compute_roots(exe, src, packaged);
    EXPECT_EQ(r.resource_root, QDir(packaged).canonicalPath());
    EXPECT_EQ(r.user_root, QDir(exe).canonicalPath());

    // A copied executable whose source tree is gone is installed too; links are resolved.
    const QString bare = tmp.filePath("bare");
    QDir().mkpath(bare);
    // Creates a link named link that points to bare. The call below receives the link, and the
    // expected root is the folder behind it.
    ASSERT_TRUE(QFile::link(bare, tmp.filePath("link")));
    // The folder gone is never created. Without a source tree the build counts as installed, even
    // with no Ondrel.png beside the executable.
    r = compute_roots(tmp.filePath("link"), tmp.filePath("gone"));
    EXPECT_TRUE(r.installed);
    EXPECT_EQ(r.user_root, QDir(bare).canonicalPath());
}

TEST(Roots, ThisProcessReadsResourcesFromTheSourceTree) {
    // The test programs run from the build tree: a development run, whose
    // settings live in the temporary folder the test program set up.
    EXPECT_FALSE(is_installed_build());
    const QString settings = qEnvironmentVariable(SETTINGS_DIR_VARIABLE);
    // Stops here if the variable is unset, since an empty path would make QDir stand for the
    // current folder and the comparison below meaningless.
    ASSERT_FALSE(settings.isEmpty());
    EXPECT_EQ(QDir(user_root()).canonicalPath(), QDir(settings).canonicalPath());
    EXPECT_NE(QDir(user_root()).canonicalPath(), QDir(ONDREL_SOURCE_DIR).canonicalPath());
    // Stricter than the rule for a plain development run, which writes beside the executable: with
    // the settings folder named, nothing may end up anywhere in the build tree.
    EXPECT_FALSE(QDir(user_root()).canonicalPath().startsWith(QDir(ONDREL_BINARY_DIR).canonicalPath()));
    EXPECT_EQ(APP_ICON(), resource_root() + "/Ondrel.png");
    EXPECT_EQ(HELP_FILE(), resource_root() + "/help/index.html");
    EXPECT_EQ(CONFIG_FILE(), user_root() + "/ondrel_config.json");
    EXPECT_EQ(APPEARANCE_FILE(), user_root() + "/ondrel_appearance.json");
    for (const QString& p : {APP_ICON(), HELP_ICON(), ABOUT_ICON(), EXIT_ICON()}) {
        EXPECT_TRUE(QFileInfo(p).isFile()) << p.toStdString();
        // Loading the image proves that the file can be decoded, which its mere presence does not.
        EXPECT_FALSE(QImage(p).isNull()) << p.toStdString();
    }
}

// The roots are filled in by hand, so the search can be tested without the folders of this
// process. The paths are compared as given, without being made canonical.
TEST(IconSearch, OrderOfNamesAndFolders) {
    QTemporaryDir tmp;
    Roots r;
    r.resource_root = tmp.filePath("res");
    r.user_root = tmp.filePath("user");
    r.extra_icon_folder = tmp.filePath("extra");
    touch(r.user_root + "/only-user.png");
    touch(r.user_root + "/both.png");
    touch(r.resource_root + "/both.png");
    touch(r.resource_root + "/second.png");
    touch(r.extra_icon_folder + "/sub/extra.png");
    QDir().mkpath(r.resource_root + "/folder.png");  // a folder is no file

    EXPECT_EQ(resolve_icon_in(r, {"only-user.png"}), r.user_root + "/only-user.png");
    // The resource folder comes before the user folder when both hold the name.
    EXPECT_EQ(resolve_icon_in(r, {"both.png"}), r.resource_root + "/both.png");
    EXPECT_EQ(resolve_icon_in(r, {"missing.png", "second.png"}), r.resource_root + "/second.png");
    // When nothing is found, the answer is the first name in the resource folder, although no such
    // file exists. Callers get a path in any case and must not take it as proof of a file.
    EXPECT_EQ(resolve_icon_in(r, {"missing.png", "gone.png"}), r.resource_root + "/missing.png");
    EXPECT_EQ(resolve_icon_in(r, {"folder.png"}), r.resource_root + "/folder.png");
    EXPECT_EQ(resolve_icon_in(r, {"sub/extra.png"}), r.extra_icon_folder + "/sub/extra.png");
    // The extra folder belongs to development runs only.
    r.installed = true;
    // The same request as above now ends in the fallback, because the extra folder is skipped.
    EXPECT_EQ(resolve_icon_in(r, {"sub/extra.png"}), r.resource_root + "/sub/extra.png");
}

TEST(Catalogue, TablesKeysTitlesAndIcons) {
    // Sizes are asserted, not just expected, because the lines below index into the tables.
    // Together they give 10 + 11 + 5 = 26 keys.
    ASSERT_EQ(PERIODIC_WAVEFORMS.size(), 10u);
    ASSERT_EQ(NON_PERIODIC_WAVEFORMS.size(), 11u);
    ASSERT_EQ(WHITE_NOISE_WAVEFORMS.size(), 5u);
    EXPECT_EQ(PERIODIC_WAVEFORMS[0].key, "sine");
    EXPECT_EQ(PERIODIC_WAVEFORMS[0].title, "Sine wave");
    EXPECT_EQ(PERIODIC_WAVEFORMS[7].key, "trapezoidal");
    EXPECT_EQ(PERIODIC_WAVEFORMS[8].key, "modulated");
    EXPECT_EQ(NON_PERIODIC_WAVEFORMS[4].key, "exponentially_damped_discrete_sinusoid");
    EXPECT_EQ(NON_PERIODIC_WAVEFORMS[5].icon_file, "impulso.png");
    EXPECT_EQ(WHITE_NOISE_WAVEFORMS[2].title, "Laplacian distribution white noise");
    EXPECT_EQ(WHITE_NOISE_WAVEFORMS[2].icon_file, "laplace-distribution-white-noise.png");

    const QStringList keys = all_waveform_keys();
    EXPECT_EQ(keys.size(), 26);
    // Keys must be unique across all three tables, as find_waveform_entry() searches by key alone
    // and has no family to tell two entries apart.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 26);
    EXPECT_EQ(keys.first(), "sine");
    EXPECT_EQ(keys.last(), "brown");
    EXPECT_TRUE(PERIODIC_WAVEFORMS.contains("pulse_train"));
    EXPECT_FALSE(PERIODIC_WAVEFORMS.contains("sweep"));
    // Asserted first, since an unknown key gives null and the next line dereferences the result.
    ASSERT_NE(find_waveform_entry("step"), nullptr);
    EXPECT_EQ(find_waveform_entry("step")->title, "Step signal");
    // The lookup is case-sensitive.
    EXPECT_EQ(find_waveform_entry("Sine"), nullptr);

    // Every icon was resolved to a real image of the resources.
    for (const auto* table : {&PERIODIC_WAVEFORMS, &NON_PERIODIC_WAVEFORMS, &WHITE_NOISE_WAVEFORMS}) {
        for (const WaveformEntry& e : *table) {
            // Compares with a fresh search for the same file name, so a path fixed at start-up
            // must still be the one the search gives now.
            EXPECT_EQ(e.icon, _resolve_icon(e.icon_file));
            const QImage img(e.icon);
            EXPECT_FALSE(img.isNull()) << e.icon.toStdString();
            // An image that failed to load has width 0 and fails here as well.
            EXPECT_GE(img.width(), 96) << e.icon.toStdString();
        }
    }
}
