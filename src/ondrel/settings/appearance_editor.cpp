/*
 * Runs a form for one Appearance record, with a sketch of how the record looks. Stored, preset and
 * factory records enter through _load_into_form, which fills the controls while _updating silences
 * their handlers. A user's edit goes through _on_form_changed, which reads the controls back with
 * _values_from_form, checks the matching card and redraws the preview. Until Save, the draft lives
 * in the controls alone. Saving writes it, restyles the open windows and then reloads the form
 * from get_appearance().
 */
#include "ondrel/settings/appearance_editor.h"
#include "ondrel/widgets/ticked_slider.h"

#include "ondrel/shell/window_helpers.h"
#include "ondrel/look/style.h"

#include <QScrollArea>
#include <QButtonGroup>
#include <QColor>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace ondrel {

// The key is more than a label: it names the chip in _chips and is what Appearance::color and
// set_color are asked for. The "accent" entry must stay, because _refresh_preview looks it up with
// at(), which throws when the key is missing.
const std::vector<std::pair<QString, QString>> _COLOR_TITLES = {
    {QStringLiteral("accent"), QStringLiteral("Accent")},
    {QStringLiteral("chrome_bg"), QStringLiteral("Chrome background")},
    {QStringLiteral("chrome_panel"), QStringLiteral("Chrome panel")},
    {QStringLiteral("chrome_text"), QStringLiteral("Chrome text")},
    {QStringLiteral("chrome_button"), QStringLiteral("Chrome button")},
    {QStringLiteral("chrome_border"), QStringLiteral("Chrome border")},
    {QStringLiteral("instrument_bg"), QStringLiteral("Instrument background")},
    {QStringLiteral("instrument_face"), QStringLiteral("Instrument faceplate")},
    {QStringLiteral("instrument_text"), QStringLiteral("Instrument text")},
    {QStringLiteral("instrument_heading"), QStringLiteral("Headings")},
    {QStringLiteral("readout_bg"), QStringLiteral("Readout background")},
    {QStringLiteral("readout_text"), QStringLiteral("Readout / trace")},
    {QStringLiteral("action"), QStringLiteral("Action (Save / Run)")},
};

namespace {

constexpr const char* WINDOW_TITLE = "System appearance";
// Colours a card only until the first _refresh_preview, which hands the accent chip's colour to
// the cards.
constexpr const char* INITIAL_ACCENT = "#3dd6ff";

// The label has no parent yet; the layout it is added to gives it one, and with it an owner. The
// object name is what a style sheet can select it by.
QLabel* labelled(const QString& text, const char* object_name) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(object_name));
    return label;
}

QString size_text(int size) {
    return QStringLiteral("Size %1 pt").arg(size);
}

// Both ends of the range are selectable. The page step is lowered from Qt's default of 10, so that
// Page Up or a click in the groove also moves by a single size.
QSlider* size_slider(const QString& accessible_name) {
    auto* slider = new TickedSlider(Qt::Horizontal);
    slider->setRange(FONT_SIZE_MIN, FONT_SIZE_MAX);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setAccessibleName(accessible_name);
    return slider;
}

}  // namespace

// ---- _PresetCard ---------------------------------------------------------------------

_PresetCard::_PresetCard(const QString& name, QWidget* parent) : QToolButton(parent), _name(name) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Starting size only; _fit_width keeps the height and may widen the card once the real font is
    // known.
    setFixedSize(148, 102);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    const Appearance preset = preset_values(name);
    QPixmap stripes(128, 36);
    // A new pixmap has undefined content, so it is cleared before painting.
    stripes.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon.
        QPainter painter(&stripes);
        const QString colours[4] = {preset.chrome_bg, preset.accent, preset.instrument_bg, preset.readout_text};
        // Gives 33, one pixel more than the 32 pixel pitch. The stripes start at 0, 32, 64 and 96,
        // each next one covers the extra pixel of the one before, and the last is cut off at the
        // pixmap's edge, so no gap can show.
        const int stripe_width = static_cast<int>(128.0 / 4.0 + 1.0);
        for (int i = 0; i < 4; ++i) {
            const int x = static_cast<int>(i * (128.0 / 4.0));
            painter.fillRect(x, 0, stripe_width, 36, parse_color(colours[i]));
        }
    }
    setIcon(QIcon(stripes));
    setIconSize(QSize(128, 36));
    setText(preset_title(name));
    setToolTip(preset_blurb(name));
    setAccessibleName(preset_title(name));
    setAccessibleDescription(preset_blurb(name));
    set_accent(QString::fromLatin1(INITIAL_ACCENT));
}

