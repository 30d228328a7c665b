/*
 * Shows the About chooser, a small window whose three buttons lead to pages in windows of their
 * own. Each button passes its key to open_page, which creates the page on first use, keeps it for
 * later and brings it to the front. The summary goes into an AboutTopicDialog as HTML rebuilt at
 * each opening, while the other two pages fill themselves in. The pages have no Qt parent:
 * AboutWindow owns them through unique pointers and closes them in its closeEvent.
 */
#include "ondrel/windows/about_window.h"

#include "ondrel/app/paths.h"
#include "ondrel/windows/acknowledgments_window.h"
#include "ondrel/windows/author_window.h"
#include "ondrel/windows/dialogs.h"
#include "ondrel/shell/window_helpers.h"
#include "ondrel/look/style.h"

#include <QCloseEvent>
#include <QDir>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace ondrel {

namespace {

// Where the two settings files live, for the summary: the folder, and whether
// an administrator's files beside the program are read until the user saves.
QString settings_place_html() {
    const Roots& r = roots();
    QString place =
        QStringLiteral("the folder <code>%1</code>").arg(QDir::toNativeSeparators(r.user_root).toHtmlEscaped());
    // The arg call binds to the new literal before the append, so a percent sequence in the user
    // folder's path, already in place, is not taken for a placeholder. Both paths are HTML-escaped
    // because they land inside markup.
    if (!r.seed_root.isEmpty())
        place += QStringLiteral(" (until the first save they are read from <code>%1</code>, beside the application)")
                     .arg(QDir::toNativeSeparators(r.seed_root).toHtmlEscaped());
    return place;
}

}  // namespace

QString summary_html() {
    const QString version = QString::fromUtf8(IDENTITY_VERSION);
    const QString year = QString::fromUtf8(IDENTITY_YEAR);
    // One multi-argument arg call substitutes the six values in a single pass; with chained calls
    // a "%1" inside a folder name could be replaced by a later value. Placeholders are numbered by
    // argument, so %6, the settings place, may stand before %1 in the text.
    return QStringLiteral(
               "<h2>Ondrel \u2013 Digital Signal Generator</h2>"
               "<p>Ondrel is a Windows desktop digital signal generator for teaching and "
               "laboratory work. From a narrow control bar you open instrument windows for "
               "periodic waves (sine, square, triangle, sawtooth, reverse sawtooth, impulse train, "
               "pulse train, trapezoidal), non-periodic signals (sweeps, exponentials, damped "
               "sinusoids, impulses, steps, and pulses), and white noise (Gaussian, uniform, "
               "Laplacian). Each window builds a finite record of <em>N</em> samples at a chosen "
               "sampling frequency <em>f</em><sub>s</sub>, with floating-point or fixed-point "
               "arithmetic, an oscilloscope-style preview, and a progress gauge while synthesis "
               "runs.</p>"
               "<p>Run writes the sequence to a folder you choose as HDF5, Parquet, or MATLAB, "
               "always storing <em>f</em><sub>s</sub> as a first-class variable so the file can be "
               "opened later in an analyzer such as GNU Octave. "
               "Configuration sets shared defaults (destination, format, length, "
               "<em>f</em><sub>s</sub>, numeric type) and the on-screen appearance (fonts, colors, "
               "and named themes). Both are saved in %6 and reapplied at startup. "
               "Ondrel version %1 (%2) \u2013 %3, %4 \u2013 is written by %5.</p>")
        .arg(version, year, QString::fromUtf8(IDENTITY_DEPARTMENT), QString::fromUtf8(IDENTITY_INSTITUTION),
             QString::fromUtf8(IDENTITY_AUTHOR), settings_place_html());
}

// ---- AboutTopicDialog ----------------------------------------------------------------

