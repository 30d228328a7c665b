// Photographs the program's windows as a user sees them: for each appearance
// preset at the smallest and largest interface font size, opens the control
// bar and, one at a time, the sine, trapezoidal and noise editors, the
// settings window with its defaults and appearance editors, the help dialog
// and the about pages, and saves a picture of the whole screen for each.
// With --editors it instead photographs every one of the waveform editors, and
// each popup of the bar, in the given presets at the default font size (with
// --fonts also at the smallest and largest; with --key KEY, repeated, only
// those editors and no popups); with
// --playing, the sine editor while it plays in a loop (in the second and later
// presets at 1.5 V, beyond full scale), which needs a sound server; with
// --keyboard the bar with a button reached by Tab, a popup opened from the
// keyboard and the Gaussian noise editor, at the default and largest size;
// with --views, the three views of the square and Gaussian noise editors and the
// file viewer showing a tone above fs/2 (written here as a WAV file).
// Run it on a private X server through tools/screenshots.sh.
//
//   ondrel-screenshots <output folder> [--editors [--fonts] [--key KEY ...] | --playing | --keyboard | --views]
//                      [preset ...]
#include "ondrel/editors/record_view.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/widgets/signal_plot.h"
#include "ondrel/windows/about_window.h"
#include "ondrel/windows/file_viewer.h"
#include "synthesis/save_signal.h"
#include "ondrel/look/appearance.h"
#include "ondrel/shell/control_bar.h"
#include "ondrel/shell/main_window.h"
#include "ondrel/shell/waveform_catalogue.h"
#include "ondrel/app/paths.h"
#include "ondrel/settings/settings_window.h"
#include "ondrel/look/style.h"
#if defined(ONDREL_HAVE_AUDIO)
#include "audio/sound_output.h"
#include "ondrel/editors/play_controls.h"
#include "ondrel/editors/sine_editor.h"

#include "ondrel/widgets/instrument_dial.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <QToolButton>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace ondrel;

namespace {

// Keeps the event loop turning for at least ms milliseconds, so that layout, painting and timers
// get done while the caller waits. One pass handles pending events for up to 50 ms and then sleeps
// 10 ms. The clock is read only between passes, so the wait can run somewhat over. A plain sleep
// would freeze the windows instead.
void settle(int ms = 400) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

// Settles first, so a window opened or changed just before the call is painted by the time the
// picture is taken. Window id 0 stands for the whole screen, so whatever else is visible lands in
// the picture too; callers therefore close or hide earlier windows. Returns false if the file
// can't be saved. Callers write shoot(...) && ok with the call on the left: the other way round,
// one earlier failure would skip every later picture.
bool shoot(const QString& file) {
    settle();
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool ok = picture.save(file);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << file << '\n';
    return ok;
}

// A key pressed and released on the widget with the keyboard focus, as a user types it.
void press(Qt::Key key) {
    // The focus is looked up again for the release, because the press may have moved it: after
    // Tab, the release goes to the newly focused widget. With no focused widget the key is
    // dropped.
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QWidget* target = QApplication::focusWidget();
        if (!target) return;
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(target, &event);
    }
    settle(100);
}

// Waits until the editor's views have made the record they show.
void wait_for_views(SineWaveEditor* editor) {
    // Lets RecordView::SETTLE_MS run out, with 100 ms to spare, before busy() is first asked; a
    // record that begins only after that delay would otherwise be taken for finished.
    settle(RecordView::SETTLE_MS + 100);
    // The polling is bounded at about 10 s. After that the function returns even if the view is
    // still busy, and the caller photographs what is there.
    QElapsedTimer clock;
    clock.start();
    while (editor->_record_view->busy() && clock.elapsed() < 10000) settle(50);
}

