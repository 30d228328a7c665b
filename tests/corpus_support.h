// Tests that read the corpus of files written by independent tools. A clone
// of the project without the corpus beside it reports those tests as skipped.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ondrel_test {

inline std::filesystem::path corpus_path(const std::string& relative = {}) {
    return relative.empty() ? std::filesystem::path(ONDREL_CORPUS_DIR)
                            : std::filesystem::path(ONDREL_CORPUS_DIR) / relative;
}

}  // namespace ondrel_test

// Skips the current test, naming the missing path, when it is not on disk.
#define ONDREL_REQUIRE_CORPUS(path)                                                         \
    do {                                                                                    \
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not present: " << (path); \
    } while (0)
