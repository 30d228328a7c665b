// Start-up: relaunch decision, child environment and launch, Qt preparation,
// and the bootstrap called twice in one process.
#include "ondrel/app/app.h"

#include "ondrel/look/appearance.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/app/paths.h"

#include "shell_support.h"

#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace ondrel;

namespace {

// A default-constructed QProcessEnvironment is empty and does not inherit from the running
// process, so a case sees just the variables it lists.
QProcessEnvironment env_of(std::initializer_list<std::pair<const char*, const char*>> vars) {
    QProcessEnvironment env;
    for (const auto& [k, v] : vars) env.insert(k, v);
    return env;
}

}  // namespace

// A relaunch needs a variable whose name begins with upper-case SPYDER, whatever its value, and is
// called off only when ONDREL_CHILD is exactly "1". So "0" and " 1" with a leading space do not
// stop it.
TEST(Relaunch, DecisionIsAFunctionOfTheEnvironment) {
    const struct {
        QProcessEnvironment env;
        bool relaunch;
    } cases[] = {
        {env_of({}), false},
        {env_of({{"PATH", "/usr/bin"}}), false},
        {env_of({{"SPYDER_ARGS", "[]"}}), true},
        {env_of({{"SPYDER", ""}}), true},
        {env_of({{"SPYDERX", "1"}, {"HOME", "/root"}}), true},
        {env_of({{"MY_SPYDER_VAR", "1"}}), false},  // the text elsewhere in the name does not count
        {env_of({{"spyder_args", "1"}}), false},    // case-sensitive
        {env_of({{"Spyder", "1"}}), false},
        {env_of({{"ONDREL_CHILD", "1"}, {"SPYDER_ARGS", "1"}}), false},  // the relaunched child
        {env_of({{"ONDREL_CHILD", "0"}, {"SPYDER_ARGS", "1"}}), true},
        {env_of({{"ONDREL_CHILD", " 1"}, {"SPYDER_ARGS", "1"}}), true},
    };
    int i = 0;
    for (const auto& c : cases) EXPECT_EQ(_is_development_kernel(c.env), c.relaunch) << "case " << i++;
}

TEST(Relaunch, ChildEnvironment) {
    // ONDREL_CHILD starts as "0" so that the check for "1" below proves an existing value is
    // overwritten, not just that a missing one is added.
    const QProcessEnvironment parent = env_of({{"ONDREL_CHILD", "0"},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"QT_PLUGIN_PATH", "/somewhere"},
                                               {"QT_QPA_PLATFORM_PLUGIN_PATH", "/somewhere/platforms"},
                                               {"SPYDER_ARGS", "[]"},
                                               {"HOME", "/home/me"}});
    const QProcessEnvironment child = _child_environment(parent, "windows");
    EXPECT_EQ(child.value("ONDREL_CHILD"), "1");
    EXPECT_EQ(child.value("QT_QPA_PLATFORM"), "windows");
    EXPECT_FALSE(child.contains("QT_PLUGIN_PATH"));
    EXPECT_FALSE(child.contains("QT_QPA_PLATFORM_PLUGIN_PATH"));
    EXPECT_EQ(child.value("HOME"), "/home/me");
    EXPECT_EQ(child.value("SPYDER_ARGS"), "[]");
    // SPYDER_ARGS is still passed on, so the ONDREL_CHILD mark alone keeps the child from
    // relaunching itself again and again.
    EXPECT_FALSE(_is_development_kernel(child));

    // Where no platform name is forced, Qt chooses in the child.
    const QProcessEnvironment open = _child_environment(parent, QString());
    EXPECT_FALSE(open.contains("QT_QPA_PLATFORM"));
    EXPECT_EQ(open.value("ONDREL_CHILD"), "1");
#ifdef Q_OS_WIN
    EXPECT_EQ(_child_platform_name(), "windows");
#else
    EXPECT_EQ(_child_platform_name(), "");
#endif
}

