/*
 * Checks the saved defaults from raw JSON to file and back: sanitize repairs each field,
 * config_file_bytes fixes the exact text, and save_config and load_config move the record between
 * disk and memory. The current record is shared by the whole process and read through get_config;
 * a save or a load replaces it, even when the file cannot be written or read. The fixture
 * therefore gives each test its own folder and resets the record afterwards. The last tests make
 * writing fail and check that the old file survives.
 */
#include "ondrel/settings/app_config.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <cmath>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

using namespace ondrel;

namespace {

// A file that cannot be opened also gives empty bytes, so a test comparing old and new contents
// should first check that the old ones are not empty.
QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The ASSERT macros return from the function they stand in, so this helper must return void. A
// failure here is recorded and ends the helper, but the calling test carries on.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// sanitize takes a JSON value, so the root is wrapped as an object or, failing that, as an array.
// Plain numbers and strings do not pass through here; the cleaning test hands them to sanitize
// directly.
DefaultParameters clean_text(const char* json) {
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(QByteArray(json), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << json;
    return sanitize(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
}

// Builds an expected record from the factory values, so a table row names just the fields that
// differ.
DefaultParameters with(std::function<void(DefaultParameters&)> change) {
    DefaultParameters p = FACTORY_DEFAULTS;
    change(p);
    return p;
}

struct ConfigFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("ondrel_config.json");
    }
    // Loading a file that does not exist installs the factory values, which keeps one test's
    // record from reaching the next. The folder still exists here, as the fixture's members are
    // destroyed after TearDown.
    void TearDown() override { load_config(dir.filePath("absent.json")); }
    QTemporaryDir dir;
    QString path;
};

// Tests compare this text byte for byte, so key order, the two-space indent, the decimal point in
// fs and the final newline are all part of the format.
const char kFactoryFile[] =
    "{\n"
    "  \"audio_device\": \"\",\n"
    "  \"destination\": \"\",\n"
    "  \"format\": \"HDF5\",\n"
    "  \"fs\": 48000.0,\n"
    "  \"n_samples\": 1024,\n"
    "  \"signal_type\": \"floating_point\"\n"
    "}\n";

}  // namespace

TEST(ConfigConstants, ValuesAndTumblerItems) {
    EXPECT_EQ(FORMATS, (QStringList{"HDF5", "Parquet", "Matlab"}));
    EXPECT_EQ(SIGNAL_TYPES, (QStringList{"floating_point", "fixed_point"}));
    // The offers are the powers of two from 2^8 to 2^18.
    EXPECT_EQ(sample_count_items(), (QStringList{"256", "512", "1024", "2048", "4096", "8192", "16384", "32768",
                                                 "65536", "131072", "262144"}));
    EXPECT_EQ(FACTORY_DEFAULTS.destination, "");
    EXPECT_EQ(FACTORY_DEFAULTS.format, "HDF5");
    EXPECT_EQ(FACTORY_DEFAULTS.n_samples, 1024);
    EXPECT_EQ(FACTORY_DEFAULTS.fs, 48000.0);
    EXPECT_EQ(FACTORY_DEFAULTS.signal_type, "floating_point");
    EXPECT_EQ(factory_defaults(), FACTORY_DEFAULTS);
    EXPECT_TRUE(config_path().endsWith("/ondrel_config.json"));
}

TEST(ConfigFile, ExactBytes) {
    EXPECT_EQ(config_file_bytes(FACTORY_DEFAULTS), QByteArray(kFactoryFile));
    DefaultParameters p;
    // Covers each kind of escape: backslash, quote, tab, a letter beyond ASCII and a character
    // beyond U+FFFF. The last, U+1D11E, needs two escapes: less 0x10000 it is 0xD11E, whose upper
    // bits give d834 and lower ten bits dd1e.
    p.destination = QString::fromUtf8("C:\\Users\\Zoë\\\"Signals\"\t\xF0\x9D\x84\x9E");
    p.format = "Matlab";
    // The largest count allowed must be written as plain digits, not with an exponent.
    p.n_samples = 10000000;
    p.fs = 44100.5;
    p.signal_type = "fixed_point";
    p.audio_device = "alsa_output.usb-Lab_DAC-00.analog-stereo";
    EXPECT_EQ(config_file_bytes(p),
              QByteArray("{\n"
                         "  \"audio_device\": \"alsa_output.usb-Lab_DAC-00.analog-stereo\",\n"
                         "  \"destination\": \"C:\\\\Users\\\\Zo\\u00eb\\\\\\\"Signals\\\"\\t\\ud834\\udd1e\",\n"
                         "  \"format\": \"Matlab\",\n"
                         "  \"fs\": 44100.5,\n"
                         "  \"n_samples\": 10000000,\n"
                         "  \"signal_type\": \"fixed_point\"\n"
                         "}\n"));
}

