// A face header of the driver that includes the run sequence.
#include "driver/kesp.hpp"
