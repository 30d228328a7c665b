// The `generate`, `recipe` and `help` commands of ondrel-cli, and the texts
// they share with the program's main help.
#pragma once

#include <ostream>

#include "cli/options.h"
#include <string>
#include <vector>

namespace ondrel::cli {

// ondrel-cli generate KEY ... / generate --recipe FILE ...
int run_generate(const std::vector<std::string>& args);
// ondrel-cli recipe FILE
int run_recipe(const std::vector<std::string>& args);

// The usage lines of generate and recipe, for the main help.
void print_generate_usage(std::ostream& out);
// The help topics of `ondrel-cli help TOPIC` that this file answers
// (generate, recipe, formats, exit-codes, units, seeds, and every waveform
// key); false when the topic is not one of them.
bool print_help_topic(const std::string& topic, std::ostream& out);
// The waveform keys with their titles, one a line.
void print_keys(std::ostream& out);
// The list of topics, for the main help.
void print_help_topics(std::ostream& out);
// "ondrel-cli (Ondrel) 0.1.0", the version of the CMake project
std::string version_text();

}  // namespace ondrel::cli
