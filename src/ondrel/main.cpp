// Entry point of the Ondrel application.
#include "ondrel/app/app.h"
#include "ondrel/app/command_line.h"

#include <iostream>

int main(int argc, char** argv) {
    // --help and --version need no display: answered before Qt starts.
    if (const auto status = ondrel::answer_information_options(argc, argv, std::cout)) return *status;
    return ondrel::launch(argc, argv);
}
