// Temporary folders and files for the CSV tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "quarnel/registry.h"

namespace csv_test {

namespace fs = std::filesystem;

// Gives each test an empty folder with a random number in its name and a cleared data vector
// registry. Clearing before and after keeps vectors registered by one test from reaching the next.
class CsvFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quarnel-csv-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        Quarnel::clear_data_vectors();
    }
    void TearDown() override {
        std::error_code ec;
        // The error code overload reports a failed removal through ec instead of throwing during
        // teardown.
        fs::remove_all(dir_, ec);
        Quarnel::clear_data_vectors();
    }
    // Writes the bytes exactly as given.
    fs::path write(const std::string& name, std::string_view bytes) {
        fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        // Binary mode stops Windows from turning "\n" into "\r\n".
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    fs::path dir_;
};

}  // namespace csv_test