void _PresetCard::_fit_width() {
    // Applies the style sheet's font first; otherwise the metrics could be taken before the weight
    // of 600 is in effect and come out too narrow.
    ensurePolished();
    // Border (2) and padding (4) on either side, and a little air.
    const int needed = fontMetrics().horizontalAdvance(text()) + 2 * (2 + 4) + 8;
    // A title 100 px wide needs 120, so the card stays at 148; a title 150 px wide needs 170 and
    // widens it.
    setFixedSize(std::max(148, needed), 102);
}

void _PresetCard::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // A new style sheet can change the font too, so both events measure the title again. Setting
    // the fixed size raises neither event, so this does not feed itself.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) _fit_width();
}

void _PresetCard::set_accent(const QString& accent) {
    _accent = accent;
    // One arg call fills both %1 places, the hover border and the checked border. The text goes
    // into the sheet as it is, so it must be a colour in style sheet syntax, such as "#3dd6ff".
    setStyleSheet(QStringLiteral("QToolButton { background-color: #e8e8e8; color: #222; border: 1px solid "
                                 "#9a9a9a; border-radius: 8px; padding: 6px 4px 8px 4px; font-weight: 600; }"
                                 "QToolButton:hover { border-color: %1; }"
                                 "QToolButton:checked { border: 2px solid %1; background-color: #f4fbfc; }")
                      .arg(accent));
}

// ---- _ColorChip ----------------------------------------------------------------------

_ColorChip::_ColorChip(const QString& key, const QString& title, QWidget* parent)
    : QWidget(parent), _key(key), _title(title) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _swatch = new QPushButton;
    _swatch->setFixedSize(42, 26);
    _swatch->setCursor(Qt::PointingHandCursor);
    _swatch->setAccessibleName(title);
    row->addWidget(_swatch);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    _title_label = labelled(title, "FieldLabel");
    // Placeholder text until the editor first loads a record into its chips.
    _color_label = labelled(QStringLiteral("#000000"), "UnitLabel");
    column->addWidget(_title_label);
    column->addWidget(_color_label);
    row->addLayout(column, 1);
    setAccessibleName(title);

    connect(_swatch, &QPushButton::clicked, this, &_ColorChip::_on_swatch_clicked);
}

void _ColorChip::set_color(const QString& text) {
    // Accepts what QColor can parse, colour names included. On other text the chip keeps its
    // previous colour, label and tooltip.
    const QColor colour(text.trimmed());
    if (!colour.isValid()) {
        return;
    }
    // Brings the text to lower-case #rrggbb, so " Red " and "#F00" are both stored as "#ff0000".
    // An alpha part is dropped.
    _color = colour.name().toLower();
    _color_label->setText(_color);
    _swatch->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid #666; border-radius: 5px;").arg(_color));
    _swatch->setToolTip(QStringLiteral("%1: %2").arg(_key, _color));
    _swatch->setAccessibleDescription(_color);
}

void _ColorChip::_on_swatch_clicked() {
    const QColor chosen = choose_color(QColor(_color), this, QStringLiteral("Choose color"));
    // An invalid colour means that nothing was chosen, so the chip stays as it is and no signal
    // goes out.
    if (!chosen.isValid()) {
        return;
    }
    // Must come before the signal: the editor's handler reads color() back from the chip and would
    // otherwise build its draft with the old colour.
    set_color(chosen.name());
    emit colorChanged(_color);
}

// ---- _ScopeSketch --------------------------------------------------------------------

