// Appearance record: presets, cleaning, preset matching, file format and loading.
#include "ondrel/look/appearance.h"

#include "shell_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ondrel;
using shell_test::read_all;
using shell_test::write_all;

namespace {

// The factory file exactly as it must lie on disk.
const QByteArray FACTORY_FILE =
    "{\n"
    "  \"accent\": \"#3dd6ff\",\n"
    "  \"action\": \"#9fd6f2\",\n"
    "  \"chrome_bg\": \"#0d1524\",\n"
    "  \"chrome_border\": \"#2a4a72\",\n"
    "  \"chrome_button\": \"#18263c\",\n"
    "  \"chrome_panel\": \"#121c2e\",\n"
    "  \"chrome_text\": \"#d7e6f5\",\n"
    "  \"instrument_bg\": \"#d8d8d8\",\n"
    "  \"instrument_face\": \"#cfcfcf\",\n"
    "  \"instrument_heading\": \"#222222\",\n"
    "  \"instrument_text\": \"#333333\",\n"
    "  \"mono_font\": \"Consolas\",\n"
    "  \"mono_size\": 13,\n"
    "  \"preset\": \"factory\",\n"
    "  \"readout_bg\": \"#1a2a22\",\n"
    "  \"readout_text\": \"#7cff9a\",\n"
    "  \"ui_font\": \"Segoe UI\",\n"
    "  \"ui_size\": 12\n"
    "}\n";

// The object is taken by value, so the caller's base record stays unchanged and can serve every
// case of a table. An existing key is replaced, a new one added.
QJsonObject with(QJsonObject o, const QString& key, const QJsonValue& v) {
    o.insert(key, v);
    return o;
}

// The current appearance is one record shared by the whole process. Loading a path that does not
// exist resets it to the factory record, so no test inherits what an earlier one installed, and
// each gets its own folder.
class AppearanceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        load_appearance(dir.filePath("absent.json"));  // start from the factory record
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

}  // namespace

TEST(AppearancePresets, TablesAndFactoryRecord) {
    const Appearance f = factory_appearance();
    EXPECT_EQ(f.preset, "factory");
    EXPECT_EQ(f.ui_font, "Segoe UI");
    EXPECT_EQ(f.ui_size, 12);
    EXPECT_EQ(f.mono_font, "Consolas");
    EXPECT_EQ(f.mono_size, 13);
    EXPECT_EQ(f.color("chrome_panel"), "#121c2e");
    EXPECT_EQ(f.color("action"), "#9fd6f2");
    EXPECT_EQ(f.color("nope"), "");

    // Spot checks show that a preset may change sizes and fonts as well as colours: high contrast
    // raises the interface size from 12 to 13 and the readout size from 13 to 14.
    const Appearance hc = preset_values("high_contrast");
    EXPECT_EQ(hc.preset, "high_contrast");
    EXPECT_EQ(hc.ui_size, 13);
    EXPECT_EQ(hc.mono_size, 14);
    EXPECT_EQ(hc.accent, "#ffff00");
    EXPECT_EQ(preset_values("ivory").mono_font, "Cascadia Mono");
    EXPECT_EQ(preset_values("laboratory").readout_text, "#39ff14");

    // Every preset keeps its own name, cleans to itself and matches itself only.
    QSet<QString> looks;
    for (const char* name : PRESET_ORDER) {
        const Appearance p = preset_values(name);
        EXPECT_EQ(p.preset, name);
        EXPECT_EQ(sanitize(p), p) << name;
        EXPECT_EQ(match_preset(p), name);
        // The look is joined into one string so that the set can count distinct looks. Two presets
        // with the same look would collapse into one entry and could not be told apart by
        // matching.
        looks.insert(p.look().join('|'));
        EXPECT_FALSE(preset_title(name).isEmpty());
        EXPECT_FALSE(preset_blurb(name).isEmpty());
    }
    EXPECT_EQ(looks.size(), 5);
    EXPECT_EQ(preset_title("high_contrast"), "High contrast");
    EXPECT_EQ(preset_blurb("ivory"), "Warm paper lab bench");
}

