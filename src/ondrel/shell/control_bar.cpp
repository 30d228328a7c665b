#include "ondrel/shell/control_bar.h"

#include "ondrel/look/style.h"
#include "ondrel/widgets/instrument_support.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ondrel {

QPixmap _scaled_pixmap(const QString& path, int edge) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return QPixmap();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QPixmap();
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || file.error() != QFileDevice::NoError) return QPixmap();
    QImage image;
    if (!image.loadFromData(bytes)) return QPixmap();  // format detected from the content
    return QPixmap::fromImage(image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// --- BarButton ---------------------------------------------------------------

BarButton::BarButton(double ring_radius, QWidget* parent) : QToolButton(parent), ring_radius_(ring_radius) {}

QRectF BarButton::ring_rect() const {
    // Inside the 1 px border with a pixel of the button's face between them,
    // so that the ring never merges with a border drawn in the same colour.
    return QRectF(rect()).adjusted(3.0, 3.0, -3.0, -3.0);
}

void BarButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (!shows_focus_ring()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(parse_color(style_token(QStringLiteral("focus_ring"))), 2.0));
    p.setBrush(Qt::NoBrush);
    const double r = std::max(0.0, ring_radius_ - 3.0);
    p.drawRoundedRect(ring_rect(), r, r);
}

void BarButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        keyboard_focus_ = instrument_detail::is_keyboard_focus(reason);
    QToolButton::focusInEvent(event);
    // An exclusive group takes the others off the Tab chain whenever one of
    // its buttons gets the focus, as radio buttons are; the navigation
    // buttons open popups rather than choose a setting, so each stays on it.
    if (group())
        for (QAbstractButton* b : group()->buttons()) b->setFocusPolicy(Qt::TabFocus);
}

void BarButton::focusOutEvent(QFocusEvent* event) {
    // The ring comes back with the focus when it left for a popup or another
    // window, and goes when it moved on inside this window.
    const Qt::FocusReason reason = event->reason();
    const QWidget* to = QApplication::focusWidget();
    const bool left_window = to && to->window() != window();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !left_window)
        keyboard_focus_ = false;
    QToolButton::focusOutEvent(event);
}

void BarButton::keyPressEvent(QKeyEvent* event) {
    // The arrow keys move the focus like Tab and Backtab and click nothing
    // (in an exclusive group they would check, and so open, the next button
    // or the settings window).
    switch (event->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right:
            focusNextPrevChild(true);
            return;
        case Qt::Key_Up:
        case Qt::Key_Left:
            focusNextPrevChild(false);
            return;
        default:
            QToolButton::keyPressEvent(event);
    }
}

// --- WaveformPopup ---------------------------------------------------------

WaveformPopup::WaveformPopup(const WaveformTable& table, QWidget* parent)
    : QFrame(parent, Qt::Popup), entries_(table.entries()) {
    setObjectName(QStringLiteral("PeriodicMenu"));
    setStyleSheet(chrome_stylesheet());
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(8);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const WaveformEntry& e = entries_[i];
        auto* b = new BarButton(10.0, this);
        b->setObjectName(QStringLiteral("PeriodicItem"));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIconSize(QSize(PERIODIC_ICON_SIZE, PERIODIC_ICON_SIZE));
        b->setFixedSize(PERIODIC_ICON_SIZE + 16, PERIODIC_ICON_SIZE + 16);
        b->setToolTip(e.title);
        b->setAccessibleName(e.title);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoRaise(true);
        const QString key = e.key;
        connect(b, &QToolButton::clicked, this, [this, key] { _choose(key); });
        grid->addWidget(b, int(i / 2), int(i % 2));
        buttons_.push_back(b);
    }
    apply_icons();
    adjustSize();
}

void WaveformPopup::apply_icons() {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const QPixmap pm = _scaled_pixmap(entries_[i].icon, PERIODIC_ICON_SIZE);
        if (!pm.isNull()) buttons_[i]->setIcon(QIcon(pm));
    }
}

