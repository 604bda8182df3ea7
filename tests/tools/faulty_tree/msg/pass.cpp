// A netmail file that calls the operating system directly.
#include <unistd.h>
#include <sys/stat.h>
#include <string>
#include "msg/pass.hpp"