// Names are trimmed and lower-cased, and an inner space becomes an underscore, so " High contrast
// " folds to "high_contrast". A name with no preset of its own, such as "neon" or "custom", gives
// the factory record.
TEST(AppearancePresets, PresetValuesFoldsNames) {
    for (const char* name : {"Midnight", "  midnight \t", "MIDNIGHT"})
        EXPECT_EQ(preset_values(name), preset_values("midnight")) << name;
    EXPECT_EQ(preset_values("High contrast").preset, "high_contrast");
    for (const char* name : {"custom", "", "neon"}) EXPECT_EQ(preset_values(name), factory_appearance()) << name;
    EXPECT_EQ(fold_preset_name(" High contrast "), "high_contrast");
}

// A colour is kept only as # with three or six hex digits, after trimming and lower-casing. Three
// digits are doubled one by one, so "#AbC" becomes "#aabbcc". Four or seven digits, a missing #,
// or a value that is not a string fall back to the factory accent "#3dd6ff".
TEST(AppearanceCleaning, Colours) {
    const QJsonObject base = factory_appearance().to_json();
    const struct {
        QJsonValue in;
        const char* out;
    } cases[] = {
        {"  #ABCDEF  ", "#abcdef"},
        {"#AbC", "#aabbcc"},
        {"abcdef", "#3dd6ff"},
        {"#abcd", "#3dd6ff"},
        {"#abcdef0", "#3dd6ff"},
        {"#ggg", "#3dd6ff"},
        {"", "#3dd6ff"},
        {QJsonValue::Null, "#3dd6ff"},
        {123456, "#3dd6ff"},
        {QJsonArray{"#ffffff"}, "#3dd6ff"},
    };
    // Only the accent differs from the factory record, so the result depends on this one value.
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_appearance(with(base, "accent", c.in)).accent, c.out) << c.out;
    }
    // An absent key is treated like a bad one and takes its factory value.
    QJsonObject missing = base;
    missing.remove("readout_bg");
    EXPECT_EQ(sanitize_appearance(missing).readout_bg, "#1a2a22");
}

