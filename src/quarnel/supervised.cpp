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
#include <sys/socket.h>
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
#ifndef QUARNEL_NO_ADDRESS_LIMIT
// The address space the process uses now.
std::uint64_t address_space_in_use() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(in >> pages)) return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    return pages * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}
#endif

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

// The longest file path a request carries.
constexpr std::uint64_t kLongestPath = 1u << 16;

bool read_exactly(int fd, void* to, std::size_t n) {
    auto* buf = static_cast<unsigned char*>(to);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = ::read(fd, buf + got, n - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        got += static_cast<std::size_t>(k);
    }
    return true;
}

// Reads one request of the worker's parent: the item, the memory limit of its
// file and the file's path. False when the parent has closed its end.
bool read_request(int fd, std::uint64_t& item, std::uint64_t& memory, fs::path& file) {
    unsigned char buf[24];
    if (!read_exactly(fd, buf, sizeof buf)) return false;
    std::uint64_t length = 0;
    std::memcpy(&item, buf, 8);
    std::memcpy(&memory, buf + 8, 8);
    std::memcpy(&length, buf + 16, 8);
    if (length > kLongestPath) return false;
    std::string text(static_cast<std::size_t>(length), '\0');
    if (!read_exactly(fd, text.data(), text.size())) return false;
    file = fs::path(std::move(text));
    return true;
}

// The worker: one item per request, its result (or its failure) sent back,
// until the parent closes the connection. After running out of memory, or a
// failure in the middle of a result, it ends (the parent starts another).
[[noreturn]] void worker(int fd, const std::function<WireSender(std::size_t, const fs::path&)>& compute) {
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
    std::uint64_t item = 0, memory = 0;
    fs::path file;
    while (read_request(fd, item, memory, file)) {
#ifndef QUARNEL_NO_ADDRESS_LIMIT
        // Each file's own limit, on top of what the worker holds now.
        rlimit as{};
        ::getrlimit(RLIMIT_AS, &as);
        const std::uint64_t want = address_space_in_use() + memory;
        as.rlim_cur = as.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(want)
                                                   : std::min<rlim_t>(static_cast<rlim_t>(want), as.rlim_max);
        ::setrlimit(RLIMIT_AS, &as);
#else
        (void)memory;
#endif
        wire::Writer w(fd);
        int code = -1;  // -1: goes on with the next request
        try {
            WireSender send = compute(static_cast<std::size_t>(item), file);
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
            } else {
                code = 1;
            }
        } catch (const std::exception& e) {
            if (!w.started()) {
                w.u8(kFailure);
                w.text("");
                w.text(e.what());
            } else {
                code = 1;
            }
        } catch (...) {
            code = 4;
        }
        try {
            w.flush();
        } catch (...) {
            code = 4;
        }
        if (code >= 0) ::_exit(code);
#if defined(__GLIBC__)
        // The blocks of the first file are the worker's own now: the next files
        // reuse them instead of faulting in fresh pages for every file.
        ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
    }
    ::_exit(0);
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

struct SupervisedWorker::Process {
#ifdef QUARNEL_SUPERVISION_FORK
    pid_t pid = -1;
    int fd = -1;
    bool killed = false;

    // Ends the worker (at once with `kill_first`, else when it has read the
    // end of its requests) and returns its status.
    int end(bool kill_first, std::chrono::steady_clock::time_point deadline) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (kill_first) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        return reap(pid, deadline, killed);
    }
#endif
};

SupervisedWorker::SupervisedWorker(std::string_view component, std::function<WireSender(std::size_t)> compute)
    : component_(component),
      compute_([compute = std::move(compute)](std::size_t item, const fs::path&) { return compute(item); }) {}

SupervisedWorker::SupervisedWorker(std::string_view component,
                                   std::function<WireSender(std::size_t, const fs::path&)> compute)
    : component_(component), compute_(std::move(compute)) {}

SupervisedWorker::~SupervisedWorker() {
#ifdef QUARNEL_SUPERVISION_FORK
    // A worker between requests ends when its connection closes.
    if (process_) process_->end(false, std::chrono::steady_clock::now() + std::chrono::seconds(5));
#endif
}

