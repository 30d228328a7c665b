#include "ondrel/shell/main_window.h"

#include "ondrel/shell/control_bar.h"
#include "ondrel/app/paths.h"
#include "ondrel/shell/waveform_catalogue.h"
#include "ondrel/look/style.h"
#include "ondrel/shell/window_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <exception>
#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ondrel {

namespace {

// Replacements installed by set_window_factory; an empty factory hides a key.
std::map<QString, WindowFactory>& factory_overrides() {
    static std::map<QString, WindowFactory> overrides;
    return overrides;
}

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

WindowFactory window_factory(const QString& key) {
    const auto& overrides = factory_overrides();
    if (const auto it = overrides.find(key); it != overrides.end()) return it->second;
    for (const WindowTableEntry& e : window_table())
        if (key == QLatin1String(e.key)) return e.make;
    return {};
}

void set_window_factory(const QString& key, WindowFactory make) {
    factory_overrides()[key] = std::move(make);
}

void reset_window_factories() {
    factory_overrides().clear();
}

QString window_error_title(const QString& key) {
    for (const WindowTableEntry& e : window_table())
        if (key == QLatin1String(e.key)) return QString::fromLatin1(e.error_title);
    return QString();
}

QPoint place_beside(const QRect& frame, const QSize& size, const QRect& area) {
    int x = frame.right() + 12;
    int y = frame.top();
    if (x + size.width() > area.right()) {
        const int left = frame.left() - size.width() - 12;
        if (left >= area.left())
            x = left;
        else if (area.right() - frame.right() >= frame.left() - area.left())
            x = std::max(area.left(), area.right() + 1 - size.width());
        else
            x = area.left();
    }
    if (y + size.height() > area.bottom()) y = std::max(area.top(), area.bottom() - size.height());
    return QPoint(x, y);
}

QSize framed_size(const QWidget* window) {
    return window->size() + window_frame_extra(window);
}

namespace {

// Places a window again once the window manager has framed it: until then its
// frame is only estimated, and a manager's own placement of a new window may
// land after ours. For a short while after the window appears its frame, as
// the window system reports it, is looked at on every move, resize and expose
// and every few tens of milliseconds: once when it is first framed, and then
// whenever it is off the screen or over the bar, the window is placed again (a
// few times at most). A system without frames never reports one, and the
// watch ends by itself.
class PlaceWhenFramed : public QObject {
public:
    PlaceWhenFramed(QWidget* window, std::function<bool()> misplaced, std::function<void()> place)
        : QObject(window), _window(window), _misplaced(std::move(misplaced)), _place(std::move(place)) {
        setObjectName(QStringLiteral("PlaceWhenFramed"));
        window->installEventFilter(this);
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { _look(); });
        poll->start(40);
        QTimer::singleShot(2500, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Expose || type == QEvent::Show) {
            if (!_pending) {
                _pending = true;
                QTimer::singleShot(0, this, [this] {
                    _pending = false;
                    _look();
                });
            }
        }
        return false;
    }

private:
    void _look() {
        if (!_window->isVisible() || _corrections >= 8) return;
        const QWindow* handle = _window->windowHandle();
        if (!handle || handle->frameMargins().top() <= handle->frameMargins().bottom()) return;  // not framed yet
        if (_placed_framed && !_misplaced()) return;
        _placed_framed = true;
        ++_corrections;
        _place();
    }

    QWidget* _window;
    std::function<bool()> _misplaced;
    std::function<void()> _place;
    bool _placed_framed = false;
    bool _pending = false;
    int _corrections = 0;
};

}  // namespace

