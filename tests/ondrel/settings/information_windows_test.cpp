/*
 * Checks the help, about, acknowledgments and author windows against the texts and pictures they
 * show, and then their layout at the smallest and largest font. Two helpers list the links of a
 * rendered page and click one at its place on screen, so the help test navigates as a user would.
 * Several tests point a window class at another file through a static setter before they build the
 * window. Such a setting holds for the whole process, so each of these tests sets it back with an
 * empty QString. The last test changes the appearance for the process in the same way and reloads
 * it at its end.
 */
#include "settings_support.h"

#include "ondrel/windows/about_window.h"
#include "ondrel/look/appearance.h"
#include "ondrel/windows/acknowledgments_window.h"
#include "ondrel/windows/author_window.h"
#include "ondrel/windows/dialogs.h"
#include "ondrel/app/paths.h"
#include "ondrel/look/style.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

using namespace ondrel;
using settings_test::WindowTest;

namespace {

using InformationWindowsTest = WindowTest;

// Every link target (href) of a document, with the position of its text.
std::vector<std::pair<QString, int>> links_of(const QTextDocument* document) {
    // Walks the blocks and their fragments in document order. A fragment is a run of text in one
    // character format, so a link whose text mixes formats gives several entries with the same
    // href.
    std::vector<std::pair<QString, int>> links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // A named anchor, a jump target in the page, also counts as an anchor format but has
            // no href. It is no link and is left out.
            if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                links.emplace_back(format.anchorHref(), fragment.position());
            }
        }
    }
    return links;
}

// Clicks the link at a document position the way a user does.
void click_link(QTextBrowser* browser, int position) {
    QTextCursor cursor(browser->document());
    // One character in, the cursor stands inside the link's text and not on its leading edge,
    // where a click could miss it.
    cursor.setPosition(position + 1);
    // cursorRect gives viewport coordinates, so the click goes to the viewport and not to the
    // browser. Nothing is scrolled here, so the link must already be in view.
    const QRect rect = browser->cursorRect(cursor);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, rect.center());
}

TEST_F(InformationWindowsTest, HelpOpensTheManualAndItsLinksNavigateInsideTheBrowser) {
    HelpDialog help;
    // Large enough to have the links clicked below in view without scrolling.
    help.resize(900, 640);
    help.show();
    // The layout has to be final before cursorRect can tell where a link is.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    EXPECT_EQ(help.windowTitle(), QStringLiteral(" Help"));
    EXPECT_FALSE(help.isModal());
    QTextBrowser* browser = help.browser();
    // Links with other schemes than file or qrc go to the desktop's handler, while the manual's
    // own pages open in this browser.
    EXPECT_TRUE(browser->openExternalLinks());
    // Canonical paths resolve symbolic links and "..", so two spellings of the same file compare
    // equal.
    EXPECT_EQ(QFileInfo(browser->source().toLocalFile()).canonicalFilePath(),
              QFileInfo(HELP_FILE()).canonicalFilePath());
    EXPECT_EQ(browser->documentTitle(), QStringLiteral("Ondrel Help"));

    // Click "File layouts" in the contents table.
    int position = -1;
    for (const auto& [href, pos] : links_of(browser->document())) {
        if (href == QLatin1String("files.html")) position = pos;
    }
    // The position stays at -1 when no link has the wanted target, and a click computed from that
    // would land anywhere.
    ASSERT_GE(position, 0);
    click_link(browser, position);
    EXPECT_TRUE(browser->source().toString().endsWith(QStringLiteral("help/files.html")))
        << browser->source().toString().toStdString();
    EXPECT_EQ(browser->documentTitle(), QStringLiteral("File layouts"));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("variable_names")));

    // And onwards from that page, then back.
    position = -1;
    for (const auto& [href, pos] : links_of(browser->document())) {
        if (href == QLatin1String("tools.html")) position = pos;
    }
    ASSERT_GE(position, 0);
    click_link(browser, position);
    EXPECT_EQ(browser->documentTitle(), QStringLiteral("Opening a file in other tools"));
    // Two steps, one for each link followed: from the tools page to the file layouts, then to the
    // first page.
    browser->backward();
    browser->backward();
    EXPECT_EQ(browser->documentTitle(), QStringLiteral("Ondrel Help"));
}

