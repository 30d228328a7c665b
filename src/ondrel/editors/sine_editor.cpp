/*
 * Shows and runs the editor window for one waveform, whose texts, ranges and optional dials come
 * from a table of constants, with hooks for what a variant adds. A dial, slider or tumbler writes
 * its value to the readout beside it, a number typed there is limited and set back on the control,
 * and _updating keeps the two from answering each other. parameters() collects the controls into a
 * record, and _generator_call() turns that record into the generator's ordered arguments, both for
 * Run, which saves a file, and for the record view. build() makes the widgets and must come before
 * the methods that read them.
 */
#include "ondrel/editors/sine_editor.h"
#include "ondrel/editors/play_controls.h"
#include "ondrel/widgets/ticked_slider.h"
#include "ondrel/editors/readout_commit.h"
#include "ondrel/editors/record_view.h"

#include "ondrel/settings/app_config.h"
#include "ondrel/app/paths.h"
#include "ondrel/look/style.h"
#include "ondrel/shell/window_helpers.h"
#include "ondrel/widgets/circular_gauge.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "ondrel/widgets/signal_plot.h"
#include "ondrel/widgets/typed_number.h"
#include "synthesis/generate_signal.h"
#include "synthesis/run.h"
#include "quarnel/text.h"

#include <QScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace ondrel {

namespace {

constexpr double kFsMin = 1000.0;
constexpr double kFsMax = 192000.0;
constexpr double kFsDefault = 48000.0;
constexpr int kSamplesMin = 16;
// A committed samples readout is held to this range by _from_edit: 5 becomes 16 and 20000000
// becomes 10000000.
constexpr int kSamplesMax = 10000000;
// The count parameters() uses when the samples readout is blank or holds no number.
constexpr int kSamplesFallback = 1024;
constexpr int kReadoutMaxWidth = 140;
constexpr int kHeaderIconSide = 48;

const QString kFloatingPoint = QStringLiteral("floating_point");
const QString kFixedPoint = QStringLiteral("fixed_point");

// Copies a record value into the generator's argument form.
GeneratorArg to_generator_arg(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
            return GeneratorArg(value.toString().toStdString());
        case QMetaType::Int:
        case QMetaType::LongLong:
            return GeneratorArg(value.toLongLong());
        default:
            return GeneratorArg(value.toDouble());
    }
}

// The status text. Its placeholder takes the readout's hint colour: a style
// sheet gives it the text colour at half opacity, which falls short of a
// readable contrast on several presets. Set again whenever a style sheet
// reaches the log.
class StatusLog : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    // The base class handles the event first, so the palette read below is the one the new style
    // has left behind. Comparing with the present colour makes a repeated event change nothing,
    // and a token that gives no valid colour leaves the palette as it was.
    bool event(QEvent* event) override {
        const bool handled = QTextEdit::event(event);
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
            const QColor hint = parse_color(style_token(QStringLiteral("readout_hint")));
            QPalette colours = palette();
            if (hint.isValid() && colours.color(QPalette::PlaceholderText) != hint) {
                for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                    colours.setColor(group, QPalette::PlaceholderText, hint);
                setPalette(colours);
            }
        }
        return handled;
    }
};

}  // namespace

// Turns an exception into a sentence for the user. For a file-system error the path and the
// system's reason are taken apart and put together again: a failed folder creation with first path
// /x reads "The folder /x could not be created: No such file or directory." Other exceptions give
// their own text, read as UTF-8.
QString failure_text(const std::exception& error) {
    // The standard library words file-system failures for programmers
    // ("filesystem error: cannot create directories: No such file or directory
    // [/x]"); a user is shown the folder and the system's reason.
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        const std::error_code code = fs_error->code();
        QString reason = QString::fromStdString(code.message());
        // The system says "directory" where the program says "folder".
        if (code == std::errc::is_a_directory) reason = QStringLiteral("it is a folder");
        const QString what = QString::fromUtf8(fs_error->what());
        // A file is written under a temporary name and then renamed onto the
        // name the user asked for (the second path): that is the file to name.
        const QString target = QString::fromStdU16String(fs_error->path2().u16string());
        // An error about a single path has an empty second one, so the first is named instead.
        const QString path = target.isEmpty() ? QString::fromStdU16String(fs_error->path1().u16string()) : target;
        // With no path to name, the system's reason stands alone.
        if (path.isEmpty()) return reason;
        // The shortened word matches both "create directory" and "create directories" in the
        // library's text. This test comes before the one for the second path, so a folder failure
        // is never worded as a failed write.
        if (what.contains(QStringLiteral("create director")))
            return QStringLiteral("The folder %1 could not be created: %2.").arg(path, reason);
        if (!target.isEmpty()) return QStringLiteral("Could not write %1: %2.").arg(path, reason);
        return QStringLiteral("%1: %2.").arg(path, reason);
    }
    return QString::fromUtf8(error.what());
}

// ---------------------------------------------------------------------------------------
// Construction and build

SineWaveEditor::SineWaveEditor(QWidget* parent) : SineWaveEditor(CONSTANTS, parent) {}

// Makes no widgets: that is left to build(), which calls the hooks. A virtual call made from a
// base constructor runs the base's own version, so a variant's controls could not be added from
// here.
SineWaveEditor::SineWaveEditor(const EditorConstants& constants, QWidget* parent) : QWidget(parent), _k(constants) {}

