/*
 * Shows a waveform as its sketch, as the first samples of its record or as their spectrum, with a
 * line of measurements. A change marks the record stale and starts a settling timer; start then
 * asks the source for a request on the view's own thread and gives it to one background worker.
 * The worker fills a result of its own and posts it to deliver, which updates the plot and
 * readings and starts the next run if a change came meanwhile. The state flags are touched only on
 * the view's thread, so they need no lock. While the sketch is shown nothing is computed.
 */
#include "ondrel/editors/record_view.h"

#include "ondrel/editors/oscilloscope_preview.h"
#include "ondrel/widgets/signal_plot.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

namespace ondrel {

// What a worker hands back: the record's first samples and what is drawn of them.
struct RecordView::Result {
    std::vector<double> samples;
    analysis::Spectrum spectrum;
    std::vector<analysis::Peak> peaks;
    analysis::Measurements facts;
    // The length of the whole record, which may exceed the number of samples held here.
    double n_samples = 0.0;
    QString unit;
    // In samples, not seconds; first_span takes its width from it.
    std::optional<double> period_samples;
    // When this is not empty, deliver shows it and ignores the other fields.
    QString error;
};

namespace {

constexpr std::size_t kMarkedPeaks = 6;
// 40 dB below the strongest peak is one hundredth of its amplitude.
constexpr double kMarkedRangeDb = 40.0;

// The digits are significant ones: with 4, 1234.56 gives 1235. Infinity and NaN give a dash.
QString number(double v, int digits = 4) {
    if (!std::isfinite(v)) return QStringLiteral("–");
    return QString::number(v, 'g', digits);
}

}  // namespace

RecordView::RecordView(OscilloscopePreview* sketch, QWidget* parent) : QWidget(parent), sketch_(sketch) {
    setObjectName(QStringLiteral("RecordView"));
    // Drawn once for the life of the view, so that a record without a seed of its own keeps the
    // same noise each time it is computed.
    view_seed_ = fresh_seed();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(4);

    // The selector sits over the screen's top right corner, outside the
    // layout, so that the views cost the faceplate no room.
    selector_ = new QWidget(this);
    selector_->setObjectName(QStringLiteral("ScopeViewSelector"));
    auto* selector = new QHBoxLayout(selector_);
    selector->setContentsMargins(0, 0, 0, 0);
    selector->setSpacing(2);
    buttons_ = new QButtonGroup(this);
    buttons_->setExclusive(true);
    const struct {
        View view;
        const char* text;
        const char* tip;
    } kViews[] = {
        {View::Sketch, "Sketch", "The waveform's shape, three periods (or the whole record)"},
        {View::Samples, "Samples", "The first samples of the record Run writes, as dots joined by lines"},
        {View::Spectrum, "Spectrum", "The record's amplitude spectrum in dB (Hann window), strongest peaks marked"},
    };
    for (const auto& v : kViews) {
        auto* b = new QPushButton(QString::fromUtf8(v.text), selector_);
        b->setObjectName(QStringLiteral("ScopeViewButton"));
        b->setCheckable(true);
        b->setToolTip(QString::fromUtf8(v.tip));
        b->setAccessibleName(QString::fromUtf8(v.text) + QStringLiteral(" view"));
        b->setCursor(Qt::PointingHandCursor);
        // The view's enum value is the button's id, which the click handler casts back.
        buttons_->addButton(b, static_cast<int>(v.view));
        selector->addWidget(b);
    }
    buttons_->button(static_cast<int>(View::Sketch))->setChecked(true);
    // idClicked follows a user's click and not setChecked, so set_view can check a button without
    // calling itself.
    connect(buttons_, &QButtonGroup::idClicked, this, [this](int id) { set_view(static_cast<View>(id)); });

    stack_ = new QStackedWidget(this);
    sketch_->setParent(stack_);
    // The sketch must be page 0 and the plot page 1: set_view selects them by index.
    stack_->addWidget(sketch_);
    plot_ = new SignalPlot(stack_);
    plot_->setAccessibleName(QStringLiteral("Record plot"));
    // The sketch sizes the screen; the plot takes whatever it gets.
    plot_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    stack_->addWidget(plot_);
    root->addWidget(stack_, 1);

    readings_ = new QLabel(this);
    readings_->setObjectName(QStringLiteral("ScopeReadings"));
    readings_->setAccessibleName(QStringLiteral("Measurements"));
    readings_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readings_->setWordWrap(true);
    readings_->hide();
    root->addWidget(readings_);

    // The stack was created after the selector and would otherwise lie over it.
    selector_->raise();

    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(SETTLE_MS);
    connect(settle_, &QTimer::timeout, this, &RecordView::start);
}

// Two and a half periods, but at least 16 samples and at most one per five pixels. On a plot 1000
// pixels wide, a period of 48 samples gives 120, and one of 480 would give 1200 and is held at
// 200. Without a period it is 16.
double RecordView::first_span() const {
    // The lower bound of 16 also keeps the limits of std::clamp in order on a narrow plot, as
    // clamp is undefined when they cross.
    const double most = std::max(16.0, plot_->width() / 5.0);  // a dot every five pixels or more
    return std::clamp(2.5 * shown_period_.value_or(0.0), 16.0, most);
}

// The first peak is the reference for the others: if it lies at -6 dB, peaks below -46 dB are
// dropped and one at exactly -46 dB stays.
std::vector<analysis::Peak> marked_peaks(const analysis::Spectrum& spectrum) {
    std::vector<analysis::Peak> peaks = analysis::strongest_peaks(spectrum, kMarkedPeaks);
    if (!peaks.empty()) {
        const double floor = peaks.front().level_db - kMarkedRangeDb;
        std::erase_if(peaks, [floor](const analysis::Peak& p) { return p.level_db < floor; });
    }
    return peaks;
}

void RecordView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_selector();
}

