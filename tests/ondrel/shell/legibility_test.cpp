// Legibility in every preset, computed from the style sheets themselves: every
// text colour a rule sets is checked against the background it is drawn on,
// and so are the colours the painted widgets take from the appearance.
#include "ondrel/windows/acknowledgments_window.h"
#include "ondrel/windows/author_window.h"
#include "ondrel/shell/control_bar.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/editors/oscilloscope_preview.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/settings/appearance_editor.h"
#include "ondrel/look/style.h"
#include "ondrel/widgets/instrument_dial.h"
#include "shell_support.h"

#include <QApplication>
#include <QLabel>
#include <QTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace ondrel;

namespace {

constexpr double kMinimum = 4.5;

struct Rule {
    QString selector;
    std::map<QString, QString> declarations;
    QString get(const char* name) const {
        const auto it = declarations.find(QString::fromLatin1(name));
        return it == declarations.end() ? QString() : it->second;
    }
};

std::vector<Rule> parse(const QString& sheet) {
    std::vector<Rule> rules;
    static const QRegularExpression block(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    for (auto it = block.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        Rule rule;
        rule.selector = m.captured(1).simplified();
        for (const QString& declaration : m.captured(2).split(u';', Qt::SkipEmptyParts)) {
            const qsizetype colon = declaration.indexOf(u':');
            if (colon < 0) continue;
            rule.declarations[declaration.left(colon).trimmed()] = declaration.mid(colon + 1).trimmed();
        }
        // A selector list becomes one rule per selector.
        for (const QString& selector : rule.selector.split(u',')) {
            Rule one = rule;
            one.selector = selector.trimmed();
            rules.push_back(one);
        }
    }
    return rules;
}

bool is_colour(const QString& value) {
    return value.startsWith(u'#') && value.size() == 7;
}

QString background_of(const Rule& rule) {
    for (const char* name : {"background-color", "background"})
        if (is_colour(rule.get(name))) return rule.get(name);
    return QString();
}

const Rule* find_rule(const std::vector<Rule>& rules, const QString& selector) {
    for (const Rule& r : rules)
        if (r.selector == selector) return &r;
    return nullptr;
}

// Every (text, background) pair of a sheet. A rule with a text colour but no
// background of its own is drawn on its ancestor's background (a descendant
// selector) or on the window surfaces the sheet names; a state rule (":hover")
// with a background only keeps the text colour of its plain selector.
struct Pair {
    QString where, fg, bg;
};

std::vector<Pair> text_pairs(const QString& sheet, const QStringList& surfaces) {
    const std::vector<Rule> rules = parse(sheet);
    std::vector<Pair> pairs;
    for (const Rule& rule : rules) {
        QString fg = rule.get("color");
        QString bg = background_of(rule);
        const qsizetype state = rule.selector.indexOf(u':');
        if (!is_colour(fg) && state > 0 && !bg.isEmpty()) {
            if (const Rule* plain = find_rule(rules, rule.selector.left(state))) fg = plain->get("color");
        }
        if (is_colour(rule.get("selection-color")) && is_colour(rule.get("selection-background-color")))
            pairs.push_back(
                {rule.selector + " (selection)", rule.get("selection-color"), rule.get("selection-background-color")});
        if (!is_colour(fg)) continue;
        if (!bg.isEmpty()) {
            pairs.push_back({rule.selector, fg, bg});
            continue;
        }
        const qsizetype space = rule.selector.lastIndexOf(u' ');
        if (space > 0) {
            if (const Rule* ancestor = find_rule(rules, rule.selector.left(space));
                ancestor && !background_of(*ancestor).isEmpty()) {
                pairs.push_back({rule.selector, fg, background_of(*ancestor)});
                continue;
            }
        }
        for (const QString& surface : surfaces) pairs.push_back({rule.selector, fg, surface});
    }
    return pairs;
}

class EveryPreset : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { shell_test::app(); }
};

TEST_P(EveryPreset, EveryTextOfTheStyleSheetsReachesTheMinimumContrast) {
    const Appearance a = preset_values(QString::fromLatin1(GetParam()));
    const StyleTokens t = style_tokens(a);
    // The painted widgets read the installed appearance.
    QTemporaryDir dir;
    save_appearance(a, dir.filePath(QStringLiteral("appearance.json")));
    const QString instrument_hover = style_token(t, "instrument_hover");
    // Editor windows: window background and faceplate; the information
    // windows' own rules sit on the faceplate too.
    const QString editor_sheet = editor_stylesheet(a) + ack_style_rules(a) + author_style_rules(a);
    std::vector<Pair> pairs = text_pairs(editor_sheet, {a.instrument_bg, a.instrument_face});
    const std::vector<Pair> chrome = text_pairs(chrome_stylesheet(a), {a.chrome_bg, a.chrome_panel});
    pairs.insert(pairs.end(), chrome.begin(), chrome.end());
    ASSERT_GT(pairs.size(), 40u);

    // Colours the painted widgets take from the appearance.
    pairs.push_back({"check mark", style_token(t, "check_mark"), style_token(t, "check_on")});
    pairs.push_back({"dial caption", InstrumentDial::caption_colour().name(), a.instrument_face});
    pairs.push_back({"scope caption", OscilloscopePreview::caption_colour().name(), a.readout_bg});

    // What an editor draws: the status log's placeholder, which Qt paints in
    // the palette's placeholder colour (half opaque by default), over the screen.
    SineWaveEditor editor;
    editor.build();
    editor.show();
    QApplication::processEvents();
    QColor hint = editor._status_log->palette().color(QPalette::PlaceholderText);
    const QColor screen(a.readout_bg);
    const double alpha = hint.alphaF();
    hint = QColor::fromRgbF(hint.redF() * alpha + screen.redF() * (1 - alpha),
                            hint.greenF() * alpha + screen.greenF() * (1 - alpha),
                            hint.blueF() * alpha + screen.blueF() * (1 - alpha));
    pairs.push_back({"status placeholder", hint.name(), a.readout_bg});

    // The appearance editor's live preview draws what the windows will draw.
    AppearanceEditor appearance;
    appearance._preview->apply_draft(a);
    for (const Pair& p : text_pairs(appearance._preview->_chrome->styleSheet(), {a.chrome_panel}))
        pairs.push_back({"preview " + p.where, p.fg, p.bg});
    for (QWidget* sample : {static_cast<QWidget*>(appearance._preview->_instrument),
                            static_cast<QWidget*>(appearance._preview->_caption)})
        for (const Pair& p : text_pairs(sample->styleSheet(), {a.instrument_face}))
            pairs.push_back({"preview " + p.where, p.fg, p.bg});

    int checked = 0;
    for (const Pair& p : pairs) {
        if (p.where.contains(QStringLiteral(":disabled"))) continue;  // disabled controls are exempt
        ++checked;
        EXPECT_GE(contrast_ratio(p.fg, p.bg), kMinimum)
            << GetParam() << ": " << p.where.toStdString() << " " << p.fg.toStdString() << " on " << p.bg.toStdString();
    }
    EXPECT_GT(checked, 40);
    (void)instrument_hover;
    load_appearance(dir.filePath(QStringLiteral("missing.json")));
}

INSTANTIATE_TEST_SUITE_P(Presets, EveryPreset,
                         ::testing::Values("factory", "midnight", "ivory", "laboratory", "high_contrast"));

TEST(Legibility, ContrastRatioAndLegibleColour) {
    EXPECT_NEAR(contrast_ratio("#000000", "#ffffff"), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio("#777777", "#777777"), 1.0, 1e-9);
    EXPECT_NEAR(contrast_ratio("#767676", "#ffffff"), 4.54, 0.01);
    // Enough already: unchanged. Too faint: moved just far enough, keeping its hue.
    EXPECT_EQ(legible("#333333", {"#d8d8d8"}), "#333333");
    const QString tick = legible("#7cff9a", {"#bcd9c3"});
    EXPECT_GE(contrast_ratio(tick, "#bcd9c3"), kMinimum);
    EXPECT_GT(QColor(tick).green(), QColor(tick).red());
    // Against a light and a dark background at once nothing between reaches it.
    EXPECT_GE(contrast_ratio(legible("#808080", {"#000000"}), "#000000"), kMinimum);
}

// Captions painted smaller than the smallest interface size read at well
// below the contrast their colours have.
TEST(Legibility, NoTextIsPaintedBelowTheSmallestInterfaceSize) {
    shell_test::app();
    QTemporaryDir dir;
    for (int size : {FONT_SIZE_MIN, FONT_SIZE_MAX}) {
        SCOPED_TRACE(size);
        Appearance look = preset_values(QStringLiteral("factory"));
        look.ui_size = size;
        look.mono_size = size;
        save_appearance(look, dir.filePath(QStringLiteral("appearance.json")));
        for (int nominal = 6; nominal <= 12; ++nominal) EXPECT_GE(ui_font(nominal).pointSizeF(), FONT_SIZE_MIN);
        SineWaveEditor editor;
        editor.build();
        editor.show();
        QApplication::processEvents();
        for (InstrumentDial* dial : editor.findChildren<InstrumentDial*>()) {
            EXPECT_GE(dial->caption_font().pointSizeF(), FONT_SIZE_MIN) << dial->label().toStdString();
            // and the whole caption fits the strip under the knob
            const QRectF strip = DialGeometry::for_size(QSizeF(dial->size())).caption;
            EXPECT_LE(QFontMetricsF(dial->caption_font()).horizontalAdvance(dial->label()), strip.width())
                << dial->label().toStdString();
        }
        auto* scope = editor.findChild<OscilloscopePreview*>();
        ASSERT_NE(scope, nullptr);
        EXPECT_GE(scope->caption_layout().font.pointSizeF(), FONT_SIZE_MIN);
    }
    load_appearance(dir.filePath(QStringLiteral("missing.json")));
}

TEST(Legibility, BarTextsFitAtEveryOfferedSize) {
    shell_test::app();
    QTemporaryDir dir;
    for (const char* preset : {"factory", "high_contrast"}) {
        for (int size : {FONT_SIZE_MIN, FONT_SIZE_MAX}) {
            SCOPED_TRACE(std::string(preset) + " " + std::to_string(size));
            Appearance look = preset_values(QString::fromLatin1(preset));
            look.ui_size = size;
            save_appearance(look, dir.filePath(QStringLiteral("appearance.json")));
            MainWindow window;
            window.show();
            QApplication::processEvents();
            for (QToolButton* b : window.bar()->findChildren<QToolButton*>(QStringLiteral("NavButton")))
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            EXPECT_GE(window.width(), BAR_WIDTH);
        }
    }
    load_appearance(dir.filePath(QStringLiteral("missing.json")));
}

}  // namespace