_ScopeSketch::_ScopeSketch(QWidget* parent) : QFrame(parent) {
    setMinimumHeight(54);
}

void _ScopeSketch::set_colors(const QString& background, const QString& trace) {
    _background = background;
    _trace = trace;
    // Only schedules a repaint; paintEvent reads the two stored texts when it runs.
    update();
}

void _ScopeSketch::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect().adjusted(1, 1, -1, -1);
    const QColor trace(_trace);
    painter.fillRect(r, QColor(_background));

    // darker(220) divides the brightness by 2.2, which keeps the grid in the trace's hue but
    // behind it.
    painter.setPen(QPen(trace.darker(220), 1));
    for (int k = 1; k <= 3; ++k) {
        // Lines lie at the quarters of the height. In a widget 54 px high, r starts at 1 and is 52
        // high, so they fall at 14, 27 and 40.
        const int y = static_cast<int>(r.top() + r.height() * k / 4.0);
        painter.drawLine(r.left(), y, r.right(), y);
    }

    painter.setPen(QPen(trace, 2));
    const double mid = r.center().y();
    // The curve swings 32 % of the height to either side of the middle, so it covers 64 % and
    // stays clear of the edges.
    const double amp = 0.32 * r.height();
    // About one segment per pixel on a wide sketch. The lower limit of 40 keeps a narrow one
    // smooth and keeps the divisions below from dividing by zero.
    const int steps = std::max(40, r.width());
    QPoint previous;
    for (int i = 0; i <= steps; ++i) {
        const int x = static_cast<int>(r.left() + r.width() * double(i) / steps);
        // The phase runs to 4 pi, which makes two periods. The sine is subtracted because y grows
        // downwards: with 200 steps, the first crest is at i = 25, above the middle.
        const int y = static_cast<int>(mid - amp * std::sin(2.0 * std::numbers::pi * 2.0 * double(i) / steps));
        const QPoint point(x, y);
        // The first point has no predecessor to draw from.
        if (i > 0) {
            painter.drawLine(previous, point);
        }
        previous = point;
    }
}

// ---- _PreviewPane --------------------------------------------------------------------

_PreviewPane::_PreviewPane(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Faceplate"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    _chrome = new QFrame;
    // This name and "InstrumentSample" below are selectors in the sheets of apply_draft; renaming
    // one here alone would cost the frame its background and border.
    _chrome->setObjectName(QStringLiteral("ChromeSample"));
    auto* chrome_layout = new QVBoxLayout(_chrome);
    chrome_layout->setContentsMargins(12, 12, 12, 12);
    chrome_layout->setSpacing(8);
    _chrome_title = new QLabel(QStringLiteral("Ondrel"));
    _chrome_title->setAlignment(Qt::AlignCenter);
    _chrome_button = new QPushButton(QStringLiteral("Periodic signals"));
    _chrome_button->setCheckable(true);
    _chrome_button->setChecked(true);
    // Keeps the sample button out of the tab order, since it is there only to be looked at.
    _chrome_button->setFocusPolicy(Qt::NoFocus);
    chrome_layout->addWidget(_chrome_title);
    chrome_layout->addWidget(_chrome_button);
    chrome_layout->addStretch(1);
    row->addWidget(_chrome, 1);

    _instrument = new QFrame;
    _instrument->setObjectName(QStringLiteral("InstrumentSample"));
    auto* instrument_layout = new QVBoxLayout(_instrument);
    instrument_layout->setContentsMargins(12, 12, 12, 12);
    instrument_layout->setSpacing(8);
    _instrument_title = new QLabel(QStringLiteral("Sine wave"));
    _caption = new QLabel(QStringLiteral("Amplitude"));
    _readout = new QLabel(QStringLiteral("1.000  V"));
    _readout->setAlignment(Qt::AlignCenter);
    _scope = new _ScopeSketch;
    instrument_layout->addWidget(_instrument_title);
    instrument_layout->addWidget(_caption);
    instrument_layout->addWidget(_readout);
    instrument_layout->addWidget(_scope, 1);
    row->addWidget(_instrument, 2);
    setAccessibleName(QStringLiteral("Live preview"));
}

