// The examples of the manual's ondrel-cli page run as written: every line of a
// <pre class="example"> block exits 0, every line of a <pre class="example-refused">
// block exits with the status its comment gives.
#include "cli_support.h"
#include "synthesis/catalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using cli_test::Cli;
using cli_test::Result;

namespace {

// Turns the page's source text into what a reader would type: the four entities in the table
// become their characters, and other entities stay as they are.
std::string html_text(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    // The ampersand has to come last. An escaped ampersand followed by "lt;" must end as that
    // literal text; decoded first, it would form a new entity that a later pass turned into a
    // less-than sign.
    for (const auto& [from, to] : entities) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) {
            s.replace(at, std::strlen(from), to);
        }
    }
    return s;
}

// The lines of every <pre class="CLASS"> block, in page order.
std::vector<std::string> block_lines(const std::string& page, const std::string& cls) {
    std::vector<std::string> lines;
    const std::string open = "<pre class=\"" + cls + "\">";
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const std::size_t begin = at + open.size();
        // Without a closing tag, end is npos, and substr cuts the huge count down to the rest of
        // the page.
        const std::size_t end = page.find("</pre>", begin);
        // The block is cut out before its entities are decoded, so a closing tag spelled with
        // entities inside an example does not end the block early.
        std::istringstream in(html_text(page.substr(begin, end - begin)));
        for (std::string line; std::getline(in, line);) {
            if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

TEST_F(Cli, ManualExamplesRunAsWritten) {
    const std::string page = cli_test::slurp(fs::path(ONDREL_SOURCE_DIR) / "resources/help/cli.html");
    ASSERT_FALSE(page.empty());
    const std::string bin = fs::path(ONDREL_CLI_PATH).parent_path().string();
    // The folder of the program under test goes first in PATH, so the bare name ondrel-cli in an
    // example finds it. The shell also drops a trailing "# 2" as a comment, so refused examples
    // can be passed on whole.
    auto shell = [&](const std::string& line) {
        return cli_test::run_process({"/bin/sh", "-c", "PATH='" + bin + "':\"$PATH\"; " + line}, dir_, dir_);
    };
    const std::vector<std::string> ok = block_lines(page, "example");
    // A floor on the count: if the class name in the page changed, the loop below would have
    // nothing to run and the test would pass empty.
    ASSERT_GE(ok.size(), 8u);
    for (const auto& line : ok) {
        ASSERT_TRUE(line.starts_with("ondrel-cli ")) << line;
        Result r = shell(line);
        EXPECT_EQ(r.code, 0) << line << "\n" << r.err;
    }
    // Checked after the loop because the lines run in page order and share dir_, so files pile up
    // there.
    EXPECT_TRUE(fs::exists(dir_ / "out" / "sine_wave.h5"));
    EXPECT_TRUE(fs::exists(dir_ / "out" / "again.h5"));

    const std::vector<std::string> refused = block_lines(page, "example-refused");
    ASSERT_GE(refused.size(), 3u);
    for (const auto& line : refused) {
        // Each refused example ends with "# <exit status>".
        const auto hash = line.rfind('#');
        ASSERT_NE(hash, std::string::npos) << line;
        const auto digits = line.find_first_not_of(' ', hash + 1);
        ASSERT_NE(digits, std::string::npos) << line;
        // std::stoi throws on text without a number; this check reports the offending line
        // instead.
        ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(line[digits]))) << line;
        const int expected = std::stoi(line.substr(digits));
        Result r = shell(line);
        EXPECT_EQ(r.code, expected) << line << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << line;
    }
}

// Collects each image source in the help pages and checks that its file exists, then checks the
// reverse: that the catalogue's waveforms and three widgets have their pictures shown on some
// page.
TEST(Manual, EveryPictureAPageShowsExists) {
    const fs::path help = fs::path(ONDREL_SOURCE_DIR) / "resources/help";
    const std::string img = "<img src=\"";
    std::set<std::string> shown;
    for (const auto& entry : fs::directory_iterator(help)) {
        if (entry.path().extension() != ".html") continue;
        const std::string page = cli_test::slurp(entry.path());
        for (auto at = page.find(img); at != std::string::npos; at = page.find(img, at + 1)) {
            const auto begin = at + img.size();
            const auto end = page.find('"', begin);
            ASSERT_NE(end, std::string::npos) << entry.path().filename();
            const std::string src = page.substr(begin, end - begin);
            EXPECT_TRUE(fs::is_regular_file(help / src)) << entry.path().filename() << ": " << src;
            shown.insert(src);
        }
    }
    for (const auto& e : ondrel::waveform_catalogue()) {
        EXPECT_EQ(shown.count("images/wave-" + std::string(e.key) + ".png"), 1u) << e.key;
    }
    for (const char* widget : {"images/dial.png", "images/tumbler.png", "images/gauge.png"}) {
        EXPECT_EQ(shown.count(widget), 1u) << widget;
    }
}
