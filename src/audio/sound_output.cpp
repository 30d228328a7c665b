/*
 * Plays a mono sound record through a Qt audio output, with the sink living on a thread of its
 * own. SoundPlayer chooses the device and passes the record to SinkWorker in a blocking call; the
 * sink then pulls its bytes from a RecordSource. A timer on the worker turns the sink's clock into
 * a count of played frames, held in an atomic that both threads share and position_fraction reads.
 * The end of a record or a fault comes back as a queued signal carrying a generation number, by
 * which reports from an earlier play are dropped.
 */
#include "audio/sound_output.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <limits>

namespace ondrel::audio {

namespace {

// What the output holds ahead of the sound: short enough for a quick start
// and stop, long enough that a busy machine does not run it dry. (Qt 6.4's
// PulseAudio stream never starts with 50 ms.)
constexpr double kBufferSeconds = 0.1;
// The output's clock standing still this long while it should play is a fault.
constexpr int kStallMilliseconds = 3000;
// Period of the worker's tick, and so the step in which the position advances: about 480 frames at
// 48000 Hz.
constexpr int kTickMilliseconds = 10;
// How often the list of outputs is read while playing (the backend does not
// always signal a change).
constexpr int kDeviceWatchMilliseconds = 250;
// Qt's PulseAudio backend finishes a stopped stream in the background; its
// teardown at process exit must not meet that work (it aborts inside libpulse).
constexpr int kSettleMilliseconds = 150;

// -1 means that no sink has been stopped yet; 0 would not do, as the clock may read 0 at the first
// halt. Atomic because the worker thread writes it and another thread reads it.
std::atomic<qint64> g_last_halt_ms{-1};
QElapsedTimer& process_clock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

QString quoted(const QString& s) {
    return QStringLiteral("\u201C") + s + QStringLiteral("\u201D");
}

}  // namespace

// The id is added only where it says more than the description: “Speakers” (hw0), but plain
// “Speakers” when the id is empty or the same text.
QString device_label(const QAudioDevice& device) {
    const QString id = QString::fromUtf8(device.id());
    if (id.isEmpty() || id == device.description()) return quoted(device.description());
    return quoted(device.description()) + QStringLiteral(" (") + id + QStringLiteral(")");
}

namespace {

QString type_words(bool fixed_point) {
    return fixed_point ? QStringLiteral("16-bit") : QStringLiteral("floating-point");
}

// Feeds the record to the output: from the start again after the end when
// looping (inside one read, so the seam has no gap), silence after the end
// otherwise, so the output never runs dry before the last sample has sounded.
class RecordSource : public QIODevice {
public:
    RecordSource(std::shared_ptr<const SoundRecord> record, bool loop, QObject* parent)
        : QIODevice(parent),
          _record(std::move(record)),
          _data(static_cast<const char*>(_record->data())),
          _size(static_cast<qint64>(_record->frames() * _record->bytes_per_frame())),
          _loop(loop) {}