void RecordView::place_selector() {
    selector_->adjustSize();
    // The sketch leaves its top corner free; the plots start below the buttons.
    const int top = view_ == View::Sketch ? 0 : selector_->height() + 2;
    // Set only when it differs, so that a plain resize does not ask for another layout.
    if (layout()->contentsMargins().top() != top) layout()->setContentsMargins(0, top, 0, 0);
    // Keeps 2 pixels from the right edge: a selector 150 wide in a view of 400 starts at 248. In a
    // view too narrow for it, it starts at 0.
    selector_->move(std::max(0, width() - selector_->width() - 2), 2);
    selector_->raise();
    // The sketch's caption ends before the buttons where it runs beside them.
    sketch_->set_covered_corner(view_ == View::Sketch ? QSizeF(selector_->width() + 6, selector_->height() + 2)
                                                      : QSizeF());
}

// The worker holds this pointer and posts through it, so the view must outlive it. Destruction
// therefore takes as long as the synthesis still running.
RecordView::~RecordView() {
    if (worker_.valid()) worker_.wait();
}

QPushButton* RecordView::view_button(View view) const {
    return qobject_cast<QPushButton*>(buttons_->button(static_cast<int>(view)));
}

// The function is called later, in start, on the view's thread, so it may read widgets.
void RecordView::set_source(std::function<Source()> source) {
    source_ = std::move(source);
    invalidate();
}

void RecordView::invalidate() {
    // Remembered in the sketch view too, where schedule does nothing; set_view finds the flag when
    // another view is chosen.
    stale_ = true;
    schedule();
}

// Serves both a click and a call from the program, hence the check of the button's state.
void RecordView::set_view(View view) {
    view_ = view;
    place_selector();
    if (QAbstractButton* b = buttons_->button(static_cast<int>(view)); b && !b->isChecked()) b->setChecked(true);
    stack_->setCurrentIndex(view == View::Sketch ? 0 : 1);
    readings_->setVisible(view != View::Sketch);
    if (view == View::Sketch) return;
    plot_->set_mode(view == View::Samples ? SignalPlot::Mode::Samples : SignalPlot::Mode::Spectrum);
    // A record already held is only fitted to the screen again, not computed.
    if (view == View::Samples && !samples_.empty() && shown_period_) plot_->set_view(0.0, first_span());
    if (stale_) {
        // The first look at a view computes at once; later changes settle first.
        if (!running_) {
            settle_->stop();
            pending_ = true;
            start();
        } else {
            // The running worker is not interrupted; deliver starts the next run when it ends.
            pending_ = true;
        }
    }
}

void RecordView::schedule() {
    if (view_ == View::Sketch) return;  // the sketch needs no record
    pending_ = true;
    // During a run only the flag is set, so many changes lead to a single further run.
    if (!running_) settle_->start();
}

