// ondrel-cli play: a record through the sound card, synthesized exactly as
// generate makes it, or read from a signal file.
//
//   ondrel-cli play KEY [generator options] [--loop] [--device NAME]
//   ondrel-cli play FILE [--signal NAME] [--fs HZ] [--dtype int16|float32] [--loop] [--device NAME]
//   ondrel-cli play --list-devices
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ondrel::cli {

// Exit status: 0 when the last sample has sounded, 1 when the record or the
// output refuses (no sound server, no such device, a file that cannot be
// read), 2 for a usage error, 130 after Ctrl-C.
int run_play(const std::vector<std::string>& args);
void print_play_help(std::ostream& out);
// The usage lines of play, for the main help.
void print_play_usage(std::ostream& out);

}  // namespace ondrel::cli
