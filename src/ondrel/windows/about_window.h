// The About chooser with its three pages (summary, acknowledgments, author),
// and the topic dialog that shows the summary page.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>

class QCloseEvent;
class QPushButton;
class QTextBrowser;

namespace ondrel {

class AcknowledgmentsWindow;
class AuthorWindow;

// The summary page as HTML.
QString summary_html();

class AboutTopicDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutTopicDialog(const QString& title, QWidget* parent = nullptr);

    void set_html(const QString& html);
    QTextBrowser* browser() const { return _browser; }

private:
    QTextBrowser* _browser = nullptr;
};

class AboutWindow : public QWidget {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* parent = nullptr);
    ~AboutWindow() override;

    // Opens a page by key: "summary", "acknowledgments" or "author".
    void open_page(const QString& key);

    // Pages created so far (null until first opened).
    AboutTopicDialog* page_dialog(const QString& key) const;
    AcknowledgmentsWindow* acknowledgments_window() const { return _ack_window.get(); }
    AuthorWindow* author_window() const { return _author_window.get(); }

    QPushButton* _summary_btn = nullptr;
    QPushButton* _ack_btn = nullptr;
    QPushButton* _author_btn = nullptr;
    QPushButton* _close_btn = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::map<QString, std::unique_ptr<AboutTopicDialog>> _pages;
    std::unique_ptr<AcknowledgmentsWindow> _ack_window;
    std::unique_ptr<AuthorWindow> _author_window;
};

}  // namespace ondrel
