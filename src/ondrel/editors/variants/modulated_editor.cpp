/*
 * Adds a row of modulation controls to the sine editor and turns their state into a preview
 * sketch, a record and generator arguments. The numbers live in _values, not in the sliders: a
 * slider move stores the value of its position, while a typed number is stored clamped and the
 * slider goes to the nearest position. The two words are read from the tumblers when needed. User
 * changes end in _changed, which brings the sketch up to date before the preview is refreshed.
 * Captions, units, choices and start values come from the "modulated" waveform row, so names used
 * here must exist there.
 */
#include "ondrel/editors/variants/modulated_editor.h"
#include "ondrel/editors/readout_commit.h"

#include "ondrel/editors/variants/variant_support.h"
#include "ondrel/widgets/instrument_dial.h"
#include "ondrel/widgets/instrument_tumbler.h"
#include "ondrel/widgets/ticked_slider.h"
#include "synthesis/run.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>

namespace ondrel {

namespace {

constexpr int kTumblerWidth = 120;
constexpr int kTumblerHeight = 100;
constexpr int kReadoutWidth = 72;
constexpr int kSliderMinimumWidth = 64;
constexpr double kInactiveOpacity = 0.35;
constexpr int kSliderTicks = 4;  // tick intervals along a slider (the depth's marks 1)

const Waveform& row() {
    return waveform_row("modulated");
}

const ArgumentRow& argument(const char* name) {
    // The lookup result is dereferenced untested: the name must be an argument of the modulated
    // waveform.
    return *row().argument(name);
}

QString text_of(std::string_view text) {
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What the tumblers show of a word: the modulations in capitals (AM), the shapes capitalised (Sine).
QString shown_word(const char* argument_name, std::string_view word) {
    const QString text = text_of(word);
    if (std::string_view(argument_name) == "modulation") return text.toUpper();
    // For example, "triangle" becomes "Triangle"; just the display changes, as word_at returns the
    // word from the table.
    return text.left(1).toUpper() + text.mid(1);
}

// The word of a tumbler position.
QString word_at(const char* argument_name, const InstrumentTumbler* tumbler) {
    const auto choices = argument(argument_name).choices;
    // A tumbler not yet built counts as position 0. A negative index turns into a huge unsigned
    // number here, so the range test below sends it to the first choice too.
    const auto i = static_cast<std::size_t>(tumbler ? tumbler->currentIndex() : 0);
    return text_of(i < choices.size() ? choices[i] : choices[0]);
}

std::size_t at(ModulatedSignalEditor::Control which) {
    return static_cast<std::size_t>(which);
}

}  // namespace

ModulatedSignalEditor::ModulatedSignalEditor(const EditorConstants& constants, QWidget* parent)
    : SineWaveEditor(constants, parent) {
    // The values exist before any widget does; the row's builders then read their start positions
    // and readouts from them.
    for (std::size_t i = 0; i < SLIDERS.size(); ++i) _values[i] = argument(SLIDERS[i].argument).start.value;
}

// ---------------------------------------------------------------------------------------
// The third row: modulation, modulating shape, modulating frequency and amounts

QVBoxLayout* ModulatedSignalEditor::_build_tumbler_column(const char* argument_name, InstrumentTumbler*& tumbler) {
    // Sets the caller's member through the reference, so _modulation and _modulating_shape can
    // read the tumbler once this returns.
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const ArgumentRow& a = argument(argument_name);
    const QString caption = text_of(a.caption);
    column->addWidget(_field_label(caption, true));
    QStringList items;
    // The items keep the order of the table's choices; word_at depends on this, since it uses the
    // tumbler's index to look up the word.
    for (std::string_view word : a.choices) items << shown_word(argument_name, word);
    tumbler = new InstrumentTumbler(items, this);
    tumbler->setFixedSize(kTumblerWidth, kTumblerHeight);
    _name_control(tumbler, caption);
    column->addWidget(tumbler, 0, Qt::AlignHCenter);
    return column;
}

QGridLayout* ModulatedSignalEditor::_build_slider_rows() {
    auto* rows = new QGridLayout();
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(0);
    rows->setColumnStretch(1, 1);
    // Starts at depth because the modulating frequency has its own column; rows from here on share
    // the index of SLIDERS.
    for (std::size_t i = at(Control::depth); i < SLIDERS.size(); ++i) {
        const Control which = static_cast<Control>(i);
        const SliderScale& scale = SLIDERS[i];
        const ArgumentRow& a = argument(scale.argument);
        const QString caption = text_of(a.caption);

        _captions[i] = _field_label(caption);
        auto* slider = new TickedSlider(Qt::Horizontal, this);
        slider->setRange(0, scale.positions);
        slider->setTickPosition(QSlider::TicksBelow);
        // With four intervals, depth has a mark every 50 positions, or 0.5, and deviation one
        // every 500 positions, or 5000 Hz.
        slider->setTickInterval(scale.positions / kSliderTicks);
        slider->setSingleStep(1);
        // A page is a twentieth of the range, 10 positions or 0.1 for depth; the lower bound of 1
        // keeps a short scale from getting a page of zero.
        slider->setPageStep(std::max(1, scale.positions / 20));
        slider->setMinimumWidth(kSliderMinimumWidth);
        _name_control(slider, caption);
        _sliders[i] = slider;
        // Set before _connect_slider, so _on_slider does not run and replace the start value with
        // that of the nearest position.
        slider->setValue(_position_of_value(which, _values[i]));
        _edits[i] = _make_readout(_fmt(_values[i], 4), caption);
        _edits[i]->setFixedWidth(kReadoutWidth);
        _units[i] = _unit_label(QString::fromLatin1(unit_text(a.unit)));

        // Grid rows count from zero while depth is index 1 in SLIDERS: depth goes to row 0,
        // deviation to 1 and index to 2.
        const int r = static_cast<int>(i - at(Control::depth));
        rows->addWidget(_captions[i], r, 0);
        rows->addWidget(slider, r, 1);
        rows->addWidget(_edits[i], r, 2);
        rows->addWidget(_units[i], r, 3);

        _connect_slider(which);
    }
    return rows;
}

QVBoxLayout* ModulatedSignalEditor::_build_frequency_column() {
    const std::size_t f = at(Control::modulating_frequency);
    const SliderScale& scale = SLIDERS[f];
    const ArgumentRow& a = argument(scale.argument);
    auto* column = variant::slider_column();
    // The helper receives the caption and unit as text and hands back just the slider and readout,
    // so _captions and _units keep null for this control.
    std::tie(_sliders[f], _edits[f]) = variant::add_time_slider(
        column, text_of(a.caption), 0, scale.positions, 0, scale.positions / kSliderTicks,
        QString::fromLatin1(unit_text(a.unit)), {QStringLiteral("1 Hz"), QStringLiteral("fs/2")});
    {
        // Placed silently and ahead of _connect_slider, so the stored start value stays exact even
        // if it falls between two positions.
        const QSignalBlocker quiet(_sliders[f]);
        _sliders[f]->setValue(_position_of_value(Control::modulating_frequency, _values[f]));
    }
    _edits[f]->setText(_fmt(_values[f], 4));
    _connect_slider(Control::modulating_frequency);
    return column;
}

void ModulatedSignalEditor::_connect_slider(Control which) {
    // The control is captured by value because the handler outlives this call.
    connect(_sliders[at(which)], &QSlider::valueChanged, this, [this, which](int p) { _on_slider(which, p); });
    connect_commit(_edits[at(which)], this, [this, which] { _on_edit(which); });
}

void ModulatedSignalEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) {
    grid->addLayout(_build_tumbler_column("modulation", _modulation_tumbler), 2, 0, alignment);
    grid->addLayout(_build_tumbler_column("modulating_shape", _shape_tumbler), 2, 1, alignment);
    grid->addLayout(_build_frequency_column(), 2, 2, alignment);
    grid->addLayout(_build_slider_rows(), 2, 3, Qt::AlignTop);

    // Connected once the whole row exists, since the handler touches the captions, sliders,
    // readouts and units of the amounts.
    connect(_modulation_tumbler, &InstrumentTumbler::indexChanged, this, [this] {
        if (_updating) return;
        _apply_active_amount();
        _changed();
    });
    connect(_shape_tumbler, &InstrumentTumbler::indexChanged, this, [this] {
        if (!_updating) _changed();
    });

    // The base build's earlier call returned before reaching the modulating frequency, as its
    // slider was still null. This call applies the fs / 2 limit to the start value; the next two
    // fade the unused amounts and give the preview its first sketch.
    _limit_waveform_frequency();
    _apply_active_amount();
    _update_sketch();
}

// ---------------------------------------------------------------------------------------
// Values

QString ModulatedSignalEditor::_modulation() const {
    return word_at("modulation", _modulation_tumbler);
}

QString ModulatedSignalEditor::_modulating_shape() const {
    return word_at("modulating_shape", _shape_tumbler);
}

ModulatedSignalEditor::Control ModulatedSignalEditor::_active_amount() const {
    const QString m = _modulation();
    if (m == QLatin1String("fm")) return Control::deviation;
    if (m == QLatin1String("pm")) return Control::index;
    // A word other than "fm" or "pm" counts as amplitude modulation.
    return Control::depth;
}

double ModulatedSignalEditor::_maximum(Control which) const {
    // Without an fs dial the table's 20000 Hz applies. The callers clamp between the row's minimum
    // and this value, so it must not fall below that minimum, 1 Hz for the modulating frequency.
    if (which == Control::modulating_frequency && _fs_dial) return _nyquist_frequency();
    return SLIDERS[at(which)].maximum;
}

double ModulatedSignalEditor::_value_of_position(Control which, int position) const {
    const SliderScale& scale = SLIDERS[at(which)];
    // The linear rows all start at 0, so no minimum is added: depth position 50 gives 50 * 2 / 200
    // = 0.5.
    if (!scale.log) return position * scale.maximum / scale.positions;
    const double value = dial_math::ratio_to_value(static_cast<double>(position) / scale.positions, scale.minimum,
                                                   _maximum(which), true);
    // Clamped after the rounding, which can step over the limit: with a maximum of 11026 Hz, four
    // digits would give 11030.
    return std::clamp(dial_math::snap_to_unit(value, _fmt_unit(value, 4)), scale.minimum, _maximum(which));
}

int ModulatedSignalEditor::_position_of_value(Control which, double value) const {
    const SliderScale& scale = SLIDERS[at(which)];
    // Clamping first keeps the position on the slider. A depth of 0.503 has the ratio 0.2515, or
    // 50.3 positions, and lands on 50, so going from value to position and back may change the
    // value.
    const double ratio = dial_math::value_to_ratio(std::clamp(value, scale.minimum, _maximum(which)), scale.minimum,
                                                   _maximum(which), scale.log);
    return static_cast<int>(variant::round_even(ratio * scale.positions));
}

// Enables the amount in use and fades the other two. Their entries in _values are not touched, and
// the modulating frequency is left out because each modulation uses it.
void ModulatedSignalEditor::_apply_active_amount() {
    const std::size_t active = at(_active_amount());
    for (std::size_t i = at(Control::depth); i < SLIDERS.size(); ++i) {
        const bool on = i == active;
        for (QWidget* w : {static_cast<QWidget*>(_captions[i]), static_cast<QWidget*>(_sliders[i]),
                           static_cast<QWidget*>(_edits[i]), static_cast<QWidget*>(_units[i])}) {
            if (!w) continue;
            w->setEnabled(on);
            // The style sheets give disabled controls no look of their own: an unused amount fades.
            if (on) {
                // Qt deletes the installed effect here, which brings back the full look.
                w->setGraphicsEffect(nullptr);
            } else if (!w->graphicsEffect()) {
                // Made once per faded widget, which then owns it; a repeated call finds the effect
                // and leaves it.
                auto* fade = new QGraphicsOpacityEffect(w);
                fade->setOpacity(kInactiveOpacity);
                w->setGraphicsEffect(fade);
            }
        }
    }
}

void ModulatedSignalEditor::_update_sketch() {
    // Needs the preview but not the third row: missing tumblers read as the first choices and the
    // numbers come from _values.
    if (!_preview) return;
    ModulationSketch sketch;
    switch (_active_amount()) {
        case Control::deviation:
            sketch.kind = ModulationSketch::Kind::fm;
            break;
        case Control::index:
            sketch.kind = ModulationSketch::Kind::pm;
            break;
        default:
            sketch.kind = ModulationSketch::Kind::am;
            break;
    }
    const QString shape = _modulating_shape();
    sketch.shape = shape == QLatin1String("square")     ? ModulationSketch::Shape::square
                   : shape == QLatin1String("triangle") ? ModulationSketch::Shape::triangle
                                                        : ModulationSketch::Shape::sine;
    sketch.modulating_frequency = _value(Control::modulating_frequency);
    // All three amounts are handed over whatever the modulation; the kind set above tells them
    // apart.
    sketch.depth = _value(Control::depth);
    sketch.deviation = _value(Control::deviation);
    sketch.index = _value(Control::index);
    _preview->set_modulation(sketch);
}

void ModulatedSignalEditor::_changed() {
    _update_sketch();
    _refresh_preview();
}

// ---------------------------------------------------------------------------------------
// Handlers

void ModulatedSignalEditor::_on_slider(Control which, int position) {
    // Ignores the slider move made by _on_edit, which has already stored the typed value.
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        // Replaces a value typed earlier, even one between two positions, by the value of the new
        // position.
        _values[at(which)] = _value_of_position(which, position);
        _edits[at(which)]->setText(_fmt(_value(which), 4));
    }
    _changed();
}

