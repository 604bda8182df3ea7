// The version texts, as kesp has them until the executable's main() sets its own.
#include "output/version.hpp"

namespace kesp {

const char* processor_tag = "(8086)";
const char* build_date = __DATE__;
const char* build_time = __TIME__;

} // namespace kesp
