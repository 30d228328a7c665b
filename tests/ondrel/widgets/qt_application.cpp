// One QApplication for the whole test program (gtest_main provides main()).
#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Creates the QApplication before the first test and deletes it after the last, defaulting to the
// offscreen platform, which must be chosen before construction.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv throughout its life, so both are
        // static.
        static int argc = 1;
        static char name[] = "test_instruments";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
