// What a settings file, or the folder it lives in, can do to the program: a
// font name that tries to close the style sheet's quotes, numbers beyond the
// range of a double, a read-only folder holding a writable file, a fraction
// typed into the defaults editor, and a restyle of the information windows.
#include "settings_support.h"

#include "ondrel/windows/acknowledgments_window.h"
#include "ondrel/settings/app_config.h"
#include "ondrel/look/appearance.h"
#include "ondrel/settings/appearance_editor.h"
#include "ondrel/windows/author_window.h"
#include "ondrel/settings/defaults_editor.h"
#include "ondrel/look/style.h"
#include "ondrel/widgets/instrument_dial.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace ondrel;
using settings_test::WindowTest;

namespace {

class SettingsFilesFaults : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        load_config(path(QStringLiteral("missing.json")));
        load_appearance(path(QStringLiteral("missing.json")));
    }
    void TearDown() override {
        load_appearance(path(QStringLiteral("missing.json")));
        WindowTest::TearDown();
    }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString file = path(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return file;
    }
};

const QString kInjection = QStringLiteral("Foo\"; } QWidget { background: red; } QLabel { x: \"");

TEST_F(SettingsFilesFaults, FontNameCannotInjectStyleRules) {
    // Cleaning refuses the name (the factory font takes its place); the other fields stay.
    QJsonObject raw = preset_values(QStringLiteral("ivory")).to_json();
    raw.insert(QStringLiteral("ui_font"), kInjection);
    raw.insert(QStringLiteral("mono_font"), QStringLiteral("Mono{x}"));
    const Appearance clean = sanitize_appearance(raw);
    EXPECT_EQ(clean.ui_font, FACTORY_APPEARANCE().ui_font);
    EXPECT_EQ(clean.mono_font, FACTORY_APPEARANCE().mono_font);
    EXPECT_EQ(clean.instrument_bg, preset_values(QStringLiteral("ivory")).instrument_bg);
    for (const char* name : {"Back\\slash", "Semi;colon", "Brace}", "Quote\"d"})
        EXPECT_FALSE(is_safe_font_family(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(is_safe_font_family(QStringLiteral("DejaVu Sans Mono")));

    // Saved through the appearance editor, the name never reaches a style sheet.
    AppearanceEditor editor;
    editor.set_appearance_file(path(QStringLiteral("appearance.json")));
    Appearance typed = get_appearance();
    typed.ui_font = kInjection;
    save_appearance(typed, path(QStringLiteral("appearance.json")));
    EXPECT_FALSE(editor_stylesheet().contains(QStringLiteral("background: red")));
    EXPECT_FALSE(chrome_stylesheet().contains(QStringLiteral("background: red")));
    EXPECT_EQ(load_appearance(path(QStringLiteral("appearance.json"))).ui_font, FACTORY_APPEARANCE().ui_font);

    // A record made by hand (never cleaned) cannot inject either.
    Appearance raw_record = FACTORY_APPEARANCE();
    raw_record.ui_font = kInjection;
    raw_record.mono_font = kInjection;
    EXPECT_FALSE(editor_stylesheet(raw_record).contains(QStringLiteral("background: red")));
    EXPECT_FALSE(chrome_stylesheet(raw_record).contains(QStringLiteral("background: red")));
}

TEST_F(SettingsFilesFaults, NumberBeyondADoubleRepairsOnlyItsField) {
    const QByteArray others = R"("destination": "/data/lab", "format": "parquet", "signal_type": "fixed")";
    struct Case {
        const char* member;
        int n_samples;
        double fs;
    } cases[] = {
        {R"("n_samples": 1e400, "fs": 96000)", 1024, 96000.0},  // infinity is no count
        {R"("n_samples": 2048, "fs": 1e400)", 2048, 192000.0},   {R"("n_samples": 2048, "fs": -1e400)", 2048, 1000.0},
        {R"("n_samples": 2048, "fs": 1e-400)", 2048, 1000.0},  // reads as 0
        {R"("n_samples": -1E+999, "fs": 44100)", 1024, 44100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const QString file = write(QStringLiteral("config.json"), "{" + others + ", " + QByteArray(c.member) + "}");
        const DefaultParameters loaded = load_config(file);
        EXPECT_EQ(loaded.destination, QStringLiteral("/data/lab"));
        EXPECT_EQ(loaded.format, QStringLiteral("Parquet"));
        EXPECT_EQ(loaded.signal_type, QStringLiteral("fixed_point"));
        EXPECT_EQ(loaded.n_samples, c.n_samples);
        EXPECT_DOUBLE_EQ(loaded.fs, c.fs);
    }
    // An out-of-range number as the destination shows as its text form.
    EXPECT_EQ(load_config(write(QStringLiteral("c.json"), R"({"destination": 1e400})")).destination,
              QStringLiteral("inf"));
    // A literal inside a string is text, not a number.
    EXPECT_EQ(load_config(write(QStringLiteral("c.json"), R"({"destination": "1e400"})")).destination,
              QStringLiteral("1e400"));

    // Appearance sizes: the one field takes its factory value, the preset's colours stay.
    QJsonObject raw = preset_values(QStringLiteral("midnight")).to_json();
    QByteArray bytes = QJsonDocument(raw).toJson();
    bytes.replace("\"ui_size\": 12", "\"ui_size\": 1e400");
    ASSERT_TRUE(bytes.contains("1e400"));
    const Appearance loaded = load_appearance(write(QStringLiteral("appearance.json"), bytes));
    EXPECT_EQ(loaded.ui_size, FACTORY_APPEARANCE().ui_size);
    EXPECT_EQ(loaded.instrument_bg, preset_values(QStringLiteral("midnight")).instrument_bg);
    EXPECT_EQ(loaded.preset, QStringLiteral("midnight"));

    // Still no JSON at all: the factory values.
    EXPECT_EQ(load_config(write(QStringLiteral("c.json"), R"({"fs": 1e400)")), factory_defaults());
}

#ifdef Q_OS_UNIX
// Saves the defaults as an unprivileged user would: in a child process that
// gives up root first (root ignores folder permissions). Returns the child's
// exit code: 0 saved, 1 refused.
int save_as_user(const QString& file, const DefaultParameters& values) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        try {
            save_config(values, file);
        } catch (const ConfigWriteError&) {
            _exit(1);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SettingsFilesFaults, ReadOnlyFolderWithWritableFileIsSavedInPlace) {
    // A folder the user may not write in, holding a settings file pre-created for them.
    const QString folder = path(QStringLiteral("installed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("ondrel_config.json"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}\n");
    }
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0666), 0);

    DefaultParameters values;
    values.destination = QStringLiteral("/data/lab");
    values.fs = 96000.0;
    EXPECT_EQ(save_as_user(file, values), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), config_file_bytes(sanitize(values.to_json())));
    f.close();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("ondrel_config.json")});

    // A file the user may not write either: refused, and the file is untouched.
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0444), 0);
    values.fs = 8000.0;
    EXPECT_EQ(save_as_user(file, values), 1);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("96000.0"));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
}
#endif

