// Runs independent readers (Python with scipy/h5py/pandas, Octave, DuckDB
// through its Node API) on files the library wrote. Each helper returns the
// exit status and everything printed; `available` tells whether the tool runs
// here, so a test can skip with a reason instead of failing.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace external {

struct Run {
    int status = -1;
    std::string out;
};

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

inline Run run(const std::string& command) {
    Run r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::filesystem::path script_file(const std::string& suffix, const std::string& text) {
    static int counter = 0;
    const auto path = std::filesystem::temp_directory_path() /
                      ("quarnel_ext_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + suffix);
    std::ofstream(path) << text;
    return path;
}

inline constexpr const char* PYTHON = "/usr/bin/python3";

inline bool python_available() {
    static const bool ok = run(std::string(PYTHON) + " -c 'import numpy, scipy.io, h5py'").status == 0;
    return ok;
}

// Runs a Python script (numpy, scipy.io and h5py importable).
inline Run python(const std::string& script) {
    const auto file = script_file(".py", script);
    Run r = run(std::string(PYTHON) + " " + shell_quote(file.string()));
    std::filesystem::remove(file);
    return r;
}

inline bool octave_available() {
    static const bool ok = run("octave-cli --version").status == 0;
    return ok;
}

inline Run octave(const std::string& code) {
    const auto file = script_file(".m", code);
    Run r = run("octave-cli --no-gui --quiet --norc " + shell_quote(file.string()));
    std::filesystem::remove(file);
    return r;
}

// The Node module folder of the DuckDB interop tests (installed by them into the build tree).
inline std::filesystem::path duckdb_node_dir() {
    return std::filesystem::path(ONDREL_BINARY_DIR) / "interop-node";
}

inline bool duckdb_available() {
    return std::filesystem::exists(duckdb_node_dir() / "node_modules" / "@duckdb" / "node-api") &&
           run("node --version").status == 0;
}

// Runs one SQL query and prints each row as a JSON array on its own line.
inline Run duckdb(const std::string& sql) {
    std::string js =
        "import { DuckDBInstance } from '@duckdb/node-api';\n"
        "const db = await DuckDBInstance.create(':memory:');\n"
        "const c = await db.connect();\n"
        "const r = await c.runAndReadAll(process.argv[2]);\n"
        "for (const row of r.getRowsJson()) console.log(JSON.stringify(row));\n";
    const auto file = duckdb_node_dir() / ("q_" + std::to_string(::getpid()) + ".mjs");
    std::ofstream(file) << js;
    Run r = run("node " + shell_quote(file.string()) + " " + shell_quote(sql));
    std::filesystem::remove(file);
    return r;
}

}  // namespace external
