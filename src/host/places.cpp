// Where a DOS path is on the host, as messages name it.
#include "host/places.hpp"

#include <unistd.h>

#include <climits>

#include "host/paths.hpp"

namespace kesp {

std::string absolute_host_path(const std::string& dos_path) {
    const std::string path = host_path(dos_path.empty() ? "." : dos_path);
    if (!path.empty() && path[0] == '/') return path;
    char here[PATH_MAX];
    if (!::getcwd(here, sizeof here)) return path;
    const std::string folder = here;
    if (path == ".") return folder;
    return (folder == "/" ? "" : folder) + "/" + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

} // namespace kesp
