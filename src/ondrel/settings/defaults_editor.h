// The defaults editor: the default parameters of new waveform editors, edited
// with the same instrument controls the editors use, and the sound output of
// Play. Save cleans, installs and writes them; editors that already exist keep
// their values (Play reads the output each time it starts).
#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace ondrel {

struct DefaultParameters;  // app_config.h (kept out of this header: see defaults_editor.cpp)
class ExclusiveCheckBox;
class InstrumentDial;
class InstrumentTumbler;

class DefaultsEditor : public QWidget {
    Q_OBJECT

public:
    explicit DefaultsEditor(QWidget* parent = nullptr);

    void _load_into_form(const DefaultParameters& record);
    DefaultParameters _values_from_form() const;
    void _reset_factory();
    void _on_save();

    // Control handlers.
    void _on_float_toggled(bool checked);
    void _on_fixed_toggled(bool checked);
    void _on_samples_tumbler(int index);
    void _on_samples_edit();
    void _on_fs_dial(double value);
    void _on_fs_edit();
    void _on_browse();

    // The file Save writes; empty means the defaults file of the user root.
    // (Tests and portable setups point it elsewhere.)
    void set_config_file(const QString& path);
    QString config_file() const;

    ExclusiveCheckBox* _float_check = nullptr;
    ExclusiveCheckBox* _fixed_check = nullptr;
    QLineEdit* _dest_edit = nullptr;
    QPushButton* _browse_btn = nullptr;
    InstrumentTumbler* _format_tumbler = nullptr;
    InstrumentTumbler* _samples_tumbler = nullptr;
    QLineEdit* _samples_edit = nullptr;
    InstrumentDial* _fs_dial = nullptr;
    QLineEdit* _fs_edit = nullptr;
    // The sound output of Play (null in a build without a sound output).
    QComboBox* _device_combo = nullptr;
    QLabel* _path_label = nullptr;
    QPushButton* _reset_btn = nullptr;
    QPushButton* _save_btn = nullptr;
    QPushButton* _close_btn = nullptr;
    bool _updating = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Fills the output list: the system's default, the outputs there are, and
    // the chosen one when it is not there now.
    void _load_devices(const QString& chosen);
    QString _config_file;
    QString _audio_device;  // the stored output, kept when the list cannot be shown
};

}  // namespace ondrel