AboutTopicDialog::AboutTopicDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    // Non-modal, so the chooser and the other pages stay usable while the summary is open.
    setModal(false);
    setMinimumWidth(MINIMUM_WIDTH);
    resize(560, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(make_app_icon_label(72));
    _browser = new QTextBrowser;
    _browser->setOpenExternalLinks(false);
    _browser->setAccessibleName(title);
    layout->addWidget(_browser, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QWidget::close);
    // A standard Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
}

void AboutTopicDialog::set_html(const QString& html) {
    _browser->setHtml(html);
}

// ---- AboutWindow ---------------------------------------------------------------------

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent) {
    prepare_tool_window(this, QStringLiteral("AboutWindow"), QStringLiteral("About"));
    setStyleSheet(editor_stylesheet());
    resize(520, 400);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);
    root->addLayout(make_header_row(QStringLiteral("About")));

    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 28, 24, 28);
    column->setSpacing(16);
    column->addStretch(1);
    _summary_btn = new QPushButton(QStringLiteral("Summary"));
    _ack_btn = new QPushButton(QStringLiteral("Acknowledgments"));
    _author_btn = new QPushButton(QStringLiteral("The author"));
    const std::pair<QPushButton*, QString> choices[] = {
        {_summary_btn, QStringLiteral("summary")},
        {_ack_btn, QStringLiteral("acknowledgments")},
        {_author_btn, QStringLiteral("author")},
    };
    for (const auto& [button, key] : choices) {
        button->setObjectName(QStringLiteral("SettingsChoiceButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(button->text());
        column->addWidget(button);
        // The init-capture copies the key into the lambda: choices ends with the constructor,
        // before a click can come, and C++17 does not allow a plain capture of a structured
        // binding.
        connect(button, &QPushButton::clicked, this, [this, key = key] { open_page(key); });
    }
    column->addStretch(1);
    root->addLayout(column, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _close_btn = new QPushButton(QStringLiteral("Close"));
    _close_btn->setMinimumWidth(88);
    buttons->addWidget(_close_btn);
    root->addLayout(buttons);
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);
}

// Defined here, where the page classes are complete; the header only forward-declares two of them,
// and a unique_ptr cannot delete an incomplete type.
AboutWindow::~AboutWindow() = default;

// Looks up with find, since operator[] would add an empty entry for a key not yet opened. The map
// keeps ownership of the dialog; "author" and "acknowledgments" give null here, as those windows
// have their own members.
AboutTopicDialog* AboutWindow::page_dialog(const QString& key) const {
    const auto found = _pages.find(key);
    return found == _pages.end() ? nullptr : found->second.get();
}

void AboutWindow::open_page(const QString& key) {
    QWidget* window = nullptr;
    if (key == QLatin1String("acknowledgments")) {
        if (!_ack_window) {
            _ack_window = std::make_unique<AcknowledgmentsWindow>();
        }
        window = _ack_window.get();
    } else if (key == QLatin1String("author")) {
        if (!_author_window) {
            _author_window = std::make_unique<AuthorWindow>();
        }
        window = _author_window.get();
    } else if (key == QLatin1String("summary")) {
        auto& page = _pages[key];
        if (!page) {
            page = std::make_unique<AboutTopicDialog>(QStringLiteral("Summary"));
            // AboutTopicDialog sets no style itself, unlike the other two pages, whose
            // constructors call set_editor_style.
            apply_widget_style(page.get());
        }
        // Set outside the creation block, so a page opened again shows the settings folders as
        // roots() gives them now.
        page->set_html(summary_html());
        window = page.get();
    } else {
        // An unknown key leaves here, because window is still null and would be dereferenced
        // below.
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// Closing a widget does not close top-level windows that are not its children, so the pages are
// closed here by hand. Those not yet created are null and skipped.
void AboutWindow::closeEvent(QCloseEvent* event) {
    for (auto& [key, page] : _pages) {
        if (page) {
            page->close();
        }
    }
    if (_ack_window) {
        _ack_window->close();
    }
    if (_author_window) {
        _author_window->close();
    }
    QWidget::closeEvent(event);
}

}  // namespace ondrel
