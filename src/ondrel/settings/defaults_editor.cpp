/*
 * Builds a window that edits one DefaultParameters record and saves it to a configuration file.
 * Values travel in a loop: get_config() or factory_defaults() fills the controls through
 * _load_into_form(), _values_from_form() reads them back, and _on_save() hands the result to
 * save_config() and reloads. The sample count and the sampling frequency each have two controls,
 * kept in step by small handlers. While a record is being loaded, _updating silences the tumbler
 * and dial handlers, and signal blockers do the same for the two check boxes.
 */
#include "ondrel/settings/defaults_editor.h"

#if defined(ONDREL_HAVE_AUDIO)
#include "audio/sound_output.h"
#endif
#include "ondrel/editors/readout_commit.h"

// This unit includes the defaults store and the editor base, but not the
// appearance headers; the style sheet and header come through the settings
// window helpers.
#include "ondrel/settings/app_config.h"
#include "ondrel/shell/window_helpers.h"
#include "ondrel/editors/sine_editor.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_support.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "ondrel/widgets/typed_number.h"

#include <QScrollArea>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace ondrel {

namespace {

constexpr const char* WINDOW_TITLE = "Default parameters";

// Borrows the sine editor's formatter so that a frequency reads the same here as it does there.
QString fs_text(double value) {
    return SineWaveEditor::_fmt_fs(value);
}

// The dial draws its caption across its own width; widen it so that the long
// caption of this window fits at the current interface size.
void fit_dial_caption(InstrumentDial* dial) {
    const QFontMetrics metrics(instrument_detail::instrument_font(9));
    // The caption sets the width only when it needs more than the dial's own hint: a caption 200
    // pixels wide asks for 216, and a hint of 240 would still win.
    dial->setMinimumWidth(std::max(dial->sizeHint().width(), metrics.horizontalAdvance(dial->label()) + 16));
}

// The label is made without a parent; it gets one, and with it an owner, when its row is added to
// a layout of the window. The object name is what style sheet rules can select it by.
QLabel* field_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("FieldLabel"));
    return label;
}

}  // namespace

// The order matters: controls are created and given starting values, then connected, and filled
// from the configuration last. The handlers use several controls at once, so none may be connected
// before all of them exist.
DefaultsEditor::DefaultsEditor(QWidget* parent) : QWidget(parent) {
    prepare_tool_window(this, QStringLiteral("DefaultsEditor"), QString::fromUtf8(WINDOW_TITLE));
    setStyleSheet(tool_window_stylesheet());
    resize_within_screen(this, QSize(640, 520));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);
    root->addLayout(make_header_row(QString::fromUtf8(WINDOW_TITLE)));

    auto* face = new QFrame;
    face->setObjectName(QStringLiteral("Faceplate"));
    auto* face_layout = new QVBoxLayout(face);
    face_layout->setContentsMargins(16, 14, 16, 14);
    face_layout->setSpacing(14);
    root->addWidget(scrolling_faceplate(face), 1);

    auto* form = new QVBoxLayout;
    form->setSpacing(12);
    face_layout->addLayout(form);

    // Numeric type.
    auto* type_row = new QHBoxLayout;
    type_row->setSpacing(18);
    auto* type_label = field_label(QStringLiteral("Default signal type"));
    _float_check = new ExclusiveCheckBox(QStringLiteral("floating-point"));
    _fixed_check = new ExclusiveCheckBox(QStringLiteral("fixed-point"));
    _float_check->setAccessibleName(QStringLiteral("Default signal type: floating-point"));
    _fixed_check->setAccessibleName(QStringLiteral("Default signal type: fixed-point"));
    type_row->addWidget(type_label);
    type_row->addWidget(_float_check);
    type_row->addWidget(_fixed_check);
    type_row->addStretch(1);
    form->addLayout(type_row);

    // Destination.
    auto* dest_row = new QHBoxLayout;
    auto* dest_label = field_label(QStringLiteral("Default destination"));
    _dest_edit = new QLineEdit;
    _dest_edit->setAccessibleName(QStringLiteral("Default destination"));
    dest_label->setBuddy(_dest_edit);
    _browse_btn = new QPushButton(QStringLiteral("Browse…"));
    _browse_btn->setAccessibleName(QStringLiteral("Browse for the default destination"));
    dest_row->addWidget(dest_label);
    dest_row->addWidget(_dest_edit, 1);
    dest_row->addWidget(_browse_btn);
    form->addLayout(dest_row);