TEST(ConfigFile, FsIsShortestRoundTripWithDecimalPoint) {
    struct Case {
        double fs;
        const char* text;
    };
    // 100000.0 must not turn into an exponent form. The last value is the next double above 1000,
    // about 1.1e-13 away, and needs all 17 digits; with fewer it would read back as 1000.
    const Case cases[] = {{1000.0, "1000.0"},   {192000.0, "192000.0"}, {100000.0, "100000.0"},
                          {44100.1, "44100.1"}, {22050.25, "22050.25"}, {1000.0000000000001, "1000.0000000000001"}};
    for (const auto& c : cases) {
        DefaultParameters p;
        p.fs = c.fs;
        const QByteArray bytes = config_file_bytes(p);
        // The comma and newline belong to the pattern so that a number with extra digits after the
        // expected ones does not match.
        EXPECT_TRUE(bytes.contains(QByteArray("\"fs\": ") + c.text + ",\n")) << bytes.constData();
        // And it reads back as the same double.
        EXPECT_EQ(QJsonDocument::fromJson(bytes).object().value("fs").toDouble(), c.fs);
    }
}

// Counts are cut towards zero and then held within 16 to 10000000: 100.9 gives 100, and -3.7 gives
// -3 and then 16. Sampling rates are held within 1000 to 192000. Booleans count as 1 and 0, so
// true ends at the lower count limit. Null, and text that is no number, give the factory value.
TEST(ConfigSanitize, CleaningTable) {
    struct Case {
        const char* json;
        DefaultParameters expected;
    };
    // The two number fields treat special values differently: an infinite or nan count falls back
    // to 1024, while an infinite rate goes to the nearer limit and a nan rate to 192000. Names
    // match regardless of case and outer spaces. For the signal type, int, fixed and fixed_point
    // mean fixed point, and the other words tried, even fixed-point with a hyphen, give floating
    // point.
    const Case cases[] = {
        {"{}", FACTORY_DEFAULTS},
        {"[1, 2]", FACTORY_DEFAULTS},
        {R"({"n_samples": 5})", with([](auto& p) { p.n_samples = 16; })},
        {R"({"n_samples": 20000000})", with([](auto& p) { p.n_samples = 10000000; })},
        {R"({"n_samples": 100.9})", with([](auto& p) { p.n_samples = 100; })},
        {R"({"n_samples": -3.7})", with([](auto& p) { p.n_samples = 16; })},
        {R"({"n_samples": " 2048 "})", with([](auto& p) { p.n_samples = 2048; })},
        {R"({"n_samples": "2.5e3"})", with([](auto& p) { p.n_samples = 2500; })},
        {R"({"n_samples": null})", FACTORY_DEFAULTS},
        {R"({"n_samples": [2048]})", FACTORY_DEFAULTS},
        {R"({"n_samples": {"a": 1}})", FACTORY_DEFAULTS},
        {R"({"n_samples": "many"})", FACTORY_DEFAULTS},
        {R"({"n_samples": "1,024"})", FACTORY_DEFAULTS},
        {R"({"n_samples": "inf"})", FACTORY_DEFAULTS},
        {R"({"n_samples": "nan"})", FACTORY_DEFAULTS},
        {R"({"n_samples": 1e300})", with([](auto& p) { p.n_samples = 10000000; })},
        {R"({"n_samples": true})", with([](auto& p) { p.n_samples = 16; })},
        {R"({"fs": 500})", with([](auto& p) { p.fs = 1000.0; })},
        {R"({"fs": 1000000})", with([](auto& p) { p.fs = 192000.0; })},
        {R"({"fs": "48000"})", FACTORY_DEFAULTS},
        {R"({"fs": "44100.5"})", with([](auto& p) { p.fs = 44100.5; })},
        {R"({"fs": null})", FACTORY_DEFAULTS},
        {R"({"fs": "Infinity"})", with([](auto& p) { p.fs = 192000.0; })},
        {R"({"fs": "-inf"})", with([](auto& p) { p.fs = 1000.0; })},
        {R"({"fs": "nan"})", with([](auto& p) { p.fs = 192000.0; })},
        {R"({"fs": false})", with([](auto& p) { p.fs = 1000.0; })},
        {R"({"format": "parquet"})", with([](auto& p) { p.format = "Parquet"; })},
        {R"({"format": "  MATLAB "})", with([](auto& p) { p.format = "Matlab"; })},
        {R"({"format": "csv"})", FACTORY_DEFAULTS},
        {R"({"format": 5})", FACTORY_DEFAULTS},
        {R"({"signal_type": "INT"})", with([](auto& p) { p.signal_type = "fixed_point"; })},
        {R"({"signal_type": "fixed"})", with([](auto& p) { p.signal_type = "fixed_point"; })},
        {R"({"signal_type": " Fixed_Point "})", with([](auto& p) { p.signal_type = "fixed_point"; })},
        {R"({"signal_type": "float"})", FACTORY_DEFAULTS},
        {R"({"signal_type": "double"})", FACTORY_DEFAULTS},
        {R"({"signal_type": "fixed-point"})", FACTORY_DEFAULTS},
        {R"({"destination": "  /data/signals  "})", with([](auto& p) { p.destination = "/data/signals"; })},
        {R"({"destination": null})", FACTORY_DEFAULTS},
        {R"({"destination": 42})", with([](auto& p) { p.destination = "42"; })},
        {R"({"destination": "/x", "extra": 1, "fs": 8000, "n_samples": 4096, "format": "Matlab",
          "signal_type": "int"})",
         DefaultParameters{"/x", "Matlab", 4096, 8000.0, "fixed_point"}},
        // The sound output: a file from before Play has none (the default output).
        {R"({"audio_device": "  alsa_output.pci-0000_00_1f.3.analog-stereo "})",
         with([](auto& p) { p.audio_device = "alsa_output.pci-0000_00_1f.3.analog-stereo"; })},
        {R"({"audio_device": null})", FACTORY_DEFAULTS},
        {R"({"audio_device": 7})", with([](auto& p) { p.audio_device = "7"; })},
    };
    for (const auto& c : cases) {
        // The trace names the row, and comparing field by field shows which value is wrong.
        SCOPED_TRACE(c.json);
        const DefaultParameters got = clean_text(c.json);
        EXPECT_EQ(got.destination, c.expected.destination);
        EXPECT_EQ(got.format, c.expected.format);
        EXPECT_EQ(got.n_samples, c.expected.n_samples);
        EXPECT_EQ(got.fs, c.expected.fs);
        EXPECT_EQ(got.signal_type, c.expected.signal_type);
        EXPECT_EQ(got.audio_device, c.expected.audio_device);
    }
    EXPECT_EQ(sanitize(QJsonValue(3.0)), FACTORY_DEFAULTS);
    EXPECT_EQ(sanitize(QJsonValue("text")), FACTORY_DEFAULTS);
    EXPECT_EQ(sanitize(QJsonValue()), FACTORY_DEFAULTS);
}

