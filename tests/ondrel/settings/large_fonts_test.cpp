// The defaults and appearance editors at the largest interface font: they take
// the room their faceplate needs where the screen has it, and scroll only
// beyond the screen.
#include "settings_support.h"

#include "ondrel/look/appearance.h"
#include "ondrel/settings/appearance_editor.h"
#include "ondrel/settings/defaults_editor.h"
#include "ondrel/look/style.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>
#include <memory>

using namespace ondrel;
using settings_test::WindowTest;

namespace {

using LargeFontsTest = WindowTest;

// Each of the two presets is tried at both ends of the font range with both editors, eight passes
// in all, and the scroll trace names the failing one.
TEST_F(LargeFontsTest, EditorsGrowToTheirFaceplateWithinTheScreen) {
    // Factories rather than finished widgets: each editor has to be built after its pass has
    // applied the look, or it would be measured in an earlier one.
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> editors[] = {
        {"defaults", [] { return std::make_unique<DefaultsEditor>(); }},
        {"appearance", [] { return std::make_unique<AppearanceEditor>(); }},
    };
    for (const char* preset : {"factory", "high_contrast"}) {
        for (int size : {FONT_SIZE_MIN, FONT_SIZE_MAX}) {
            Appearance look = preset_values(QString::fromLatin1(preset));
            look.ui_size = size;
            look.mono_size = size;
            // The save comes first because apply_app_style is handed only the application, not the
            // look.
            save_appearance(look, path(QStringLiteral("appearance.json")));
            apply_app_style(qobject_cast<QApplication*>(QCoreApplication::instance()));
            for (const auto& [name, make] : editors) {
                SCOPED_TRACE(std::string(name) + " " + preset + " " + std::to_string(size));
                std::unique_ptr<QWidget> editor = make();
                editor->show();
                // Pending show and layout events must run before sizes and scroll ranges mean
                // anything.
                QCoreApplication::processEvents();
                auto* area = editor->findChild<QScrollArea*>(QStringLiteral("FaceplateScroll"));
                ASSERT_NE(area, nullptr);
                const QRect screen = editor->screen()->availableGeometry();
                EXPECT_LE(editor->width(), screen.width());
                EXPECT_LE(editor->height(), screen.height());
                // No sideways scrolling unless the screen itself is too narrow.
                const bool wide_enough = editor->width() < screen.width() - 16;
                // A maximum of 0 means nothing lies outside the viewport. On a screen 1920 wide,
                // an editor of 1903 is checked, one of 1904 is not.
                if (wide_enough) {
                    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
                }
                if (editor->height() < screen.height() - 40) {
                    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
                }
                // Preset cards keep their whole titles ("High contrast").
                for (_PresetCard* card : editor->findChildren<_PresetCard*>()) {
                    // With 12 pixels held back, a title 100 pixels wide needs contents of at least
                    // 112.
                    EXPECT_GE(card->contentsRect().width() - 12, card->fontMetrics().horizontalAdvance(card->text()))
                        << card->text().toStdString();
                }
            }
        }
    }
    // The style belongs to the whole application, so the last pass's high-contrast look must not
    // stay for later tests.
    load_appearance(path(QStringLiteral("missing.json")));
    apply_app_style(qobject_cast<QApplication*>(QCoreApplication::instance()));
}

}  // namespace
