#include "quarnel/supervised.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>
#include <thread>

#include "quarnel/memory.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"

#if defined(__unix__) || defined(__APPLE__)
#define QUARNEL_SUPERVISION_FORK 1
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QUARNEL_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARNEL_NO_ADDRESS_LIMIT 1
#endif
#endif

namespace Quarnel {

namespace fs = std::filesystem;

namespace {

std::optional<SupervisionLimits> g_limits;
bool g_in_child = false;

enum Status : std::uint8_t { kResult = 'R', kFailure = 'E', kNoMemory = 'M' };

std::string seconds_text(std::chrono::milliseconds t) {
    if (t.count() % 1000 == 0) return std::to_string(t.count() / 1000) + " s";
    return format_real(static_cast<double>(t.count()) / 1000.0) + " s";
}

[[noreturn]] void rethrow(const std::string& kind, const std::string& message) {
    if (kind == "PathMissing") throw PathMissing(message);
    if (kind == "PathIsFolder") throw PathIsFolder(message);
    if (kind == "PathNotFolder") throw PathNotFolder(message);
    if (kind == "InvalidValue") throw InvalidValue(message);
    if (kind == "NameMissing") throw NameMissing(message);
    if (kind == "WrongKind") throw WrongKind(message);
    if (kind == "OutputExists") throw OutputExists(message);
    if (kind == "RegistryState") throw RegistryState(message);
    if (kind == "ComponentMissing") throw ComponentMissing(message);
    if (kind.empty()) throw std::runtime_error(message);
    throw ForwardedError(kind, message);
}

#ifdef QUARNEL_SUPERVISION_FORK
// The address space the process uses now.
std::uint64_t address_space_in_use() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(in >> pages)) return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    return pages * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

// Waits for the child until the deadline, then kills it; returns its status.
int reap(pid_t pid, std::chrono::steady_clock::time_point deadline, bool& killed) {
    int status = 0;
    // A child that closed its end of the pipe is exiting: look again soon, then less often.
    auto pause = std::chrono::microseconds(20);
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return 0;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            return status;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

[[noreturn]] void child(int fd, std::uint64_t memory, const std::function<WireSender()>& compute) {
    g_in_child = true;
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#if defined(__GLIBC__)
    // Large blocks from fresh pages: reusing the parent's freed heap would copy
    // every page the child writes (the HDF5 library's caches are such blocks).
    ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
#ifndef QUARNEL_NO_ADDRESS_LIMIT
    const std::uint64_t in_use = address_space_in_use();
    rlimit as{};
    as.rlim_cur = as.rlim_max = static_cast<rlim_t>(in_use + memory);
    ::setrlimit(RLIMIT_AS, &as);
#else
    (void)memory;
#endif
    wire::Writer w(fd);
    int code = 0;
    try {
        WireSender send = compute();
        w.u8(kResult);
        send(w);
    } catch (const std::bad_alloc&) {
        if (!w.started()) w.u8(kNoMemory);
        code = 3;
    } catch (const Error& e) {
        if (!w.started()) {
            w.u8(kFailure);
            w.text(e.kind());
            w.text(e.what());
        }
        code = 1;
    } catch (const std::exception& e) {
        if (!w.started()) {
            w.u8(kFailure);
            w.text("");
            w.text(e.what());
        }
        code = 1;
    } catch (...) {
        code = 4;
    }
    try {
        w.flush();
    } catch (...) {
        code = 4;
    }
    ::_exit(code);
}
#endif

}  // namespace

SupervisionLimits supervision_limits_from_environment() {
    SupervisionLimits l;
    if (const char* t = std::getenv("ONDREL_READ_TIME_LIMIT"); t && *t) {
        char* end = nullptr;
        const double s = std::strtod(t, &end);
        if (end != t && std::isfinite(s) && s > 0 && s < 1e7)
            l.time = std::chrono::milliseconds(static_cast<long long>(std::ceil(s * 1000.0)));
    }
    if (const char* m = std::getenv("ONDREL_READ_MEMORY_LIMIT"); m && *m) l.memory = parse_byte_size(m);
    return l;
}

bool supervision_switched_off_by_environment() {
    const char* s = std::getenv("ONDREL_READ_SUPERVISION");
    if (!s) return false;
    const std::string w = lower(trim(s));
    return w == "off" || w == "0" || w == "no" || w == "false";
}

void set_supervised_reading(std::optional<SupervisionLimits> limits) {
    g_limits = limits;
}

std::optional<SupervisionLimits> supervised_reading() {
#ifdef QUARNEL_SUPERVISION_FORK
    if (g_in_child) return std::nullopt;
    return g_limits;
#else
    return std::nullopt;
#endif
}

bool in_supervised_child() noexcept {
    return g_in_child;
}

std::uint64_t supervised_memory_limit(const fs::path& file, const SupervisionLimits& limits) {
    if (limits.memory != 0) return limits.memory;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    const std::uint64_t bound = decoded_size_bound(ec ? std::nullopt : std::optional<std::uint64_t>(size));
    const std::uint64_t room = available_memory();
    return std::min(bound, std::max(room, std::uint64_t{64} << 20));
}

void run_supervised(const fs::path& file, std::string_view component, const SupervisionLimits& limits,
                    const std::function<WireSender()>& compute, const std::function<void(wire::Reader&)>& receive) {
#ifdef QUARNEL_SUPERVISION_FORK
    const std::uint64_t memory = supervised_memory_limit(file, limits);
    int fds[2];
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::system_error(e, std::generic_category(), "cannot start a process to read " + format_path(file));
    }
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1], memory, compute);
    }
    ::close(fds[1]);

    // The child is always reaped, whatever happens here.
    struct Child {
        pid_t pid;
        int fd;
        std::chrono::steady_clock::time_point deadline;
        bool reaped = false, killed = false;
        int status = 0;
        int wait(bool kill_first) {
            if (reaped) return status;
            if (fd >= 0) ::close(fd);
            fd = -1;
            if (kill_first) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
            status = reap(pid, deadline, killed);
            reaped = true;
            return status;
        }
        ~Child() { wait(true); }
    } c{pid, fds[0], deadline};

    const std::string refused = format_path(file) + " could not be read: the " + std::string(component) +
                                " library failed on it (damaged file?); ";
    const std::string kind = std::string(component) + "Error";
    const auto out_of_memory = [&] {
        return ForwardedError(kind, refused + "it ran out of memory (the limit was " + byte_count(memory) + ")");
    };
    const auto timed_out = [&] {
        return ForwardedError(kind, refused + "it took longer than " + seconds_text(limits.time));
    };
    wire::Reader r(fds[0], deadline, memory);
    try {
        const std::uint8_t status = r.u8();
        if (status == kResult) {
            receive(r);
            c.wait(false);
            return;
        }
        if (status == kFailure) {
            std::string k = r.text();
            std::string message = r.text();
            c.wait(false);
            rethrow(k, message);
        }
        if (status == kNoMemory) throw out_of_memory();
    } catch (const wire::TimedOut&) {
        c.wait(true);
        throw timed_out();
    } catch (const wire::Ended&) {
        // The child ended (or its stream went wrong) before its result was complete.
    }
    const int status = c.wait(false);
    if (c.killed) throw timed_out();
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGKILL) throw ForwardedError(kind, refused + "it was killed (out of memory?)");
        const char* name = ::strsignal(sig);
        throw ForwardedError(kind, refused + "it crashed (" + std::string(name ? name : "signal") + ")");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) throw out_of_memory();
    throw ForwardedError(kind, refused + "it ended without a result");
#else
    (void)file;
    (void)component;
    (void)limits;
    (void)compute;
    (void)receive;
    throw ComponentMissing("child processes are not available here");
#endif
}

}  // namespace Quarnel