TEST_F(SettingsFilesFaults, TypedFractionSurvivesTheFocusLeavingTheField) {
    DefaultsEditor editor;
    editor.set_config_file(path(QStringLiteral("config.json")));
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor._fs_edit->setFocus();
    editor._fs_edit->selectAll();
    QTest::keyClicks(editor._fs_edit, QStringLiteral("44100.7"));
    QTest::keyClick(editor._fs_edit, Qt::Key_Return);
    EXPECT_EQ(editor._fs_edit->text(), QStringLiteral("44100.7"));
    // Qt sends editingFinished again when the field loses focus.
    editor._dest_edit->setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(editor._fs_edit->hasFocus());
    EXPECT_DOUBLE_EQ(editor._fs_dial->value(), 44100.7);
    QTest::mouseClick(editor._save_btn, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(get_config().fs, 44100.7);
}

// The colour a styled label paints its text with.
QString text_colour(QLabel* label) {
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText).name();
}

QLabel* plate_label(QWidget* window, const char* name) {
    for (QLabel* label : window->findChildren<QLabel*>(QString::fromLatin1(name)))
        for (QWidget* up = label->parentWidget(); up; up = up->parentWidget())
            if (up->objectName() == QLatin1String("Faceplate")) return label;
    return nullptr;
}

TEST_F(SettingsFilesFaults, RestyleKeepsTheInformationWindowsOwnRules) {
    AcknowledgmentsWindow ack;
    AuthorWindow author;
    ack.show();
    author.show();
    AppearanceEditor editor;
    editor.set_appearance_file(path(QStringLiteral("appearance.json")));
    for (const char* preset : {"factory", "midnight", "high_contrast"}) {
        SCOPED_TRACE(preset);
        editor._apply_preset(QString::fromLatin1(preset));
        QTest::mouseClick(editor._save_btn, Qt::LeftButton);
        const Appearance a = get_appearance();
        ASSERT_EQ(a.preset, QString::fromLatin1(preset));
        EXPECT_EQ(ack.styleSheet(), editor_stylesheet() + ack_style_rules(a));
        EXPECT_EQ(author.styleSheet(), editor_stylesheet() + author_style_rules(a));
        QApplication::processEvents();
        struct Plate {
            QWidget* window;
            const char* name;
            int pixels;
        };
        for (auto [window, name, pixels] : {Plate{&ack, "AckBody", a.ui_size + 1},
                                            {&ack, "AckLead", a.ui_size + 1},
                                            {&author, "AuthorBody", a.ui_size + 1},
                                            {&author, "AuthorName", a.ui_size + 6},
                                            {&author, "AuthorRole", a.ui_size}}) {
            QLabel* label = plate_label(window, name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_GE(contrast_ratio(text_colour(label), a.instrument_face), 4.5) << name;
            // The window's own rules' size, not the application font's.
            EXPECT_EQ(label->font().pixelSize(), pixels) << name;
        }
    }
}

}  // namespace
