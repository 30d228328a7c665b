// ondrel-cli measure: the facts a bench instrument shows beside its screen,
// of a record that generate would write or of a signal in a data file.
//
//   ondrel-cli measure KEY [generate's options] [--json]
//   ondrel-cli measure --recipe FILE [options] [--json]
//   ondrel-cli measure FILE [--signal NAME] [--fs HZ] [reading options] [--json]
//
// --json prints one object: source, signal, unit, n, fs, min, max, mean, rms,
// peak_to_peak, crest_factor, dominant_frequency (Hz) and thd (a ratio), in the
// record's units (volts, or counts for integer samples); a fact that does not
// exist (no fs, a silent record, no clear fundamental) is null.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ondrel::cli {

int run_measure_command(const std::vector<std::string>& args, std::ostream& out);

}  // namespace ondrel::cli