void _PreviewPane::apply_draft(const Appearance& a) {
    const int n = a.ui_size;
    const int m = a.mono_size;
    // Texts in the colours the windows will draw them in: the same tokens,
    // with their contrast adjustments, as the real style sheets.
    const StyleTokens tokens = style_tokens(a);
    // Used for the sample title and for the button's text and border.
    const QString accent_text = style_token(tokens, QStringLiteral("accent_text"));
    const QString label = style_token(tokens, QStringLiteral("instrument_label"));
    // The frame rules name the sample frames, so that labels (QFrame subclasses)
    // do not draw frame borders; fonts are repeated because style sheets do not
    // hand fonts down to children.
    _chrome->setStyleSheet(
        QStringLiteral("QFrame#ChromeSample { background-color: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 8px; font-family: \"%4\"; }"
                       "QLabel { color: %5; font-size: %6px; font-weight: 700; font-family: \"%4\"; "
                       "background: transparent; border: none; }"
                       "QPushButton { background-color: %7; color: %5; border: 1px solid %5; "
                       "border-radius: 6px; padding: 8px; font-weight: 600; font-family: \"%4\"; }")
            .arg(a.chrome_panel, a.chrome_text, a.chrome_border, a.ui_font, accent_text, QString::number(n + 2),
                 a.chrome_button));
    // The several-argument form of arg fills all places in one pass, so a "%2" inside a font name
    // is not taken for a placeholder. Chaining single calls would lose that.
    _instrument->setStyleSheet(
        QStringLiteral("QFrame#InstrumentSample { background-color: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 8px; font-family: \"%4\"; }"
                       "QLabel { color: %3; font-size: %5px; font-family: \"%4\"; background: transparent; "
                       "border: none; }")
            .arg(a.instrument_face, a.instrument_text, a.instrument_heading, a.ui_font, QString::number(n + 2)));
    // A label's own sheet wins over the QLabel rule of the frame around it, so the readout gets
    // its own colours, font and size here, and the caption does the same below.
    _readout->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 4px; "
                                           "padding: 6px; font-family: \"%3\"; font-size: %4px; }")
                                .arg(a.readout_bg, a.readout_text, a.mono_font, QString::number(m)));
    _scope->set_colors(a.readout_bg, a.readout_text);
    // The caption is drawn at n while the other interface texts use n + 2: with a size of 12, that
    // is 12 px beside 14 px.
    _caption->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: %2px; }").arg(label, QString::number(n)));
    // The instrument sheet sets no font weight, so its title gets its bold face from this font.
    QFont title_font(a.ui_font);
    title_font.setPointSize(n + 2);
    title_font.setBold(true);
    _chrome_title->setFont(title_font);
    _instrument_title->setFont(title_font);
}

// ---- AppearanceEditor ----------------------------------------------------------------