    bool isSequential() const override { return true; }
    // A constant large figure, not what is left of the record: the source can always deliver,
    // either by looping or with silence.
    qint64 bytesAvailable() const override { return std::numeric_limits<int>::max() + QIODevice::bytesAvailable(); }

protected:
    // Always fills the whole request. With 10 bytes of data, _pos at 8 and 6 bytes wanted, the
    // first pass copies 2 bytes; a looping source then goes back to 0 and copies 4 more, while a
    // non-looping one adds 4 zero bytes.
    qint64 readData(char* out, qint64 wanted) override {
        qint64 done = 0;
        while (done < wanted) {
            if (_pos >= _size) {
                if (!_loop) {
                    // Zero bytes mean silence in both sample formats in use, Int16 and Float.
                    std::memset(out + done, 0, static_cast<std::size_t>(wanted - done));
                    return wanted;
                }
                _pos = 0;
            }
            const qint64 n = std::min(wanted - done, _size - _pos);
            std::memcpy(out + done, _data + _pos, static_cast<std::size_t>(n));
            _pos += n;
            done += n;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Declared before _data and _size, whose initialisers read it. Holding a share here keeps the
    // bytes behind _data alive while the sink pulls.
    std::shared_ptr<const SoundRecord> _record;
    const char* _data;
    qint64 _size;
    qint64 _pos = 0;
    bool _loop;
};

}  // namespace

// Lives on the player's thread: owns the sink, watches its clock.
class SinkWorker : public QObject {
    Q_OBJECT

public:
    // Runs on the worker thread; throws PlaybackError.
    void start(const QAudioDevice& device, std::shared_ptr<const SoundRecord> record, bool loop,
               std::shared_ptr<std::atomic<std::int64_t>> played, quint64 generation) {
        halt();
        QAudioFormat format;
        format.setSampleRate(record->rate);
        format.setChannelCount(1);
        format.setSampleFormat(record->fixed_point ? QAudioFormat::Int16 : QAudioFormat::Float);
        if (!device.isFormatSupported(format)) {
            throw PlaybackError(QStringLiteral("The sound output %1 does not take %2 samples at %3 Hz.")
                                    .arg(device_label(device), type_words(record->fixed_point))
                                    .arg(record->rate)
                                    .toStdString());
        }
        _description = device_label(device);
        _record = std::move(record);
        _loop = loop;
        _played = std::move(played);
        _generation = generation;
        // No real count equals -1, so the first tick counts as progress and restarts the stall
        // clock.
        _last_played = -1;
        _still.start();
        _sink = new QAudioSink(device, format, this);
        // The length is cut to whole frames before it is turned into bytes: 0.1 s at 11025 Hz is
        // 1102 frames, or 2204 bytes in 16-bit. The size has to be set before the sink starts,
        // since later changes have no effect.
        _sink->setBufferSize(static_cast<qsizetype>(kBufferSeconds * _record->rate) *
                             static_cast<qsizetype>(_record->bytes_per_frame()));
        _source = new RecordSource(_record, loop, this);
        _source->open(QIODevice::ReadOnly);
        _sink->start(_source);
        // QAudioSink::start returns nothing here, so a failure shows only in the error and the
        // state. halt() leaves _description alone, which the message still needs.
        if (_sink->error() != QAudio::NoError || _sink->state() == QAudio::StoppedState) {
            halt();
            throw PlaybackError(
                QStringLiteral("The sound output %1 could not be opened.").arg(_description).toStdString());
        }
        // Made on the first start because that runs on the worker thread, where the timer must
        // live. halt() only stops it, so later starts reuse it and tick stays connected once.
        if (_timer == nullptr) {
            _timer = new QTimer(this);
            _timer->setTimerType(Qt::PreciseTimer);
            connect(_timer, &QTimer::timeout, this, &SinkWorker::tick);
        }
        _timer->start(kTickMilliseconds);
    }

    // Stops the sink at once and drops what it holds.
    void halt() {
        // Can be called with nothing playing. The sink goes before the source it pulls from, and
        // the worker's share of the record goes last.
        if (_timer != nullptr) _timer->stop();
        if (_sink != nullptr) {
            _sink->reset();
            _sink->stop();
            delete _sink;
            _sink = nullptr;
            g_last_halt_ms.store(process_clock().elapsed());
        }
        delete _source;
        _source = nullptr;
        _record.reset();
    }

signals:
    void ended(bool ok, const QString& message, quint64 generation);

private:
    // The sink is released before the signal goes out, so the output is already free when
    // SoundPlayer hears of the end. This runs inside the timer's own slot, which is fine because
    // halt() stops the timer without deleting it.
    void end(bool ok, const QString& message) {
        const quint64 generation = _generation;
        halt();
        emit ended(ok, message, generation);
    }