void ModulatedSignalEditor::_on_edit(Control which) {
    if (_updating) return;
    {
        // The guard must cover setValue: without it _on_slider would run and store the position's
        // value over the typed one. A typed depth of 0.503 stays 0.503 while its slider stands at
        // 50, the position of 0.5.
        const UpdatingGuard guard(*this);
        // A text that is no number gives the readout back its value.
        if (const auto typed = _parse_number(_edits[at(which)]->text())) {
            // Out-of-range numbers are pulled in, not refused: a depth of 3 becomes 2.
            _values[at(which)] = std::clamp(*typed, SLIDERS[at(which)].minimum, _maximum(which));
            _sliders[at(which)]->setValue(_position_of_value(which, _value(which)));
        }
        // Shows four digits, while _values keeps the number as typed and clamped.
        _edits[at(which)]->setText(_fmt(_value(which), 4));
    }
    _changed();
}

void ModulatedSignalEditor::_limit_waveform_frequency() {
    // The carrier is limited first, by the base editor; the rest does the same for the modulating
    // frequency. With fs / 2 at 4000 Hz, 5000 becomes 4000 and stays there when fs is raised
    // again.
    SineWaveEditor::_limit_waveform_frequency();
    const std::size_t f = at(Control::modulating_frequency);
    if (!_sliders[f]) return;  // the base build calls this before the third row exists
    // The value stays unless fs / 2 pulls it down; its position follows the new range.
    _values[f] = std::clamp(_values[f], SLIDERS[f].minimum, _maximum(Control::modulating_frequency));
    {
        // Blocks _on_slider, which would otherwise store the rounded value of the position in
        // place of the exact one.
        const QSignalBlocker quiet(_sliders[f]);
        _sliders[f]->setValue(_position_of_value(Control::modulating_frequency, _values[f]));
    }
    _edits[f]->setText(_fmt(_values[f], 4));
    _update_sketch();
}