#if defined(ONDREL_HAVE_AUDIO)
    // The sound output of Play: the system's default, or one of its outputs.
    auto* device_row = new QHBoxLayout;
    auto* device_label = field_label(QStringLiteral("Sound output"));
    // Created only in a build with sound output; otherwise the pointer stays null, which
    // _load_devices() and _values_from_form() both test for.
    _device_combo = new QComboBox;
    _device_combo->setAccessibleName(QStringLiteral("Sound output"));
    _device_combo->setToolTip(QStringLiteral("Where the editors' Play sends the signal."));
    // Long output names are shortened in the closed list, not the window widened.
    _device_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _device_combo->setMinimumContentsLength(12);
    device_label->setBuddy(_device_combo);
    device_row->addWidget(device_label);
    device_row->addWidget(_device_combo, 1);
    form->addLayout(device_row);
#endif

    // Instruments.
    auto* instruments = new QHBoxLayout;
    instruments->setSpacing(20);
    const Qt::Alignment column_alignment = Qt::AlignTop | Qt::AlignHCenter;

    auto* format_column = new QVBoxLayout;
    auto* format_label = field_label(QStringLiteral("Default target format"));
    format_label->setAlignment(Qt::AlignHCenter);
    _format_tumbler = new InstrumentTumbler(FORMATS);
    _format_tumbler->setFixedSize(120, 100);
    _format_tumbler->setCurrentText(QStringLiteral("HDF5"), false);
    _format_tumbler->setAccessibleName(QStringLiteral("Default target format"));
    format_column->addWidget(format_label, 0, Qt::AlignHCenter);
    format_column->addWidget(_format_tumbler, 0, Qt::AlignHCenter);
    instruments->addLayout(format_column);
    instruments->setAlignment(format_column, column_alignment);

    auto* samples_column = new QVBoxLayout;
    auto* samples_label = field_label(QStringLiteral("Default number of samples"));
    samples_label->setAlignment(Qt::AlignHCenter);
    _samples_tumbler = new InstrumentTumbler(sample_count_items());
    _samples_tumbler->setFixedSize(120, 100);
    _samples_tumbler->setCurrentText(QStringLiteral("1024"), false);
    _samples_tumbler->setAccessibleName(QStringLiteral("Default number of samples"));
    // Holds the exact count, which need not be one of the tumbler's items. This box, not the
    // tumbler, is what _values_from_form() reads.
    _samples_edit = new QLineEdit(QStringLiteral("1024"));
    _samples_edit->setAlignment(Qt::AlignCenter);
    _samples_edit->setMaximumWidth(140);
    _samples_edit->setAccessibleName(QStringLiteral("Default number of samples, exact count"));
    samples_column->addWidget(samples_label, 0, Qt::AlignHCenter);
    samples_column->addWidget(_samples_tumbler, 0, Qt::AlignHCenter);
    samples_column->addWidget(_samples_edit, 0, Qt::AlignHCenter);
    instruments->addLayout(samples_column);
    instruments->setAlignment(samples_column, column_alignment);

    auto* fs_column = new QVBoxLayout;
    // The dial is the one holder of the sampling frequency; the box below it shows the dial's
    // value as text and passes typed numbers on to it.
    _fs_dial = new InstrumentDial(QStringLiteral("Default sampling frequency"), FS_MIN, FS_MAX, 48000.0, true);
    _fs_dial->setAccessibleName(QStringLiteral("Default sampling frequency"));
    _fs_dial->setResolution([](double value) { return SineWaveEditor::_fmt_unit(value, 4); });
    fit_dial_caption(_fs_dial);
    auto* fs_row = new QHBoxLayout;
    _fs_edit = new QLineEdit(QStringLiteral("48000"));
    _fs_edit->setAlignment(Qt::AlignCenter);
    _fs_edit->setMaximumWidth(140);
    _fs_edit->setAccessibleName(QStringLiteral("Default sampling frequency in hertz"));
    auto* hz = new QLabel(QStringLiteral("Hz"));
    hz->setObjectName(QStringLiteral("UnitLabel"));
    fs_row->addStretch(1);
    fs_row->addWidget(_fs_edit);
    fs_row->addWidget(hz);
    fs_row->addStretch(1);
    fs_column->addWidget(_fs_dial, 0, Qt::AlignHCenter);
    fs_column->addLayout(fs_row);
    instruments->addLayout(fs_column);
    instruments->setAlignment(fs_column, column_alignment);
    form->addLayout(instruments);

    _path_label = new QLabel;
    _path_label->setObjectName(QStringLiteral("UnitLabel"));
    _path_label->setWordWrap(true);
    form->addWidget(_path_label);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _reset_btn = new QPushButton(QStringLiteral("Reset to factory"));
    _save_btn = new QPushButton(QStringLiteral("Save"));
    _save_btn->setObjectName(QStringLiteral("RunButton"));
    _save_btn->setMinimumWidth(108);
    _close_btn = new QPushButton(QStringLiteral("Close"));
    _close_btn->setMinimumWidth(88);
    buttons->addWidget(_reset_btn);
    buttons->addStretch(1);
    buttons->addWidget(_save_btn);
    buttons->addWidget(_close_btn);
    // The buttons go into the outer layout and not into the form, so they stay outside the area
    // handed to scrolling_faceplate().
    root->addLayout(buttons);
    apply_layout_tab_order(this);

    connect(_float_check, &QCheckBox::toggled, this, &DefaultsEditor::_on_float_toggled);
    connect(_fixed_check, &QCheckBox::toggled, this, &DefaultsEditor::_on_fixed_toggled);
    connect(_samples_tumbler, &InstrumentTumbler::indexChanged, this, &DefaultsEditor::_on_samples_tumbler);
    connect_commit(_samples_edit, this, &DefaultsEditor::_on_samples_edit);
    connect(_fs_dial, &InstrumentDial::valueChanged, this, &DefaultsEditor::_on_fs_dial);
    connect_commit(_fs_edit, this, &DefaultsEditor::_on_fs_edit);
    connect(_browse_btn, &QPushButton::clicked, this, &DefaultsEditor::_on_browse);
    connect(_reset_btn, &QPushButton::clicked, this, &DefaultsEditor::_reset_factory);
    connect(_save_btn, &QPushButton::clicked, this, &DefaultsEditor::_on_save);
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);

    // The empty path selects the standard configuration file and puts its name in the label, which
    // therefore has to exist by now.
    set_config_file(QString());
    // Replaces the literal starting values above with the defaults now in force.
    _load_into_form(get_config());
}

