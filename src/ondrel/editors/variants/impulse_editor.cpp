/*
 * Turns one slider position into a percent of the record and, from that, into a sample index for
 * the generator. The slider holds the state: percent and index are computed from it at each call,
 * so the index also follows the current number of samples. A typed percent moves the slider first,
 * and the readout is then written back from it.
 */
#include "ondrel/editors/variants/impulse_editor.h"
#include "ondrel/editors/readout_commit.h"

#include "ondrel/editors/variants/variant_support.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

namespace ondrel {

// Until the row is built the slider is null and position 0 stands in for it.
double ImpulseSignalEditor::_location_percent() const {
    return variant::percent_of_position(_location_slider ? _location_slider->value() : 0, LOCATION_MAX_PERCENT);
}

long long ImpulseSignalEditor::_location_index() const {
    return variant::index_of_percent(_location_percent(), _n_samples_value());
}

void ImpulseSignalEditor::_add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) {
    QVBoxLayout* column = variant::slider_column();
    std::tie(_location_slider, _location_edit) =
        _add_time_slider(column, _text(_location_title), 0, LOCATION_STEPS - 1, 0, 10, QStringLiteral("%"),
                         {QStringLiteral("0 %"), QStringLiteral("50 %"), QStringLiteral("100 %")});
    grid->addLayout(column, 2, 2, alignment);
    // Connected after the slider is built, so the build itself does not run this handler; the
    // readout gets its first text from the call at the end.
    connect(_location_slider, &QSlider::valueChanged, this, &ImpulseSignalEditor::_on_row_slider);
    connect_commit(_location_edit, this, &ImpulseSignalEditor::_on_location_edit);
    _write_row_edits();
}

void ImpulseSignalEditor::_write_row_edits() {
    if (_location_edit) _location_edit->setText(variant::fixed0(_location_percent()));
}

void ImpulseSignalEditor::_on_location_edit() {
    if (_updating) return;
    {
        const UpdatingGuard guard(*this);
        // A text that is no number leaves the slider where it is. The readout is rewritten in both
        // cases, so it shows the percent of the position in force, not the text typed.
        if (const auto typed = _parse_number(_location_edit->text()))
            _location_slider->setValue(variant::position_of_percent(*typed, LOCATION_MAX_PERCENT));
        _write_row_edits();
    }
    _refresh_preview();
}

PreviewExponentialParams ImpulseSignalEditor::_preview_exponential_params() const {
    // The preview takes the location as a fraction of the record: 50 % becomes 0.5.
    return {_location_percent() / 100.0, 0.0};
}

QVariantList ImpulseSignalEditor::_generator_positional_args(const QVariantMap& record) const {
    // The order is the generator's positional order, with no frequency among the values.
    return {record.value(QStringLiteral("signal_type")), record.value(QStringLiteral("amplitude")),
            record.value(QStringLiteral("fs")),          record.value(QStringLiteral("dc_level")),
            record.value(QStringLiteral("n_samples")),   record.value(QStringLiteral("location"))};
}

QVariantMap ImpulseSignalEditor::parameters() const {
    // Calls the sine editor's version directly, passing over the exponential editor's, whose row
    // is not built here.
    QVariantMap record = SineWaveEditor::parameters();
    record.insert(QStringLiteral("location_percent"), _location_percent());
    record.insert(QStringLiteral("location"), static_cast<qlonglong>(_location_index()));
    return record;
}

}  // namespace ondrel