SineWaveEditor::~SineWaveEditor() {
    // QWidget's destructor closes the window, and the focus leaving a readout
    // would commit it into an editor that no longer exists: cut every
    // connection from the window's own widgets first.
    _updating = true;
    // The children still exist here, as QObject deletes them after this body has run. Giving this
    // as the receiver also removes the lambda connections that were made with this as their
    // context object.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

// Makes the window's widgets, gives them their start values and then wires the handlers that watch
// all of them. The order matters: several steps read widgets made by an earlier one, and the last
// steps search the finished widget tree.
void SineWaveEditor::build() {
    // A second call does nothing, so the controls cannot be built or connected twice.
    if (_built) return;
    _built = true;

    // Identity of the window.
    setObjectName(_text(_k.OBJECT_NAME));
    setWindowTitle(_text(_k.WAVEFORM_TITLE));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    const QString icon_path = _resolve_icon(_text(_k.WAVEFORM_ICON));
    const bool icon_exists = QFileInfo(icon_path).isFile();
    if (icon_exists) setWindowIcon(QIcon(icon_path));
    setStyleSheet(editor_stylesheet());
    resize_within_screen(this, QSize(880, 780));
    _updating = false;
    // The controls are built with their floating-point ranges, so the mode flag must say so before
    // the tick texts are made from it, and before _apply_numeric_mode compares it with the wanted
    // mode.
    _fixed_numeric = false;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(10);

    // Header: icon and title.
    auto* header = new QHBoxLayout();
    _header_icon = new QLabel(this);
    if (icon_exists) {
        QPixmap pixmap(icon_path);
        // A file can exist and still not decode as an image; the header label then stays empty.
        if (!pixmap.isNull())
            _header_icon->setPixmap(
                pixmap.scaled(kHeaderIconSide, kHeaderIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    _header_title = new QLabel(_text(_k.WAVEFORM_TITLE), this);
    _header_title->setObjectName(QStringLiteral("HeaderTitle"));
    header->addWidget(_header_icon);
    header->addWidget(_header_title);
    header->addStretch();
    root->addLayout(header);

    // First faceplate: identity and instruments.
    auto* faceplate = new QFrame(this);
    faceplate->setObjectName(QStringLiteral("Faceplate"));
    auto* face_layout = new QVBoxLayout(faceplate);
    face_layout->setContentsMargins(14, 12, 14, 12);
    face_layout->setSpacing(12);
    _build_identity_grid(face_layout);
    _build_gauge_grid(face_layout);
    // The faceplate and the progress plate, one under the other or side by
    // side (fit_to_area). Where even that is too big for the screen the
    // faceplate scrolls; the progress plate and the buttons stay in view.
    _faceplate = faceplate;
    // Kept as a QBoxLayout, not a QVBoxLayout, because _arrange_progress turns its direction.
    _body = new QBoxLayout(QBoxLayout::TopToBottom);
    _body->setSpacing(10);
    _faceplate_scroll = scrolling_faceplate(faceplate);
    _body->addWidget(_faceplate_scroll, 1);
    root->addLayout(_body, 1);

    _build_progress_faceplate(_body);
    _build_button_row(root);

    _sync_from_controls();
    apply_to_editor(*this);
    // This and the next call find controls with findChildren, which sees just the widgets already
    // in the window. A control made after them would neither reset the gauge nor refresh the
    // record view. Coming after the start values are set, they also leave those first changes
    // unanswered.
    _wire_gauge_reset();
    _wire_record_view();
    if (_k.WINDOW_WIDTH != 880 || _k.WINDOW_HEIGHT != 780)
        resize_within_screen(this, QSize(_k.WINDOW_WIDTH, _k.WINDOW_HEIGHT));
    // The keyboard walks the faceplate as it reads: each dial, then its
    // readout, row by row, then the tumblers and sliders, Run and Close.
    apply_layout_tab_order(this);
    // The view buttons float over the screen, outside the layouts: they come
    // right after the screen in the walk.
    QWidget* previous = _record_view->plot();
    // setTabOrder places its second widget straight after its first, so each button becomes the
    // anchor for the next: screen, Sketch, Samples, Spectrum. Done after apply_layout_tab_order,
    // because it amends the order made there.
    for (RecordView::View v : {RecordView::View::Sketch, RecordView::View::Samples, RecordView::View::Spectrum}) {
        setTabOrder(previous, _record_view->view_button(v));
        previous = _record_view->view_button(v);
    }
}

QLabel* SineWaveEditor::_field_label(const QString& text, bool centred) const {
    // Made without a parent, like the unit labels and readouts below: the layout a widget is added
    // to gives it one once that layout belongs to a window. Until then the label is its own
    // window, which _size_unit_pair tests for.
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("FieldLabel"));
    if (centred) label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}

QLabel* SineWaveEditor::_unit_label(const QString& text) const {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("UnitLabel"));
    return label;
}

QLineEdit* SineWaveEditor::_make_readout(const QString& text, const QString& caption) const {
    auto* edit = new QLineEdit(text);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaximumWidth(kReadoutMaxWidth);
    // The dial beside the readout carries the bare caption, so the added word lets a screen reader
    // tell the two apart.
    _name_control(edit, caption + QStringLiteral(" readout"));
    return edit;
}

void SineWaveEditor::_name_control(QWidget* control, const QString& caption) {
    control->setAccessibleName(caption);
}

void SineWaveEditor::_build_identity_grid(QVBoxLayout* faceplate) {
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 0);

    // Row 0: numeric type.
    grid->addWidget(_field_label(QStringLiteral("Signal type")), 0, 0);
    auto* types = new QHBoxLayout();
    types->setSpacing(18);
    _float_check = new ExclusiveCheckBox(QStringLiteral("floating-point"), this);
    _fixed_check = new ExclusiveCheckBox(QStringLiteral("fixed-point"), this);
    types->addWidget(_float_check);
    types->addWidget(_fixed_check);
    types->addStretch();
    grid->addLayout(types, 0, 1, 1, 2);
    connect(_float_check, &QCheckBox::toggled, this, &SineWaveEditor::_on_float_type_toggled);
    connect(_fixed_check, &QCheckBox::toggled, this, &SineWaveEditor::_on_fixed_type_toggled);
    {
        // The numeric mode itself is applied later by apply_to_editor.
        const QSignalBlocker block_float(_float_check);
        const QSignalBlocker block_fixed(_fixed_check);
        // Both toggled signals are connected already. Unblocked, this check would run
        // _apply_numeric_mode, which reads the amplitude dial and the DC slider before
        // _build_gauge_grid has made them.
        _float_check->setChecked(true);
        _fixed_check->setChecked(false);
    }

    // Row 1: signal name.
    grid->addWidget(_field_label(QStringLiteral("Signal name")), 1, 0);
    _name_edit = new QLineEdit(_text(_k.WAVEFORM_NAME), this);
    _name_control(_name_edit, QStringLiteral("Signal name"));
    grid->addWidget(_name_edit, 1, 1);

    // Row 2: destination folder.
    grid->addWidget(_field_label(QStringLiteral("Destination")), 2, 0);
    _dest_edit = new QLineEdit(this);
    _name_control(_dest_edit, QStringLiteral("Destination"));
    grid->addWidget(_dest_edit, 2, 1);
    _browse_btn = new QPushButton(QStringLiteral("Browse…"), this);
    _name_control(_browse_btn, QStringLiteral("Browse"));
    connect(_browse_btn, &QPushButton::clicked, this, &SineWaveEditor::_browse_destination);
    grid->addWidget(_browse_btn, 2, 2);

    faceplate->addLayout(grid);
}

// Gives a unit label and the empty pad on the readout's other side the same width, so that the
// readout stays centred under its dial. It has to run again whenever the unit's text or font
// changes; a null pad means that the pair is not balanced.
void SineWaveEditor::_size_unit_pair(QLabel* unit, QWidget* pad) {
    // Measured in the font the style sheet gives the label (once it is in the window).
    if (unit->window() == this) unit->ensurePolished();
    // The larger of two measures is taken, so the text is not cut off where the label's hint is
    // narrower than its text with two pixels to spare.
    const int width = std::max(unit->sizeHint().width(), unit->fontMetrics().horizontalAdvance(unit->text()) + 2);
    unit->setFixedWidth(width);
    if (pad) pad->setFixedWidth(width);
}

// Stacks a dial over its readout and unit, and remembers the unit with its pad so that later
// changes of text or font can measure them again. A compact column uses the dial's smallest size
// and no pad.
QVBoxLayout* SineWaveEditor::_build_dial_column(InstrumentDial* dial, QLineEdit* edit, QLabel* unit, QWidget* pad,
                                                bool compact) {
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    dial->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The faceplate scrolls rather than squeezing a dial below its hint. A
    // compact dial is at its smallest size, with no pad balancing its unit.
    dial->setFixedSize(compact ? dial->minimumSizeHint() : dial->sizeHint());
    if (compact) pad = nullptr;
    // Turned values are what the readout shows (it writes 4 digits).
    dial->setResolution([](double value) { return _fmt_unit(value, 4); });
    column->addWidget(dial, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Reads the dial's width, so it must follow setFixedSize above. It also replaces the maximum
    // width that _make_readout gave the readout.
    edit->setFixedWidth(dial->width());
    unit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _size_unit_pair(unit, pad);
    // Kept for _resize_unit_pairs and _update_numeric_labels; a null pad is stored too, and
    // _size_unit_pair skips it.
    _unit_pairs.emplace_back(unit, pad);
    if (pad) row->addWidget(pad);
    row->addWidget(edit);
    row->addWidget(unit);
    column->addLayout(row);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return column;
}

// Lays the instruments out in columns 0 to 2 and the screen in column 3, which spans several rows
// and takes the spare width. The amplitude, frequency and sampling dials fill row 0, the format,
// samples and DC columns row 1.
void SineWaveEditor::_build_gauge_grid(QVBoxLayout* faceplate) {
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    grid->setAlignment(Qt::AlignTop);

    // Amplitude.
    const QString amp_caption = _text(_k.AMP_DIAL_LABEL);
    _amp_dial = new InstrumentDial(amp_caption, _k.AMP_DIAL_MIN, _k.AMP_DIAL_MAX, _k.AMP_DIAL_DEFAULT, false, this);
    _name_control(_amp_dial, amp_caption);
    _amp_edit = _make_readout(_fmt(_k.AMP_DIAL_DEFAULT, 4), amp_caption);
    _amp_unit = _unit_label(_text(_k.AMP_DIAL_UNIT));
    _amp_unit_pad = new QWidget(this);
    // Connected after the dial has its start value and its readout exists, because the handler
    // writes to that readout.
    connect(_amp_dial, &InstrumentDial::valueChanged, this, &SineWaveEditor::_on_amp_dial);
    connect_commit(_amp_edit, this, [this] { _from_edit(Field::Amp); });
    QVBoxLayout* amp_column = _build_dial_column(_amp_dial, _amp_edit, _amp_unit, _amp_unit_pad);

    // Waveform frequency.
    QVBoxLayout* freq_column = nullptr;
    // A variant without this dial gets no frequency readout or unit either, so shared code has to
    // test the pointers before use. The commit for Field::Freq is connected in this block alone,
    // so _from_edit meets that field just when the dial exists.
    if (_k.SHOW_FREQ_DIAL) {
        const QString freq_caption = _text(_k.FREQ_DIAL_LABEL);
        _freq_dial = new InstrumentDial(freq_caption, _k.FREQ_DIAL_MIN, _k.FREQ_DIAL_MAX, _k.FREQ_DIAL_DEFAULT,
                                        _k.FREQ_DIAL_LOG, this);
        _name_control(_freq_dial, freq_caption);
        _freq_edit = _make_readout(_fmt(_k.FREQ_DIAL_DEFAULT, 4), freq_caption);
        _freq_unit = _unit_label(_text(_k.FREQ_DIAL_UNIT));
        connect(_freq_dial, &InstrumentDial::valueChanged, this, &SineWaveEditor::_on_freq_dial);
        connect_commit(_freq_edit, this, [this] { _from_edit(Field::Freq); });
        freq_column = _build_dial_column(_freq_dial, _freq_edit, _freq_unit, new QWidget(this));
    }

    // Sampling frequency.
    const QString fs_caption = QStringLiteral("Sampling frequency");
    _fs_dial = new InstrumentDial(fs_caption, kFsMin, kFsMax, kFsDefault, true, this);
    _name_control(_fs_dial, fs_caption);
    _fs_edit = _make_readout(QStringLiteral("48000"), fs_caption);
    connect(_fs_dial, &InstrumentDial::valueChanged, this, &SineWaveEditor::_on_fs_dial);
    connect_commit(_fs_edit, this, [this] { _from_edit(Field::Fs); });
    QVBoxLayout* fs_column =
        _build_dial_column(_fs_dial, _fs_edit, _unit_label(QStringLiteral("Hz")), new QWidget(this));

    // Has to wait until both dials exist, since the limit is read from the sampling dial. At the
    // default 48000 Hz it sets the waveform dial's top to 24000 Hz, if the variant asks for the
    // limit.
    _limit_waveform_frequency();

    // Preview.
    auto* screen = new QFrame(this);
    screen->setObjectName(QStringLiteral("Readout"));
    // Wide enough for a readable trace and its text line whatever the font
    // size; the faceplate scrolls sideways before the screen is squeezed.
    screen->setMinimumWidth(240);
    auto* screen_layout = new QVBoxLayout(screen);
    screen_layout->setContentsMargins(6, 6, 6, 6);
    _preview = new OscilloscopePreview(_text(_k.PREVIEW_KIND), screen);
    _name_control(_preview, QStringLiteral("Oscilloscope preview"));
    // The record view takes the sketch as its first page, so the sketch is made first. It also has
    // to exist before _build_additions_row connects the noise box, whose handler calls it.
    _record_view = new RecordView(_preview, screen);
    screen_layout->addWidget(_record_view);

    const Qt::Alignment alignment = Qt::AlignHCenter | Qt::AlignTop;
    grid->addLayout(amp_column, 0, 0, alignment);
    // Without a frequency dial this cell stays empty and the sampling dial keeps its place in
    // column 2.
    if (freq_column) grid->addLayout(freq_column, 0, 1, alignment);
    grid->addLayout(fs_column, 0, 2, alignment);
    // The screen, with the phase and the added noise under it.
    auto* screen_column = new QVBoxLayout();
    screen_column->setSpacing(8);
    screen_column->addWidget(screen, 1);
    screen_column->addLayout(_build_additions_row());
    // PREVIEW_ROW_SPAN lets the screen stand beside the lower rows as well, so a variant that adds
    // rows through a hook can stretch it over them.
    grid->addLayout(screen_column, 0, 3, _k.PREVIEW_ROW_SPAN, 1);

    QVBoxLayout* format_column = _build_format_column();
    QVBoxLayout* samples_column = _build_samples_column();
    QVBoxLayout* dc_column = _build_dc_column();
    grid->addLayout(_k.SWAP_TUMBLER_COLUMNS ? samples_column : format_column, 1, 0, alignment);
    grid->addLayout(_k.SWAP_TUMBLER_COLUMNS ? format_column : samples_column, 1, 1, alignment);
    grid->addLayout(dc_column, 1, 2, alignment);

    // The slider row hook runs after the shared cells are filled, so a variant adds to a grid
    // whose first two rows are already laid out.
    _add_edge_slider_row(grid, alignment);

    grid->setColumnStretch(3, 1);
    grid->setRowStretch(0, 1);
    faceplate->addLayout(grid);
}

QVBoxLayout* SineWaveEditor::_build_format_column() {
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const QString caption = QStringLiteral("Target format");
    column->addWidget(_field_label(caption, true));
    _format_tumbler = new InstrumentTumbler(FORMATS, this);
    _format_tumbler->setCurrentText(QStringLiteral("HDF5"), false);
    _format_tumbler->setFixedSize(TUMBLER_WIDTH, TUMBLER_HEIGHT);
    _name_control(_format_tumbler, caption);
    column->addWidget(_format_tumbler, 0, Qt::AlignHCenter);
    _add_extra_format_controls(column);
    return column;
}

QVBoxLayout* SineWaveEditor::_build_samples_column() {
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const QString caption = QStringLiteral("Number of samples");
    column->addWidget(_field_label(caption, true));
    _samples_tumbler = new InstrumentTumbler(sample_count_items(), this);
    _samples_tumbler->setCurrentText(QStringLiteral("1024"), false);
    _samples_tumbler->setFixedSize(TUMBLER_WIDTH, TUMBLER_HEIGHT);
    _name_control(_samples_tumbler, caption);
    column->addWidget(_samples_tumbler, 0, Qt::AlignHCenter);
    // parameters() takes the sample count from this readout and not from the tumbler, so a count
    // that is typed in is the one that is run.
    _samples_edit = _make_readout(QStringLiteral("1024"), caption);
    _samples_edit->setFixedWidth(TUMBLER_WIDTH);
    column->addWidget(_samples_edit, 0, Qt::AlignHCenter);
    connect(_samples_tumbler, &InstrumentTumbler::indexChanged, this, [this] { _from_samples_tumbler(); });
    connect_commit(_samples_edit, this, [this] { _from_edit(Field::Samples); });
    return column;
}

QVBoxLayout* SineWaveEditor::_build_dc_column() {
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const QString caption = _text(_k.DC_SLIDER_LABEL);
    column->addWidget(_field_label(caption, true));

    _dc_slider = new TickedSlider(Qt::Horizontal, this);
    // A QSlider holds whole numbers, so a DC level is stored as the level times DC_SLIDER_SCALE.
    // _dc_level() divides by the same scale, and every writer of the slider has to multiply by it,
    // except in counts mode, where a position is one count.
    _dc_slider->setMinimum(static_cast<int>(_k.DC_VALUE_MIN * DC_SLIDER_SCALE));
    _dc_slider->setMaximum(static_cast<int>(_k.DC_VALUE_MAX * DC_SLIDER_SCALE));
    _dc_slider->setValue(0);
    _dc_slider->setTickPosition(QSlider::TicksBelow);
    _dc_slider->setTickInterval(static_cast<int>(_dc_tick_step() * DC_SLIDER_SCALE));
    _dc_slider->setSingleStep(1);
    _dc_slider->setPageStep(50);
    _name_control(_dc_slider, caption);
    // Connected after the range and start value are set: the handler writes to _dc_edit, which is
    // not made until further down.
    connect(_dc_slider, &QSlider::valueChanged, this, &SineWaveEditor::_on_dc_slider);
    column->addWidget(_dc_slider);

    auto* ticks = new QHBoxLayout();
    _dc_tick_lo = _unit_label(_dc_tick_text(_k.DC_VALUE_MIN));
    _dc_tick_mid = _unit_label(QStringLiteral("0"));
    _dc_tick_hi = _unit_label(_dc_tick_text(_k.DC_VALUE_MAX, true));
    ticks->addWidget(_dc_tick_lo);
    ticks->addStretch();
    ticks->addWidget(_dc_tick_mid);
    ticks->addStretch();
    ticks->addWidget(_dc_tick_hi);
    column->addLayout(ticks);

    auto* readout_row = new QHBoxLayout();
    _dc_edit = _make_readout(QStringLiteral("0"), caption);
    _dc_unit = _unit_label(_text(_k.DC_SLIDER_UNIT));
    connect_commit(_dc_edit, this, [this] { _from_edit(Field::Dc); });
    readout_row->addStretch();
    readout_row->addWidget(_dc_edit);
    readout_row->addWidget(_dc_unit);
    readout_row->addStretch();
    column->addLayout(readout_row);

    _add_extra_period_controls(column);
    return column;
}

// Builds the small phase and SNR dials under the screen and the box that switches the noise on.
// Both dials share one pair of handlers, made by the lambda below.
QHBoxLayout* SineWaveEditor::_build_additions_row() {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch();
    // A turned dial shows its value in its readout and redraws the sketch; a
    // committed readout sets the dial.
    auto follow = [this](InstrumentDial* dial, QLineEdit* edit, Field field) {
        // The inner lambda copies the edit pointer, because it outlives this function and its
        // arguments. The guard keeps the text change from being handled as an edit, and ends
        // before the sketch is redrawn.
        connect(dial, &InstrumentDial::valueChanged, this, [this, edit](double value) {
            if (_updating) return;
            {
                const UpdatingGuard guard(*this);
                edit->setText(_fmt(value, 4));
            }
            _refresh_preview();
        });
        connect_commit(edit, this, [this, field] { _from_edit(field); });
    };
    if (_k.SHOW_PHASE_DIAL) {
        const Waveform* w = find_waveform(_k.WAVEFORM_KEY);
        const ArgumentRow* phase = w ? w->argument("phase") : nullptr;
        // The caption comes from the waveform table, so that a row can name its phase in its own
        // way; a missing row, a missing argument or an empty caption falls back to "Phase".
        const QString caption = phase && !phase->caption.empty() ? _text(phase->caption) : QStringLiteral("Phase");
        _phase_dial = new InstrumentDial(caption, PHASE_MIN, PHASE_MAX, 0.0, false, this);
        _name_control(_phase_dial, caption);
        _phase_edit = _make_readout(QStringLiteral("0"), caption);
        follow(_phase_dial, _phase_edit, Field::Phase);
        row->addLayout(_build_dial_column(_phase_dial, _phase_edit, _unit_label(QStringLiteral("°")), nullptr, true));
    }

    // Added white noise: off until checked; the dial sets its SNR (and can be
    // set before the check, so it stays live).
    const QString snr_caption = QStringLiteral("SNR");
    _snr_dial = new InstrumentDial(snr_caption, SNR_MIN, SNR_MAX, SNR_START, false, this);
    _name_control(_snr_dial, QStringLiteral("Signal-to-noise ratio"));
    _snr_edit = _make_readout(_fmt(SNR_START, 4), QStringLiteral("Signal-to-noise ratio"));
    follow(_snr_dial, _snr_edit, Field::Snr);
    QVBoxLayout* snr_column =
        _build_dial_column(_snr_dial, _snr_edit, _unit_label(QStringLiteral("dB")), nullptr, true);
    _noise_check = new TickedCheckBox(QStringLiteral("Add noise"), this);
    _name_control(_noise_check, QStringLiteral("Add noise"));
    // Set before the connection is made, so the start state calls no handler.
    _noise_check->setChecked(false);
    connect(_noise_check, &QCheckBox::toggled, this, &SineWaveEditor::_on_noise_toggled);
    snr_column->addWidget(_noise_check, 0, Qt::AlignHCenter);
    row->addLayout(snr_column);
    row->addStretch();
    return row;
}

// The loops in _wire_gauge_reset and _wire_record_view do not look for TickedCheckBox, so this
// handler resets the gauge and marks the record as changed itself. The new state is not needed as
// an argument: _snr_db() reads it from the box.
void SineWaveEditor::_on_noise_toggled(bool) {
    _reset_progress_gauge();
    _record_view->invalidate();
    _refresh_preview();
}

std::optional<double> SineWaveEditor::_snr_db() const {
    // No value means that no noise is added, whatever the dial shows. The dial keeps its setting
    // for the next time the box is checked.
    if (!_noise_check || !_noise_check->isChecked()) return std::nullopt;
    return _snr_dial->value();
}

void SineWaveEditor::_build_progress_faceplate(QBoxLayout* body) {
    auto* faceplate = new QFrame(this);
    faceplate->setObjectName(QStringLiteral("Faceplate"));
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, faceplate);
    // Kept so that _arrange_progress can turn the plate between a row and a column.
    _progress_layout = layout;
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(16);

    auto* gauge_column = new QVBoxLayout();
    gauge_column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    const QString gauge_caption = QStringLiteral("The percentage (%) synthesized signal");
    _gauge_caption = _field_label(gauge_caption, true);
    gauge_column->addWidget(_gauge_caption);
    _circular_gauge = new CircularGauge(QString(), 0.0, 100.0, 0.0, this);
    _name_control(_circular_gauge, gauge_caption);
    gauge_column->addWidget(_circular_gauge, 0, Qt::AlignHCenter);
    layout->addLayout(gauge_column);

    auto* status_column = new QVBoxLayout();
    status_column->addWidget(_field_label(QStringLiteral("Status")));
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Readout"));
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(8, 8, 8, 8);
    _status_log = new StatusLog(frame);
    _status_log->setObjectName(QStringLiteral("StatusLog"));
    _status_log->setReadOnly(true);
    // Without this a QTextEdit may take the Tab key for itself; here Tab moves on to the next
    // control.
    _status_log->setTabChangesFocus(true);
    _status_log->setMinimumHeight(180);
    _status_log->setPlaceholderText(QStringLiteral("Run a synthesis to see status messages."));
    _name_control(_status_log, QStringLiteral("Status"));
    frame_layout->addWidget(_status_log);
    status_column->addWidget(frame, 1);
    layout->addLayout(status_column, 1);

    body->addWidget(faceplate);
}

// Switches between the progress plate under the faceplate and the plate beside it. The two
// directions are opposite: when the body becomes a row, the plate becomes a column. fit_to_area
// also calls it just to measure, so it must be free to run several times over.
void SineWaveEditor::_arrange_progress(bool beside) {
    _progress_beside = beside;
    // Beside the faceplate the plate is a column: the gauge over the status.
    _body->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _progress_layout->setDirection(beside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    _gauge_caption->setWordWrap(beside);
    _status_log->setMinimumHeight(beside ? 96 : 180);
    // Beside the faceplate the plate is as narrow as the gauge: the room goes to the faceplate.
    if (QWidget* plate = _progress_layout->parentWidget()) {
        const QMargins margins = _progress_layout->contentsMargins();
        // The cap is the gauge's own width plus the plate's margins: a gauge of 200 with margins
        // of 14 and 14 gives 228. QWIDGETSIZE_MAX is Qt's value for no limit and takes the cap off
        // again.
        plate->setMaximumWidth(beside ? _circular_gauge->sizeHint().width() + margins.left() + margins.right()
                                      : QWIDGETSIZE_MAX);
    }
    // Drops the cached size hints, so that a measurement made straight afterwards sees the new
    // arrangement.
    _body->invalidate();
}

// Chooses the arrangement and size of the window for a screen area. Both arrangements are measured
// first; then the first that fits wins, trying preferred sizes before smallest sizes, and the
// plate below before the plate beside. If none fits, the faceplate scrolls. Before build() or with
// an empty area nothing happens.
void SineWaveEditor::fit_to_area(const QRect& area) {
    if (!_built || area.isEmpty()) return;
    const QSize room = area.size() - window_frame_extra(this);
    struct Need {
        QSize hint, minimum;
    };
    // The window's preferred and smallest sizes with the whole faceplate in
    // view, in one arrangement: measured with the scroll area held at the
    // faceplate's own size.
    QSize face;
    auto measure = [this, &face](bool beside) {
        _arrange_progress(beside);
        face = _faceplate->sizeHint().expandedTo(_faceplate->minimumSizeHint());
        // A scroll area reports a size of its own, smaller than its content's. Holding its minimum
        // at the faceplate's size makes the layout totals count the whole faceplate; the hold is
        // released again after the reading, or the window could not shrink and scroll.
        _faceplate_scroll->setMinimumSize(face);
        const Need need{layout()->totalSizeHint(), layout()->totalMinimumSize()};
        _faceplate_scroll->setMinimumSize(0, 0);
        return need;
    };
    // The share of the faceplate in view when the window fills the area: what
    // is left of the area beside the rest of the window, against the faceplate.
    auto shown = [&room, &face](const Need& need) {
        const QSize rest = need.minimum - face;
        // With a room 1000 wide, 200 of it taken by the rest of the window, and a faceplate 1000
        // wide, the share is 800 / 1000 = 0.8. A height share of 0.5 would make the result 0.4.
        // The clamp keeps spare room from counting for more than the whole faceplate, and max(1,
        // ...) keeps the divisor above zero.
        const double w = std::clamp(double(room.width() - rest.width()) / std::max(1, face.width()), 0.0, 1.0);
        const double h = std::clamp(double(room.height() - rest.height()) / std::max(1, face.height()), 0.0, 1.0);
        return w * h;
    };
    auto fits = [&room](const QSize& size) { return size.width() <= room.width() && size.height() <= room.height(); };
    const Need below = measure(false);
    // Must be worked out before the next measure() call, which overwrites the face that shown()
    // reads.
    const double below_shown = shown(below);
    const Need beside = measure(true);
    const double beside_shown = shown(beside);
    const QSize table(_k.WINDOW_WIDTH, _k.WINDOW_HEIGHT);
    bool side = false;
    QSize size;
    // For a table size of 880 by 780, a preferred size of 700 by 800 gives a window of 880 by 800:
    // each dimension takes the larger of the two.
    if (fits(below.hint)) {
        size = below.hint.expandedTo(table);  // the table size where the screen has room
    } else if (fits(beside.hint)) {
        side = true;
        // Just the width is raised to the table's; the height stays at what this lower arrangement
        // prefers.
        size = beside.hint.expandedTo(QSize(table.width(), 0));
    } else if (fits(below.minimum)) {
        // The preferred height did not fit but the smallest does, so the window takes the full
        // height of the room to give its contents as much as it can.
        size = QSize(std::max(below.minimum.width(), table.width()), room.height());
    } else if (fits(beside.minimum)) {
        side = true;
        size = QSize(std::max(beside.minimum.width(), table.width()), room.height());
    } else {
        // The faceplate scrolls, in the arrangement that shows more of it; the buttons stay in view.
        side = beside_shown > below_shown;
        size = room;
    }
    // Measuring left the window in the side-by-side arrangement, so the chosen one has to be set
    // again even when it is the first.
    _arrange_progress(side);
    // The table size was merged in without a check against the room, so the result is cut down to
    // it here.
    resize(size.boundedTo(room));
    // Applies the layout now instead of at the next event, so the widgets already have their
    // places when this returns.
    layout()->activate();
}

void SineWaveEditor::refit_to_screen() {
    // A hidden editor needs nothing here: showEvent fits it to its screen when it is next shown.
    if (isVisible()) _fit_to_screen();
}

void SineWaveEditor::_fit_to_screen() {
    QScreen* screen = this->screen();
    // If the window has no screen, the primary one is used; with no screen at all the size is left
    // alone.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) fit_to_area(screen->availableGeometry());
}

void SineWaveEditor::_build_button_row(QVBoxLayout* root) {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch();
    _run_btn = new QPushButton(QStringLiteral("Run"), this);
    _run_btn->setObjectName(QStringLiteral("RunButton"));
    _run_btn->setMinimumWidth(108);
    connect(_run_btn, &QPushButton::clicked, this, &SineWaveEditor::_on_run);
    _close_btn = new QPushButton(QStringLiteral("Close"), this);
    _close_btn->setMinimumWidth(88);
    connect(_close_btn, &QPushButton::clicked, this, &QWidget::close);
#if defined(ONDREL_HAVE_AUDIO)
    _play = new PlayControls(*this);
    _play->add_to_row(row);
#endif
    row->addWidget(_run_btn);
    row->addWidget(_close_btn);
    root->addLayout(row);
}

void SineWaveEditor::changeEvent(QEvent* event) {
    // The base class goes first, so that the label fonts are up to date when they are measured.
    // The style sheet set in build() may arrive here before any dial column exists; the list of
    // pairs is then empty and the loop does nothing.
    QWidget::changeEvent(event);
    // A new style sheet (or font) changes the units' widths.
    if (_built && (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)) _resize_unit_pairs();
}

void SineWaveEditor::closeEvent(QCloseEvent* event) {
    // A closed editor is silent.
#if defined(ONDREL_HAVE_AUDIO)
    if (_play) _play->stop();
#endif
    QWidget::closeEvent(event);
}

void SineWaveEditor::showEvent(QShowEvent* event) {
    // The unit widths are part of the faceplate's size, so they are settled before _fit_to_screen
    // measures it.
    _resize_unit_pairs();
    QWidget::showEvent(event);
    // Restoring from the task bar keeps the size the user gave the window.
    if (!event->spontaneous()) _fit_to_screen();
}

void SineWaveEditor::_resize_unit_pairs() {
    for (const auto& [unit, pad] : _unit_pairs) _size_unit_pair(unit, pad);
}

// Describes the record the present controls would give, for the record view. It reads widgets and
// so belongs on their thread. It uses the same parameters() and _generator_call() as Run, so that
// the samples shown are made from the arguments a Run would use.
RecordView::Source SineWaveEditor::_record_source() const {
    const QVariantMap record = parameters();
    const bool fixed = record.value(QStringLiteral("signal_type")).toString() == kFixedPoint;
    RecordView::Source source;
    source.request = {.generator = _k.GENERATOR_NAME,
                      .arguments = _generator_call(record),
                      .seed = generator_seed,
                      .snr_db = _snr_db()};
    source.n_samples = record.value(QStringLiteral("n_samples")).toDouble();
    source.integer_storage = fixed;
    const Waveform& row = *find_waveform(_k.WAVEFORM_KEY);
    const std::string unit = argument_unit(row, row.dc_argument(), fixed);
    // The waveform table's unit for the DC argument labels the samples; a row that has none falls
    // back to counts in fixed point and volts otherwise.
    source.unit = QString::fromStdString(unit.empty() ? (fixed ? "counts" : "V") : unit);
    const double fs = _fs_dial->value();
    if (row.family == Family::periodic && _freq_dial && _freq_dial->value() > 0.0)
        source.period_samples = fs / _freq_dial->value();
    return source;
}

void SineWaveEditor::_wire_record_view() {
    // Every control the record depends on; the view settles before it makes one.
    const auto changed = [this] { _record_view->invalidate(); };
    for (InstrumentDial* dial : findChildren<InstrumentDial*>())
        connect(dial, &InstrumentDial::valueChanged, this, changed);
    for (QSlider* slider : findChildren<QSlider*>()) connect(slider, &QSlider::valueChanged, this, changed);
    for (InstrumentTumbler* tumbler : findChildren<InstrumentTumbler*>())
        connect(tumbler, &InstrumentTumbler::indexChanged, this, changed);
    // editingFinished comes on Return or when the focus leaves, so a half-typed number does not
    // count as a change of the record.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) connect(edit, &QLineEdit::editingFinished, this, changed);
    for (ExclusiveCheckBox* box : findChildren<ExclusiveCheckBox*>())
        connect(box, &QAbstractButton::toggled, this, changed);
    // Stores a function, not a Source, so the controls are read when a record is about to be made
    // and not when they change.
    _record_view->set_source([this] { return _record_source(); });
}

void SineWaveEditor::_wire_gauge_reset() {
    // textEdited is sent for typing but not for setText, so a handler that writes a readout does
    // not reset the gauge through it. Code that fills one of these fields for the user has to
    // reset the gauge itself, as _browse_destination does.
    for (QLineEdit* edit : {_name_edit, _dest_edit, _samples_edit})
        connect(edit, &QLineEdit::textEdited, this, &SineWaveEditor::_reset_progress_gauge);
    for (InstrumentDial* dial : findChildren<InstrumentDial*>())
        connect(dial, &InstrumentDial::valueChanged, this, &SineWaveEditor::_reset_progress_gauge);
    for (QSlider* slider : findChildren<QSlider*>())
        connect(slider, &QSlider::valueChanged, this, &SineWaveEditor::_reset_progress_gauge);
    for (InstrumentTumbler* tumbler : findChildren<InstrumentTumbler*>())
        connect(tumbler, &InstrumentTumbler::indexChanged, this, &SineWaveEditor::_reset_progress_gauge);
}

// ---------------------------------------------------------------------------------------
// Hooks: base behaviour

void SineWaveEditor::_add_extra_period_controls(QVBoxLayout*) {}
// Empty by default, like the hooks on either side of it: a variant fills in the controls it needs,
// and build() finds and wires them with the others because the hooks run before the wiring.
void SineWaveEditor::_add_extra_format_controls(QVBoxLayout*) {}
void SineWaveEditor::_add_edge_slider_row(QGridLayout*, Qt::Alignment) {}

// Values a variant's own controls supply. They are appended after the positional ones, so they
// must be in the order of the arguments that follow those in the waveform's row.
QVariantList SineWaveEditor::_generator_extra_args() const {
    return {};
}

// The order is the generator's argument order, because _generator_call passes values on by
// position. A variant whose generator takes other arguments has to replace the whole list and not
// just extend it.
QVariantList SineWaveEditor::_generator_positional_args(const QVariantMap& record) const {
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("frequency")),
            record.value(QStringLiteral("dc_level")),    record.value(QStringLiteral("n_samples"))};
}