TEST_F(InformationWindowsTest, MissingManualShowsTheFallbackPage) {
    HelpDialog::set_help_file(path(QStringLiteral("help/index.html")));
    HelpDialog help;
    // The setting is cleared as soon as the dialog is built. The fallback still shows below, so
    // the file is chosen in the constructor.
    HelpDialog::set_help_file(QString());
    EXPECT_EQ(help.browser()->toPlainText(),
              QStringLiteral("Help\nThe help file could not be found."));  // HTML drops the leading blank
    // The fallback is set as text and not loaded from an address, which leaves the source empty.
    EXPECT_TRUE(help.browser()->source().isEmpty());
}

TEST_F(InformationWindowsTest, EveryManualLinkReachesAPageOrAnchorThatExists) {
    const QDir help_dir = QFileInfo(HELP_FILE()).dir();
    const QStringList pages = help_dir.entryList({QStringLiteral("*.html")}, QDir::Files);
    // With an empty or wrong folder the loops below would run over nothing and pass, so a minimum
    // of pages is required first.
    ASSERT_GE(pages.size(), 8);
    std::set<QString> linked;
    for (const QString& page : pages) {
        QTextBrowser browser;
        browser.setSource(QUrl::fromLocalFile(help_dir.filePath(page)));
        EXPECT_FALSE(browser.documentTitle().isEmpty()) << page.toStdString();
        for (const auto& [href, pos] : links_of(browser.document())) {
            // Resolves the href against the page it stands on. A bare "#part" becomes the page
            // itself with that fragment, and "files.html" its neighbour in the folder.
            const QUrl target = browser.source().resolved(QUrl(href));
            // The manual may link to local files alone: a web address in a page fails here.
            ASSERT_TRUE(target.isLocalFile()) << href.toStdString();
            EXPECT_TRUE(QFileInfo::exists(target.toLocalFile())) << page.toStdString() << " -> " << href.toStdString();
            // Collects bare file names, the same form that entryList gives, for the orphan check
            // at the end.
            linked.insert(QFileInfo(target.toLocalFile()).fileName());
            if (target.hasFragment()) {
                QFile file(target.toLocalFile());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                // Searches the raw HTML for name="...", so a jump target in the manual has to be
                // written with the name attribute in double quotes. An id alone would not be
                // found.
                EXPECT_TRUE(file.readAll().contains(QStringLiteral("name=\"%1\"").arg(target.fragment()).toUtf8()))
                    << href.toStdString();
            }
        }
    }
    // No page is an orphan.
    for (const QString& page : pages) {
        EXPECT_TRUE(linked.count(page)) << page.toStdString() << " is not linked from any page";
    }
}

TEST_F(InformationWindowsTest, ManualStatesEveryGeneratorFormula) {
    const QDir help_dir = QFileInfo(HELP_FILE()).dir();
    QString all;
    for (const QString& page : help_dir.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        // Rendering the page first removes tags and decodes entities, so a title is found even
        // where markup splits it in the source.
        QTextBrowser browser;
        browser.setSource(QUrl::fromLocalFile(help_dir.filePath(page)));
        // The pages are joined into one text: a title may stand on any page, and its page does not
        // matter.
        all += browser.toPlainText();
    }
    const char* titles[] = {"Sine wave",
                            "Square wave",
                            "Triangle wave",
                            "Sawtooth wave",
                            "Reverse sawtooth wave",
                            "Impulse train",
                            "Pulse train",
                            "Trapezoidal wave",
                            "Sweep signal",
                            "Exponential signal",
                            "Damped sine signal",
                            "Discrete-time exponential",
                            "Exponentially damped discrete-time sinusoid",
                            "Impulse signal",
                            "Step signal",
                            "Rectangular pulse",
                            "Triangle pulse",
                            "Trapezoidal pulse",
                            "Gaussian distribution white noise",
                            "Uniform distribution white noise",
                            "Laplacian distribution white noise",
                            "h5py",
                            "loadmat",
                            "read_parquet",
                            "ondrel_config.json",
                            "ondrel_appearance.json"};
    for (const char* title : titles) {
        // The comparison is case-sensitive, so the manual has to spell each title as the list
        // does.
        EXPECT_TRUE(all.contains(QString::fromUtf8(title))) << title;
    }
}

