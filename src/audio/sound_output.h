// The sound output of the editors' Play and of `ondrel-cli play`: one player
// for both, on Qt Multimedia (QAudioSink, QMediaDevices).
//
// The output runs on a thread of its own, so a busy window (a Run, a large
// save) never starves it: the samples are fed from the record in memory, a
// looped record wraps inside one read (no gap at the seam), and the played
// position comes from the output's own clock.
//
//   SoundPlayer player;
//   player.play(std::make_shared<SoundRecord>(make_sound_record(samples, fs)), /*loop=*/false, device);
//   connect(&player, &SoundPlayer::finished, ...);   // the last sample has sounded
//   connect(&player, &SoundPlayer::failed, ...);     // the output broke off (message for the user)
#pragma once

#include "audio/sound_record.h"

#include <QAudioDevice>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>

class QMediaDevices;
class QThread;
class QTimer;

namespace ondrel::audio {

// Playing could not start or went wrong; the message is for the user.
class PlaybackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OutputDevice {
    QString id;           // the system's name of the output (stable; what the settings store)
    QString description;  // what the system shows to people
    bool is_default = false;
};

// The system's sound outputs, the default one first; empty when no sound
// server answers.
[[nodiscard]] QList<OutputDevice> output_devices();

// The output that `name` selects: empty for the system's default output, else
// an output whose id or description is `name` (exactly, then ignoring case).
// PlaybackError when there is no sound server, no output at all, or none of
// that name (the message lists the outputs there are).
[[nodiscard]] QAudioDevice choose_output(const QString& name);

// An output as messages name it: “Description” (id).
[[nodiscard]] QString device_label(const QAudioDevice& device);

// Returns once an output stopped in the last moments has finished closing in
// the background; call it before the process ends (a player does so itself
// when the application quits).
void wait_for_output_to_settle();

class SinkWorker;

class SoundPlayer : public QObject {
    Q_OBJECT

public:
    explicit SoundPlayer(QObject* parent = nullptr);
    ~SoundPlayer() override;  // stops at once

    // Plays `record` on the output `device` names (see choose_output),
    // replacing whatever plays. Throws PlaybackError when the output cannot be
    // opened for the record's rate and sample type; nothing plays then.
    void play(std::shared_ptr<const SoundRecord> record, bool loop, const QString& device = {});
    // Ends playing at once (what the output holds is dropped). Emits nothing.
    void stop();

    [[nodiscard]] bool is_playing() const { return _playing; }
    [[nodiscard]] bool is_looping() const { return _loop; }
    // The record that plays or played last (null before the first play).
    [[nodiscard]] const std::shared_ptr<const SoundRecord>& record() const { return _record; }
    // Frames sounded since play(), by the output's clock.
    [[nodiscard]] std::int64_t played_frames() const { return _played->load(); }
    // Where in the record the sound is, 0 to 1 (a looped record wraps).
    [[nodiscard]] double position_fraction() const;
    // The output in use, as messages name it.
    [[nodiscard]] QString device_description() const { return device_label(_device); }

signals:
    // The last sample of a record played without loop has sounded.
    void finished();
    // The output broke off (device gone, server gone, output stalled); playing has stopped.
    void failed(const QString& message);

private:
    void _on_worker_end(bool ok, const QString& message, quint64 generation);
    void _on_outputs_changed();

    QThread* _thread = nullptr;
    SinkWorker* _worker = nullptr;
    QMediaDevices* _devices = nullptr;
    QTimer* _device_watch = nullptr;
    QAudioDevice _device;
    QString _requested;  // the name play() was given (empty: the default output)
    std::shared_ptr<const SoundRecord> _record;
    std::shared_ptr<std::atomic<std::int64_t>> _played;
    bool _playing = false;
    bool _loop = false;
    quint64 _generation = 0;  // tells the end of an older play from the current one
};

}  // namespace ondrel::audio