// This and the four hooks after it give the sketch its shape values. _refresh_preview passes all
// of them for every waveform, so a variant replaces those its own shape depends on.
double SineWaveEditor::_preview_duty() const {
    return 0.5;
}
PreviewEdges SineWaveEditor::_preview_edges() const {
    return {0.2, 0.2};
}
// The first frequency also stands in for the waveform frequency in the sketch when the window has
// no frequency dial.
PreviewSweepFreqs SineWaveEditor::_preview_sweep_freqs() const {
    return {0.0, 0.0};
}
PreviewExponentialParams SineWaveEditor::_preview_exponential_params() const {
    return {0.0, 0.2};
}
double SineWaveEditor::_preview_discrete_base() const {
    return 0.5;
}

// ---------------------------------------------------------------------------------------
// Numbers

QString SineWaveEditor::_fmt(double value, int digits) {
    // Writes the given number of significant digits below 1000 and whole numbers from there on.
    // With four digits 440.37 becomes "440.4", 12345.6 becomes "12346" and 0.00001 becomes
    // "1e-05". Fewer than one digit is treated as one.
    char buf[64];
    if (std::fabs(value) >= 1000.0)
        std::snprintf(buf, sizeof buf, "%.0f", value);  // round-to-nearest mode: ties to even
    else
        std::snprintf(buf, sizeof buf, "%.*g", std::max(digits, 1), value);
    return QString::fromLatin1(buf);
}

