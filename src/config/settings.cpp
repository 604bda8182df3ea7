#include "config/settings.hpp"

namespace kesp {

Settings settings;

} // namespace kesp
