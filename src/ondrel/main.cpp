// Entry point of the Ondrel application.
#include "ondrel/app/app.h"

int main(int argc, char** argv) {
    return ondrel::launch(argc, argv);
}