// ---------------------------------------------------------------------------------------
// Record and generator call

QVariantMap ModulatedSignalEditor::parameters() const {
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("modulation"), _modulation());
    record.insert(QStringLiteral("modulating_shape"), _modulating_shape());
    // The unused amounts are recorded too, each under its generator argument's name.
    for (std::size_t i = 0; i < SLIDERS.size(); ++i)
        record.insert(QString::fromLatin1(SLIDERS[i].argument), _values[i]);
    return record;
}
// Sorts the record's values into numbers and texts by argument name, lets plan_run make the
// argument list, and unpacks that list in the plan's order into plain variants.
QVariantList ModulatedSignalEditor::_generator_positional_args(const QVariantMap& record) const {
    // The record's value of each generator argument, by name: the base
    // controls under their record keys, this row's under the argument names.
    RunChoices choices;
    choices.waveform = &row();
    choices.signal_type = record.value(QStringLiteral("signal_type")).toString().toStdString();
    for (const ArgumentRow& a : row().arguments) {
        const std::string name(a.name);
        QString key = text_of(a.name);
        switch (a.role) {
            case ArgumentRole::signal_type:
                // Already passed on through choices.signal_type above.
                continue;
            case ArgumentRole::amplitude:
                key = QStringLiteral("amplitude");
                break;
            case ArgumentRole::sampling_frequency:
                key = QStringLiteral("fs");
                break;
            case ArgumentRole::frequency:
                key = QStringLiteral("frequency");
                break;
            case ArgumentRole::dc_level:
                key = QStringLiteral("dc_level");
                break;
            case ArgumentRole::n_samples:
                key = QStringLiteral("n_samples");
                break;
            case ArgumentRole::shape:
                // The argument's own name is the record key here, as parameters() writes it.
                break;
        }
        if (!record.contains(key)) continue;  // left to its start value
        if (a.kind == ArgumentKind::number)
            choices.numbers[name] = record.value(key).toDouble();
        else
            choices.texts[name] = record.value(key).toString().toStdString();
    }
    QVariantList args;
    for (const GeneratorArg& arg : plan_run(choices).request.arguments) {
        std::visit(
            [&args](const auto& value) {
                using V = std::decay_t<decltype(value)>;
                // Doubles go in as they are and strings become QString; a value of another type
                // would add nothing to the list.
                if constexpr (std::is_same_v<V, double>)
                    args << value;
                else if constexpr (std::is_same_v<V, std::string>)
                    args << QString::fromStdString(value);
            },
            arg.value());
    }
    return args;
}

}  // namespace ondrel
