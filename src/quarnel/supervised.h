// Reading files from outside under supervision.
//
// A damaged HDF5 file can make the HDF5 library itself crash, loop forever or
// allocate without bound, which no check of ours can prevent from inside the
// process. So the reading of one such file runs in a child process (fork on
// POSIX systems) with a time limit and a memory limit (RLIMIT_AS), and sends
// its result to the parent through a pipe (wire.h). A crash, a hang or a
// blown limit becomes an error naming the file:
//
//   "<path> could not be read: the HDF5 library failed on it (damaged file?);
//    it crashed (Segmentation fault)" / "it took longer than 60 s" /
//   "it ran out of memory (the limit was ...)"
//
// of kind "HDF5Error" (the component's kind), and the caller goes on with its
// next file. The child's own errors reach the parent with their kind and
// message; the parent rebuilds the library kinds of errors.h, others keep
// their kind name (ForwardedError). A partial result is never used: the
// parent takes the result only when the child sent all of it.
//
// A run over many files can keep one child for them all (SupervisedWorker):
// the child then reads file after file and is replaced only after a file it
// failed on.
//
// Supervision is off by default (library callers, tests); a program turns it
// on once at start (the command line does), and inside a child it is off, so
// nested reads run there directly. On systems without fork the reading runs
// in the process (a compile-time branch). The parent should have no other
// threads running library code while it forks.
//
// Limits (SupervisionLimits): time 60 s; memory the smaller of the memory the
// process may still take (memory.h) and file size x 1100 + 256 MiB (deflate's
// best ratio plus room for fill values), on top of the address space the
// process already uses. The environment overrides them:
//   ONDREL_READ_TIME_LIMIT    seconds (fractions allowed)
//   ONDREL_READ_MEMORY_LIMIT  bytes, or with a suffix K, M, G
//   ONDREL_READ_SUPERVISION   "off" reads in the process
// Under AddressSanitizer no memory limit is set (its shadow memory needs the
// address space).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarnel/errors.h"
#include "quarnel/wire.h"

namespace Quarnel {

struct SupervisionLimits {
    std::chrono::milliseconds time{60'000};
    std::uint64_t memory = 0;  // 0: derived from the file (see above)
};

// An error of the child whose kind is not one of errors.h (for example the
// HDF5 layer's "HDF5Error"), or the refusal of a failed child.
class ForwardedError : public Error {
public:
    ForwardedError(std::string kind, const std::string& message) : Error(message), kind_(std::move(kind)) {}
    [[nodiscard]] const char* kind() const noexcept override { return kind_.c_str(); }
    [[noreturn]] void rethrow_with(const std::string& message) const override { throw ForwardedError(kind_, message); }

private:
    std::string kind_;
};

// The default limits with the environment's overrides.
[[nodiscard]] SupervisionLimits supervision_limits_from_environment();
// Whether ONDREL_READ_SUPERVISION asks for reading in the process.
[[nodiscard]] bool supervision_switched_off_by_environment();

// Turns supervised reading on (with these limits) or off for this process.
void set_supervised_reading(std::optional<SupervisionLimits> limits);
// The limits when reading is supervised here; nullopt when it is off, inside a
// supervised child, or on systems without child processes.
[[nodiscard]] std::optional<SupervisionLimits> supervised_reading();
// Whether this process is a supervised child.
[[nodiscard]] bool in_supervised_child() noexcept;

// The memory limit of reading `file` under `limits`.
[[nodiscard]] std::uint64_t supervised_memory_limit(const std::filesystem::path& file, const SupervisionLimits& limits);

// Sends a result computed in the child.
using WireSender = std::function<void(wire::Writer&)>;

// Runs `compute` in a child: it does the work and returns what sends its
// result; the parent hands the stream to `receive`. Errors as described
// above; `component` names the library in the refusal ("HDF5").
void run_supervised(const std::filesystem::path& file, std::string_view component, const SupervisionLimits& limits,
                    const std::function<WireSender()>& compute, const std::function<void(wire::Reader&)>& receive);

// A supervised child reused for the files of a run over many: compute(item)
// (or compute(item, file)) does the work of one item in the worker process,
// which is started at the first run and then serves the following ones, so
// that a folder of small files costs one process, not one per file. The worker
// is forked at its first run: compute must do the work from what it held then
// and what each request brings (the item and the file's path). After its
// first file the worker keeps the memory it freed for the next files. Each run
// has its own time and memory limits (those of `file`) and its errors are
// those of run_supervised; the worker's own errors about a file leave it
// running, while a crash, a hang, a blown limit or a broken stream end it, and
// the next run starts a fresh one.
class SupervisedWorker {
public:
    SupervisedWorker(std::string_view component, std::function<WireSender(std::size_t item)> compute);
    SupervisedWorker(std::string_view component,
                     std::function<WireSender(std::size_t item, const std::filesystem::path& file)> compute);
    SupervisedWorker(const SupervisedWorker&) = delete;
    SupervisedWorker& operator=(const SupervisedWorker&) = delete;
    ~SupervisedWorker();  // ends the worker

    void run(std::size_t item, const std::filesystem::path& file, const SupervisionLimits& limits,
             const std::function<void(wire::Reader&)>& receive);

private:
    struct Process;
    std::string component_;
    std::function<WireSender(std::size_t, const std::filesystem::path&)> compute_;
    std::unique_ptr<Process> process_;
};

// The reading of the files of a run over many (a folder conversion): each
// call reads one file with `read`, in one SupervisedWorker for the whole run
// when supervision is on and `supervise` says the file needs it (files from
// outside that the HDF5 library reads), in this process otherwise. The worker
// is started at the first such file and replaced after a file it failed on;
// its errors are those of SupervisedWorker::run. R travels by wire::put /
// wire::get (declared where R is).
//
//   SupervisedReads<ParquetDataFile> reads("HDF5", read_one, is_hdf5);
//   for (const auto& f : files) write(reads(f));
template <class R>
class SupervisedReads {
public:
    using Read = std::function<R(const std::filesystem::path&)>;
    using Supervise = std::function<bool(const std::filesystem::path&)>;
    SupervisedReads(std::string_view component, Read read, Supervise supervise)
        : read_(std::move(read)),
          supervise_(std::move(supervise)),
          worker_(component, [this](std::size_t, const std::filesystem::path& file) -> WireSender {
              auto r = std::make_shared<R>(read_(file));
              return [r](wire::Writer& w) { put(w, *r); };
          }) {}
    SupervisedReads(const SupervisedReads&) = delete;
    SupervisedReads& operator=(const SupervisedReads&) = delete;

    R operator()(const std::filesystem::path& file) {
        const auto limits = supervised_reading();
        if (!limits || !supervise_(file)) return read_(file);
        R result{};
        worker_.run(0, file, *limits, [&result](wire::Reader& r) { get(r, result); });
        return result;
    }

private:
    Read read_;
    Supervise supervise_;
    SupervisedWorker worker_;
};

// work() under supervision when it is on (its result travels by wire::put /
// wire::get), else work() itself.
template <class R, class Work>
R supervised_read(const std::filesystem::path& file, std::string_view component, Work&& work) {
    const auto limits = supervised_reading();
    if (!limits) return work();
    R result{};
    run_supervised(
        file, component, *limits,
        [&work]() -> WireSender {
            auto r = std::make_shared<R>(work());
            return [r](wire::Writer& w) { put(w, *r); };  // wire::put, found through the writer's namespace
        },
        [&result](wire::Reader& r) { get(r, result); });
    return result;
}

}  // namespace Quarnel
