// The help dialog (the HTML manual) and the identity card (version, authors,
// current date and time). Both wear the chrome style sheet, which the restyling
// step finds by their class names.
#pragma once

#include "ondrel/version.h"

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QShowEvent;
class QTextBrowser;

namespace ondrel {

// Minimum width of the identity card and of the about-topic dialogs.
inline constexpr int MINIMUM_WIDTH = 360;

// Identity texts shared by the identity card and the summary page.
inline constexpr const char* IDENTITY_TITLE = "Ondrel \u2013 Digital Signal Generator";
inline constexpr const char* IDENTITY_VERSION = ONDREL_VERSION;
inline constexpr const char* IDENTITY_YEAR = "2026";
inline constexpr const char* IDENTITY_AUTHOR = "the Ondrel developers";
inline constexpr const char* IDENTITY_DEPARTMENT = "Digital signal processing teaching tools";
inline constexpr const char* IDENTITY_INSTITUTION = "The Ondrel open project (Ondrel)";

// The application image scaled to fit edge x edge (empty when it does not load).
QLabel* make_app_icon_label(int edge);

class HelpDialog : public QDialog {
    Q_OBJECT

public:
    explicit HelpDialog(QWidget* parent = nullptr);

    QTextBrowser* browser() const { return _browser; }

    // The manual's first page: HELP_FILE, or the page set here (empty restores
    // HELP_FILE); read when a dialog is built.
    static void set_help_file(const QString& path);
    static QString help_file();

private:
    QTextBrowser* _browser = nullptr;
    QDialogButtonBox* _buttons = nullptr;
};

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);

    // The six identity lines with the local date and time of this moment.
    static QString identity_text();
    QLabel* text_label() const { return _text; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* _text = nullptr;
};

}  // namespace ondrel