// Gives the size of the last digit that _fmt writes for a value, so that a turned dial can stop on
// values its readout shows in full. For 440.37 and four digits log10 is about 2.64, its floor 2,
// and the step 10^(2 - 3) = 0.1. The two functions have to change together.
double SineWaveEditor::_fmt_unit(double value, int digits) {
    const double magnitude = std::fabs(value);
    // _fmt writes whole numbers from 1000 on, so the step there is one.
    if (magnitude >= 1000.0) return 1.0;
    // Zero has no logarithm, so a fixed small step is used: 0.0001 for four digits. The negated
    // comparison also catches NaN, for which every ordered comparison is false.
    if (!(magnitude > 0.0) || !std::isfinite(magnitude)) return std::pow(10.0, -std::max(digits, 1));
    return std::pow(10.0, std::floor(std::log10(magnitude)) - (std::max(digits, 1) - 1));
}

QString SineWaveEditor::_fmt_fs(double value) {
    char buf[400];
    // With no precision given, to_chars writes the fewest digits that read back as the same
    // double, and the fixed format rules out an exponent: 48000 gives "48000" and 44100.5 gives
    // "44100.5". The text is not null-terminated, so its length is taken from the end pointer.
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (error != std::errc()) return _fmt(value, 4);
    return QString::fromLatin1(buf, static_cast<qsizetype>(end - buf));
}

