// Play in a waveform editor: a Play/Stop button beside Run, a Loop check, the
// record's peak level and a clip warning. Play synthesizes the editor's
// current record exactly as Run does (same call, same samples) and sends it
// to the sound output chosen in the settings window's defaults editor:
// fixed point as 16-bit counts of full scale, floating point as volts with
// 1.0 V = full scale. While it plays the gauge shows the position in the
// record; a change of a control restarts it with the new record; Stop and
// closing the editor end it at once. The output runs on its own thread, so
// the window stays live.
#pragma once

#if defined(ONDREL_HAVE_AUDIO)

#include "audio/sound_output.h"
#include "synthesis/generate_signal.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;

namespace ondrel {

class SineWaveEditor;

class PlayControls : public QObject {
    Q_OBJECT

public:
    explicit PlayControls(SineWaveEditor& editor);
    ~PlayControls() override;

    // Adds the level readout, the clip warning, Loop and Play to the button row.
    void add_to_row(QHBoxLayout* row);

    // Synthesizes the current record and plays it (replacing what plays).
    void play();
    // Ends playing at once.
    void stop();
    [[nodiscard]] bool is_playing() const { return _player != nullptr && _player->is_playing(); }
    // The sound output, made on the first Play (an editor that never plays
    // never talks to the sound server).
    [[nodiscard]] audio::SoundPlayer& player();

    QPushButton* play_button = nullptr;  // "Play", "Stop" while playing
    QCheckBox* loop_check = nullptr;
    QLabel* level_label = nullptr;  // "Peak -6.0 dBFS"
    QLabel* clip_label = nullptr;   // "CLIP", shown when the record plays clipped

signals:
    // Playing began or ended (by Stop, the record's end, a change or a failure).
    void playingChanged(bool playing);

private:
    void _on_button();
    void _on_control_changed();
    void _restart_if_changed();
    void _show_position();
    void _on_finished();
    void _on_failed(const QString& message);
    void _wire_changes();
    void _set_playing(bool playing);
    void _show_level(const audio::SoundRecord& record);

    SineWaveEditor& _editor;
    audio::SoundPlayer* _player = nullptr;
    QTimer* _position_timer = nullptr;
    QTimer* _restart_timer = nullptr;
    std::vector<GeneratorArg> _playing_call;  // the call of the record that plays
    bool _playing_loop = false;
    std::optional<double> _playing_snr;  // the added noise of the record that plays
    bool _wired = false;
    bool _busy = false;  // synthesizing for Play (the window stays live)
};

}  // namespace ondrel

#endif
