/*
 * Turns a click on Play into sound: the editor's current parameters become a generator call, the
 * call becomes samples, and the samples become a sound record handed to the player. What was
 * played (call, loop flag and noise SNR) is kept, so that a later change of a control can be
 * compared with it and only a real difference starts the sound again. Changes pass through a
 * single-shot timer that waits until the controls rest. The busy flag turns away clicks and timer
 * calls while a record is being synthesized. add_to_row must run before play, which reads and
 * writes the widgets made there.
 */
#include "ondrel/editors/play_controls.h"

#if defined(ONDREL_HAVE_AUDIO)

#include "audio/sound_record.h"
#include "ondrel/editors/exclusive_check_box.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/settings/app_config.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <memory>

namespace ondrel {

namespace {

// A dial turned by hand sends many changes; the record is made again once it
// rests this long.
constexpr int kRestartDelayMilliseconds = 250;
// 40 ms moves the gauge 25 times a second.
constexpr int kPositionMilliseconds = 40;

// Compares the values by position and ignores the argument names, so both lists must come from the
// same editor, whose calls list their arguments in one order.
bool same_call(const std::vector<GeneratorArg>& a, const std::vector<GeneratorArg>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].value() != b[i].value()) return false;
    return true;
}

QString seconds_text(double s) {
    return SineWaveEditor::_fmt(s, 4) + QStringLiteral(" s");
}

}  // namespace

// The editor is the QObject parent and so deletes this object; the timers are children of this
// object in turn. No widget or player is made yet.
PlayControls::PlayControls(SineWaveEditor& editor) : QObject(&editor), _editor(editor) {
    _position_timer = new QTimer(this);
    _position_timer->setInterval(kPositionMilliseconds);
    connect(_position_timer, &QTimer::timeout, this, &PlayControls::_show_position);
    _restart_timer = new QTimer(this);
    _restart_timer->setSingleShot(true);
    _restart_timer->setInterval(kRestartDelayMilliseconds);
    connect(_restart_timer, &QTimer::timeout, this, &PlayControls::_restart_if_changed);
}

// The player is a child and is deleted only by the base class destructor, after this body.
// Stopping it here ends the sound before the members are gone.
PlayControls::~PlayControls() {
    if (_player) _player->stop();
}

// The two connections are made together with the player, so later calls cannot connect them twice.
audio::SoundPlayer& PlayControls::player() {
    if (_player == nullptr) {
        _player = new audio::SoundPlayer(this);
        connect(_player, &audio::SoundPlayer::finished, this, &PlayControls::_on_finished);
        connect(_player, &audio::SoundPlayer::failed, this, &PlayControls::_on_failed);
    }
    return *_player;
}

void PlayControls::add_to_row(QHBoxLayout* row) {
    level_label = new QLabel(QStringLiteral("Peak \u2013"), &_editor);
    level_label->setObjectName(QStringLiteral("UnitLabel"));
    level_label->setAccessibleName(QStringLiteral("Peak level"));
    level_label->setToolTip(
        QStringLiteral("The record's peak against full scale. Fixed point plays the counts as 16-bit samples "
                       "(32767 counts are full scale); floating point plays volts, 1.0 V being full scale."));
    clip_label = new QLabel(QStringLiteral("CLIP"), &_editor);
    clip_label->setObjectName(QStringLiteral("ClipWarning"));
    clip_label->setAccessibleName(QStringLiteral("Clip warning"));
    clip_label->setToolTip(QStringLiteral("The record goes beyond full scale and plays clipped."));
    // Stays hidden until _show_level finds clipped samples in a record.
    clip_label->hide();
    loop_check = new TickedCheckBox(QStringLiteral("Loop"), &_editor);
    loop_check->setAccessibleName(QStringLiteral("Loop the record"));
    loop_check->setToolTip(QStringLiteral("Repeat the record without a gap until Stop."));
    play_button = new QPushButton(QStringLiteral("Play"), &_editor);
    play_button->setObjectName(QStringLiteral("PlayButton"));
    play_button->setMinimumWidth(108);
    play_button->setAccessibleName(QStringLiteral("Play"));
    play_button->setToolTip(
        QStringLiteral("Plays the record through the sound card at its fs: fixed point as 16-bit counts of full scale, "
                       "floating point as volts with 1.0 V = full scale."));
    connect(play_button, &QPushButton::clicked, this, &PlayControls::_on_button);
    // Loop is connected here, from the start; _wire_changes leaves it out so that one toggle does
    // not arrive twice.
    connect(loop_check, &QCheckBox::toggled, this, &PlayControls::_on_control_changed);
    row->addWidget(level_label);
    row->addWidget(clip_label);
    row->addSpacing(8);
    row->addWidget(loop_check);
    row->addWidget(play_button);
}