TEST(AppearanceCleaning, FontsAndSizes) {
    const QJsonObject base = factory_appearance().to_json();
    const QString long_name = QString(81, QChar('x'));
    EXPECT_EQ(sanitize_appearance(with(base, "ui_font", long_name)).ui_font, QString(80, QChar('x')));
    // The limit counts characters, not UTF-16 units: 79 letters and two clefs keep 80 characters.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    // The input holds 81 characters in 83 UTF-16 units, as each clef takes two. Keeping 80
    // characters leaves 79 letters and one whole clef, which is 81 units; a cut at 80 units would
    // split the first clef's surrogate pair.
    const Appearance wide = sanitize_appearance(with(base, "mono_font", QString(79, 'a') + clef + clef));
    EXPECT_EQ(wide.mono_font, QString(79, 'a') + clef);
    // Names are trimmed first, so one made only of spaces counts as missing and gives the factory
    // font.
    EXPECT_EQ(sanitize_appearance(with(base, "ui_font", "   ")).ui_font, "Segoe UI");
    EXPECT_EQ(sanitize_appearance(with(base, "mono_font", "  Fira Code ")).mono_font, "Fira Code");
    EXPECT_EQ(sanitize_appearance(with(base, "mono_font", QJsonValue::Null)).mono_font, "Consolas");

    // Sizes are rounded and then held within 9 to 18. Halves go to the even neighbour: 12.5 gives
    // 12, 13.5 gives 14 and "15.5" gives 16. Numeric text is read as a number. The value true
    // gives the lower limit 9, not the factory 12, so it counts as a number too. Huge finite
    // values end at a limit, while "inf", "nan" and anything not numeric give 12.
    const struct {
        QJsonValue in;
        int out;
    } sizes[] = {
        {8, 9},
        {19, 18},
        {12.5, 12},
        {13.5, 14},
        {" 14 ", 14},
        {"14", 14},
        {"15.5", 16},
        {true, 9},
        {QJsonValue::Null, 12},
        {"big", 12},
        {QJsonArray{14}, 12},
        {QJsonObject{}, 12},
        {"inf", 12},
        {"nan", 12},
        {1e300, 18},
        {-1e300, 9},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(sanitize_appearance(with(base, "ui_size", s.in)).ui_size, s.out)
            << s.in.toVariant().toString().toStdString();
}

TEST(AppearanceCleaning, PresetNameAndMatching) {
    // The look of ivory without a preset name is ivory; "custom" stays custom.
    QJsonObject ivory = preset_values("ivory").to_json();
    ivory.remove("preset");
    EXPECT_EQ(sanitize_appearance(ivory).preset, "ivory");
    EXPECT_EQ(sanitize_appearance(with(ivory, "preset", "custom")).preset, "custom");
    EXPECT_EQ(sanitize_appearance(with(ivory, "preset", " Custom ")).preset, "custom");
    // A preset name that does not match the look gives way to the match.
    EXPECT_EQ(sanitize_appearance(with(ivory, "preset", "midnight")).preset, "ivory");

    // The title form of the name is folded before it is compared, so it still counts as the
    // preset.
    QJsonObject hc = with(preset_values("high_contrast").to_json(), "preset", "High contrast");
    EXPECT_EQ(sanitize_appearance(hc).preset, "high_contrast");
    // One colour a single step away from the preset's "#ffff00" is enough to break the match, and
    // with no other preset fitting, the record becomes custom.
    EXPECT_EQ(sanitize_appearance(with(hc, "accent", "#fffe00")).preset, "custom");

    // Extra keys are dropped; a value that is not an object gives the factory record.
    EXPECT_EQ(sanitize_appearance(with(ivory, "extra", 1)).to_json().size(), 18);
    EXPECT_EQ(sanitize_appearance(QJsonArray{1, 2}), factory_appearance());
    EXPECT_EQ(sanitize_appearance(QJsonValue("text")), factory_appearance());
}

TEST_F(AppearanceFiles, SavedFileHasTheExactLayoutAndRoundTrips) {
    const QString first = path("a.json");
    // Saving returns the path it wrote to.
    EXPECT_EQ(save_appearance(factory_appearance(), first), first);
    EXPECT_EQ(read_all(first), FACTORY_FILE);

    // Non-ASCII names are written as \u escapes (surrogate pairs beyond the BMP).
    Appearance custom = preset_values("laboratory");
    custom.ui_font = QString::fromUtf8("Söhne \xF0\x9D\x84\x9E");
    // The record still carries the name "laboratory", but its accent no longer fits that preset,
    // so saving must write "custom".
    custom.accent = "#123456";
    save_appearance(custom, first);
    const QByteArray bytes = read_all(first);
    // The clef U+1D11E lies beyond the BMP and becomes the pair d834 dd1e, while the ö needs just
    // one escape, 00f6.
    EXPECT_TRUE(bytes.contains("\"ui_font\": \"S\\u00f6hne \\ud834\\udd1e\",\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\"preset\": \"custom\",\n"));
    EXPECT_TRUE(bytes.endsWith("}\n"));
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass the comparison.
    for (char c : bytes) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80);

    // Load, save elsewhere: the same bytes.
    const Appearance loaded = load_appearance(first);
    EXPECT_EQ(loaded.ui_font, custom.ui_font);
    // Loading returns the record and also installs it as the current one.
    EXPECT_EQ(get_appearance(), loaded);
    const QString second = path("b.json");
    save_appearance(loaded, second);
    EXPECT_EQ(read_all(second), bytes);

    // A hand-edited file in the same layout survives a load/save cycle byte for byte.
    EXPECT_TRUE(write_all(first, FACTORY_FILE));
    save_appearance(load_appearance(first), second);
    EXPECT_EQ(read_all(second), FACTORY_FILE);

    // No temporary file is left beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(AppearanceFiles, SaveCleansAndInstallsBeforeWriting) {
    QJsonObject raw = factory_appearance().to_json();
    raw.insert("accent", "#ABC");
    raw.insert("ui_size", 30);
    const QString target = path("c.json");
    // The raw object goes through the same cleaning as a loaded file: "#ABC" is expanded and size
    // 30 is lowered to 18, both in the current record and on disk.
    save_appearance(raw, target);
    EXPECT_EQ(get_appearance().accent, "#aabbcc");
    EXPECT_EQ(get_appearance().ui_size, 18);
    // No comma follows the 18 because keys are written in sorted order and ui_size comes last.
    EXPECT_TRUE(read_all(target).contains("\"ui_size\": 18\n"));

    // A write failure reaches the caller; the record already holds the new values.
    Appearance midnight = preset_values("midnight");
    // (A missing folder is made; one under a regular file cannot be.)
    EXPECT_THROW(save_appearance(midnight, path("c.json/folder/d.json")), std::runtime_error);
    // The record is installed before the file is written, so a caller that catches the error
    // already runs with the new look.
    EXPECT_EQ(get_appearance(), midnight);
}

