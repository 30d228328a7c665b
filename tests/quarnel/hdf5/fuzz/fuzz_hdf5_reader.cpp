// libFuzzer target: our readers of HDF5 files, on whole files that may be
// damaged. The input is the file (seeds: small files our writers and h5py
// write, made by make_seeds.py); what `ondrel-cli list`, `summary` (also
// --json and --quantities) and `dump` run on an .h5 file and on a MAT file
// of version 7.3 runs on it in this process, as it runs inside the commands'
// supervised child: the "variables" reader, the any-layout reader and the
// version 7.3 reader. Any input must end in a result or a Quarnel error,
// never a crash, a hang, an allocation beyond the read budget or another
// kind of exception; a dump and the --json facts must be valid JSON in
// valid UTF-8.
//
// The HDF5 library (1.10.8) itself crashes, loops or allocates without bound
// on some damaged files, in its own code; that cannot be mended here, which is
// why the commands read such files in a supervised child. Those findings are
// kept in tests/cli/damaged/hdf5_reader/, never among this target's inputs,
// whose replay runs them in the process: the command-line tests read each
// there through the supervised path and expect a clean refusal. The fuzz run
// (run_fuzzer.sh with FOREIGN libhdf5) sorts its findings that way by their
// stack. Leaks are not looked for (see below).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/file_view.h"
#include "quarnel/errors.h"
#include "quarnel/hdf5/hdf5.h"
#include "quarnel/hdf5/hdf5_reader.h"
#include "quarnel/json.h"
#include "quarnel/mat/mat_reader.h"
#include "quarnel/memory.h"
#include "quarnel/printing.h"
#include "quarnel/text.h"

namespace {

namespace fs = std::filesystem;

// The input under an .h5 name and, by a second link to the same file, a .mat
// name, in the working folder (the fuzz run's own, where a crashed worker's
// copy stays); removed when the run ends (kept alive past static destruction
// for that).
struct Scratch {
    fs::path h5, mat;
};

const Scratch& scratch() {
    static const Scratch* const s = [] {
        const std::string stem = (fs::current_path() / ("ondrel-fuzz-h5-" + std::to_string(::getpid()))).string();
        auto* p = new Scratch{stem + ".h5", stem + ".mat"};
        std::ofstream(p->h5).close();
        std::error_code ec;
        fs::remove(p->mat, ec);
        fs::create_hard_link(p->h5, p->mat);
        std::atexit([] {
            std::remove(scratch().h5.c_str());
            std::remove(scratch().mat.c_str());
        });
        return p;
    }();
    return *s;
}

// Runs one look; a Quarnel error is a clean refusal, anything else escapes
// (and is a finding).
template <class F>
std::string attempt(F&& look) {
    std::ostringstream out;
    try {
        look(out);
    } catch (const Quarnel::Error&) {
        return {};
    }
    return out.str();
}

// A dump or --json line must be JSON in UTF-8 (parsed when it is short enough
// for the run's allocation limit).
void check_json(const std::string& text) {
    if (text.empty()) return;
    if (!Quarnel::is_valid_utf8(text)) __builtin_trap();
    if (text.size() > (std::size_t(1) << 20)) return;
    try {
        (void)Quarnel::parse_json(text);
    } catch (const Quarnel::Error&) {
        __builtin_trap();
    }
}

}  // namespace

// The library loses memory on the error paths of damaged files (leaks whose
// stacks lie inside it), which the leak check at exit would report after
// every run; our code holds its HDF5 objects and buffers in owning types, so
// leaks are not looked for here (the fuzz test sets the same ASAN_OPTIONS).
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Files whose values need more than this are refused cleanly; the readers
    // must not allocate far beyond it (the run's -malloc_limit_mb).
    Quarnel::set_record_read_budget(std::uint64_t(64) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace cli = ondrel::cli;
    const Scratch& s = scratch();
    {
        std::ofstream f(s.h5, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // As a table file ("variables" reader) when it has the group, else any layout.
    (void)attempt([&](std::ostream& o) { cli::print_list(s.h5, o); });
    (void)attempt([&](std::ostream& o) { cli::print_summary(s.h5, o); });
    check_json(attempt([&](std::ostream& o) { cli::print_summary_json(s.h5, o); }));
    check_json(attempt([&](std::ostream& o) { cli::print_json_dump(s.h5, o); }));
    // --quantities: the any-layout reader whatever the layout.
    cli::ReadingOptions any;
    any.quantities = true;
    (void)attempt([&](std::ostream& o) { cli::print_summary(s.h5, o, any); });
    check_json(attempt([&](std::ostream& o) { cli::print_summary_json(s.h5, o, any); }));
    (void)attempt([&](std::ostream& o) {
        const Quarnel::Hdf5Contents c = Quarnel::read_hdf5_quantities(s.h5, {.register_vectors = false});
        Quarnel::print_hdf5_quantities(c, {.show_attrs = true}, o);
        for (const auto& info : Quarnel::list_hdf5_quantity_info(s.h5)) o << Quarnel::format_map(info.attrs);
    });
    // The same bytes as a MAT file of version 7.3 (the classic reader has a
    // target of its own).
    if (Quarnel::_is_v73_mat(s.mat)) {
        (void)attempt([&](std::ostream& o) { cli::print_summary(s.mat, o); });
        check_json(attempt([&](std::ostream& o) { cli::print_json_dump(s.mat, o); }));
    }
    // Each input meets fresh memory, as each file does in the commands' reader.
    Quarnel::h5::release_kept_memory();
    return 0;
}