std::optional<double> SineWaveEditor::_parse_number(const QString& text) {
    return parse_typed_number(text);
}

double SineWaveEditor::_round_half_even(double value) {
    return Quarnel::round_half_even(value);
}

// ---------------------------------------------------------------------------------------
// Control -> readout handlers

void SineWaveEditor::_on_amp_dial(double value) {
    // The flag is set while code here writes to the controls, and a change that arrives then is
    // not the user's. The dial, slider and readout handlers below share this test and the guard
    // after it.
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        _amp_edit->setText(_fmt_amp(value));
    }
    _refresh_preview();
}

void SineWaveEditor::_on_freq_dial(double value) {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        _freq_edit->setText(_fmt(value, 4));
    }
    _refresh_preview();
}

void SineWaveEditor::_on_fs_dial(double value) {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        // The sampling rate is written in full, where _fmt would round it to a whole number from
        // 1000 on. Committing the unchanged text therefore gives back the same rate.
        _fs_edit->setText(_fmt_fs(value));
        // A new rate moves the top of the waveform frequency: at 8000 Hz it is 4000 Hz. Done under
        // the guard, so a frequency moved by the new range does not come back through
        // _on_freq_dial; the call updates that readout itself.
        _limit_waveform_frequency();
    }
    _refresh_preview();
}

