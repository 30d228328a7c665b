// Reading a recipe from a file goes through the library's readers; kept apart
// from recipe.cpp so that the recipe text itself needs no file component.
#include "quarnel/signal/recipe_text.h"
#include "synthesis/recipe.h"

namespace ondrel {

std::string read_recipe(const std::filesystem::path& path) {
    return Quarnel::read_recipe_text(path);
}

}  // namespace ondrel