// Runs a real shell as the child and lets it report its own environment and working folder through
// a file, since a detached process leaves no handle to wait on or read from.
TEST(Relaunch, StartsADetachedChildWithItsEnvironmentAndFolder) {
    QTemporaryDir tmp;
    const QString out = tmp.filePath("child.txt");
    // PATH is passed because the script calls mv, and OUT tells the script where to write.
    // QT_PLUGIN_PATH is set here so that its removal can be seen in the child.
    QProcessEnvironment env = _child_environment(
        env_of({{"PATH", "/usr/bin:/bin"}, {"QT_PLUGIN_PATH", "/x"}, {"OUT", qPrintable(out)}}), "windows");
    // The script writes to a temporary name and renames it when done, so once the file exists its
    // content is complete. The form ${QT_PLUGIN_PATH-unset} prints "unset" only if the variable is
    // absent, not if it is merely empty.
    ASSERT_TRUE(_development_launch("/bin/sh",
                                    {"-c",
                                     "printf '%s|%s|%s|%s' \"$ONDREL_CHILD\" \"$QT_QPA_PLATFORM\" "
                                     "\"${QT_PLUGIN_PATH-unset}\" \"$(pwd -P)\" > \"$OUT.tmp\" && "
                                     "mv \"$OUT.tmp\" \"$OUT\""},
                                    tmp.path(), env));
    // Polls for up to five seconds while events keep being processed, and ends as soon as the file
    // appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, 5000));
    // pwd -P resolves symbolic links, so the expected folder must be canonical too; a temporary
    // folder reached through a link would otherwise differ.
    EXPECT_EQ(QString::fromUtf8(shell_test::read_all(out)), "1|windows|unset|" + QDir(tmp.path()).canonicalPath());
}

TEST(QtPreparation, PluginFolderAndPlatform) {
    // Read before the call so that the later comparison holds whatever platform the test run was
    // started with.
    const QByteArray platform_before = qgetenv("QT_QPA_PLATFORM");
    _configure_qt_plugins();
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    EXPECT_EQ(qEnvironmentVariable("QT_PLUGIN_PATH"), plugins);
    // The platform folder variable is checked only where the Qt installation has such a folder.
    if (QFileInfo(plugins + "/platforms").isDir()) {
        EXPECT_EQ(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"), QDir(plugins).filePath("platforms"));
    }
    // A value set before start-up stays as it was.
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), platform_before);
    _set_windows_app_id();  // nothing to see off Windows; must not fail
}

TEST(Bootstrap, SecondCallReplacesTheWindowAndEverythingItOwns) {
    shell_test::app();
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};

    // Window factories outlive a single window, so they are reset before and after the test to
    // keep the stub from reaching other tests.
    reset_window_factories();
    // A plain widget stands in for the sine editor; the test is about ownership, not the editor's
    // content.
    set_window_factory("sine", [](QWidget*) -> QWidget* { return new QWidget(); });

    MainWindow* first = bootstrap_main(argc, argv);  // returns at once: the application exists
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(_WINDOW(), first);
    EXPECT_TRUE(first->isVisible());
    first->_open_sine_editor();
    // QPointer turns null when its object is deleted, so the checks after the second bootstrap
    // never touch a dead window.
    QPointer<QWidget> editor = first->owned_window("sine");
    ASSERT_FALSE(editor.isNull());
    ASSERT_TRUE(editor->isVisible());
    QPointer<MainWindow> old(first);

    MainWindow* second = bootstrap_main(argc, argv);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(_WINDOW(), second);
    EXPECT_TRUE(old.isNull());  // closed and deleted before the new one was shown
    // The editor may be already deleted or just closed and awaiting deletion; either way it must
    // be off the screen.
    EXPECT_TRUE(editor.isNull() || !editor->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->owned_window("sine"), nullptr);
    // The appearance was read again from its file (the factory record when there is none).
    Appearance expected = factory_appearance();
    // Works out the expected record the same way for both cases, so the test does not depend on
    // whether the user running it has an appearance file.
    if (QFileInfo(APPEARANCE_FILE()).isFile()) expected = load_appearance(APPEARANCE_FILE());
    EXPECT_EQ(get_appearance(), expected);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");

    second->close();
    delete second;
    // Deferred deletions wait for an event loop, and none is running here, so they are carried out
    // by hand before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    reset_window_factories();
}