void SineWaveEditor::_on_dc_slider(int position) {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        // In counts mode the position is the level itself and is written as a whole number;
        // otherwise it is scaled back first.
        _dc_edit->setText(_counts_mode() ? QString::number(position)
                                         : _fmt(static_cast<double>(position) / DC_SLIDER_SCALE, 4));
    }
    _refresh_preview();
}

void SineWaveEditor::_from_samples_tumbler() {
    if (_updating) return;
    const UpdatingGuard guard(*this);
    // The sketch is not redrawn, because the sample count is not among the values it is given.
    _samples_edit->setText(_samples_tumbler->currentText());
}

// ---------------------------------------------------------------------------------------
// Readout commits

void SineWaveEditor::_from_edit(Field which) {
    // Commits a typed number: it is parsed, limited, set on the control, and the readout is
    // written again from the result. Text that is not a number changes no control and is replaced
    // by the control's value. The guard covers all of it, so the control's own change signal is
    // not answered by its handler.
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        QLineEdit* edit = nullptr;
        switch (which) {
            case Field::Amp:
                edit = _amp_edit;
                break;
            case Field::Freq:
                edit = _freq_edit;
                break;
            case Field::Fs:
                edit = _fs_edit;
                break;
            case Field::Samples:
                edit = _samples_edit;
                break;
            case Field::Dc:
                edit = _dc_edit;
                break;
            case Field::Phase:
                edit = _phase_edit;
                break;
            case Field::Snr:
                edit = _snr_edit;
                break;
        }
        const std::optional<double> parsed = edit ? _parse_number(edit->text()) : std::nullopt;
        if (!parsed) {
            _restore_edit(which);
        } else {
            double v = *parsed;
            switch (which) {
                case Field::Amp:
                    // Counts are whole and not negative, so the number is rounded before it is
                    // limited; in volts the variant's dial limits apply.
                    if (_counts_mode())
                        v = std::clamp(_round_half_even(v), 0.0, static_cast<double>(AMP_FIXED_MAX));
                    else
                        v = std::clamp(v, _k.AMP_DIAL_MIN, _k.AMP_DIAL_MAX);
                    _amp_dial->setValue(v, false);
                    // Read back from the dial and not from v, so the readout shows the value the
                    // dial really holds. The frequency, sampling, phase and SNR cases do the same.
                    _amp_edit->setText(_fmt_amp(_amp_dial->value()));
                    break;
                case Field::Freq:
                    // The range is brought up to date with the sampling rate before the value is
                    // set, so that a typed frequency meets the present limit.
                    _limit_waveform_frequency();
                    _freq_dial->setValue(v, false);
                    _freq_edit->setText(_fmt(_freq_dial->value(), 4));
                    break;
                case Field::Fs:
                    _fs_dial->setValue(v, false);
                    _fs_edit->setText(_fmt_fs(_fs_dial->value()));
                    // Comes after the sampling dial is set, since the limit is worked out from
                    // that dial.
                    _limit_waveform_frequency();
                    break;
                case Field::Samples: {
                    // The fraction is dropped, not rounded, and then the range applies: 1000.9
                    // gives 1000 and 5 gives 16. Limiting the number before the cast also keeps it
                    // within an int.
                    const double count =
                        std::clamp(std::trunc(v), static_cast<double>(kSamplesMin), static_cast<double>(kSamplesMax));
                    const QString text = QString::number(static_cast<int>(count));
                    _samples_edit->setText(text);
                    _samples_tumbler->setCurrentText(text, false);
                    break;
                }
                case Field::Dc:
                    if (_counts_mode()) {
                        v = std::clamp(_round_half_even(v), static_cast<double>(DC_FIXED_MIN),
                                       static_cast<double>(DC_FIXED_MAX));
                        _dc_slider->setValue(static_cast<int>(v));
                        _dc_edit->setText(QString::number(static_cast<int>(v)));
                    } else {
                        v = std::clamp(v, _k.DC_VALUE_MIN, _k.DC_VALUE_MAX);
                        // Rounding has to come before the cast, which just drops the fraction: a
                        // product of 28.999999999999996 would become 28 where 29 is meant.
                        _dc_slider->setValue(static_cast<int>(_round_half_even(v * DC_SLIDER_SCALE)));
                        _dc_edit->setText(_fmt(v, 4));
                    }
                    break;
                case Field::Phase:
                    _phase_dial->setValue(v, false);
                    _phase_edit->setText(_fmt(_phase_dial->value(), 4));
                    break;
                case Field::Snr:
                    _snr_dial->setValue(v, false);
                    _snr_edit->setText(_fmt(_snr_dial->value(), 4));
                    break;
            }
        }
    }
    _refresh_preview();
}

// Writes the value a control holds back into its readout, for text that could not be parsed. No
// control is changed. The frequency and phase cases test for their dials because a variant may not
// have them.
void SineWaveEditor::_restore_edit(Field which) {
    switch (which) {
        case Field::Amp:
            _amp_edit->setText(_fmt_amp(_amp_dial->value()));
            break;
        case Field::Freq:
            if (_freq_dial) _freq_edit->setText(_fmt(_freq_dial->value(), 4));
            break;
        case Field::Fs:
            _fs_edit->setText(_fmt_fs(_fs_dial->value()));
            break;
        case Field::Samples:
            _samples_edit->setText(_samples_tumbler->shownText());
            break;
        case Field::Dc:
            _dc_edit->setText(_fmt_dc(_dc_level()));
            break;
        case Field::Phase:
            if (_phase_dial) _phase_edit->setText(_fmt(_phase_dial->value(), 4));
            break;
        case Field::Snr:
            _snr_edit->setText(_fmt(_snr_dial->value(), 4));
            break;
    }
}

// ---------------------------------------------------------------------------------------
// Nyquist limit and preview

double SineWaveEditor::_nyquist_frequency() const {
    // Half the sampling rate, and never below 1 Hz: 48000 gives 24000.
    return std::max(1.0, _fs_dial->value() / 2.0);
}

void SineWaveEditor::_limit_waveform_frequency() {
    // Does nothing unless the variant both shows the dial and asks for the limit. A caller that
    // has changed the sampling rate must have set its dial already.
    if (!(_k.SHOW_FREQ_DIAL && _k.LIMIT_FREQ_TO_NYQUIST) || !_freq_dial) return;
    _freq_dial->setRange(_k.FREQ_DIAL_MIN, _nyquist_frequency(), false);
    // A lower top can move the dial's value, and under the callers' guard no handler would write
    // it to the readout.
    _freq_edit->setText(_fmt(_freq_dial->value(), 4));
}

void SineWaveEditor::_refresh_preview() {
    // Gathers what the controls and hooks say and hands it to the sketch, which needs no generated
    // samples. Until the sketch has been made there is nothing to draw on.
    if (!_preview) return;
    double amplitude = _amp_dial->value();
    double dc = _dc_level();
    // The sketch works in volts, so counts are scaled back here; the controls themselves keep
    // their counts.
    if (_counts_mode()) {
        amplitude /= FIXED_SCALE;
        dc /= FIXED_SCALE;
    }
    const PreviewEdges edges = _preview_edges();
    const PreviewSweepFreqs sweep = _preview_sweep_freqs();
    const PreviewExponentialParams expo = _preview_exponential_params();
    // A window without a frequency dial sketches at the start frequency of its sweep.
    const double frequency = _freq_dial ? _freq_dial->value() : sweep.f1;
    // The caption's units are the unit labels', except that the preview
    // draws a voltage editor's counts as volts.
    const QString dc_unit =
        (_counts_mode() || !_dc_unit) ? QString::fromLatin1(unit_text(Unit::volts)) : _dc_unit->text();
    _preview->set_caption_units(_freq_unit ? _freq_unit->text() : QStringLiteral("Hz"), dc_unit);
    _preview->set_params(amplitude, frequency, _fs_dial->value(), dc, _preview_duty(), edges.rise, edges.fall, sweep.f1,
                         sweep.f2, expo.t0_frac, expo.decay, _preview_discrete_base());
    _preview->set_additions(_phase_dial ? _phase_dial->value() : 0.0, sweep.law, _snr_db());
}

