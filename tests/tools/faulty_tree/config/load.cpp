// A configuration file that reaches up into the driver's run sequence.
#include "config/load.hpp"
#include "driver/kesp.hpp"
#include "output/output.hpp"
