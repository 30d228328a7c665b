/*
 * Opens the main window's secondary windows through its own slots, looks them up by key with
 * owned_window, and then closes the main window to see that they go with it. Settings and help are
 * requested twice and must come back as the same object. The defaults editor and the summary page
 * are opened one level down, from the settings and about windows, and must close too.
 */
#include "settings_support.h"

#include "ondrel/windows/about_window.h"
#include "ondrel/settings/defaults_editor.h"
#include "ondrel/windows/dialogs.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/look/style.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace ondrel;
using settings_test::WindowTest;

namespace {

using MainWindowOpenTest = WindowTest;

TEST_F(MainWindowOpenTest, OpensSettingsAboutHelpAndIdentityAndClosesThemWithIt) {
    MainWindow main;
    main.show();

    main._open_settings_window();
    auto* settings = qobject_cast<SettingsWindow*>(main.owned_window(QStringLiteral("settings")));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    // Without a Qt parent, its closing has to come from the main window's own handling.
    EXPECT_EQ(settings->parent(), nullptr);
    main._open_settings_window();
    EXPECT_EQ(main.owned_window(QStringLiteral("settings")), settings);
    settings->_open_defaults_editor();

    main._open_about();
    auto* about = qobject_cast<AboutWindow*>(main.owned_window(QStringLiteral("about")));
    ASSERT_NE(about, nullptr);
    about->open_page(QStringLiteral("summary"));
    AboutTopicDialog* summary = about->page_dialog(QStringLiteral("summary"));
    ASSERT_NE(summary, nullptr);

    main._open_help();
    auto* help = qobject_cast<HelpDialog*>(main.owned_window(QStringLiteral("help")));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parent(), &main);
    EXPECT_EQ(help->styleSheet(), chrome_stylesheet());
    main._open_help();
    EXPECT_EQ(main.owned_window(QStringLiteral("help")), help);

    // The identity card runs modally; close it from the event loop.
    QString card_text;
    // Queued before the call below, which blocks until the card is accepted; card_text is
    // therefore filled when it returns.
    QTimer::singleShot(0, [&] {
        if (auto* card = qobject_cast<AboutDialog*>(QApplication::activeModalWidget())) {
            card_text = card->text_label()->text();
            EXPECT_EQ(card->styleSheet(), chrome_stylesheet());
            card->accept();
        }
    });
    main._open_identity();
    EXPECT_TRUE(card_text.startsWith(QStringLiteral("Ondrel \u2013 Digital Signal Generator")));

    // The pointers are read afterwards, so closing must hide these windows without destroying them
    // at once.
    main.close();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_FALSE(settings->defaults_editor()->isVisible());
    EXPECT_FALSE(about->isVisible());
    EXPECT_FALSE(summary->isVisible());
    EXPECT_FALSE(help->isVisible());
}

}  // namespace