// ---------------------------------------------------------------------------------------
// Numeric mode

QString SineWaveEditor::_signal_type() const {
    // Anything but a checked fixed-point box reads as floating point, including the time before
    // the boxes exist.
    return (_fixed_check && _fixed_check->isChecked()) ? kFixedPoint : kFloatingPoint;
}

void SineWaveEditor::_set_signal_type(const QString& which) {
    {
        // Both boxes change with their signals blocked, so the mode is applied once, after they
        // agree, and not from a state where both or neither are checked. A text that matches
        // neither type unchecks both, which _signal_type() reads as floating point.
        const QSignalBlocker block_float(_float_check);
        const QSignalBlocker block_fixed(_fixed_check);
        _float_check->setChecked(which == kFloatingPoint);
        _fixed_check->setChecked(which == kFixedPoint);
    }
    _apply_numeric_mode();
}

void SineWaveEditor::_on_float_type_toggled(bool checked) {
    // A box that is switched off needs no action: the one switched on clears its partner and
    // applies the mode.
    if (!checked) return;
    {
        const QSignalBlocker block(_fixed_check);
        _fixed_check->setChecked(false);
    }
    _apply_numeric_mode();
}

void SineWaveEditor::_on_fixed_type_toggled(bool checked) {
    if (!checked) return;
    {
        // Without the blocker, clearing the partner would send a second toggled signal in the
        // middle of this one.
        const QSignalBlocker block(_float_check);
        _float_check->setChecked(false);
    }
    _apply_numeric_mode();
}

double SineWaveEditor::_dc_level() const {
    const double position = _dc_slider->value();
    // A caller that is about to change the slider's range or the numeric mode has to read the
    // level first, as the same position means something else afterwards.
    return _counts_mode() ? position : position / DC_SLIDER_SCALE;
}

QString SineWaveEditor::_fmt_amp(double v) const {
    return _counts_mode() ? QString::number(static_cast<qint64>(_round_half_even(v))) : _fmt(v, 4);
}

QString SineWaveEditor::_fmt_dc(double v) const {
    return _fmt_amp(v);
}

double SineWaveEditor::_dc_tick_step() const {
    // A range of -10 to 10 spans 20 and gets a tick every 5; -100 to 100 spans 200 and gets one
    // every 50.
    return (_k.DC_VALUE_MAX - _k.DC_VALUE_MIN) <= 20.0 ? 5.0 : 50.0;
}

QString SineWaveEditor::_dc_tick_text(double value, bool signed_text) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    QString text = QString::fromLatin1(buf);
    // Just a positive value needs the sign added, as the number already carries its minus: with
    // the unit V, 10 reads "+10 V" and -10 reads "-10 V". Zero stays without a sign.
    if (signed_text && value > 0) text.prepend(QLatin1Char('+'));
    const QString unit = _shown_unit(_k.DC_SLIDER_UNIT, ArgumentRole::dc_level);
    if (!unit.isEmpty()) text += QLatin1Char(' ') + unit;
    return text;
}

QString SineWaveEditor::_shown_unit(const char* constant, ArgumentRole role) const {
    // The constant is the waveform table's unit in floating point, or a text
    // of the variant's own ("%"); in fixed point a unit of the table reads as
    // the table's fixed-point one ("counts", "counts^2").
    const QString text = _text(constant);
    if (!_fixed_numeric) return text;
    const Waveform* row = find_waveform(_k.WAVEFORM_KEY);
    const ArgumentRow* argument = row ? row->argument_with(role) : nullptr;
    // The text itself tells the two cases apart: if it equals the table's floating-point unit it
    // is swapped for the fixed-point one, otherwise it is the variant's own and stays.
    if (!argument || text != QLatin1String(unit_text(argument->unit))) return text;
    return QString::fromLatin1(unit_text(argument->unit, true));
}

void SineWaveEditor::_update_numeric_labels() {
    _amp_unit->setText(_shown_unit(_k.AMP_DIAL_UNIT, ArgumentRole::amplitude));
    _dc_unit->setText(_shown_unit(_k.DC_SLIDER_UNIT, ArgumentRole::dc_level));
    if (_freq_unit) _freq_unit->setText(_shown_unit(_k.FREQ_DIAL_UNIT, ArgumentRole::frequency));
    if (_counts_mode()) {
        // These end labels are plain text and are not made from DC_FIXED_MIN and DC_FIXED_MAX, so
        // a change to those limits has to be carried over here by hand.
        _dc_tick_lo->setText(QStringLiteral("-10000"));
        _dc_tick_hi->setText(QStringLiteral("+10000"));
    } else {
        _dc_tick_lo->setText(_dc_tick_text(_k.DC_VALUE_MIN));
        _dc_tick_hi->setText(_dc_tick_text(_k.DC_VALUE_MAX, true));
    }
    _dc_tick_mid->setText(QStringLiteral("0"));
    // The unit texts may have changed above, and the widths were fixed for the old ones.
    for (const auto& [unit, pad] : _unit_pairs) _size_unit_pair(unit, pad);
}

void SineWaveEditor::_apply_numeric_mode() {
    const bool want_fixed = _signal_type() == kFixedPoint;
    // The values are scaled just when the mode really changes. Applying the same mode again, as a
    // repeated _set_signal_type does, must not multiply or divide them a second time.
    const bool converting = want_fixed != _fixed_numeric;
    // Both values are read before any range is changed, because a new range can move the controls
    // and a new mode changes what the slider's position means.
    double amp = _amp_dial->value();
    double dc = _dc_level();
    {
        const UpdatingGuard guard(*this);
        // Variants without voltage ranges keep their numbers and limits in both modes; for them
        // just the flag, labels and readouts are updated.
        if (_k.VOLT_NUMERIC_RANGES && converting) {
            if (want_fixed) {
                amp = std::clamp(_round_half_even(amp * FIXED_SCALE), 0.0, static_cast<double>(AMP_FIXED_MAX));
                dc = std::clamp(_round_half_even(dc * FIXED_SCALE), static_cast<double>(DC_FIXED_MIN),
                                static_cast<double>(DC_FIXED_MAX));
                _amp_dial->setInteger(true);
                _amp_dial->setRange(0.0, AMP_FIXED_MAX, true);
                _amp_dial->setValue(amp, false);
                // QSlider pulls a value into its present range, so the new limits have to be in
                // place before the converted level is set.
                _dc_slider->setMinimum(DC_FIXED_MIN);
                _dc_slider->setMaximum(DC_FIXED_MAX);
                _dc_slider->setTickInterval(5000);
                _dc_slider->setSingleStep(1);
                _dc_slider->setPageStep(100);
                _dc_slider->setValue(static_cast<int>(dc));
            } else {
                amp = std::clamp(amp / FIXED_SCALE, 0.0, AMP_FLOAT_MAX);
                dc = std::clamp(dc / FIXED_SCALE, DC_MIN, DC_MAX);
                _amp_dial->setInteger(false);
                _amp_dial->setRange(0.0, AMP_FLOAT_MAX, true);
                _amp_dial->setValue(amp, false);
                _dc_slider->setMinimum(static_cast<int>(DC_MIN * DC_SLIDER_SCALE));
                _dc_slider->setMaximum(static_cast<int>(DC_MAX * DC_SLIDER_SCALE));
                _dc_slider->setTickInterval(500);
                _dc_slider->setSingleStep(1);
                _dc_slider->setPageStep(50);
                // The level is back in volts here, so it is turned into a slider position again;
                // the fixed-point branch could set its counts directly.
                _dc_slider->setValue(static_cast<int>(_round_half_even(dc * DC_SLIDER_SCALE)));
            }
        }
        // Must come before the labels and readouts below, since _shown_unit reads this flag to
        // choose the unit. While the controls were being converted it still held the old mode.
        _fixed_numeric = want_fixed;
        _update_numeric_labels();
        _amp_edit->setText(_fmt_amp(_amp_dial->value()));
        _dc_edit->setText(_fmt_dc(_dc_level()));
    }
    _refresh_preview();
}

// ---------------------------------------------------------------------------------------
// Parameter record

