// Runs a fuzz program's entry function (LLVMFuzzerTestOneInput) over files
// and folders of inputs, once each, in a build without libFuzzer: every test
// run replays the seeds and every input a fuzzer ever failed on.
//
// usage: replay_NAME [-max_len=N] [-timeout=S] [-malloc_limit_mb=M] PATH...
// The options are the fuzz run's and mean what they mean to libFuzzer: longer
// inputs are cut to max_len, an input running longer than S seconds fails, and
// so does a single allocation above M MiB (outside the sanitizer builds, whose
// allocator takes over operator new). Other options of libFuzzer are ignored.
// A failing input is named on stderr before the program stops.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONDREL_REPLAY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ONDREL_REPLAY_ASAN 1
#endif

namespace {

// Read by the signal handlers: the input being run.
const char* volatile current_input = "(none)";
std::size_t malloc_limit = 0;  // bytes; 0 is no limit

void say(const char* text) {
    const std::size_t n = std::strlen(text);
    if (::write(2, text, n) < 0) return;
}

[[noreturn]] void fail_on_signal(int sig) {
    say(sig == SIGALRM ? "replay: timeout on " : "replay: crash on ");
    say(current_input);
    say("\n");
    if (sig == SIGALRM) ::_exit(1);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(1);
}

void collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& files) {
    namespace fs = std::filesystem;
    if (fs::is_directory(path)) {
        std::vector<fs::path> here;
        for (const auto& e : fs::recursive_directory_iterator(path))
            if (e.is_regular_file()) here.push_back(e.path());
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    } else if (fs::is_regular_file(path)) {
        files.push_back(path);
    } else {
        std::fprintf(stderr, "replay: no input file or folder %s\n", path.c_str());
        std::exit(2);
    }
}

std::size_t option_value(const char* arg, const char* name) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return SIZE_MAX;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(arg + n + 1, &end, 10);
    if (*end != '\0') {
        std::fprintf(stderr, "replay: option %s needs a whole number\n", arg);
        std::exit(2);
    }
    return static_cast<std::size_t>(v);
}

}  // namespace

#ifndef ONDREL_REPLAY_ASAN
// The fuzz run's -malloc_limit_mb: a single allocation above it is a finding.
void* operator new(std::size_t size) {
    if (malloc_limit && size > malloc_limit) {
        std::fprintf(stderr, "replay: an allocation of %zu bytes exceeds -malloc_limit_mb on %s\n", size,
                     current_input);
        std::abort();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

int main(int argc, char** argv) {
    std::size_t max_len = 0;
    unsigned timeout = 0;
    std::vector<std::filesystem::path> files;
    std::vector<char*> paths;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-') {
            paths.push_back(argv[i]);
            continue;
        }
        if (std::size_t v = option_value(a, "-max_len"); v != SIZE_MAX) max_len = v;
        if (std::size_t v = option_value(a, "-timeout"); v != SIZE_MAX) timeout = static_cast<unsigned>(v);
        if (std::size_t v = option_value(a, "-malloc_limit_mb"); v != SIZE_MAX) malloc_limit = v << 20;
    }
    for (char* p : paths) collect(p, files);
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs given\n");
        return 2;
    }
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM}) ::signal(sig, fail_on_signal);
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    std::string name;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 2;
        }
        if (max_len && bytes.size() > max_len) bytes.resize(max_len);
        // A buffer of exactly the input's size, as libFuzzer passes it, so
        // that the sanitizers see a read past its end.
        const std::size_t size = bytes.size();
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        name = file.string();
        current_input = name.c_str();
        if (timeout) ::alarm(timeout);
        LLVMFuzzerTestOneInput(data.get(), size);
        ::alarm(0);
    }
    current_input = "(none)";
    std::printf("replay: %zu inputs ran cleanly\n", files.size());
    return 0;
}