void DefaultsEditor::set_config_file(const QString& path) {
    _config_file = path;
    // Shows the resolved path and not the argument, so an empty argument still displays the file
    // that Save will write.
    _path_label->setText(QStringLiteral("Configuration file: %1").arg(config_file()));
}

QString DefaultsEditor::config_file() const {
    return _config_file.isEmpty() ? config_path() : _config_file;
}

// Each show event reloads the form from the current configuration, so edits that were not saved do
// not survive hiding and showing the window. The caption is measured again first, because the
// interface size may have changed since the last show.
void DefaultsEditor::showEvent(QShowEvent* event) {
    fit_dial_caption(_fs_dial);
    QWidget::showEvent(event);
    _load_into_form(get_config());
    grow_to_faceplate(this);
}

// Copies a record into the controls without letting their handlers answer as if the user had made
// the changes. Used for the stored defaults and the factory ones alike.
void DefaultsEditor::_load_into_form(const DefaultParameters& record) {
    _updating = true;
    {
        // The two toggle handlers do not look at _updating, so their signals are blocked here
        // instead. A signal_type that matches neither string asks for both boxes to be cleared,
        // and _values_from_form() reads that state as floating-point.
        const QSignalBlocker block_float(_float_check);
        const QSignalBlocker block_fixed(_fixed_check);
        _float_check->setChecked(record.signal_type == QLatin1String("floating_point"));
        _fixed_check->setChecked(record.signal_type == QLatin1String("fixed_point"));
    }
    _dest_edit->setText(record.destination);
    _format_tumbler->setCurrentText(record.format, false);
    const QString count = QString::number(record.n_samples);
    _samples_edit->setText(count);
    _samples_tumbler->setCurrentText(count, false);
    _fs_dial->setValue(record.fs, false);
    // The text comes from the dial and not from record.fs, so the box shows the value that a later
    // save would take.
    _fs_edit->setText(fs_text(_fs_dial->value()));
    _load_devices(record.audio_device);
    _updating = false;
}