// Writes one test tone, then goes through the presets with a new bar for each. A missing window or
// an unsaved picture turns the result false but does not stop the run.
bool shoot_views(const QString& out, const QStringList& presets, QApplication& app) {
    bool ok = true;
    // The folder and the WAV file in it are deleted when this object goes out of scope, so it is
    // declared outside the preset loop and outlives each viewer.
    QTemporaryDir files;
    // A 30 kHz tone sampled at 44.1 kHz: its samples are those of a 14.1 kHz tone.
    std::vector<double> tone(44100);
    // One second of sound at peak 0.8. For i = 1 the phase is 2π·30000/44100 ≈ 4.274 rad, giving
    // about -0.725; a 14.1 kHz sine has 2.009 rad there and gives +0.725. The samples are thus
    // those of the lower tone with the sign turned.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.8 * std::sin(2.0 * std::numbers::pi * 30000.0 * static_cast<double>(i) / 44100.0);
    const std::filesystem::path alias = save_signal(std::span<const double>(tone), "tone_30k_at_44k1",
                                                    files.path().toStdString() + "/", "WAV", 44100.0, "floating_point");
    for (const QString& preset : presets) {
        // apply_app_style is handed only the application, not the values, so the look has to be in
        // the appearance file before the call. The bar is built after both.
        save_appearance(preset_values(preset), APPEARANCE_FILE());
        apply_app_style(&app);
        const QString stem = QDir(out).filePath(preset + QStringLiteral("-"));
        MainWindow bar;
        bar.move(0, 0);
        bar.show();
        settle();
        for (const char* key : {"square", "gaussian"}) {
            bar._open_editor(QString::fromLatin1(key));
            auto* editor = qobject_cast<SineWaveEditor*>(bar.owned_window(QString::fromLatin1(key)));
            // The cast gives null both for a missing window and for one of another class; either
            // counts as a failure and the next key is tried.
            if (!editor) {
                ok = false;
                continue;
            }
            // setText does not emit editingFinished, which normally comes from Return or from
            // leaving the field, so the signal is emitted by hand for the editor to act on the new
            // number.
            editor->_samples_edit->setText(QStringLiteral("48000"));
            emit editor->_samples_edit->editingFinished();
            const struct {
                RecordView::View view;
                const char* name;
            } views[] = {{RecordView::View::Sketch, "sketch"},
                         {RecordView::View::Samples, "samples"},
                         {RecordView::View::Spectrum, "spectrum"}};
            for (const auto& v : views) {
                editor->_record_view->view_button(v.view)->click();
                wait_for_views(editor);
                ok = shoot(stem + QString::fromLatin1(key) + QStringLiteral("-") + QString::fromLatin1(v.name) +
                           QStringLiteral(".png")) &&
                     ok;
            }
            editor->_record_view->view_button(RecordView::View::Sketch)->click();
            editor->close();
            // Lets the close take effect before the next window is opened and photographed.
            settle(100);
        }
        if (bar._view_file(QString::fromStdString(alias.string()))) {
            auto* viewer = qobject_cast<FileViewer*>(bar.owned_window(QStringLiteral("viewer")));
            viewer->plot()->set_view(0.0, 120.0);
            ok = shoot(stem + QStringLiteral("viewer-samples.png")) && ok;
            viewer->spectrum_button()->click();
            ok = shoot(stem + QStringLiteral("viewer-spectrum.png")) && ok;
            viewer->samples_button()->click();
            viewer->close();
        } else {
            ok = false;
        }
        bar.close();
        settle(100);
    }
    return ok;
}

}  // namespace

