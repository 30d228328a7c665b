// The editor's screen: the schematic sketch (OscilloscopePreview), the real
// samples of the record the editor would write, and their spectrum, with the
// bench measurements beside them and a three-way selector above.
//
// The record is made by the Qt-free Run (run_signal) from the editor's
// current arguments on a worker thread, SETTLE_MS after the controls stop
// moving, and only while a view that shows it is selected: the sketch stays
// free. At most VIEW_SAMPLES samples are made (RunRequest::first_samples,
// so a longer record costs what its first VIEW_SAMPLES do); the measurements
// then say that they cover those samples. A request made while one is being
// computed waits for it and replaces any other waiting request.
#pragma once

#include "analysis/spectrum.h"
#include "synthesis/run.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QResizeEvent;
class QStackedWidget;
class QTimer;

namespace ondrel {

class OscilloscopePreview;
class SignalPlot;

// Samples made for the Samples and Spectrum views at most.
inline constexpr std::size_t VIEW_SAMPLES = 1000000;

// The readings beside a screen, two lines: mean, RMS, peak-to-peak and crest
// factor in `unit`; dominant frequency and THD; and, when the record has
// more samples than were measured (`total`), how many were.
QString measurement_text(const analysis::Measurements& facts, const QString& unit, double total = 0.0);

// The peaks a spectrum view marks: the strongest six, less those more than
// 40 dB below the strongest (a strong tone's window sidelobes).
std::vector<analysis::Peak> marked_peaks(const analysis::Spectrum& spectrum);

class RecordView : public QWidget {
    Q_OBJECT

public:
    enum class View { Sketch, Samples, Spectrum };

    // Takes the sketch as its first page.
    explicit RecordView(OscilloscopePreview* sketch, QWidget* parent = nullptr);
    ~RecordView() override;

    // What the record is now; the views catch up when one of them is shown.
    struct Source {
        RunRequest request;        // the editor's Run, without a seed of its own for noise
        double n_samples = 0.0;    // the length of the whole record
        bool integer_storage = false;
        QString unit;              // "V", "counts"
        std::optional<double> period_samples;  // fs / f of a periodic wave
    };
    // Asked for the record's Source when a record is to be made (on this
    // thread, after the controls have settled); an exception it throws is a
    // refusal the views show.
    void set_source(std::function<Source()> source);
    // The record has changed: the shown views catch up after SETTLE_MS.
    void invalidate();

    void set_view(View view);
    View view() const { return view_; }

    // Whether a record is being computed or waits to be.
    bool busy() const { return pending_ || running_; }
    // The facts of the record shown (empty before the first).
    const std::optional<analysis::Measurements>& measurements() const { return measurements_; }
    const std::vector<double>& samples() const { return samples_; }
    SignalPlot* plot() const { return plot_; }
    QLabel* readings() const { return readings_; }
    QPushButton* view_button(View view) const;

    // Milliseconds the controls must rest before a record is made.
    static constexpr int SETTLE_MS = 120;

signals:
    // A record (or a refusal) has reached the views.
    void recordShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_selector();
    // The samples the Samples view shows first: two and a half periods, no
    // more than keep each sample a dot apart from the next.
    double first_span() const;
    struct Result;
    void schedule();
    void start();
    void deliver(std::shared_ptr<Result> result, std::uint64_t generation);
    void show_readings();

    OscilloscopePreview* sketch_ = nullptr;
    SignalPlot* plot_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* readings_ = nullptr;
    QWidget* selector_ = nullptr;  // the three view buttons, over the screen's corner
    QButtonGroup* buttons_ = nullptr;
    QTimer* settle_ = nullptr;
    View view_ = View::Sketch;

    std::function<Source()> source_;
    bool stale_ = true;     // the shown record is not the source's
    bool pending_ = false;  // a computation waits for the timer or the running one
    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t view_seed_ = 0;  // noise: one seed for every view of this editor

    std::future<void> worker_;  // waited for before the view goes

    std::vector<double> samples_;
    double shown_n_ = 0.0;
    std::optional<double> shown_period_;
    std::optional<analysis::Measurements> measurements_;
    QString shown_unit_;
};

}  // namespace ondrel