QPoint popup_position(const QPoint& wanted, const QSize& size, const QRect& area) {
    if (area.isEmpty()) return wanted;
    // Pushed up and in from the edges it would cross; the top-left corner
    // wins where the popup is larger than the area.
    const int x = std::max(area.left(), std::min(wanted.x(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(wanted.y(), area.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

void WaveformPopup::popup_at(const QPoint& global_point, Qt::FocusReason reason) {
    apply_icons();
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(global_point);
    if (!screen) screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QPoint at = screen ? popup_position(global_point, size(), screen->availableGeometry()) : global_point;
    move(at);
    show();
    // A window shown for the first time may have been placed with a guessed
    // frame; a popup has none, so put its corner exactly on the point.
    if (pos() != at) move(at);
    raise();
    // The focus inside, so that Tab and the arrow keys walk the items and
    // assistive technology announces the first one as the popup opens.
    QAccessibleEvent opened(this, QAccessible::PopupMenuStart);
    QAccessible::updateAccessibility(&opened);
    if (!buttons_.empty()) buttons_.front()->setFocus(reason);
}

void WaveformPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    QAccessibleEvent closed(this, QAccessible::PopupMenuEnd);
    QAccessible::updateAccessibility(&closed);
}

void WaveformPopup::_choose(const QString& key) {
    hide();
    QPointer<WaveformPopup> self(this);
    QTimer::singleShot(0, this, [self, key] {
        if (self) emit self->waveform_selected(key);
    });
}

// --- ControlBar --------------------------------------------------------------

BarButton* ControlBar::_make_icon_button(const QString& name, int edge) {
    auto* b = new BarButton(10.0, this);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setIconSize(QSize(edge, edge));
    b->setFixedSize(edge + 16, edge + 16);
    b->setToolTip(name);
    b->setAccessibleName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    return b;
}

ControlBar::ControlBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ControlBar"));
    setMinimumWidth(BAR_WIDTH);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 12, 12);
    layout->setSpacing(10);

    logo_ = _make_icon_button(QString::fromLatin1(PRODUCT_NAME), LOGO_SIZE);
    logo_->setObjectName(QStringLiteral("AppLogo"));
    connect(logo_, &QToolButton::clicked, this, &ControlBar::identity_requested);
    layout->addWidget(logo_, 0, Qt::AlignHCenter);

    title_ = new QLabel(QStringLiteral("Signal Generator"), this);
    title_->setObjectName(QStringLiteral("AppTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    layout->addWidget(title_, 0, Qt::AlignHCenter);

    layout->addSpacing(8);

    nav_group_ = new QButtonGroup(this);
    nav_group_->setExclusive(true);
    for (const NavItem& item : NAV_ITEMS) {
        const QString key = QString::fromLatin1(item.key);
        auto* b = new BarButton(8.0, this);
        b->setObjectName(QStringLiteral("NavButton"));
        b->setText(QString::fromLatin1(item.text));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        nav_group_->addButton(b);
        connect(b, &QToolButton::clicked, this, [this, key] { _on_nav(key); });
        layout->addWidget(b);
        nav_[key] = b;
    }

    layout->addStretch(1);

    auto* utility = new QVBoxLayout();
    utility->setSpacing(12);
    help_ = _make_icon_button(QStringLiteral("Help"), UTILITY_ICON_SIZE);
    about_ = _make_icon_button(QStringLiteral("About"), UTILITY_ICON_SIZE);
    exit_ = _make_icon_button(QStringLiteral("Exit"), UTILITY_ICON_SIZE);
    for (QToolButton* b : {help_, about_, exit_}) {
        b->setObjectName(QStringLiteral("IconButton"));
        utility->addWidget(b, 0, Qt::AlignHCenter);
    }
    connect(help_, &QToolButton::clicked, this, &ControlBar::help_requested);
    connect(about_, &QToolButton::clicked, this, &ControlBar::about_requested);
    connect(exit_, &QToolButton::clicked, this, &ControlBar::exit_requested);
    layout->addLayout(utility);
    layout->setAlignment(utility, Qt::AlignHCenter);

    nav_.at(QStringLiteral("periodic"))->setChecked(true);

    auto* periodic = new WaveformPopup(PERIODIC_WAVEFORMS, this);
    auto* non_periodic = new WaveformPopup(NON_PERIODIC_WAVEFORMS, this);
    auto* white_noise = new WaveformPopup(WHITE_NOISE_WAVEFORMS, this);
    connect(periodic, &WaveformPopup::waveform_selected, this, &ControlBar::periodic_waveform_selected);
    connect(non_periodic, &WaveformPopup::waveform_selected, this, &ControlBar::non_periodic_waveform_selected);
    connect(white_noise, &WaveformPopup::waveform_selected, this, &ControlBar::white_noise_selected);
    popups_[QStringLiteral("periodic")] = periodic;
    popups_[QStringLiteral("non_periodic")] = non_periodic;
    popups_[QStringLiteral("white_noise")] = white_noise;
    for (const auto& [k, p] : popups_) p->setAccessibleName(nav_.at(k)->text());
}

QString ControlBar::current_mode() const {
    for (const auto& [key, button] : nav_)
        if (button->isChecked()) return key;
    return QStringLiteral("periodic");
}

QToolButton* ControlBar::nav_button(const QString& key) const {
    const auto it = nav_.find(key);
    return it == nav_.end() ? nullptr : it->second;
}

WaveformPopup* ControlBar::popup(const QString& key) const {
    const auto it = popups_.find(key);
    return it == popups_.end() ? nullptr : it->second;
}

void ControlBar::_on_nav(const QString& key) {
    emit mode_changed(key);
    for (const auto& [k, p] : popups_) p->hide();
    if (key == QLatin1String("basic")) {
        emit configuration_requested();
        return;
    }
    WaveformPopup* p = popup(key);
    BarButton* b = nav_.count(key) ? nav_.at(key) : nullptr;
    if (!p || !b) return;
    // Top-right corner by Qt's inclusive rule (left + width - 1). Opened from
    // the keyboard, the popup's first item shows the keyboard focus.
    const Qt::FocusReason reason = b->shows_focus_ring() ? Qt::TabFocusReason : Qt::PopupFocusReason;
    p->popup_at(b->mapToGlobal(QPoint(b->width() - 1, 0)), reason);
}

void ControlBar::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    ensurePolished();
    QTimer::singleShot(0, this, &ControlBar::refresh_icons);
}

void ControlBar::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && popups_.size() == 3)
        refresh_icons();
}

void ControlBar::_set_icon_edges(int logo, int utility) {
    logo_edge_ = logo;
    utility_edge_ = utility;
    logo_->setIconSize(QSize(logo, logo));
    logo_->setFixedSize(logo + 16, logo + 16);
    for (QToolButton* b : {help_, about_, exit_}) {
        b->setIconSize(QSize(utility, utility));
        b->setFixedSize(utility + 16, utility + 16);
    }
}

int ControlBar::fit_icons(int height) {
    ensurePolished();
    for (QWidget* w : findChildren<QWidget*>()) w->ensurePolished();
    // From full size down to a third, in steps of a twentieth.
    int needed = 0;
    for (int step = 20; step >= 7; --step) {
        _set_icon_edges(LOGO_SIZE * step / 20, UTILITY_ICON_SIZE * step / 20);
        // Nested layouts keep their own cached sizes.
        for (int i = 0; i < layout()->count(); ++i)
            if (QLayout* inner = layout()->itemAt(i)->layout()) inner->invalidate();
        layout()->invalidate();
        needed = layout()->minimumSize().height();
        if (needed <= height) break;
    }
    // The icons already set scale down when painted; the next refresh loads them at the new size.
    return needed;
}

void ControlBar::refresh_icons() {
    const struct {
        QToolButton* button;
        QString path;
        int edge;
    } images[] = {{logo_, APP_ICON(), logo_edge_},
                  {help_, HELP_ICON(), utility_edge_},
                  {about_, ABOUT_ICON(), utility_edge_},
                  {exit_, EXIT_ICON(), utility_edge_}};
    for (const auto& img : images) {
        const QPixmap pm = _scaled_pixmap(img.path, img.edge);
        if (!pm.isNull()) img.button->setIcon(QIcon(pm));
    }
    for (const auto& [k, p] : popups_) p->apply_icons();
    update();

    bool missing = false;
    for (const auto& img : images) missing = missing || img.button->icon().isNull();
    if (missing && retries_ < ICON_RETRY_LIMIT) {
        ++retries_;
        QTimer::singleShot(ICON_RETRY_MS, this, &ControlBar::refresh_icons);
    }
}

}  // namespace ondrel