TEST_F(AppearanceFiles, BadFilesGiveTheFactoryRecord) {
    QByteArray bom = QByteArray("\xEF\xBB\xBF") + FACTORY_FILE;
    // The accent is changed so that a reader which skipped the byte order mark and accepted the
    // content would give a record visibly different from the factory one.
    bom.replace("#3dd6ff", "#000001");
    const struct {
        const char* name;
        // The first 40 bytes end inside the second colour, just after "#9, so the JSON is cut off
        // in the middle of a string. In latin1.json the single byte F6 is not valid UTF-8.
        QByteArray content;
    } files[] = {
        {"empty.json", ""},
        {"truncated.json", FACTORY_FILE.left(40)},
        {"array.json", "[1, 2, 3]\n"},
        {"number.json", "12\n"},
        {"bom.json", bom},
        {"latin1.json", "{\"ui_font\": \"S\xF6hne\"}\n"},
    };
    for (const auto& f : files) {
        // Start from another record so that a silent keep would show.
        save_appearance(preset_values("midnight"), path("scratch.json"));
        ASSERT_TRUE(write_all(path(f.name), f.content));
        EXPECT_EQ(load_appearance(path(f.name)), factory_appearance()) << f.name;
        // The installed record is checked as well as the returned one, since a failed load must
        // also replace what was current.
        EXPECT_EQ(get_appearance(), factory_appearance()) << f.name;
    }
    save_appearance(preset_values("midnight"), path("scratch.json"));
    EXPECT_EQ(load_appearance(path("missing.json")), factory_appearance());
    // A folder exists at this path but cannot be read as a file, which is a different failure from
    // a missing path.
    QDir(dir.path()).mkdir("folder.json");
    EXPECT_EQ(load_appearance(path("folder.json")), factory_appearance());

    // One bad field takes its factory value; the others stay as read.
    QByteArray one_bad = FACTORY_FILE;
    // "navy" is not in the # form and is refused, while size 15 is in range and is kept.
    one_bad.replace("\"chrome_bg\": \"#0d1524\"", "\"chrome_bg\": \"navy\"");
    one_bad.replace("\"ui_size\": 12", "\"ui_size\": 15");
    ASSERT_TRUE(write_all(path("one_bad.json"), one_bad));
    const Appearance a = load_appearance(path("one_bad.json"));
    EXPECT_EQ(a.chrome_bg, "#0d1524");
    EXPECT_EQ(a.ui_size, 15);
    // The file still says "factory", but size 15 differs from the factory 12, so the name gives
    // way to custom.
    EXPECT_EQ(a.preset, "custom");
}
