// Shows the three instruments side by side for a visual check, e.g.
//   xvfb-run -a -s "-screen 0 1280x900x24" instrument_demo [out.png]
// With a file name the window is also saved to it (widget grab) and the
// program quits after one second.
#include "ondrel/settings/app_config.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#if __has_include("ondrel/style.h")
#include "ondrel/look/style.h"
#endif

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>

using namespace ondrel;

// Builds one window with three rows, dials above tumblers above gauges, and puts most widgets in
// an edge state: a value at the end of its range, an empty caption, an empty list or a zero span.
// The widgets are created without a parent and become children of the window when they join its
// grid. The event loop then runs until the window is closed or, given a file name, until a timer
// has saved the picture.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
#if __has_include("ondrel/style.h")
    apply_app_style(&app);
#endif
    QWidget window;
    window.setWindowTitle("Instruments");
    auto* grid = new QGridLayout(&window);

    auto* amp = new InstrumentDial("Amplitude", 0.0, 10.0, 2.5);
    auto* fs = new InstrumentDial("Sampling frequency", 1000, 192000, 48000, true);
    auto* count = new InstrumentDial("", 0, 100, 100);
    count->setInteger(true);
    auto* low = new InstrumentDial("Minimum", 0, 1, 0);
    grid->addWidget(amp, 0, 0);
    grid->addWidget(fs, 0, 1);
    grid->addWidget(count, 0, 2);
    grid->addWidget(low, 0, 3);

    auto* formats = new InstrumentTumbler(FORMATS);
    formats->setCurrentText("Parquet", false);
    auto* samples = new InstrumentTumbler(sample_count_items());
    // 5000 is not one of the items, so the index goes to the nearest, 4096, while the band still
    // reads "5000".
    samples->setCurrentText("5000", false);
    // Five rows are drawn around the band, so with two items each appears more than once.
    auto* two = new InstrumentTumbler(QStringList{"A", "B"});
    auto* empty = new InstrumentTumbler(QStringList{});
    formats->setAccessibleName("Target format");
    samples->setAccessibleName("Number of samples");
    for (auto* t : {formats, samples, two, empty}) t->setFixedSize(110, 100);
    grid->addWidget(formats, 1, 0);
    grid->addWidget(samples, 1, 1);
    grid->addWidget(two, 1, 2);
    grid->addWidget(empty, 1, 3);

    auto* g0 = new CircularGauge("", 0, 100, 0);
    auto* g50 = new CircularGauge("", 0, 100, 50);
    auto* g73 = new CircularGauge("progress", 0, 100, 73);
    // With minimum equal to maximum the ratio is 0, so the needle rests at the start and each
    // scale label reads "5".
    auto* gzero = new CircularGauge("", 5, 5, 5);
    g50->setAccessibleName("The percentage (%) synthesized signal");
    grid->addWidget(g0, 2, 0);
    grid->addWidget(g50, 2, 1);
    grid->addWidget(g73, 2, 2);
    grid->addWidget(gzero, 2, 3);

    window.show();
    window.activateWindow();
    // The dial draws its focus ring only for keyboard focus, hence the Tab reason.
    fs->setFocus(Qt::TabFocusReason);
    if (argc > 1) {
        const QString out = QString::fromLocal8Bit(argv[1]);
        // The delay gives the event loop time to show and paint the window first. The name is
        // copied because it goes out of scope before the timer fires; window and app live until
        // main returns.
        QTimer::singleShot(1000, &app, [&window, &app, out] {
            window.grab().save(out);
            app.quit();
        });
    }
    return app.exec();
}