void RecordView::start() {
    if (running_ || !pending_) return;
    // Both flags are cleared before the source is read, so that a change arriving during the run
    // sets them again and is not lost.
    pending_ = false;
    stale_ = false;
    // deliver shows a result only if it carries the latest number.
    const std::uint64_t generation = ++generation_;
    Source source;
    try {
        if (!source_) throw std::runtime_error("no record");
        source = source_();
    } catch (const std::exception& e) {
        auto result = std::make_shared<Result>();
        result->error = QString::fromUtf8(e.what());
        // A failing source takes the same path as a failing worker, but directly and without
        // setting running_.
        deliver(result, generation);
        return;
    }
    running_ = true;
    if (!source.request.seed) source.request.seed = view_seed_;
    // Only the start of the record is made; n_samples still carries the full length for the
    // readings.
    source.request.first_samples = VIEW_SAMPLES;
    // Replacing a future made by std::async waits for its task. running_ lets this happen only
    // after the old worker has posted its result, when it has next to nothing left to do.
    worker_ = std::async(std::launch::async, [this, source = std::move(source), generation] {
        auto result = std::make_shared<Result>();
        try {
            const SignalRecord made = run_signal(source.request);
            // The measurements and the spectrum are taken from the stored form of the samples, not
            // from the raw synthesis.
            result->samples = stored_samples(made.samples, source.integer_storage);
            const double fs = made.recipe.argument("sampling_frequency").value_or(0.0);
            result->facts = analysis::measure(result->samples, fs);
            result->spectrum = analysis::amplitude_spectrum(result->samples, fs);
            result->peaks = marked_peaks(result->spectrum);
            result->n_samples = source.n_samples;
            result->unit = source.unit;
            result->period_samples = source.period_samples;
        } catch (const std::exception& e) {
            // An exception leaving the worker would stay in the future unread, deliver would not
            // be called, and running_ would block later runs.
            result->error = QString::fromUtf8(e.what());
        } catch (...) {
            result->error = QStringLiteral("unknown error");
        }
        // Posted to the view's thread; dropped with the view if it is gone first.
        QMetaObject::invokeMethod(
            this, [this, result, generation] { deliver(result, generation); }, Qt::QueuedConnection);
    });
}

void RecordView::deliver(std::shared_ptr<Result> result, std::uint64_t generation) {
    // Cleared first, because start returns at once while it is set.
    running_ = false;
    if (generation == generation_) {
        if (!result->error.isEmpty()) {
            samples_.clear();
            plot_->clear();
            measurements_.reset();
            readings_->setText(QStringLiteral("Cannot show the record: ") + result->error);
        } else {
            // The plot borrows the samples: replace them only after it lets go.
            plot_->clear();
            samples_ = std::move(result->samples);
            shown_n_ = result->n_samples;
            shown_unit_ = result->unit;
            shown_period_ = result->period_samples;
            measurements_ = result->facts;
            const double fs = result->facts.fs;
            // The plot refers to the member's data, so samples_ must stay unchanged until the next
            // clear.
            plot_->set_samples(samples_, fs, shown_unit_);
            plot_->set_spectrum(std::move(result->spectrum), std::move(result->peaks), shown_unit_);
            if (view_ == View::Samples && shown_period_) plot_->set_view(0.0, first_span());
            show_readings();
        }
        // Emitted after an error as well as after a shown record.
        emit recordShown();
    }
    if (pending_) {
        // A timer still running will call start itself once the changes have settled.
        if (settle_->isActive()) return;
        start();
    }
}

// The five texts go in with one arg call, which puts the unit at all three %5 places. An empty
// unit leaves no blank behind, and a missing value shows as a dash.
QString measurement_text(const analysis::Measurements& m, const QString& unit, double total) {
    const QString u = unit.isEmpty() ? QString() : QStringLiteral(" ") + unit;
    QString text = QStringLiteral("Mean %1%5   RMS %2%5   p-p %3%5   Crest %4")
                       .arg(number(m.mean), number(m.rms), number(m.peak_to_peak),
                            m.crest_factor ? number(*m.crest_factor, 3) : QStringLiteral("–"), u);
    // THD is held as a ratio: 0.0123 reads 1.23 %.
    text += QStringLiteral("\nDominant %1   THD %2")
                .arg(m.dominant_frequency ? number(*m.dominant_frequency, 6) + QStringLiteral(" Hz")
                                          : QStringLiteral("–"),
                     m.thd ? number(*m.thd * 100.0, 3) + QStringLiteral(" %") : QStringLiteral("–"));
    // Says so when only a part was measured, as in "first 1000 of 48000 samples". The 'f' format
    // keeps a long total from turning into an exponent.
    if (total > static_cast<double>(m.n))
        text += QStringLiteral("   (first %1 of %2 samples)").arg(m.n).arg(QString::number(total, 'f', 0));
    return text;
}

void RecordView::show_readings() {
    // Without measurements, before the first record or after an error, the label keeps its text.
    if (measurements_) readings_->setText(measurement_text(*measurements_, shown_unit_, shown_n_));
}

}  // namespace ondrel