TEST_F(ConfigFixture, LoadFallsBackToFactoryValuesAndInstallsTheResult) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Most rows hold a valid fs of 8000, so a loader that kept the readable part would be caught.
    // The array and the scalar are well-formed JSON but not objects. One invalid UTF-8 sequence in
    // the destination discards the whole file, its valid rate included.
    const Case bad[] = {
        {"malformed", "{\"fs\": 8000,"},       {"empty", ""},
        {"array", "[{\"fs\": 8000}]"},         {"scalar", "8000"},
        {"bom", "\xEF\xBB\xBF{\"fs\": 8000}"}, {"not utf-8", "{\"destination\": \"\xFF\xFE\", \"fs\": 8000}"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // Every field is first set to something other than its factory value, in memory and on
        // disk. Factory values seen afterwards must then come from the load itself.
        save_config(DefaultParameters{"/before", "Parquet", 2048, 96000.0, "fixed_point"}, path);
        write_all(path, c.bytes);
        EXPECT_EQ(load_config(path), FACTORY_DEFAULTS);
        EXPECT_EQ(get_config(), FACTORY_DEFAULTS);
    }
    save_config(DefaultParameters{"/before", "Parquet", 2048, 96000.0, "fixed_point"}, path);
    EXPECT_EQ(load_config(dir.filePath("missing.json")), FACTORY_DEFAULTS);
    EXPECT_EQ(get_config(), FACTORY_DEFAULTS);
    // A folder where the file should be.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.json"));
    EXPECT_EQ(load_config(dir.filePath("folder.json")), FACTORY_DEFAULTS);
}

