/*
 * Drives a SettingsWindow with simulated clicks to check how it opens, reuses and closes its two
 * editor windows, then checks what a screen reader would announce for the controls of all three
 * windows. The defaults editor does not exist until its button is clicked, so the tests open an
 * editor before they reach into its widgets. The fixture creates the QApplication before each test
 * body runs, which Qt requires before any widget is built. Names are read through Qt's
 * accessibility interface, except for the font boxes, whose spoken name is their current text.
 */
#include "settings_support.h"

#include "ondrel/settings/appearance_editor.h"
#include "ondrel/settings/defaults_editor.h"
#include "ondrel/look/style.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QComboBox>
#include <QFontComboBox>
#include <QSlider>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace ondrel;
using settings_test::WindowTest;

namespace {

using SettingsWindowTest = WindowTest;

TEST_F(SettingsWindowTest, OpensEachEditorOnceAndClosesThemWithIt) {
    SettingsWindow settings;
    EXPECT_EQ(settings.objectName(), QStringLiteral("SettingsWindow"));
    EXPECT_EQ(settings.windowTitle(), QStringLiteral("Configuration"));
    EXPECT_EQ(settings.size(), QSize(520, 360));
    EXPECT_EQ(settings._tabs->count(), 1);
    EXPECT_EQ(settings._tabs->tabText(0), QStringLiteral("Settings"));
    EXPECT_EQ(settings._defaults_btn->objectName(), QStringLiteral("SettingsChoiceButton"));
    EXPECT_EQ(settings.styleSheet(), editor_stylesheet());
    settings.show();

    // The editor is built on demand: the accessor gives null until the first click.
    EXPECT_EQ(settings.defaults_editor(), nullptr);
    QTest::mouseClick(settings._defaults_btn, Qt::LeftButton);
    DefaultsEditor* defaults = settings.defaults_editor();
    ASSERT_NE(defaults, nullptr);
    EXPECT_TRUE(defaults->isVisible());
    // With no parent, the editor is a separate top-level window, so Qt does not close it along
    // with the settings window; the checks after the close button cover that.
    EXPECT_EQ(defaults->parent(), nullptr);
    // A second click must hand back the same object, not build another editor.
    QTest::mouseClick(settings._defaults_btn, Qt::LeftButton);
    EXPECT_EQ(settings.defaults_editor(), defaults);

    QTest::mouseClick(settings._appearance_btn, Qt::LeftButton);
    AppearanceEditor* appearance = settings.appearance_editor();
    ASSERT_NE(appearance, nullptr);
    EXPECT_TRUE(appearance->isVisible());

    QTest::mouseClick(settings._close_btn, Qt::LeftButton);
    EXPECT_FALSE(settings.isVisible());
    EXPECT_FALSE(defaults->isVisible());
    EXPECT_FALSE(appearance->isVisible());
}

// The name a screen reader announces for a widget.
QString spoken_name(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    // Qt may have no interface for a widget; the empty name then fails the caller's check instead
    // of crashing.
    return iface ? iface->text(QAccessible::Name) : QString();
}

TEST_F(SettingsWindowTest, EveryControlCarriesAnAccessibleName) {
    SettingsWindow settings;
    settings.show();
    settings._open_defaults_editor();
    settings._open_appearance_editor();
    // A parentless editor is not reached by findChildren on the settings window, so each window is
    // searched by itself.
    for (QWidget* window : {static_cast<QWidget*>(&settings), static_cast<QWidget*>(settings.defaults_editor()),
                            static_cast<QWidget*>(settings.appearance_editor())}) {
        QList<QWidget*> controls;
        for (auto* w : window->findChildren<QAbstractButton*>()) controls << w;
        for (auto* w : window->findChildren<QLineEdit*>()) {
            // The line edit inside an editable combo box is skipped, because the combo box is
            // collected as a control of its own.
            if (!qobject_cast<QComboBox*>(w->parentWidget())) controls << w;
        }
        for (auto* w : window->findChildren<QAbstractSlider*>()) {
            // QAbstractSlider also covers scroll bars, so the ones not in view are left out.
            if (w->isVisibleTo(window)) controls << w;
        }
        for (auto* w : window->findChildren<QComboBox*>()) controls << w;
        for (auto* w : window->findChildren<InstrumentDial*>()) controls << w;
        for (auto* w : window->findChildren<InstrumentTumbler*>()) controls << w;
        // Without this, a window where nothing was found would pass the loop below unchecked.
        ASSERT_FALSE(controls.isEmpty());
        for (QWidget* control : controls) {
            // Hidden buttons still need a name; other controls are checked only if they would show
            // with their window.
            if (!control->isVisibleTo(window) && !qobject_cast<QAbstractButton*>(control)) continue;
            EXPECT_FALSE(spoken_name(control).trimmed().isEmpty())
                << window->objectName().toStdString() << ": " << control->metaObject()->className() << " "
                << control->objectName().toStdString();
        }
    }
    AppearanceEditor* appearance = settings.appearance_editor();
    EXPECT_EQ(spoken_name(appearance->_cards.at(QStringLiteral("high_contrast"))), QStringLiteral("High contrast"));
    EXPECT_EQ(spoken_name(appearance->_chips.at(QStringLiteral("readout_text"))->swatch()),
              QStringLiteral("Readout / trace"));
    EXPECT_EQ(spoken_name(appearance->_ui_size_slider), QStringLiteral("Interface font size"));
    // A combo box announces its current text as its name; the caption is its accessible name.
    EXPECT_EQ(appearance->_mono_font_box->accessibleName(), QStringLiteral("Readout font"));
    EXPECT_EQ(appearance->_ui_font_box->accessibleName(), QStringLiteral("Interface font"));
}

}  // namespace
