// The appearance editor: preset cards, two font choosers with size sliders,
// thirteen colour chips and a live preview. Editing changes only the form and
// the preview; Save cleans and writes the appearance and restyles every live
// window.
#pragma once

#include "ondrel/look/appearance.h"

#include <QFrame>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <map>
#include <vector>

class QButtonGroup;
class QFontComboBox;
class QLabel;
class QPushButton;
class QShowEvent;
class QSlider;

namespace ondrel {

// Colour chip titles in COLOR_KEYS order: (key, title).
extern const std::vector<std::pair<QString, QString>> _COLOR_TITLES;

// A clickable preset card: a stripe icon of four of the preset's colours, its
// title below, its description as tooltip.
class _PresetCard : public QToolButton {
    Q_OBJECT

public:
    explicit _PresetCard(const QString& name, QWidget* parent = nullptr);
    QString name() const { return _name; }
    // Restyles the card with this hover and checked border colour.
    void set_accent(const QString& accent);
    QString accent() const { return _accent; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // 148 px wide, or wider when the title would not fit at the font in use.
    void _fit_width();

    QString _name;
    QString _accent;
};

// A colour swatch with its title and colour text. colorChanged is emitted only
// when the user picked a colour in the colour dialog.
class _ColorChip : public QWidget {
    Q_OBJECT

public:
    _ColorChip(const QString& key, const QString& title, QWidget* parent = nullptr);
    QString key() const { return _key; }
    QString color() const { return _color; }
    // Ignores text that is not a colour; never emits.
    void set_color(const QString& text);
    QPushButton* swatch() const { return _swatch; }
    QString title() const { return _title; }

signals:
    void colorChanged(const QString& color);

private:
    void _on_swatch_clicked();

    QString _key;
    QString _title;
    QString _color = QStringLiteral("#808080");
    QPushButton* _swatch = nullptr;
    QLabel* _title_label = nullptr;
    QLabel* _color_label = nullptr;
};

// Two periods of a sine on a small screen with three grid lines.
class _ScopeSketch : public QFrame {
    Q_OBJECT

public:
    explicit _ScopeSketch(QWidget* parent = nullptr);
    void set_colors(const QString& background, const QString& trace);
    QString background() const { return _background; }
    QString trace() const { return _trace; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _background = QStringLiteral("#1a2a22");
    QString _trace = QStringLiteral("#7cff9a");
};

// A piece of the control bar and a piece of an instrument in the edited look.
class _PreviewPane : public QFrame {
    Q_OBJECT

public:
    explicit _PreviewPane(QWidget* parent = nullptr);
    void apply_draft(const Appearance& record);

    QFrame* _chrome = nullptr;
    QLabel* _chrome_title = nullptr;
    QPushButton* _chrome_button = nullptr;
    QFrame* _instrument = nullptr;
    QLabel* _instrument_title = nullptr;
    QLabel* _caption = nullptr;
    QLabel* _readout = nullptr;
    _ScopeSketch* _scope = nullptr;
};

class AppearanceEditor : public QWidget {
    Q_OBJECT

public:
    explicit AppearanceEditor(QWidget* parent = nullptr);

    void _load_into_form(const Appearance& record);
    Appearance _values_from_form() const;
    void _apply_preset(const QString& name);
    void _on_form_changed();
    void _refresh_preview();
    void _reset_factory();
    void _on_save();
    // Checks the card of a preset name and unchecks the others, without
    // signals; "custom" (or any other name) leaves every card unchecked.
    void _select_card(const QString& name);
    // Name of the checked card, or "custom" when none is checked.
    QString checked_card() const;

    // The file Save writes; empty means the appearance file of the user root.
    void set_appearance_file(const QString& path);
    QString appearance_file() const;

    bool _updating = false;
    std::map<QString, _PresetCard*> _cards;
    QButtonGroup* _card_group = nullptr;
    std::map<QString, _ColorChip*> _chips;
    QFontComboBox* _ui_font_box = nullptr;
    QFontComboBox* _mono_font_box = nullptr;
    QSlider* _ui_size_slider = nullptr;
    QSlider* _mono_size_slider = nullptr;
    QLabel* _ui_size_label = nullptr;
    QLabel* _mono_size_label = nullptr;
    _PreviewPane* _preview = nullptr;
    QLabel* _path_label = nullptr;
    QPushButton* _reset_btn = nullptr;
    QPushButton* _save_btn = nullptr;
    QPushButton* _close_btn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The family a font box shows for a requested family. A family that is not
    // installed is shown as Qt's substitute; as long as the user leaves the box
    // on that substitute, the form keeps reporting the requested family, so a
    // preset's fonts survive a machine that lacks them.
    struct FontChoice {
        QString requested;
        QString shown;
    };
    static QString _family_of(const QFontComboBox* box, const FontChoice& choice);
    static void _set_family(QFontComboBox* box, FontChoice& choice, const QString& family);

    FontChoice _ui_choice;
    FontChoice _mono_choice;
    QString _appearance_file;
};

}  // namespace ondrel