void SupervisedWorker::run(std::size_t item, const fs::path& file, const SupervisionLimits& limits,
                           const std::function<void(wire::Reader&)>& receive) {
#ifdef QUARNEL_SUPERVISION_FORK
    const std::uint64_t memory = supervised_memory_limit(file, limits);
    if (!process_) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot create a connection to a reader process");
        const pid_t pid = ::fork();
        if (pid < 0) {
            const int e = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            throw std::system_error(e, std::generic_category(), "cannot start a process to read " + format_path(file));
        }
        if (pid == 0) {
            ::close(fds[0]);
            worker(fds[1], compute_);
        }
        ::close(fds[1]);
        process_ = std::make_unique<Process>();
        process_->pid = pid;
        process_->fd = fds[0];
    }
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    const std::string refused =
        format_path(file) + " could not be read: the " + component_ + " library failed on it (damaged file?); ";
    const std::string kind = component_ + "Error";
    const auto out_of_memory = [&] {
        return ForwardedError(kind, refused + "it ran out of memory (the limit was " + byte_count(memory) + ")");
    };
    const auto timed_out = [&] {
        return ForwardedError(kind, refused + "it took longer than " + seconds_text(limits.time));
    };
    // A worker that failed on a file is ended (reaped), and the next file gets a new one.
    const auto ended = [&](bool kill_first) {
        std::unique_ptr<Process> p = std::move(process_);
        return p->end(kill_first, deadline);
    };
    std::string failure_kind;
    std::optional<std::string> failure;
    try {
        const std::string& path = file.native();
        if (path.size() > kLongestPath)
            throw PathMissing("The path is too long to read under supervision: " + format_path(file));
        std::string request(24, '\0');
        const std::uint64_t k = item;
        const std::uint64_t length = path.size();
        std::memcpy(request.data(), &k, 8);
        std::memcpy(request.data() + 8, &memory, 8);
        std::memcpy(request.data() + 16, &length, 8);
        request += path;
        std::size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(process_->fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw wire::Ended{};
            sent += static_cast<std::size_t>(n);
        }
        wire::Reader r(process_->fd, deadline, memory);
        const std::uint8_t status = r.u8();
        if (status == kResult) {
            receive(r);
            return;
        }
        if (status == kFailure) {
            failure_kind = r.text();
            failure = r.text();
        } else if (status == kNoMemory) {
            (void)ended(false);
            throw out_of_memory();
        }
    } catch (const wire::TimedOut&) {
        (void)ended(true);
        throw timed_out();
    } catch (const wire::Ended&) {
        // The worker ended (or its stream went wrong) before its result was complete.
    } catch (...) {
        // Receiving failed here: the worker's stream is out of step, so it is ended.
        if (process_) (void)ended(true);
        throw;
    }
    // The worker's own error about the file; the worker goes on with the next one.
    if (failure) rethrow(failure_kind, *failure);
    bool killed = false;
    int status = 0;
    {
        std::unique_ptr<Process> p = std::move(process_);
        if (p) {
            status = p->end(false, deadline);
            killed = p->killed;
        }
    }
    if (killed) throw timed_out();
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGKILL) throw ForwardedError(kind, refused + "it was killed (out of memory?)");
        const char* name = ::strsignal(sig);
        throw ForwardedError(kind, refused + "it crashed (" + std::string(name ? name : "signal") + ")");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) throw out_of_memory();
    throw ForwardedError(kind, refused + "it ended without a result");
#else
    (void)item;
    (void)file;
    (void)limits;
    (void)receive;
    throw ComponentMissing("child processes are not available here");
#endif
}

void run_supervised(const fs::path& file, std::string_view component, const SupervisionLimits& limits,
                    const std::function<WireSender()>& compute, const std::function<void(wire::Reader&)>& receive) {
    SupervisedWorker worker(component, [&compute](std::size_t) { return compute(); });
    worker.run(0, file, limits, receive);
}

}  // namespace Quarnel