    void tick() {
        if (_sink == nullptr) return;
        const QAudio::Error error = _sink->error();
        // An underrun is not among the faults, so playing goes on after one. A stopped state
        // counts even without an error, since the worker deletes the sink whenever it stops it
        // itself.
        if (error == QAudio::OpenError || error == QAudio::FatalError || _sink->state() == QAudio::StoppedState) {
            end(false, QStringLiteral("The sound output %1 broke off; playing stopped.").arg(_description));
            return;
        }
        // Multiplying first keeps the fraction of a second: 1,500,000 µs at 48000 Hz gives 72,000
        // frames. The clock runs on through loops, so the count can exceed the record's length.
        const std::int64_t played = _sink->processedUSecs() * _record->rate / 1000000;
        _played->store(played);
        // The source never reports an end, so the clock decides when the last frame has been
        // played.
        if (!_loop && played >= static_cast<std::int64_t>(_record->frames())) {
            end(true, {});
            return;
        }
        // Any change in the count restarts the stall clock. A sink that never gets going stays at
        // 0 and is given up about 3 s after the first tick.
        if (played != _last_played) {
            _last_played = played;
            _still.restart();
        } else if (_still.hasExpired(kStallMilliseconds)) {
            end(false,
                QStringLiteral("The sound output %1 stopped taking samples; playing stopped.").arg(_description));
        }
    }

    QAudioSink* _sink = nullptr;
    RecordSource* _source = nullptr;
    QTimer* _timer = nullptr;
    QElapsedTimer _still;
    std::shared_ptr<const SoundRecord> _record;
    std::shared_ptr<std::atomic<std::int64_t>> _played;
    QString _description;
    std::int64_t _last_played = -1;
    bool _loop = false;
    quint64 _generation = 0;
};

// Sleeps the calling thread for whatever remains of the settling time: 90 ms if the last halt was
// 60 ms ago, nothing if it was 150 ms or more ago.
void wait_for_output_to_settle() {
    const qint64 last = g_last_halt_ms.load();
    if (last < 0) return;
    const qint64 left = last + kSettleMilliseconds - process_clock().elapsed();
    if (left > 0) QThread::msleep(static_cast<unsigned long>(left));
}

QList<OutputDevice> output_devices() {
    QList<OutputDevice> out;
    for (const QAudioDevice& d : QMediaDevices::audioOutputs()) {
        OutputDevice o{QString::fromUtf8(d.id()), d.description(), d.isDefault()};
        if (o.is_default)
            out.prepend(o);
        else
            out.append(o);
    }
    return out;
}

// An empty name means the default output, or the first one listed if there is no default. Any
// other name is compared with both id and description, and throws if nothing matches.
QAudioDevice choose_output(const QString& name) {
    const QList<QAudioDevice> all = QMediaDevices::audioOutputs();
    if (all.isEmpty()) {
        throw PlaybackError(
            "There is no sound output: no sound server answers (is PulseAudio running?), or it has no output device.");
    }
    if (name.isEmpty()) {
        const QAudioDevice d = QMediaDevices::defaultAudioOutput();
        return d.isNull() ? all.front() : d;
    }
    // The exact pass covers all outputs before case is ignored, so with “usb” listed ahead of
    // “USB”, the name USB still picks the second.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const QAudioDevice& d : all) {
            if (QString::fromUtf8(d.id()).compare(name, cs) == 0 || d.description().compare(name, cs) == 0) return d;
        }
    }
    QStringList names;
    for (const QAudioDevice& d : all) names << quoted(QString::fromUtf8(d.id())) + " (" + d.description() + ")";
    throw PlaybackError(QStringLiteral("There is no sound output %1; the outputs are: %2.")
                            .arg(quoted(name), names.join(QStringLiteral(", ")))
                            .toStdString());
}

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent), _played(std::make_shared<std::atomic<std::int64_t>>(0)) {
    _thread = new QThread(this);
    _thread->setObjectName(QStringLiteral("sound output"));
    // Created without a parent because Qt does not move an object that has one to another thread;
    // the connection to finished deletes it instead.
    _worker = new SinkWorker;
    _worker->moveToThread(_thread);
    connect(_thread, &QThread::finished, _worker, &QObject::deleteLater);
    // Queued, so _on_worker_end runs on the player's thread and can use its members without a
    // lock.
    connect(_worker, &SinkWorker::ended, this, &SoundPlayer::_on_worker_end, Qt::QueuedConnection);
    _thread->start();
    _devices = new QMediaDevices(this);
    connect(_devices, &QMediaDevices::audioOutputsChanged, this, &SoundPlayer::_on_outputs_changed);
    _device_watch = new QTimer(this);
    connect(_device_watch, &QTimer::timeout, this, &SoundPlayer::_on_outputs_changed);
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            stop();
            wait_for_output_to_settle();
        });
    }
}