TEST_F(ConfigFixture, LoadRepairsFieldsOneByOne) {
    // One bad field does not spoil the others: mat is not accepted as short for Matlab and gives
    // HDF5, 5 is raised to 16, the rate is read from text, and the unknown key is ignored.
    write_all(path, R"({"destination": "/lab", "format": "mat", "fs": "22050", "n_samples": 5,
                     "signal_type": "Fixed", "colour": "red"})");
    const DefaultParameters got = load_config(path);
    EXPECT_EQ(got, (DefaultParameters{"/lab", "HDF5", 16, 22050.0, "fixed_point"}));
    EXPECT_EQ(get_config(), got);
    // Non-ASCII text written by hand as UTF-8 is read as such.
    write_all(path, "{\"destination\": \"/d\xC3\xA4ten\"}");
    EXPECT_EQ(load_config(path).destination, QString::fromUtf8("/d\xC3\xA4ten"));
}

TEST_F(ConfigFixture, SaveCleansInstallsWritesAndReadsBack) {
    // A raw object is cleaned before it is installed and written: 250000 drops to 192000 and the
    // unknown key disappears. The count stays 1000, as it need not be one of the tumbler's powers
    // of two.
    QJsonObject raw{{"destination", " /out "}, {"format", "parquet"}, {"n_samples", 1000}, {"fs", 250000},
                    {"signal_type", "INT"},    {"unknown", true}};
    EXPECT_EQ(save_config(raw, path), path);
    const DefaultParameters expected{"/out", "Parquet", 1000, 192000.0, "fixed_point"};
    EXPECT_EQ(get_config(), expected);
    EXPECT_EQ(read_all(path), config_file_bytes(expected));
    EXPECT_TRUE(read_all(path).endsWith("}\n"));
    EXPECT_FALSE(read_all(path).contains("unknown"));
    // Puts the factory values back in memory, so the next load can only get the expected record
    // from the file.
    load_config(dir.filePath("absent.json"));
    EXPECT_EQ(load_config(path), expected);

    // Saving the factory values gives the factory file.
    save_config(FACTORY_DEFAULTS, path);
    EXPECT_EQ(read_all(path), QByteArray(kFactoryFile));
    // No temporary files are left beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"ondrel_config.json"});
}

TEST_F(ConfigFixture, CopiesAreIndependent) {
    save_config(DefaultParameters{"/a", "HDF5", 512, 8000.0, "floating_point"}, path);
    // get_config must hand out a copy; with shared data, editing it would change the defaults for
    // the whole process.
    DefaultParameters copy = get_config();
    copy.destination = "/changed";
    copy.n_samples = 3;
    EXPECT_EQ(get_config().destination, "/a");
    EXPECT_EQ(get_config().n_samples, 512);
}

TEST_F(ConfigFixture, FailedSaveReportsKeepsOldFileAndInstallsValues) {
    save_config(DefaultParameters{"/old", "Matlab", 4096, 8000.0, "fixed_point"}, path);
    const QByteArray old_bytes = read_all(path);
    // Without this check, an unreadable file would give empty bytes before and after, and the
    // later comparison would prove nothing.
    ASSERT_FALSE(old_bytes.isEmpty());

    // The disk refuses to take more than a few bytes: the write fails part way.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write fails with an error that save_config can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, which stays as it was.
    tiny.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    bool threw = false;
    QString message;
    try {
        save_config(DefaultParameters{"/new", "Parquet", 2048, 96000.0, "floating_point"}, path);
    } catch (const ConfigWriteError& e) {
        threw = true;
        message = QString::fromUtf8(e.what());
    }
    // Nothing may be printed before the limit is lifted (the output may be a file).
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(threw);
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_EQ(read_all(path), old_bytes);
    // After a failed save, memory and file differ on purpose: the new values are in use while the
    // file keeps the old ones.
    EXPECT_EQ(get_config(), (DefaultParameters{"/new", "Parquet", 2048, 96000.0, "floating_point"}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"ondrel_config.json"});

    // A folder that cannot be made (a missing one is made): reported, values installed.
    EXPECT_THROW(save_config(FACTORY_DEFAULTS, dir.filePath("ondrel_config.json/folder/ondrel_config.json")),
                 ConfigWriteError);
    // The path above runs through ondrel_config.json, a regular file, so no folder can be made
    // beneath it.
    EXPECT_EQ(get_config(), FACTORY_DEFAULTS);
}

TEST_F(ConfigFixture, ReadOnlyFolderAndFileKeepTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    save_config(FACTORY_DEFAULTS, path);
    // (A writable file in a read-only folder is rewritten in place; see the settings tests.)
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    // Both permissions are needed: the read-only folder prevents a new file beside the old one,
    // and the read-only file prevents rewriting it in place.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_THROW(save_config(DefaultParameters{"/x", "HDF5", 512, 8000.0, "floating_point"}, path), ConfigWriteError);
    // The folder must be writable again, or QTemporaryDir could not delete its contents.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(read_all(path), QByteArray(kFactoryFile));
}