QVariantMap SineWaveEditor::parameters() const {
    // Takes a snapshot of the controls without changing any. The keys are read by name in
    // _generator_positional_args, _generator_call, _record_source and _on_run, so renaming one
    // means changing it there too.
    QVariantMap record;
    record.insert(QStringLiteral("signal_type"), _signal_type());
    const QString name = _name_edit->text().trimmed();
    record.insert(QStringLiteral("signal_name"), name.isEmpty() ? _text(_k.WAVEFORM_NAME) : name);
    record.insert(QStringLiteral("destination"), _dest_edit->text().trimmed());
    record.insert(QStringLiteral("format"), _format_tumbler->currentText());

    const QString samples_text = _samples_edit->text().trimmed();
    double count = kSamplesFallback;
    // The text is read as it stands, committed or not: 1000.7 gives 1000, and a blank or
    // unreadable one gives 1024. The limits of 16 and 10000000 are applied by _from_edit at a
    // commit and not here.
    if (!samples_text.isEmpty()) count = std::trunc(_parse_number(samples_text).value_or(kSamplesFallback));
    // A count that fits an int is stored as one. Beyond that it is held to 9.0e18, which lies
    // inside the 64-bit range of about 9.22e18, so the cast does not overflow: 3000000000 is kept
    // exactly.
    if (count >= std::numeric_limits<int>::min() && count <= std::numeric_limits<int>::max())
        record.insert(QStringLiteral("n_samples"), static_cast<int>(count));
    else
        record.insert(QStringLiteral("n_samples"), static_cast<qlonglong>(std::clamp(count, -9.0e18, 9.0e18)));

    record.insert(QStringLiteral("fs"), _fs_dial->value());
    record.insert(QStringLiteral("frequency"), _freq_dial ? _freq_dial->value() : 0.0);
    if (_counts_mode()) {
        // Stored as integers so that to_generator_arg passes them on as integer arguments; the
        // floating-point branch stores doubles.
        record.insert(QStringLiteral("amplitude"), static_cast<int>(_round_half_even(_amp_dial->value())));
        record.insert(QStringLiteral("dc_level"), static_cast<int>(_round_half_even(_dc_level())));
    } else {
        record.insert(QStringLiteral("amplitude"), _amp_dial->value());
        record.insert(QStringLiteral("dc_level"), _dc_level());
    }
    record.insert(QStringLiteral("index_percent"), _circular_gauge->value());
    record.insert(QStringLiteral("add_noise"), _noise_check->isChecked());
    record.insert(QStringLiteral("snr_db"), _snr_dial->value());
    // The key is present just when there is a phase dial, and _generator_call takes its presence
    // as the sign to set the phase.
    if (_phase_dial) record.insert(QStringLiteral("phase"), _phase_dial->value());
    return record;
}

// ---------------------------------------------------------------------------------------
// Run

void SineWaveEditor::_set_status(const QString& text) {
    _status_log->setPlainText(text);
}

void SineWaveEditor::_reset_progress_gauge() {
    if (_circular_gauge && _circular_gauge->value() > 0.0) _circular_gauge->setValue(0.0);
}

void SineWaveEditor::_on_synthesis_progress(double percent) {
    _circular_gauge->setValue(percent);
    // The synthesis runs on the window's own thread, so without this the gauge would not be
    // repainted until the end. User input is handled here as well, in the middle of a run, which
    // is why _on_run disables Run beforehand.
    QCoreApplication::processEvents();
}

// Builds the generator's arguments by position: the common ones, then the variant's extras, then
// start values for whatever the row has beyond those. The phase is set last, by name, so that it
// replaces a start value put in its place.
std::vector<GeneratorArg> SineWaveEditor::_generator_call(const QVariantMap& record) const {
    std::vector<GeneratorArg> args;
    const QVariantList positional = _generator_positional_args(record);
    const QVariantList extra = _generator_extra_args();
    args.reserve(static_cast<std::size_t>(positional.size() + extra.size()));
    for (const QVariant& value : positional) args.push_back(to_generator_arg(value));
    for (const QVariant& value : extra) args.push_back(to_generator_arg(value));
    // Arguments this window has no control for run at their start values.
    if (const Waveform* row = find_waveform(_k.WAVEFORM_KEY); row != nullptr && args.size() < row->arguments.size()) {
        const std::string type = record.value(QStringLiteral("signal_type")).toString().toStdString();
        StartContext ctx;
        ctx.fixed_point = generate_signal::_wants_integer(SignalType(type));
        std::vector<GeneratorArg> starts = start_arguments(*row, type, ctx);
        // Six common arguments and one extra in a row of nine leave the last two to be filled from
        // starts[7] and starts[8]. The first seven start values are passed over, so a control's
        // value is not overwritten.
        for (std::size_t i = args.size(); i < starts.size(); ++i) args.push_back(std::move(starts[i]));
    }
    // The phase dial drives the generator's phase argument, wherever the row has it.
    if (const Waveform* row = find_waveform(_k.WAVEFORM_KEY);
        row != nullptr && record.contains(QStringLiteral("phase"))) {
        // Both lengths bound the search, since the list of arguments and the row need not be
        // equally long.
        for (std::size_t i = 0; i < row->arguments.size() && i < args.size(); ++i)
            if (row->arguments[i].name == "phase")
                args[i] = GeneratorArg(record.value(QStringLiteral("phase")).toDouble());
    }
    return args;
}

SignalRecord SineWaveEditor::_synthesize(std::vector<GeneratorArg> args, const ProgressCallback& progress) const {
    // The noise level is not one of the arguments; it is read here from the box and the dial, and
    // stays empty when noise is off.
    return run_signal(
        {.generator = _k.GENERATOR_NAME, .arguments = std::move(args), .seed = generator_seed, .snr_db = _snr_db()},
        progress);
}

void SineWaveEditor::_on_run() {
    // A samples readout that was never committed may hold no number at all.
    const QString samples_text = _samples_edit->text().trimmed();
    // Text that is not a number ends the run before anything is changed. A blank readout passes,
    // because parameters() then uses its fallback count.
    if (!samples_text.isEmpty() && !_parse_number(samples_text)) return;

    // Taken once, before the run. Events are handled while the signal is made, so the name, folder
    // and format for saving come from this copy and not from controls that may have changed
    // meanwhile.
    const QVariantMap record = parameters();
    const QString title = _text(_k.WAVEFORM_TITLE);
    if (record.value(QStringLiteral("destination")).toString().isEmpty()) {
        QMessageBox::warning(this, title, QStringLiteral("Please choose a Destination folder before running."));
        return;
    }

    _circular_gauge->setValue(0.0);
    _set_status(QStringLiteral("Synthesizing signal…"));
    // Disabling the focused Run would hand the focus on to Close, and the next
    // Space would close the editor: the window holds the focus during the run
    // and gives it back to Run afterwards.
    const bool run_had_focus = _run_btn->hasFocus();
    if (run_had_focus) setFocus(Qt::OtherFocusReason);
    _run_btn->setEnabled(false);
    // Lets the status text and the emptied gauge be painted before the work begins. Run is already
    // disabled, so a waiting click cannot start a second run from here.
    QCoreApplication::processEvents();

    // Stays empty on any failure, whether in the synthesis or in saving, and so decides alone
    // which ending follows.
    std::optional<QString> written;
    QString failure;
    try {
        // Without a seed of its own, a noise Run draws a fresh one, which the file's recipe keeps.
        const SignalRecord made =
            _synthesize(_generator_call(record), [this](int percent) { _on_synthesis_progress(percent); });
        const std::filesystem::path path =
            save_record(made, record.value(QStringLiteral("signal_name")).toString().toStdString(),
                        record.value(QStringLiteral("destination")).toString().toStdString(),
                        record.value(QStringLiteral("format")).toString().toStdString());
        written = QString::fromStdU16String(path.u16string());
    } catch (const std::exception& error) {
        failure = failure_text(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }

    // The gauge is emptied before the message box opens, because the box waits for the user with
    // the editor still in view; the status line follows when the box is closed.
    if (!written) {
        // Nothing was saved: the gauge must not read 100 % beside the error.
        _circular_gauge->setValue(0.0);
        QMessageBox::critical(this, title, QStringLiteral("Could not synthesize the signal:\n") + failure);
        _set_status(QStringLiteral("Error: ") + failure);
    }
    // Comes before the focus is handed back, as a disabled button cannot take it.
    _run_btn->setEnabled(true);
    // Run gets the focus back just if the window still holds it or nothing does; a user who moved
    // to another control during the run stays there.
    if (run_had_focus && (!focusWidget() || focusWidget() == this)) _run_btn->setFocus(Qt::OtherFocusReason);
    if (written) _set_status(QStringLiteral("Signal synthesis completed.\nThe file has been saved to:\n") + *written);
    // Sent after a failed run as well as a good one, with the record as it was at the start. The
    // two early returns above send nothing.
    emit runRequested(record);
}

// ---------------------------------------------------------------------------------------
// Destination

void SineWaveEditor::_browse_destination() {
    // The dialog opens at the home folder unless something better is found. A typed folder is used
    // if it exists, else its parent: with /data/out present, typing /data/out/new opens /data/out.
    // The saved destination is looked at just when the field is blank.
    QString start = QDir::homePath();
    const QString typed = _dest_edit->text().trimmed();
    if (!typed.isEmpty()) {
        const QFileInfo info(typed);
        if (info.isDir())
            start = typed;
        else if (QFileInfo(info.absolutePath()).isDir())
            start = info.absolutePath();
    } else {
        const QString saved = get_config().destination.trimmed();
        if (!saved.isEmpty() && QFileInfo(saved).isDir()) start = saved;
    }
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Destination"), start);
    // A cancelled dialog returns an empty text, and the field keeps what it had.
    if (chosen.isEmpty()) return;
    _dest_edit->setText(chosen);
    // setText sends no textEdited signal, so the connection made in _wire_gauge_reset does not
    // fire and the reset is made by hand.
    _reset_progress_gauge();
}

}  // namespace ondrel