MainWindow::MainWindow() : QWidget(nullptr) {
    setWindowTitle(QString());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_StyledBackground, false);
    setFixedWidth(BAR_WIDTH);
    resize(BAR_WIDTH, BAR_HEIGHT);
    if (QFileInfo(APP_ICON()).isFile()) setWindowIcon(QIcon(APP_ICON()));

    bar_ = new ControlBar(this);
    apply_widget_style(bar_);

    connect(bar_, &ControlBar::help_requested, this, &MainWindow::_open_help);
    connect(bar_, &ControlBar::identity_requested, this, &MainWindow::_open_identity);
    connect(bar_, &ControlBar::about_requested, this, &MainWindow::_open_about);
    connect(bar_, &ControlBar::exit_requested, this, &MainWindow::close);
    connect(bar_, &ControlBar::periodic_waveform_selected, this, &MainWindow::_on_periodic_waveform);
    connect(bar_, &ControlBar::non_periodic_waveform_selected, this, &MainWindow::_on_non_periodic_waveform);
    connect(bar_, &ControlBar::white_noise_selected, this, &MainWindow::_on_white_noise);
    connect(bar_, &ControlBar::configuration_requested, this, &MainWindow::_open_settings_window);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);

    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    _fit_to_screen();
}

void MainWindow::fit_to_area(const QRect& area) {
    // Title bar and borders: measured once shown, estimated before.
    const int decoration = window_frame_extra(this).height();
    const int room = std::min(BAR_HEIGHT, area.height() - decoration);
    const int needed = bar_->fit_icons(room);
    _fit_width();
    resize(width(), std::max(room, needed));
}

void MainWindow::_fit_to_screen() {
    QScreen* screen = this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        fit_to_area(screen->availableGeometry());
    } else {
        _fit_width();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring from the task bar keeps the height the user gave the window.
    if (!event->spontaneous()) _fit_to_screen();
}

void MainWindow::_fit_width() {
    // The bar is BAR_WIDTH wide unless a larger interface font needs more room
    // for the navigation buttons' texts ("Non-periodic signals").
    bar_->ensurePolished();
    for (QWidget* w : bar_->findChildren<QWidget*>()) w->ensurePolished();
    const int needed = bar_->layout() ? bar_->layout()->minimumSize().width() : 0;
    setFixedWidth(std::max(BAR_WIDTH, needed));
}

MainWindow::~MainWindow() {
    // Parentless windows opened from here go with their owner.
    for (auto& [key, w] : slots_)
        if (w && !w->parent()) w->deleteLater();
}

QWidget* MainWindow::owned_window(const QString& key) const {
    const auto it = slots_.find(key);
    return it == slots_.end() ? nullptr : it->second.data();
}

void MainWindow::_dispatch(const QStringList& family_keys, const QString& key) {
    if (!family_keys.contains(key)) return;
    QPointer<MainWindow> self(this);
    QTimer::singleShot(0, this, [self, key] {
        if (self) self->_open_editor(key);
    });
}

void MainWindow::_on_periodic_waveform(const QString& key) {
    _dispatch(PERIODIC_WAVEFORMS.keys(), key);
}

void MainWindow::_on_non_periodic_waveform(const QString& key) {
    _dispatch(NON_PERIODIC_WAVEFORMS.keys(), key);
}

void MainWindow::_on_white_noise(const QString& key) {
    _dispatch(WHITE_NOISE_WAVEFORMS.keys(), key);
}

void MainWindow::_open_kept(const QString& key, const QString& title, const QString& lead) {
    const WindowFactory make = window_factory(key);
    if (!make) return;  // this build has no such window
    std::exception_ptr error;
    try {
        QPointer<QWidget>& slot = slots_[key];
        if (!slot) {
            std::unique_ptr<QWidget> made(make(nullptr));
            if (!made) throw std::runtime_error("the window could not be created");
            slot = made.release();
        }
        QWidget* w = slot.data();
        // A window mapped where it belongs needs no correction from the
        // window manager's own placement; placed again once shown and sized.
        if (!w->isVisible()) _place_beside(w);
        w->show();
        _place_beside(w);
        w->raise();
        w->activateWindow();
        return;
    } catch (...) {
        error = std::current_exception();
    }
    QMessageBox::critical(this, title, lead + QLatin1Char('\n') + describe(error));
}

void MainWindow::_open_editor(const QString& key) {
    if (!find_waveform_entry(key)) return;
    _open_kept(key, window_error_title(key), QStringLiteral("Could not open the editor:"));
}

void MainWindow::_open_settings_window() {
    _open_kept(QStringLiteral("settings"), window_error_title(QStringLiteral("settings")),
               QStringLiteral("Could not open settings:"));
}

