// How long the file viewer takes from opening a file to its first drawn
// plot, how long a zoomed or panned frame takes afterwards, and how much
// memory the window holds, for one signal file of N float32 samples written
// by the program (HDF5, the default format). The anchor is h5py reading the
// same samples into numpy (what a user would otherwise run), timed in the
// same run; the memory is given against the stored samples' own size.
//
//   ondrel-viewer-bench [N = 10000000] [FOLDER]
//   QT_QPA_PLATFORM=offscreen ondrel-viewer-bench 100000000
#include "ondrel/widgets/signal_plot.h"
#include "ondrel/windows/file_viewer.h"
#include "synthesis/save_signal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// VmRSS or VmHWM of this process, in MB.
double status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size() + 1)) / 1024.0;
    return std::nan("");
}

double h5py_read_seconds(const std::string& path, const std::string& dataset) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, time, h5py, numpy\n"
                            "t = time.perf_counter()\n"
                            "with h5py.File(sys.argv[1], 'r') as f: x = f[sys.argv[2]][()]\n"
                            "print(time.perf_counter() - t)\n"),
             QString::fromStdString(path), QString::fromStdString(dataset)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return std::nan("");
    return p.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::size_t n = argc > 1 ? std::stoull(argv[1]) : 10000000;
    QTemporaryDir temp;
    const std::string folder = argc > 2 ? std::string(argv[2]) : temp.path().toStdString();
    std::filesystem::path path;
    {
        std::vector<double> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = 0.8 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 48000.0);
        path = ondrel::save_signal(std::span<const double>(x), "tone", folder + "/", "HDF5", 48000.0, "floating_point");
    }
    const double anchor = h5py_read_seconds(path.string(), "variables/tone");

    const double rss_before = status_mb("VmRSS:");
    ondrel::FileViewer viewer;
    viewer.resize(1000, 640);
    viewer.show();
    QApplication::processEvents();
    const double rss_empty = status_mb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    if (!viewer.open_file(QString::fromStdString(path.string()))) return 1;
    viewer.plot()->repaint();
    const double first_plot = clock.nsecsElapsed() / 1e9;
    QApplication::processEvents();
    const double rss_open = status_mb("VmRSS:");

    // Frames after the first: zoomed in on the middle, then panned.
    ondrel::SignalPlot* plot = viewer.plot();
    clock.restart();
    constexpr int kFrames = 20;
    for (int i = 0; i < kFrames; ++i) {
        plot->set_view(double(n) * (0.3 + 0.01 * i), double(n) / 50.0);
        plot->repaint();
    }
    const double frame = clock.nsecsElapsed() / 1e9 / kFrames;
    plot->reset_view();
    clock.restart();
    plot->repaint();
    const double whole_frame = clock.nsecsElapsed() / 1e9;

    const double samples_mb = double(n) * 4.0 / (1024.0 * 1024.0);
    std::printf("file viewer, %zu float32 samples (HDF5, %.1f MB of samples)\n", n, samples_mb);
    std::printf("  open -> first drawn plot   %8.3f s   h5py read (anchor) %8.3f s   ratio %.2f\n", first_plot, anchor,
                first_plot / anchor);
    std::printf("  zoomed/panned frame        %8.4f s   whole-record frame %8.4f s\n", frame, whole_frame);
    std::printf("  RSS: process before window %.0f MB, empty window %.0f MB, file shown %.0f MB (+%.0f MB = %.2f x the "
                "stored samples), peak %.0f MB\n",
                rss_before, rss_empty, rss_open, rss_open - rss_empty, (rss_open - rss_empty) / samples_mb,
                status_mb("VmHWM:"));
    return 0;
}