// The choice follows the player's own state, not the button's text.
void PlayControls::_on_button() {
    if (_busy) return;
    if (is_playing())
        stop();
    else
        play();
}

void PlayControls::play() {
    if (_busy) return;
    // Done on the first Play rather than in the constructor, because the search finds only
    // controls that exist by then.
    _wire_changes();
    // This call reads the controls as they are now, so a restart still waiting would have nothing
    // to add.
    _restart_timer->stop();
    const QString title = QString::fromUtf8(_editor._k.WAVEFORM_TITLE);
    // A samples readout that was never committed may hold no number at all (as for Run).
    const QString samples_text = _editor._samples_edit->text().trimmed();
    // Leaves before anything is changed: a record that plays goes on, and no message is shown.
    if (!samples_text.isEmpty() && !SineWaveEditor::_parse_number(samples_text)) return;

    const QVariantMap record = _editor.parameters();
    std::vector<GeneratorArg> call;
    std::shared_ptr<audio::SoundRecord> sound;
    QString failure;
    // Set before synthesis, which reports its progress to the editor while the window stays live;
    // a click or timeout arriving in between returns at once.
    _busy = true;
    // Read before the player gets the new record; it only chooses the wording of the status text.
    const bool was_playing = is_playing();
    _editor._circular_gauge->setValue(0.0);
    try {
        call = _editor._generator_call(record);
        // The record Run would make (a noise record draws a fresh seed unless the editor has one).
        const SignalRecord made =
            _editor._synthesize(call, [this](int percent) { _editor._on_synthesis_progress(percent); });
        const SampleArray& samples = made.samples;
        sound = std::make_shared<audio::SoundRecord>(
            audio::make_sound_record(samples, made.recipe.argument("sampling_frequency").value_or(0.0)));
        // From the synthesis's 100 % to the start of the sound.
        _editor._circular_gauge->setValue(0.0);
        player().play(sound, loop_check->isChecked(), get_config().audio_device);
    } catch (const std::exception& error) {
        failure = failure_text(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Cleared on success and failure alike, and before the message box, which runs an event loop
    // of its own.
    _busy = false;
    if (!failure.isEmpty()) {
        _set_playing(false);
        _editor._circular_gauge->setValue(0.0);
        QMessageBox::critical(&_editor, title, QStringLiteral("Could not play the signal:\n") + failure);
        _editor._set_status(QStringLiteral("Error: ") + failure);
        return;
    }
    // Stored only once the player has accepted the record, since _restart_if_changed takes these
    // three values as what is heard.
    _playing_call = std::move(call);
    _playing_loop = loop_check->isChecked();
    _playing_snr = _editor._snr_db();
    _show_level(*sound);
    // The last arg call fills %4 to %7 in one pass, so a percent sign in the device's description
    // is not taken for a place marker.
    QString status =
        QStringLiteral("%1 the signal: %2 samples at %3 Hz (%4)%5.\nOutput: %6\n%7")
            .arg(was_playing ? QStringLiteral("Playing again, with the new settings,") : QStringLiteral("Playing"))
            .arg(sound->frames())
            .arg(sound->rate)
            .arg(seconds_text(sound->seconds()), _playing_loop ? QStringLiteral(", looped until Stop") : QString(),
                 _player->device_description(), QString::fromStdString(audio::scale_text(sound->fixed_point)));
    if (sound->clipped_samples != 0)
        status += QStringLiteral("\n") + QString::fromStdString(audio::clip_warning(*sound));
    _editor._set_status(status);
    _set_playing(true);
}

// The waiting restart is dropped even when nothing plays. The status text and the gauge change
// only if there was a sound to end.
void PlayControls::stop() {
    _restart_timer->stop();
    if (!is_playing()) return;
    _player->stop();
    _set_playing(false);
    _editor._circular_gauge->setValue(0.0);
    _editor._set_status(QStringLiteral("Playing stopped."));
}

// Keeps the button, the position timer and the signal in step. It emits on each call, so a restart
// announces true again without a false before it.
void PlayControls::_set_playing(bool playing) {
    play_button->setText(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
    play_button->setAccessibleName(play_button->text());
    if (playing)
        _position_timer->start();
    else
        _position_timer->stop();
    emit playingChanged(playing);
}

void PlayControls::_show_level(const audio::SoundRecord& record) {
    level_label->setText(QStringLiteral("Peak ") + QString::fromStdString(audio::dbfs_text(record.peak)));
    clip_label->setVisible(record.clipped_samples != 0);
}

// A tick may still come after the sound has ended, and then the gauge is left alone. A fraction of
// 0.25 shows as 25.
void PlayControls::_show_position() {
    if (is_playing()) _editor._circular_gauge->setValue(100.0 * _player->position_fraction());
}

void PlayControls::_on_finished() {
    _set_playing(false);
    // A record played to its end leaves the gauge full, while Stop and a failure set it back to 0.
    _editor._circular_gauge->setValue(100.0);
    _editor._set_status(QStringLiteral("Playing completed."));
}

void PlayControls::_on_failed(const QString& message) {
    // The controls return to their stopped state first, because the message box holds this
    // function until it is closed.
    _set_playing(false);
    _editor._circular_gauge->setValue(0.0);
    _editor._set_status(QStringLiteral("Error: ") + message);
    QMessageBox::critical(&_editor, QString::fromUtf8(_editor._k.WAVEFORM_TITLE),
                          QStringLiteral("Could not play the signal:\n") + message);
}

// Connects the controls by type, including those that do not affect the sound; _restart_if_changed
// sorts these out. Text fields report on editingFinished, not on each key.
void PlayControls::_wire_changes() {
    if (_wired) return;
    _wired = true;
    for (InstrumentDial* dial : _editor.findChildren<InstrumentDial*>())
        connect(dial, &InstrumentDial::valueChanged, this, &PlayControls::_on_control_changed);
    for (QSlider* slider : _editor.findChildren<QSlider*>())
        connect(slider, &QSlider::valueChanged, this, &PlayControls::_on_control_changed);
    for (InstrumentTumbler* tumbler : _editor.findChildren<InstrumentTumbler*>())
        connect(tumbler, &InstrumentTumbler::indexChanged, this, &PlayControls::_on_control_changed);
    for (QLineEdit* edit : _editor.findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::editingFinished, this, &PlayControls::_on_control_changed);
    for (QAbstractButton* box : _editor.findChildren<QAbstractButton*>()) {
        if (box->isCheckable() && box != loop_check)
            connect(box, &QAbstractButton::toggled, this, &PlayControls::_on_control_changed);
    }
}

void PlayControls::_on_control_changed() {
    // Starting a running timer begins its wait anew: changes at 0, 100 and 200 ms give one
    // restart, at 450 ms.
    if (is_playing() && !_busy) _restart_timer->start();
}

void PlayControls::_restart_if_changed() {
    // Asked again because the sound may have ended during the wait.
    if (!is_playing() || _busy) return;
    std::vector<GeneratorArg> call;
    try {
        call = _editor._generator_call(_editor.parameters());
    } catch (const std::exception&) {
        return;  // the record cannot be made; Play says why when asked
    }
    // The name, the destination and the format do not change the sound.
    if (same_call(call, _playing_call) && loop_check->isChecked() == _playing_loop && _editor._snr_db() == _playing_snr)
        return;
    // Nothing is stopped first: play still finds the old record playing, which gives the "Playing
    // again" text, and the player replaces it.
    play();
}

}  // namespace ondrel

#endif