void MainWindow::_open_about() {
    _open_kept(QStringLiteral("about"), window_error_title(QStringLiteral("about")),
               QStringLiteral("Could not open About:"));
}

void MainWindow::_open_help() {
    const QString key = QStringLiteral("help");
    const WindowFactory make = window_factory(key);
    if (!make) return;
    // The help dialog has no error box of its own; a failure leaves things as they were.
    try {
        QPointer<QWidget>& slot = slots_[key];
        if (!slot) {
            QWidget* w = make(this);
            if (!w) return;
            apply_widget_style(w);
            slot = w;
        }
        slot->show();
        slot->raise();
        slot->activateWindow();
    } catch (...) {}
}

void MainWindow::_open_identity() {
    const WindowFactory make = window_factory(QStringLiteral("identity"));
    if (!make) return;
    // A new card each time, run modally; it has no error box of its own.
    try {
        std::unique_ptr<QWidget> w(make(this));
        if (!w) return;
        apply_widget_style(w.get());
        if (auto* dialog = qobject_cast<QDialog*>(w.get())) {
            dialog->exec();
        } else {
            w->setWindowModality(Qt::ApplicationModal);
            w->show();
            w.release()->setAttribute(Qt::WA_DeleteOnClose);
        }
    } catch (...) {}
}

void MainWindow::_place_beside(QWidget* w) {
    if (!w) return;
    QScreen* screen = w->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : w->geometry();
    const QRect bar = window_frame_rect(this);
    // A window too wide for the room beside the bar is narrowed to it where
    // its content allows.
    const QSize extra = window_frame_extra(w);
    const int room = std::max(area.right() - (bar.right() + 12), bar.left() - 12 - area.left());
    if (w->width() + extra.width() > room) {
        const int narrowest = std::max(w->minimumWidth(), w->minimumSizeHint().width());
        if (narrowest + extra.width() <= room) w->resize(room - extra.width(), w->height());
    }
    move_frame_to(w, place_beside(bar, framed_size(w), area));
    if (w->isVisible() && !w->findChild<QObject*>(QStringLiteral("PlaceWhenFramed"), Qt::FindDirectChildrenOnly)) {
        QPointer<MainWindow> self(this);
        QPointer<QWidget> window(w);
        new PlaceWhenFramed(
            w,
            [self, window, area] {
                if (!self || !window) return false;
                const QRect frame = window_frame_rect(window);
                return !area.contains(frame) || frame.intersects(window_frame_rect(self));
            },
            [self, window] {
                if (self && window && window->isVisible()) self->_place_beside(window);
            });
    }
}

void MainWindow::refit_to_screen() {
    _fit_to_screen();
    // The other windows refit first (queued before this); then the ones the
    // bar now covers move beside it.
    QPointer<MainWindow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        for (auto& [key, w] : self->slots_)
            if (w && w->isVisible() && !w->parent() && window_frame_rect(w).intersects(window_frame_rect(self)))
                self->_place_beside(w);
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bar_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)) {
        QPointer<MainWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->_fit_to_screen();
        });
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (me->button() == Qt::LeftButton && widget && widget->window() == window()) {
            if (!qobject_cast<QPushButton*>(widget) && !qobject_cast<QToolButton*>(widget)) {
                _start_move();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::_start_move() {
#ifdef Q_OS_WIN
    // Drag as if the title bar had been grabbed.
    const HWND hwnd = reinterpret_cast<HWND>(winId());
    ReleaseCapture();
    SendMessageW(hwnd, 161 /* WM_NCLBUTTONDOWN */, 2 /* HTCAPTION */, 0);
#else
    if (QWindow* handle = windowHandle()) handle->startSystemMove();
#endif
}

void MainWindow::closeEvent(QCloseEvent* event) {
    auto close_key = [this](const QString& key) {
        if (QWidget* w = owned_window(key)) w->close();
    };
    close_key(QStringLiteral("help"));
    for (const QString& key : all_waveform_keys()) close_key(key);
    close_key(QStringLiteral("settings"));
    close_key(QStringLiteral("about"));
    event->accept();
}

}  // namespace ondrel
