// Pushing the saved defaults into a freshly built waveform editor. Kept apart
// from the store so that users of the store alone do not pull in the editors.
#include "ondrel/settings/app_config.h"

#include "ondrel/editors/sine_editor.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"

#include <QLineEdit>

namespace ondrel {

void apply_to_editor(SineWaveEditor& editor) {
    const DefaultParameters cfg = get_config();
    if (!cfg.destination.isEmpty() && editor._dest_edit) editor._dest_edit->setText(cfg.destination);
    if (editor._format_tumbler) editor._format_tumbler->setCurrentText(cfg.format, false);
    const QString count = QString::number(cfg.n_samples);
    if (editor._samples_edit) editor._samples_edit->setText(count);
    if (editor._samples_tumbler) editor._samples_tumbler->setCurrentText(count, false);
    if (editor._fs_dial) {
        editor._fs_dial->setValue(cfg.fs, false);
        if (editor._fs_edit) editor._fs_edit->setText(SineWaveEditor::_fmt_fs(editor._fs_dial->value()));
    }
    editor._set_signal_type(cfg.signal_type);
    editor._limit_waveform_frequency();
    editor._refresh_preview();
}

}  // namespace ondrel