AppearanceEditor::AppearanceEditor(QWidget* parent) : QWidget(parent) {
    // The order of the constructor matters: build all the controls, connect them, then load a
    // record. Loading ends in _refresh_preview, which uses the size labels, font boxes, sliders,
    // chips, cards and preview pane.
    prepare_tool_window(this, QStringLiteral("AppearanceEditor"), QString::fromUtf8(WINDOW_TITLE));
    setStyleSheet(editor_stylesheet());
    resize_within_screen(this, QSize(860, 740));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);
    root->addLayout(make_header_row(QString::fromUtf8(WINDOW_TITLE)));

    auto* face = new QFrame;
    face->setObjectName(QStringLiteral("Faceplate"));
    auto* face_layout = new QVBoxLayout(face);
    face_layout->setContentsMargins(16, 14, 16, 14);
    face_layout->setSpacing(14);
    // The header, the buttons and the path label go into root instead, so they stay outside the
    // wrapped faceplate.
    root->addWidget(scrolling_faceplate(face), 1);

    // Presets.
    face_layout->addWidget(labelled(QStringLiteral("Presets"), "HeaderTitle"));
    auto* preset_row = new QHBoxLayout;
    preset_row->setSpacing(8);
    _card_group = new QButtonGroup(this);
    _card_group->setExclusive(true);
    for (const char* raw_name : PRESET_ORDER) {
        const QString name = QString::fromLatin1(raw_name);
        auto* card = new _PresetCard(name);
        // The map is sorted by name, while the cards stand on screen in PRESET_ORDER; do not rely
        // on the map for the visible order.
        _cards[name] = card;
        _card_group->addButton(card);
        preset_row->addWidget(card);
        // Connected to clicked, which setChecked does not emit, so checking a card from code
        // cannot load its preset. A click on the checked card does load it again. The name is
        // captured by copy because the loop variable is gone by then.
        connect(card, &QToolButton::clicked, this, [this, name] { _apply_preset(name); });
    }
    preset_row->addStretch(1);
    face_layout->addLayout(preset_row);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);

    // Typography.
    auto* typography = new QVBoxLayout;
    typography->setSpacing(10);
    typography->addWidget(labelled(QStringLiteral("Typography"), "HeaderTitle"));
    auto* ui_font_label = labelled(QStringLiteral("Interface font"), "FieldLabel");
    typography->addWidget(ui_font_label);
    _ui_font_box = new QFontComboBox;
    _ui_font_box->setAccessibleName(QStringLiteral("Interface font"));
    ui_font_label->setBuddy(_ui_font_box);
    typography->addWidget(_ui_font_box);
    // The 12 here and the 13 below are only starting texts; _refresh_preview replaces them with
    // the slider values.
    _ui_size_label = labelled(size_text(12), "FieldLabel");
    typography->addWidget(_ui_size_label);
    _ui_size_slider = size_slider(QStringLiteral("Interface font size"));
    typography->addWidget(_ui_size_slider);
    auto* mono_font_label = labelled(QStringLiteral("Readout font"), "FieldLabel");
    typography->addWidget(mono_font_label);
    _mono_font_box = new QFontComboBox;
    _mono_font_box->setFontFilters(QFontComboBox::MonospacedFonts);
    // Without this, a system that reports no monospaced family would leave the user with an empty
    // list.
    if (_mono_font_box->count() == 0) {
        _mono_font_box->setFontFilters(QFontComboBox::AllFonts);
    }
    _mono_font_box->setAccessibleName(QStringLiteral("Readout font"));
    mono_font_label->setBuddy(_mono_font_box);
    typography->addWidget(_mono_font_box);
    _mono_size_label = labelled(size_text(13), "FieldLabel");
    typography->addWidget(_mono_size_label);
    _mono_size_slider = size_slider(QStringLiteral("Readout font size"));
    typography->addWidget(_mono_size_slider);
    typography->addStretch(1);
    body->addLayout(typography, 1);

    // Colours.
    auto* colours = new QVBoxLayout;
    colours->addWidget(labelled(QStringLiteral("Colors"), "HeaderTitle"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    for (std::size_t i = 0; i < _COLOR_TITLES.size(); ++i) {
        const auto& [key, title] = _COLOR_TITLES[i];
        auto* chip = new _ColorChip(key, title);
        _chips[key] = chip;
        // Fills two columns row by row: index 4, "chrome_button", goes to row 2, column 0, and
        // index 12, "action", stands alone in row 6.
        grid->addWidget(chip, static_cast<int>(i / 2), static_cast<int>(i % 2));
        // A chip emits this only after a pick in the dialog, so loading a record into the chips
        // raises nothing here.
        connect(chip, &_ColorChip::colorChanged, this, [this] { _on_form_changed(); });
    }
    colours->addLayout(grid);
    colours->addStretch(1);
    body->addLayout(colours, 2);
    face_layout->addLayout(body);

    face_layout->addWidget(labelled(QStringLiteral("Live preview"), "HeaderTitle"));
    _preview = new _PreviewPane;
    face_layout->addWidget(_preview);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _reset_btn = new QPushButton(QStringLiteral("Reset to factory"));
    _save_btn = new QPushButton(QStringLiteral("Save"));
    _save_btn->setObjectName(QStringLiteral("RunButton"));
    _save_btn->setMinimumWidth(108);
    _close_btn = new QPushButton(QStringLiteral("Close"));
    _close_btn->setMinimumWidth(88);
    buttons->addWidget(_reset_btn);
    buttons->addStretch(1);
    buttons->addWidget(_save_btn);
    buttons->addWidget(_close_btn);
    root->addLayout(buttons);

    _path_label = labelled(QString(), "UnitLabel");
    _path_label->setWordWrap(true);
    root->addWidget(_path_label);
    // Called after the last widget has been laid out, because it is given only the window to work
    // from.
    apply_layout_tab_order(this);

    // Connected only now: setting the slider ranges and font filters above can change values, and
    // the handler would then run while chips and preview do not exist yet.
    connect(_ui_size_slider, &QSlider::valueChanged, this, [this] { _on_form_changed(); });
    connect(_mono_size_slider, &QSlider::valueChanged, this, [this] { _on_form_changed(); });
    connect(_ui_font_box, &QFontComboBox::currentFontChanged, this, [this] { _on_form_changed(); });
    connect(_mono_font_box, &QFontComboBox::currentFontChanged, this, [this] { _on_form_changed(); });
    connect(_reset_btn, &QPushButton::clicked, this, &AppearanceEditor::_reset_factory);
    connect(_save_btn, &QPushButton::clicked, this, &AppearanceEditor::_on_save);
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);

    // The empty path selects the default file and also fills the path label for the first time.
    set_appearance_file(QString());
    _load_into_form(get_appearance());
}

