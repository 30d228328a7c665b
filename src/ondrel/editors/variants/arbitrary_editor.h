// The arbitrary waveform editor: one period as a table of points, repeated at
// the frequency of the frequency dial with straight lines between the points,
// its peak magnitude scaled to the amplitude, plus the DC level.
//
// The points are typed into a text field ("0, 1, 0.5, -1": numbers between
// commas, blanks, semicolons or line breaks) or loaded from a column of any
// file the library reads (CSV, HDF5, MAT, Parquet, WAV) with Load…; a file
// with several columns asks which one. The message line under the field says
// how many points the table has, where they came from, or why the generator
// would refuse them. The sketch draws three periods of the table. The Run's
// recipe holds the points themselves, so that the file is made again without
// the file they came from.
#pragma once

#include "ondrel/editors/sine_editor.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace ondrel {

class ArbitraryEditor : public SineWaveEditor {
    Q_OBJECT

public:
    static constexpr EditorConstants CONSTANTS = with_waveform(SineWaveEditor::CONSTANTS, "arbitrary");
    // Milliseconds the typed points must rest before they are read again.
    static constexpr int SETTLE_MS = 250;
    // A loaded column longer than this is refused: a period table, not a record.
    static constexpr std::size_t MAX_LOADED_POINTS = 100000;

    explicit ArbitraryEditor(QWidget* parent = nullptr) : ArbitraryEditor(CONSTANTS, parent) {}

    void _add_edge_slider_row(QGridLayout* grid, Qt::Alignment alignment) override;
    QVariantList _generator_positional_args(const QVariantMap& record) const override;
    QVariantMap parameters() const override;
    void _limit_waveform_frequency() override;

    QString _points_text() const;
    // Reads the points now: the message line and the sketch. True when the
    // generator would take them.
    bool _check_points();
    bool _message_is_problem() const;

    // Load…: a file dialog, then _load_points_file.
    void _choose_points_file();
    // Loads the points from a column of a file: `column` when given, else the
    // only column of more than one value, else the one the user picks (the
    // first such column preselected, as the command line's --points-file
    // takes it). A file that cannot be read, a missing column or one that is
    // too long is refused with a message box naming the file and the reason;
    // the points stay. True when points were loaded.
    bool _load_points_file(const QString& path, const std::optional<QString>& column = std::nullopt);
    // Asks which column to load (modal); the index chosen, or none on cancel.
    // Tests replace it.
    std::function<std::optional<int>(const QStringList& items, int current)> choose_column;

    QLineEdit* _points_edit = nullptr;
    QPushButton* _load_btn = nullptr;
    QLabel* _points_message = nullptr;
    QTimer* _points_timer = nullptr;

protected:
    ArbitraryEditor(const EditorConstants& constants, QWidget* parent) : SineWaveEditor(constants, parent) {}

private:
    QString _source;       // where the points came from, for the message line
    QString _last_folder;  // the folder of the last file loaded, where Load… starts
};

}  // namespace ondrel