SoundPlayer::~SoundPlayer() {
    // Has to come before quit(): stop() waits for the worker's event loop to run halt(), and would
    // wait forever once that loop had ended.
    stop();
    _thread->quit();
    _thread->wait();
}

void SoundPlayer::play(std::shared_ptr<const SoundRecord> record, bool loop, const QString& device) {
    // Comes before the device is chosen, so the earlier sound is stopped even if choose_output
    // throws.
    stop();
    const QAudioDevice chosen = choose_output(device);
    // A fresh counter for each play; the old one may still be held by the worker until start()
    // replaces it.
    auto played = std::make_shared<std::atomic<std::int64_t>>(0);
    const quint64 generation = ++_generation;
    std::optional<PlaybackError> error;
    // play() waits until the worker has run the lambda, which is why capturing by reference is
    // sound. The exception is carried over in error, as it must not escape into the worker's event
    // loop. Calling this from the worker thread would deadlock.
    QMetaObject::invokeMethod(
        _worker,
        [&] {
            try {
                _worker->start(chosen, record, loop, played, generation);
            } catch (const PlaybackError& e) {
                error = e;
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) throw *error;
    // Reached only when the sink has started; after a failure _playing stays false and the members
    // keep their earlier values.
    _device = chosen;
    _requested = device;
    _record = std::move(record);
    _played = std::move(played);
    _loop = loop;
    _playing = true;
    _device_watch->start(kDeviceWatchMilliseconds);
}

void SoundPlayer::stop() {
    if (!_playing) return;
    _playing = false;
    _device_watch->stop();
    // Outdates an ended signal that may already be queued, so it cannot be taken for the end of a
    // later play. _record and _played stay, and the last position can still be read.
    ++_generation;
    QMetaObject::invokeMethod(
        _worker, [this] { _worker->halt(); }, Qt::BlockingQueuedConnection);
}

// With 48,000 frames and a count of 60,000, a looping record gives 0.25 and any other is capped at
// 1.0. Without a record or frames it gives 0.
double SoundPlayer::position_fraction() const {
    if (!_record || _record->frames() == 0) return 0.0;
    const auto frames = static_cast<std::int64_t>(_record->frames());
    std::int64_t p = _played->load();
    p = _loop ? p % frames : std::min(p, frames);
    return static_cast<double>(p) / static_cast<double>(frames);
}

void SoundPlayer::_on_worker_end(bool ok, const QString& message, quint64 generation) {
    if (generation != _generation || !_playing) return;
    // The state is cleared before either signal is emitted, so a connected slot may call play()
    // straight away.
    _playing = false;
    _device_watch->stop();
    if (ok) {
        _played->store(static_cast<std::int64_t>(_record->frames()));
        emit finished();
    } else {
        emit failed(message);
    }
}

void SoundPlayer::_on_outputs_changed() {
    if (!_playing) return;
    const QList<QAudioDevice> all = QMediaDevices::audioOutputs();
    // The default output may change under a playing record (the server moves
    // the stream); a chosen output must stay.
    const bool there =
        _requested.isEmpty()
            ? !all.isEmpty()
            : std::any_of(all.begin(), all.end(), [this](const QAudioDevice& d) { return d.id() == _device.id(); });
    if (there) return;
    const QString gone = device_label(_device);
    // Stopping first changes the generation, so a fault the worker reports for the same loss is
    // ignored and failed is emitted once.
    stop();
    emit failed(QStringLiteral("The sound output %1 is no longer there; playing stopped.").arg(gone));
}

}  // namespace ondrel::audio

#include "sound_output.moc"