void AppearanceEditor::set_appearance_file(const QString& path) {
    _appearance_file = path;
    // Shows the resolved path, so an empty argument still displays a real file name. The form is
    // not reloaded: the path decides where Save writes, not what is being edited.
    _path_label->setText(QStringLiteral("Appearance file: %1").arg(appearance_file()));
}

QString AppearanceEditor::appearance_file() const {
    // Resolved at each call rather than stored, so an empty setting keeps following
    // appearance_path().
    return _appearance_file.isEmpty() ? appearance_path() : _appearance_file;
}

void AppearanceEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the window starts again from the current appearance, so unsaved edits from an
    // earlier showing are dropped.
    _load_into_form(get_appearance());
    // Comes after loading, which restyles the cards and preview and can change the room they need.
    grow_to_faceplate(this);
}

QString AppearanceEditor::_family_of(const QFontComboBox* box, const FontChoice& choice) {
    const QString family = box->currentFont().family();
    // Say A was requested and the box shows B. While it stands on B the result is A, and once the
    // user picks C the result is C. Choosing B by hand still gives A, as the two cases look alike.
    if (!choice.requested.isEmpty() && family == choice.shown) {
        return choice.requested;
    }
    return family;
}

void AppearanceEditor::_set_family(QFontComboBox* box, FontChoice& choice, const QString& family) {
    // This can emit currentFontChanged while choice still describes the previous family, so the
    // caller must hold _updating during the call.
    box->setCurrentFont(QFont(family));
    choice.requested = family;
    // Must be read back after the box is set, because only then is the family it settled on known.
    choice.shown = box->currentFont().family();
}

void AppearanceEditor::_load_into_form(const Appearance& record) {
    // The setters below can emit one by one. Without the flag, the handler would read a form that
    // is half old and half new, and check a card for that mixture.
    _updating = true;
    _set_family(_ui_font_box, _ui_choice, record.ui_font);
    // The slider limits the value to its range, so a size outside it comes back from the form as
    // the nearest end.
    _ui_size_slider->setValue(record.ui_size);
    _set_family(_mono_font_box, _mono_choice, record.mono_font);
    _mono_size_slider->setValue(record.mono_size);
    for (const auto& [key, chip] : _chips) {
        // A colour text that cannot be parsed leaves the chip on its previous colour.
        chip->set_color(record.color(key));
    }
    _select_card(record.preset.isEmpty() ? QStringLiteral("custom") : record.preset);
    _updating = false;
    // Needed explicitly, since the handler that normally refreshes was held off by _updating.
    _refresh_preview();
}

