// ondrel --help and --version: answered before Qt starts, so they work on a
// machine without a display (the manual page is made from them at build time).
#include "ondrel/app/command_line.h"
#include "ondrel/app/paths.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sstream>

using namespace ondrel;

TEST(CommandLine, HelpAndVersionAreAnsweredOtherArgumentsGoToQt) {
    struct Case {
        std::vector<const char*> argv;
        bool answered;
        std::string starts;
    } cases[] = {
        {{"ondrel", "--version"}, true, std::string("ondrel (Ondrel) ") + ONDREL_VERSION + "\n"},
        {{"ondrel", "-V"}, true, "ondrel (Ondrel) "},
        {{"ondrel", "--help"}, true, "Usage: ondrel [OPTION]..."},
        {{"ondrel", "-platform", "offscreen", "-h"}, true, "Usage: ondrel"},
        {{"ondrel"}, false, ""},
        {{"ondrel", "-platform", "offscreen"}, false, ""},
        {{"ondrel", "--versions"}, false, ""},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        const auto status = answer_information_options(int(c.argv.size()), c.argv.data(), out);
        EXPECT_EQ(status.has_value(), c.answered) << c.argv.back();
        if (c.answered) {
            EXPECT_EQ(*status, 0);
        }
        EXPECT_EQ(out.str().rfind(c.starts, 0), 0u) << out.str();
    }
    // The help names the settings files, where they live and what moves them.
    for (const char* word : {"ondrel_config.json", "ondrel_appearance.json", "XDG_CONFIG_HOME", "~/.config/ondrel",
                             SETTINGS_DIR_VARIABLE, "Options:", "Files:", "Environment:"})
        EXPECT_NE(gui_help_text().find(word), std::string::npos) << word;
}

TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    // The X11 platform with no display would end the program with an error if Qt started.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* option : {"--version", "--help"}) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ONDREL_BINARY_DIR "/bin/ondrel"), {QString::fromLatin1(option)});
        ASSERT_TRUE(program.waitForFinished(20000)) << option;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << option;
        EXPECT_EQ(program.exitCode(), 0) << option << program.readAllStandardError().toStdString();
        const QByteArray out = program.readAllStandardOutput();
        EXPECT_EQ(out.startsWith("ondrel (Ondrel) "), QByteArray(option) == "--version") << out.toStdString();
    }
}