// Sorts the arguments into flags, keys and presets, then runs one mode. The modes are tested in
// the order keyboard, views, playing, editors, and each returns, so the first one given in that
// order wins; with none of them the default tour at the end runs. The exit code is 0 if everything
// was saved, 1 if a window or picture failed or sound was not available, and 2 for a missing
// output folder.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: ondrel-screenshots <output folder> [preset ...]\n";
        return 2;
    }
    const QString out = args[1];
    // Makes missing parent folders as well and accepts a folder that already exists. If it can't
    // be made, shoot() reports each picture as not written.
    QDir().mkpath(out);
    // Starts as everything after the folder. The flags and keys are taken out below, and what is
    // left is read as preset names, so flags may stand before, between or after the presets.
    QStringList presets = args.mid(2);
    // removeAll returns how many entries it took out, so one call both tests for the flag and
    // clears it from the presets.
    const bool editors_only = presets.removeAll(QStringLiteral("--editors")) > 0;
    const bool playing = presets.removeAll(QStringLiteral("--playing")) > 0;
    const bool keyboard = presets.removeAll(QStringLiteral("--keyboard")) > 0;
    const bool views_only = presets.removeAll(QStringLiteral("--views")) > 0;
    // --editors only: --key KEY (repeated) for some editors, --fonts for the
    // smallest and largest interface sizes beside the preset's own.
    const bool font_sizes = presets.removeAll(QStringLiteral("--fonts")) > 0;
    QStringList only_keys;
    // Each round takes one pair out of the list and searches again from the start. From "--key
    // sine --key square A" the first round takes sine, the second square, and A stays as a preset.
    // The removal is also what ends the loop, and the test of i + 1 keeps the read of the value
    // inside the list.
    for (int i = presets.indexOf(QStringLiteral("--key")); i >= 0 && i + 1 < presets.size();
         i = presets.indexOf(QStringLiteral("--key"))) {
        only_keys << presets[i + 1];
        presets.remove(i, 2);
    }
    // Comes after the flags are removed, so a command line with flags alone still means all
    // presets in PRESET_ORDER.
    if (presets.isEmpty())
        for (const char* p : PRESET_ORDER) presets << QString::fromLatin1(p);

    bool ok = true;
    if (keyboard) {
        for (const QString& preset : presets) {
            for (int size : {FACTORY_APPEARANCE().ui_size, FONT_SIZE_MAX}) {
                Appearance look = preset_values(preset);
                look.ui_size = size;
                // Both font sizes are set, so text in the fixed-width font grows along with the
                // rest.
                look.mono_size = size;
                save_appearance(look, APPEARANCE_FILE());
                apply_app_style(&app);
                const QString stem = QDir(out).filePath(QStringLiteral("%1-%2pt-").arg(preset).arg(size));
                // A new bar for each look, built once the style is applied and destroyed at the
                // end of the pass. The fixed position keeps it in the same place from picture to
                // picture.
                MainWindow bar;
                bar.move(0, 0);
                bar.show();
                // Qt reports a focus widget only while one of the program's windows is active;
                // without one, press() would drop the keys. The settle that follows gives the
                // window system time to answer.
                bar.activateWindow();
                settle();
                // Tab from the logo to the second navigation button.
                bar.bar()->logo_button()->setFocus(Qt::OtherFocusReason);
                for (int i = 0; i < 2; ++i) press(Qt::Key_Tab);
                ok = shoot(stem + QStringLiteral("bar-focus.png")) && ok;
                // Space works the focused button as a click would. The Tab after it goes to
                // whatever has the focus by then, since press() looks that up each time.
                press(Qt::Key_Space);
                press(Qt::Key_Tab);
                ok = shoot(stem + QStringLiteral("popup-keyboard.png")) && ok;
                // A popup left open would cover part of the next picture, which takes in the whole
                // screen.
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->windowType() == Qt::Popup) top->hide();
                bar._open_editor(QStringLiteral("gaussian"));
                if (QWidget* w = bar.owned_window("gaussian")) {
                    ok = shoot(stem + QStringLiteral("gaussian.png")) && ok;
                    w->close();
                } else {
                    ok = false;
                }
                bar.close();
                settle(100);
            }
        }
        return ok ? 0 : 1;
    }
    if (views_only) return shoot_views(out, presets, app) ? 0 : 1;
    if (playing) {
#if defined(ONDREL_HAVE_AUDIO)
        if (audio::output_devices().isEmpty()) {
            QTextStream(stderr) << "no sound output: --playing needs a sound server\n";
            return 1;
        }
        // False for the first preset only: with presets A, B and C the dial is set to 0.5, 1.5 and
        // 1.5.
        bool loud = false;
        for (const QString& preset : presets) {
            save_appearance(preset_values(preset), APPEARANCE_FILE());
            apply_app_style(&app);
            MainWindow bar;
            bar.move(0, 0);
            bar.show();
            settle();
            bar._open_editor(QStringLiteral("sine"));
            auto* editor = qobject_cast<SineWaveEditor*>(bar.owned_window(QStringLiteral("sine")));
            // Unlike the other modes, this one gives up at the first editor it can't use; the play
            // controls may be null as well as the editor.
            if (!editor || !editor->_play) return 1;
            editor->_amp_dial->setValue(loud ? 1.5 : 0.5);
            editor->_samples_edit->setText(QStringLiteral("48000"));
            emit editor->_samples_edit->editingFinished();
            // Looping is switched on before playing starts, so the sound is still running when the
            // picture is taken, about 1.05 s later: 650 ms here and 400 ms inside shoot().
            editor->_play->loop_check->setChecked(true);
            editor->_play->play_button->click();
            settle(650);
            ok = shoot(QDir(out).filePath(QStringLiteral("%1-playing.png").arg(preset))) && ok;
            editor->_play->stop();
            editor->close();
            bar.close();
            settle(100);
            loud = true;
        }
        return ok ? 0 : 1;
#else
        QTextStream(stderr) << "this build has no sound output\n";
        return 1;
#endif
    }
    if (editors_only) {
        std::vector<std::pair<QString, int>> looks;  // preset, interface size (0: the preset's)
        for (const QString& preset : presets) {
            // For preset A this adds (A, 0), and with --fonts also A at the smallest and at the
            // largest size, so three passes instead of one.
            looks.emplace_back(preset, 0);
            if (font_sizes)
                for (int size : {FONT_SIZE_MIN, FONT_SIZE_MAX}) looks.emplace_back(preset, size);
        }
        for (const auto& [preset, size] : looks) {
            Appearance look = preset_values(preset);
            // Size 0 leaves both of the preset's own sizes untouched.
            if (size > 0) look.ui_size = look.mono_size = size;
            save_appearance(look, APPEARANCE_FILE());
            apply_app_style(&app);
            // The size goes into the name only when it was forced, for example "A-20pt-editor-"
            // beside "A-editor-", so the passes for one preset don't overwrite each other's
            // pictures.
            const QString stem = QDir(out).filePath(size > 0 ? QStringLiteral("%1-%2pt-editor-").arg(preset).arg(size)
                                                             : QStringLiteral("%1-editor-").arg(preset));
            MainWindow bar;
            bar.move(0, 0);
            bar.show();
            settle();
            for (QToolButton* nav : bar.findChildren<QToolButton*>(QStringLiteral("NavButton"))) {
                // Once any --key is given, this skips every popup.
                if (nav->text() == QStringLiteral("Configuration") || !only_keys.isEmpty()) continue;
                nav->click();
                // The first word of the button's text, in lower case, names the picture: "Noise
                // Signals" would give "popup-noise.png". Buttons need different first words, or
                // the later picture replaces the earlier one.
                ok = shoot(stem + QStringLiteral("popup-") + nav->text().section(QLatin1Char(' '), 0, 0).toLower() +
                           QStringLiteral(".png")) &&
                     ok;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->windowType() == Qt::Popup) top->hide();
            }
            for (const QString& key : all_waveform_keys()) {
                // The editors come in the catalogue's order, whatever the order of the --key
                // arguments.
                if (!only_keys.isEmpty() && !only_keys.contains(key)) continue;
                bar._open_editor(key);
                QWidget* w = bar.owned_window(key);
                if (!w) {
                    QTextStream(stderr) << "no window for " << key << '\n';
                    ok = false;
                    continue;
                }
                ok = shoot(stem + key + QStringLiteral(".png")) && ok;
                w->close();
                settle(100);
            }
            bar.close();
            settle(100);
        }
        return ok ? 0 : 1;
    }
    for (const QString& preset : presets) {
        for (int size : {FONT_SIZE_MIN, FONT_SIZE_MAX}) {
            Appearance look = preset_values(preset);
            look.ui_size = size;
            look.mono_size = size;
            save_appearance(look, APPEARANCE_FILE());
            apply_app_style(&app);
            const QString stem = QDir(out).filePath(QStringLiteral("%1-%2pt-").arg(preset).arg(size));

            MainWindow bar;
            bar.move(0, 0);
            bar.show();
            ok = shoot(stem + QStringLiteral("bar.png")) && ok;

            // Pairs the name used in the picture's file with a function that opens the window and
            // returns it, or null if there is none. The functions hold bar by reference, which is
            // sound because the array is declared after the bar and goes away before it.
            const std::pair<const char*, std::function<QWidget*()>> views[] = {
                {"sine",
                 [&bar] {
                     bar._open_editor(QStringLiteral("sine"));
                     return bar.owned_window("sine");
                 }},
                {"trapezoidal",
                 [&bar] {
                     bar._open_editor(QStringLiteral("trapezoidal"));
                     return bar.owned_window("trapezoidal");
                 }},
                {"gaussian",
                 [&bar] {
                     bar._open_editor(QStringLiteral("gaussian"));
                     return bar.owned_window("gaussian");
                 }},
                {"settings",
                 [&bar] {
                     bar._open_settings_window();
                     return bar.owned_window("settings");
                 }},
                {"help",
                 [&bar] {
                     bar._open_help();
                     return bar.owned_window("help");
                 }},
                {"about",
                 [&bar] {
                     bar._open_about();
                     return bar.owned_window("about");
                 }},
            };
            for (const auto& [name, open] : views) {
                QWidget* w = open();
                if (!w) {
                    QTextStream(stderr) << "no window for " << name << '\n';
                    ok = false;
                    continue;
                }
                ok = shoot(stem + QString::fromLatin1(name) + QStringLiteral(".png")) && ok;
                // The cast is null for every other window. The settings window's own picture is
                // already taken at this point, so it shows the window before either editor is
                // opened.
                if (auto* settings = qobject_cast<SettingsWindow*>(w)) {
                    settings->_open_defaults_editor();
                    ok = shoot(stem + QStringLiteral("defaults.png")) && ok;
                    settings->_open_appearance_editor();
                    ok = shoot(stem + QStringLiteral("appearance.png")) && ok;
                }
                if (auto* about = qobject_cast<AboutWindow*>(w)) {
                    for (const char* page : {"summary", "acknowledgments", "author"}) {
                        about->open_page(QString::fromLatin1(page));
                        ok = shoot(stem + QStringLiteral("about-") + QString::fromLatin1(page) +
                                   QStringLiteral(".png")) &&
                             ok;
                        // Clears away visible windows without a parent, other than the bar and the
                        // about window, so that a page which opened as a window of its own does
                        // not show in the pictures after it.
                        for (QWidget* top : QApplication::topLevelWidgets())
                            if (top != about && top != &bar && top->isVisible() && top->parentWidget() == nullptr)
                                top->close();
                    }
                }
                // Each window is closed before the next is opened, so the pictures show them one
                // at a time beside the bar.
                w->close();
                settle(100);
            }
            bar.close();
            settle(100);
        }
    }
    return ok ? 0 : 1;
}
