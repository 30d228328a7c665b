/*
 * Builds two dialogs, a browser for the manual and a card of identity lines, and the icon label
 * that heads the card. Each dialog assembles its widgets in its constructor and hands them to its
 * layout, which makes them its children. The manual's page is settled at construction from a
 * process-wide override, while the card composes its text again whenever it is shown.
 */
#include "ondrel/windows/dialogs.h"

#include "ondrel/app/paths.h"
#include "ondrel/shell/window_helpers.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QShowEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace ondrel {

// The label is returned without a parent, so the caller owns it until a layout or parent takes it.
// An image that does not load leaves the label blank.
QLabel* make_app_icon_label(int edge) {
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    const QPixmap image = fit_image(load_image(APP_ICON()), edge);
    if (!image.isNull()) {
        label->setPixmap(image);
    }
    return label;
}

// ---- HelpDialog ----------------------------------------------------------------------

namespace {
// Kept inside a function so that the string is constructed on first use, whatever the order of
// static initialisation; setter and getter share this one object.
QString& help_file_override() {
    static QString path;
    return path;
}
}  // namespace

void HelpDialog::set_help_file(const QString& path) {
    help_file_override() = path;
}

QString HelpDialog::help_file() {
    return help_file_override().isEmpty() ? HELP_FILE() : help_file_override();
}

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent) {
    const QString name = QString::fromUtf8(APP_NAME);
    setWindowTitle(QStringLiteral("%1 Help").arg(name));
    setModal(false);
    resize_within_screen(this, QSize(900, 640));

    auto* layout = new QVBoxLayout(this);
    _browser = new QTextBrowser;
    _browser->setOpenExternalLinks(true);
    _browser->setAccessibleName(QStringLiteral("Help"));
    layout->addWidget(_browser);
    _buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    layout->addWidget(_buttons);
    connect(_buttons, &QDialogButtonBox::accepted, this, &QWidget::close);
    // Qt gives the Close button the reject role, so this is the signal it sends.
    connect(_buttons, &QDialogButtonBox::rejected, this, &QWidget::close);

    const QString page = help_file();
    if (QFileInfo::exists(page)) {
        _browser->setSource(QUrl::fromLocalFile(page));
    } else {
        _browser->setHtml(QStringLiteral("<h1>%1 Help</h1><p>The help file could not be found.</p>").arg(name));
    }
}

// ---- AboutDialog ---------------------------------------------------------------------

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Ondrel"));
    setModal(true);
    setMinimumWidth(MINIMUM_WIDTH);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addWidget(make_app_icon_label(72));
    _text = new QLabel;
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    _text->setText(identity_text());
    layout->addWidget(_text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

QString AboutDialog::identity_text() {
    // One clock reading serves both fields, so the card cannot pair 23:59:59 with the next day's
    // date.
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList lines = {
        QString::fromUtf8(IDENTITY_TITLE),
        QStringLiteral("Version: %1 \u2013 %2")
            .arg(QString::fromUtf8(IDENTITY_VERSION), QString::fromUtf8(IDENTITY_YEAR)),
        QStringLiteral("Author: %1").arg(QString::fromUtf8(IDENTITY_AUTHOR)),
        QString::fromUtf8(IDENTITY_DEPARTMENT),
        QString::fromUtf8(IDENTITY_INSTITUTION),
        QStringLiteral("Date: %1  Time: %2")
            .arg(now.toString(QStringLiteral("dd/MM/yyyy")), now.toString(QStringLiteral("HH:mm:ss"))),
    };
    return lines.join(QLatin1Char('\n'));
}

void AboutDialog::showEvent(QShowEvent* event) {
    // Without this the card would show the time at which it was built.
    _text->setText(identity_text());
    QDialog::showEvent(event);
}

}  // namespace ondrel
