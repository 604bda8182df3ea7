// The output kit reaching up into the netmail pass it serves.
#include "msg/netpass.hpp"