TEST_F(InformationWindowsTest, IdentityCardShowsTheDateAndTimeOfTheMoment) {
    AboutDialog card;
    EXPECT_EQ(card.windowTitle(), QStringLiteral("Ondrel"));
    EXPECT_TRUE(card.isModal());
    EXPECT_GE(card.minimumWidth(), MINIMUM_WIDTH);
    const QDateTime before = QDateTime::currentDateTime();
    // The card is modal, but show() returns at once where exec() would block the test until
    // someone closed it.
    card.show();
    const QStringList lines = card.text_label()->text().split(QLatin1Char('\n'));
    // The lines are read by index up to 5, so the count has to be right before that.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("Ondrel \u2013 Digital Signal Generator"));
    // The version of the CMake project, as ondrel-cli --version and the package show it.
    EXPECT_EQ(lines[1], QStringLiteral("Version: %1 \u2013 2026").arg(QString::fromUtf8(ONDREL_VERSION)));
    EXPECT_EQ(lines[2], QStringLiteral("Author: the Ondrel developers"));
    // Captures date and time separately, because two blanks and a label stand between them. Joined
    // with one blank they fit the format used for parsing.
    const QRegularExpression stamp(QStringLiteral("^Date: (\\d\\d/\\d\\d/\\d{4})  Time: (\\d\\d:\\d\\d:\\d\\d)$"));
    const auto match = stamp.match(lines[5]);
    ASSERT_TRUE(match.hasMatch()) << lines[5].toStdString();
    const QDateTime shown = QDateTime::fromString(match.captured(1) + QLatin1Char(' ') + match.captured(2),
                                                  QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    ASSERT_TRUE(shown.isValid());
    // The card shows whole seconds, so its time can lie a little before the moment taken above:
    // 10:00:05.9 is shown as 10:00:05. The absolute value and the two seconds allow for that and
    // for a slow show.
    EXPECT_LE(std::abs(shown.secsTo(before)), 2);
    card.accept();
    EXPECT_EQ(card.result(), QDialog::Accepted);
}

TEST_F(InformationWindowsTest, AboutWindowOpensEachPageOnceAndClosesThemWithIt) {
    AboutWindow about;
    EXPECT_EQ(about.objectName(), QStringLiteral("AboutWindow"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    about.show();
    QTest::mouseClick(about._summary_btn, Qt::LeftButton);
    // Pages are looked up by a key, and the result is null when there is no dialog for it, hence
    // the ASSERT before it is used.
    AboutTopicDialog* summary = about.page_dialog(QStringLiteral("summary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->windowTitle(), QStringLiteral("Summary"));
    EXPECT_FALSE(summary->browser()->openExternalLinks());
    EXPECT_EQ(summary->styleSheet(), chrome_stylesheet());
    EXPECT_TRUE(summary->browser()->toPlainText().contains(QStringLiteral("GNU Octave")));

    // Plants a text that the second click has to replace. The click reuses the dialog but fills in
    // the page anew, so both the pointer and the content are checked.
    summary->set_html(QStringLiteral("<p>changed</p>"));
    QTest::mouseClick(about._summary_btn, Qt::LeftButton);
    EXPECT_EQ(about.page_dialog(QStringLiteral("summary")), summary);  // the same dialog
    EXPECT_TRUE(summary->browser()->toPlainText().startsWith(QStringLiteral("Ondrel \u2013 Digital Signal Generator")));

    QTest::mouseClick(about._ack_btn, Qt::LeftButton);
    QTest::mouseClick(about._author_btn, Qt::LeftButton);
    AcknowledgmentsWindow* ack = about.acknowledgments_window();
    AuthorWindow* author = about.author_window();
    // Both pointers are used from here on, and also after the about window is closed.
    ASSERT_TRUE(ack && author);
    EXPECT_TRUE(ack->isVisible());
    EXPECT_TRUE(author->isVisible());
    QTest::mouseClick(about._ack_btn, Qt::LeftButton);
    EXPECT_EQ(about.acknowledgments_window(), ack);

    // Closing hides the dependent windows but does not delete them. The pointers are still used
    // below, and the author window comes back as the same object.
    QTest::mouseClick(about._close_btn, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_FALSE(summary->isVisible());
    EXPECT_FALSE(ack->isVisible());
    EXPECT_FALSE(author->isVisible());

    // Reopened, the same windows come back.
    about.show();
    QTest::mouseClick(about._author_btn, Qt::LeftButton);
    EXPECT_EQ(about.author_window(), author);
    EXPECT_TRUE(author->isVisible());
}

TEST_F(InformationWindowsTest, SummaryPageHasItsFixedParagraphs) {
    // The expected folder is first given native separators and then HTML-escaped, as it has to
    // stand in the page: an "&" in the path appears as "&amp;".
    const QString html = summary_html();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<h2>Ondrel \u2013 Digital Signal Generator</h2>")));
    EXPECT_TRUE(html.contains(
        QStringLiteral("<p>Ondrel is a Windows desktop digital signal generator for teaching and laboratory "
                       "work. From a narrow control bar")));
    // Where the settings are: this process's user root (the test's temporary folder).
    EXPECT_TRUE(html.contains(QStringLiteral("Both are saved in the folder <code>%1</code> and reapplied at startup.")
                                  .arg(QDir::toNativeSeparators(user_root()).toHtmlEscaped())))
        << html.toStdString();
    // The version comes from the build's ONDREL_VERSION, so raising it needs no change here.
    EXPECT_TRUE(html.contains(QStringLiteral("Ondrel version %1 (2026)").arg(QString::fromUtf8(ONDREL_VERSION))));
    EXPECT_TRUE(html.contains(QStringLiteral("the Ondrel developers")));
}

TEST_F(InformationWindowsTest, AcknowledgmentsPictureScalesWithoutDistortion) {
    AcknowledgmentsWindow window;
    EXPECT_EQ(window.objectName(), QStringLiteral("AcknowledgmentsWindow"));
    // The window's own rules follow the common sheet. In Qt style sheets the later of two equally
    // specific rules wins, so the order matters.
    EXPECT_EQ(window.styleSheet(), editor_stylesheet() + ack_style_rules(get_appearance()));
    EXPECT_TRUE(ACK_TEXT.endsWith(QStringLiteral("Errors that remain are the author\u2019s.")));
    // Two blank lines, hence three paragraphs.
    EXPECT_EQ(ACK_TEXT.count(QStringLiteral("\n\n")), 2);
    // A window has either the picture label or the label with the message. The other pointer is
    // null.
    _ScaledImage* image = window.image_label();
    ASSERT_NE(image, nullptr) << "resources/ack.jpg did not load";
    EXPECT_EQ(window.missing_label(), nullptr);
    // The cast makes this a floating-point division. Whole numbers would cut a ratio such as 1.5
    // down to 1.
    const double aspect = double(image->source().width()) / image->source().height();

    window.resize(980, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize first = image->pixmap().size();
    EXPECT_TRUE(first.width() <= image->width() && first.height() <= image->height());
    // Scaled sizes are whole pixels, so the ratio cannot be met exactly: 299 by 200 gives 1.495
    // where 1.5 is wanted.
    EXPECT_NEAR(double(first.width()) / first.height(), aspect, 0.02);

    window.resize(1400, 1000);
    // Lets the layout pass the new window size on to the label, which then scales its picture
    // again.
    QApplication::processEvents();
    const QSize second = image->pixmap().size();
    EXPECT_GT(second.height(), first.height());
    EXPECT_NEAR(double(second.width()) / second.height(), aspect, 0.02);

    // A label below 8 pixels keeps the picture it has.
    _ScaledImage tiny(image->source());
    tiny.resize(100, 150);
    // The label is not shown, so Qt holds its resize event back, and the fitting has to be called
    // directly.
    tiny.refit();
    const QSize kept = tiny.pixmap().size();
    // Without this the label's minimum size could keep the next resize from going down to 5
    // pixels.
    tiny.setMinimumSize(0, 0);
    // The width alone is below the limit. One side that is too small is enough to keep the
    // picture.
    tiny.resize(5, 150);
    tiny.refit();
    EXPECT_EQ(tiny.pixmap().size(), kept);
}

TEST_F(InformationWindowsTest, AuthorWindowReadsItsBiographyAndFallsBackForABlankFile) {
    const QString text_file = path(QStringLiteral("Author.txt"));
    auto write = [&](const QByteArray& bytes) {
        QFile file(text_file);
        // A failing ASSERT leaves this lambda, not the test. The file is closed when the lambda
        // ends, so the window reads complete bytes.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    AuthorWindow::set_text_file(text_file);
    // Blanks, a tab and line breaks alone count as no biography.
    write("  \n\t  \n");
    {
        AuthorWindow window;
        window.show();
        // The label holds the plain fallback text, the same constant that a missing file gives
        // further down.
        EXPECT_EQ(window.bio_label()->text(), AUTHOR_FALLBACK_BIO);
        EXPECT_NE(window.portrait_label(), nullptr) << "resources/ZEBL.jpg did not load";
        EXPECT_EQ(window.objectName(), QStringLiteral("AuthorWindow"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("The author"));

        // An edit made while the window is hidden shows at the next opening.
        window.close();
        // The bytes c3 a9 are "é" in UTF-8. The blanks and line breaks around the text are trimmed
        // before it is shown.
        write("\n  Caf\xc3\xa9 notes from the bench.  \n");
        window.show();
        EXPECT_EQ(window.bio_label()->text(), QStringLiteral("Caf\u00e9 notes from the bench."));

        // The byte ff cannot occur in UTF-8. Such a file gives the fallback as a whole, not a text
        // with replacement characters.
        write("\xff\xfe not UTF-8");
        window.close();
        window.show();
        EXPECT_EQ(window.bio_label()->text(), AUTHOR_FALLBACK_BIO);
    }
    EXPECT_EQ(AuthorWindow::biography_text(path(QStringLiteral("missing.txt"))), AUTHOR_FALLBACK_BIO);
    // Has to come before the next check, which calls biography_text() without a path and so
    // depends on the setting.
    AuthorWindow::set_text_file(QString());
    // The delivered biography is used by default.
    EXPECT_NE(AuthorWindow::biography_text(), AUTHOR_FALLBACK_BIO);
}

TEST_F(InformationWindowsTest, MissingOrUndecodablePicturesShowTheirMessages) {
    const QString missing = path(QStringLiteral("ack.jpg"));
    // Set before the window is built, because the choice between picture and message is already
    // made when the constructor returns.
    AcknowledgmentsWindow::set_picture_file(missing);
    {
        AcknowledgmentsWindow window;
        EXPECT_EQ(window.image_label(), nullptr);
        ASSERT_NE(window.missing_label(), nullptr);
        EXPECT_EQ(window.missing_label()->text(),
                  QStringLiteral("The acknowledgments image could not be loaded:\n%1").arg(missing));
        EXPECT_EQ(window.missing_label()->objectName(), QStringLiteral("AckBody"));
        window.show();  // opens all the same
    }
    // This file exists and can be read but does not decode as a picture, which is a different way
    // to fail than the missing file above.
    QFile broken(path(QStringLiteral("ZEBL.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is not a picture");
    // Closing writes out the buffered bytes before the windows read the file.
    broken.close();
    AcknowledgmentsWindow::set_picture_file(broken.fileName());
    AuthorWindow::set_portrait_file(broken.fileName());
    {
        AcknowledgmentsWindow ack;
        ASSERT_NE(ack.missing_label(), nullptr);
        // The acknowledgments message ends with the file's path, while the author window's message
        // is a fixed sentence without one.
        EXPECT_TRUE(ack.missing_label()->text().endsWith(broken.fileName()));
        AuthorWindow author;
        EXPECT_EQ(author.portrait_label(), nullptr);
        ASSERT_NE(author.missing_label(), nullptr);
        EXPECT_EQ(author.missing_label()->text(), QStringLiteral("The author photograph could not be loaded."));
    }
    // Both settings would otherwise hold for windows that later tests build.
    AcknowledgmentsWindow::set_picture_file(QString());
    AuthorWindow::set_portrait_file(QString());
}

TEST_F(InformationWindowsTest, RestyleReachesTheInformationWindows) {
    AboutWindow about;
    AcknowledgmentsWindow ack;
    AboutDialog card;
    // Cleared first, so the sheet found below must come from the restyling and not from the
    // constructor.
    card.setStyleSheet(QString());
    // None of the three windows has been shown. The restyling has to reach windows that merely
    // exist.
    restyle_open_windows();
    EXPECT_EQ(about.styleSheet(), editor_stylesheet());
    EXPECT_EQ(ack.styleSheet(), editor_stylesheet() + ack_style_rules(get_appearance()));  // its own rules stay
    EXPECT_EQ(card.styleSheet(), chrome_stylesheet());
}

// Every word-wrapped label inside a scroll area's text gets the height its
// text needs at its width, and the area can scroll to the last line.
void expect_whole_texts(QScrollArea* area) {
    // An ASSERT here leaves this helper alone, and the calling test goes on.
    ASSERT_NE(area, nullptr);
    QWidget* text = area->widget();
    ASSERT_NE(text, nullptr);
    for (QLabel* label : text->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        // The height of a wrapped label depends on its width, so heightForWidth is asked with the
        // width it really has. A label without wrapping needs one line of its font.
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->contentsRect().width()) : label->fontMetrics().height();
        EXPECT_GE(label->contentsRect().height(), needed) << label->text().left(40).toStdString();
        // A label wider than the viewport would have its text cut at the side.
        EXPECT_LE(label->width(), area->viewport()->width()) << label->text().left(40).toStdString();
    }
    // The scroll range must be exactly the part that does not fit: a text of 900 in a viewport of
    // 560 gives 340, and one of 400 gives 0. A smaller maximum would keep the last line out of
    // reach.
    EXPECT_EQ(area->verticalScrollBar()->maximum(), std::max(0, text->height() - area->viewport()->height()));
}

TEST_F(InformationWindowsTest, AuthorAndAcknowledgmentsTextsScrollInsteadOfBeingCutAtLargeFonts) {
    for (int size : {FONT_SIZE_MIN, FONT_SIZE_MAX}) {
        // Adds the font size to each failure message, since both rounds run the same checks.
        SCOPED_TRACE(size);
        Appearance look = preset_values(QStringLiteral("high_contrast"));
        look.ui_size = size;
        look.mono_size = size;
        // Saving also installs the look, and the windows are built after it and after the
        // application style, so that they take up the new sizes.
        save_appearance(look, path(QStringLiteral("appearance.json")));
        apply_app_style(qobject_cast<QApplication*>(QCoreApplication::instance()));

        AuthorWindow author;
        AcknowledgmentsWindow ack;
        // The plates' texts follow the chosen size.
        EXPECT_TRUE(author_style_rules(look).contains(QStringLiteral("font-size: %1px").arg(size + 1)));
        EXPECT_TRUE(ack_style_rules(look).contains(QStringLiteral("font-size: %1px").arg(size + 1)));
        // The smallest the windows get, and a laptop screen's share (728 px less a title bar).
        for (QWidget* w : {static_cast<QWidget*>(&author), static_cast<QWidget*>(&ack)}) {
            // The window cannot get as small as 1 by 1, so this asks for the least size it allows.
            // The second size is that of a small screen.
            for (const QSize wanted : {QSize(1, 1), QSize(900, 560)}) {
                w->resize(wanted);
                w->show();
                // Sizes and scroll ranges are settled when the pending layout events have run, so
                // this comes before measuring.
                QCoreApplication::processEvents();
                // 688 is 728 less 40 for the title bar. A larger minimum would push the window's
                // lower edge off such a screen.
                EXPECT_LE(w->minimumSizeHint().height(), 688);
                expect_whole_texts(w == &author ? author.text_scroll() : ack.text_scroll());
            }
            w->hide();
        }
        // The plate's colour shows through the scrolling text, in a real rendering.
        for (QWidget* w : {static_cast<QWidget*>(&author), static_cast<QWidget*>(&ack)}) {
            w->resize(900, 560);
            w->show();
            QCoreApplication::processEvents();
            QScrollArea* area = w == &author ? author.text_scroll() : ack.text_scroll();
            const QImage shot = w->grab().toImage();
            // The commonest colour behind the texts is the plate's.
            const QRect view(area->viewport()->mapTo(w, QPoint(0, 0)), area->viewport()->size());
            std::map<QRgb, int> counts;
            // Every third pixel in both directions, one in nine, is enough to find the main
            // colour. The picture is in device pixels: at a ratio of 2 the point (10, 20) is read
            // at (20, 40).
            for (int y = view.top(); y <= view.bottom(); y += 3)
                for (int x = view.left(); x <= view.right(); x += 3)
                    ++counts[shot.pixel(QPoint(x, y) * shot.devicePixelRatio())];
            // Compares by count. The map's own order is by colour value and says nothing about how
            // often a colour occurs.
            const auto commonest = std::max_element(counts.begin(), counts.end(),
                                                    [](const auto& a, const auto& b) { return a.second < b.second; });
            ASSERT_NE(commonest, counts.end());
            // name() gives "#rrggbb" without alpha, so the two colours compare as texts. A scroll
            // area that painted its own background would show another colour here.
            EXPECT_EQ(QColor(commonest->first).name(), parse_color(look.instrument_face).name())
                << w->objectName().toStdString();
            w->hide();
        }
        // A restyle keeps the plates' own rules, hence their sizes.
        restyle_open_windows();
        // Shown again after the restyling, so the texts are measured with the new sheet.
        author.show();
        QCoreApplication::processEvents();
        expect_whole_texts(author.text_scroll());
        // The window's own rules must still stand at the end of its sheet. Without them the plate
        // would lose its font size.
        EXPECT_TRUE(author.styleSheet().endsWith(author_style_rules(look)));
    }
    // The look and the application style are shared by the process, so the high-contrast look is
    // replaced before another test builds a window.
    load_appearance(path(QStringLiteral("missing.json")));
    apply_app_style(qobject_cast<QApplication*>(QCoreApplication::instance()));
}

}  // namespace