void DefaultsEditor::_load_devices(const QString& chosen) {
    // Kept before the early return: without a device list this member is the only place the stored
    // output survives, and _values_from_form() returns it from here so that saving does not lose
    // it.
    _audio_device = chosen;
    if (_device_combo == nullptr) return;
#if defined(ONDREL_HAVE_AUDIO)
    const QSignalBlocker block(_device_combo);
    _device_combo->clear();
    // The entry's data is an empty string, which is how the record spells "no particular output".
    // It always sits at index 0.
    _device_combo->addItem(QStringLiteral("System default"), QString());
    // Index 0 doubles as "not found": a match below can only give 1 or more, since the system
    // default is already in the list.
    int current = 0;
    for (const audio::OutputDevice& d : audio::output_devices()) {
        _device_combo->addItem(d.description + QStringLiteral(" (") + d.id + QStringLiteral(")"), d.id);
        // The entry just added is the last one, so its index is the count less one: the second
        // output makes three entries and gets index 2.
        if (d.id == chosen) current = _device_combo->count() - 1;
    }
    // A stored output that is not there now stays chosen until another is.
    if (!chosen.isEmpty() && current == 0) {
        // The data is the bare id without the suffix, so saving with this entry selected writes
        // the same id back.
        _device_combo->addItem(chosen + QStringLiteral(" (not connected)"), chosen);
        current = _device_combo->count() - 1;
    }
    _device_combo->setCurrentIndex(current);
#endif
}

// Reads the form without changing it. Missing or unreadable input falls back to a usable value and
// raises no error, so it can be called at any moment.
DefaultParameters DefaultsEditor::_values_from_form() const {
    DefaultParameters record;
    record.destination = _dest_edit->text().trimmed();
    record.format = _format_tumbler->currentText();
    const QString count_text =
        _samples_edit->text().trimmed().isEmpty() ? QStringLiteral("1024") : _samples_edit->text();
    const std::optional<double> count = parse_typed_number(count_text);
    if (count && std::isfinite(*count)) {
        // Clamp in floating point first so a huge number cannot overflow the cast.
        const double clamped = std::clamp(std::trunc(*count), -1e9, 1e9);
        // Truncated and bounded, the value fits a 32-bit int: "12.7" gives 12, and "1e300" gives
        // 1000000000, below the limit of 2147483647. The range SAMPLES_MIN to SAMPLES_MAX is
        // applied in _on_samples_edit(), not here.
        record.n_samples = static_cast<int>(clamped);
    } else {
        // Reached when the text is no number, or is infinite or NaN; an empty box was already
        // turned into "1024" above.
        record.n_samples = 1024;
    }
    record.fs = _fs_dial->value();
    record.signal_type = _fixed_check->isChecked() ? QStringLiteral("fixed_point") : QStringLiteral("floating_point");
    // The item's data is the output id; the visible text also carries the description and must not
    // be stored.
    record.audio_device = _device_combo ? _device_combo->currentData().toString() : _audio_device;
    return record;
}

