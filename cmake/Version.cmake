# The program's version has one home: the project() call of the top-level
# CMakeLists.txt. Every text that shows it (ondrel --version, ondrel-cli
# --version, the recipes, the About window, the manual pages and the package)
# takes it from the header generated here.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/ondrel/version.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