Appearance AppearanceEditor::_values_from_form() const {
    Appearance record;
    record.ui_font = _family_of(_ui_font_box, _ui_choice);
    record.ui_size = _ui_size_slider->value();
    record.mono_font = _family_of(_mono_font_box, _mono_choice);
    record.mono_size = _mono_size_slider->value();
    for (const auto& [key, chip] : _chips) {
        record.set_color(key, chip->color());
    }
    // Has to be last: the preset is found from the fonts, sizes and colours filled in above.
    record.preset = match_preset(record);
    return record;
}

void AppearanceEditor::_apply_preset(const QString& name) {
    // Changes the form only; the stored appearance stays as it is until Save.
    _load_into_form(preset_values(name));
}

void AppearanceEditor::_select_card(const QString& name) {
    // An exclusive group refuses to uncheck its checked button, so the group is
    // opened while the selection is set.
    _card_group->setExclusive(false);
    for (const auto& [card_name, card] : _cards) {
        // Lives for one pass of the loop, so each card is muted only while its own state is set.
        const QSignalBlocker block(card);
        card->setChecked(card_name == name);
    }
    // Closing the group again does not check a card by itself, so "custom" can leave the whole row
    // unchecked until the next click.
    _card_group->setExclusive(true);
}

QString AppearanceEditor::checked_card() const {
    for (const auto& [name, card] : _cards) {
        if (card->isChecked()) {
            return name;
        }
    }
    return QStringLiteral("custom");
}

void AppearanceEditor::_on_form_changed() {
    if (_updating) {
        return;
    }
    _ui_size_label->setText(size_text(_ui_size_slider->value()));
    _mono_size_label->setText(size_text(_mono_size_slider->value()));
    // Works in both directions: changing one colour of a preset unchecks its card, and setting the
    // colour back by hand checks it again.
    _select_card(match_preset(_values_from_form()));
    _refresh_preview();
}

void AppearanceEditor::_refresh_preview() {
    _ui_size_label->setText(size_text(_ui_size_slider->value()));
    _mono_size_label->setText(size_text(_mono_size_slider->value()));
    _preview->apply_draft(_values_from_form());
    // Taken from the chip rather than from the stored appearance, so the cards' hover and checked
    // borders follow the draft.
    const QString accent = _chips.at(QStringLiteral("accent"))->color();
    for (const auto& [name, card] : _cards) {
        card->set_accent(accent);
    }
}

void AppearanceEditor::_reset_factory() {
    // Nothing is written here; the user can still close the window and keep the saved appearance.
    _load_into_form(factory_appearance());
}

void AppearanceEditor::_on_save() {
    QString written;
    try {
        // The values are read from the form at this moment, and the resolved path is passed, so
        // the file written is the one named in the path label.
        written = save_appearance(_values_from_form(), appearance_file());
    } catch (const std::exception& error) {
        show_message(QMessageBox::Critical, this, QString::fromUtf8(WINDOW_TITLE),
                     QStringLiteral("Could not write the appearance file:\n%1").arg(QString::fromUtf8(error.what())));
        // Leaves before any restyling, so after a failure the form still holds the draft and the
        // user can try again.
        return;
    }
    // The order counts: new styles first, this window's own sheet included, then refitting,
    // because the room a window needs depends on the fonts and padding now in force.
    restyle_open_windows();
    setStyleSheet(editor_stylesheet());
    refit_open_windows();
    // Saving may clean values, so the form is filled from the resulting record and not left on
    // what was entered.
    _load_into_form(get_appearance());
    show_message(QMessageBox::Information, this, QString::fromUtf8(WINDOW_TITLE),
                 QStringLiteral("Appearance was saved to:\n%1\n\nOpen windows were updated.").arg(written));
}

}  // namespace ondrel