// Changes only the form. Nothing is written or installed until Save is pressed.
void DefaultsEditor::_reset_factory() {
    _load_into_form(factory_defaults());
}

void DefaultsEditor::_on_save() {
    QString written;
    try {
        // If this throws, the form is left as the user filled it, so saving can be tried again
        // after the cause is removed.
        written = save_config(_values_from_form(), config_file());
    } catch (const std::exception& error) {
        show_message(
            QMessageBox::Critical, this, QString::fromUtf8(WINDOW_TITLE),
            QStringLiteral("Could not write the configuration file:\n%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    // Shows the configuration as it stands after the save, which may differ from what was typed,
    // for instance where a blank count became 1024.
    _load_into_form(get_config());
    show_message(QMessageBox::Information, this, QString::fromUtf8(WINDOW_TITLE),
                 QStringLiteral("Defaults were saved to:\n%1\n\nNew instrument windows will use "
                                "these values.")
                     .arg(written));
}

// Checking one box clears the other. Clearing a box returns early and leaves its partner alone, so
// this handler never checks anything by itself.
void DefaultsEditor::_on_float_toggled(bool checked) {
    if (!checked) {
        return;
    }
    // Keeps the partner's toggled signal from running its own handler in the middle of this one.
    const QSignalBlocker block(_fixed_check);
    _fixed_check->setChecked(false);
}

void DefaultsEditor::_on_fixed_toggled(bool checked) {
    if (!checked) {
        return;
    }
    const QSignalBlocker block(_float_check);
    _float_check->setChecked(false);
}

// The guard protects exact counts: _load_into_form() writes the box before it turns the tumbler,
// so an answer from the tumbler during a load would replace the count just written with one of the
// tumbler's items.
void DefaultsEditor::_on_samples_tumbler(int /*index*/) {
    if (_updating) {
        return;
    }
    _samples_edit->setText(_samples_tumbler->currentText());
}

// Runs when typed text is committed. It normalizes the text to a whole number in range and then
// turns the tumbler to match.
void DefaultsEditor::_on_samples_edit() {
    const std::optional<double> parsed = parse_typed_number(_samples_edit->text());
    if (!parsed || !std::isfinite(*parsed)) {
        // Unreadable or non-finite input is thrown away and the box returns to what the tumbler
        // shows.
        _samples_edit->setText(_samples_tumbler->shownText());
        return;
    }
    // The fraction is dropped before the limits are applied, so "1500.9" becomes 1500, provided
    // that lies within the limits. Clamping as a double also keeps the cast below within int.
    const double count = std::clamp(std::trunc(*parsed), double(SAMPLES_MIN), double(SAMPLES_MAX));
    const QString text = QString::number(static_cast<int>(count));
    _samples_edit->setText(text);
    _samples_tumbler->setCurrentText(text, false);
}

void DefaultsEditor::_on_fs_dial(double value) {
    if (_updating) {
        return;
    }
    _fs_edit->setText(fs_text(value));
}

// A number goes to the dial, and the box is then rewritten from the dial in either case. Text that
// is not a number therefore leaves the dial alone and is replaced by its present value.
void DefaultsEditor::_on_fs_edit() {
    const std::optional<double> parsed = parse_typed_number(_fs_edit->text());
    if (parsed && !std::isnan(*parsed)) {
        _fs_dial->setValue(*parsed, false);
    }
    _fs_edit->setText(fs_text(_fs_dial->value()));
}

void DefaultsEditor::_on_browse() {
    QString start = QDir::homePath();
    const QString typed = _dest_edit->text().trimmed();
    // The dialog starts in the typed folder only if it exists; otherwise it starts in the home
    // folder.
    if (!typed.isEmpty() && QFileInfo(typed).isDir()) {
        start = typed;
    }
    const QString chosen = choose_folder(this, QStringLiteral("Default destination folder"), start);
    // An empty result leaves the destination as it was. A chosen folder only fills the box and
    // still has to be saved.
    if (!chosen.isEmpty()) {
        _dest_edit->setText(chosen);
    }
}

}  // namespace ondrel
