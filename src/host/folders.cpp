// What a folder named in the configuration is on this host.
#include "host/folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "host/paths.hpp"

namespace kesp {

FolderState folder_state(const std::string& dos_path) {
    FolderState state;
    state.host_path = host_path(dos_path);
    struct stat st {};
    if (::stat(state.host_path.c_str(), &st) != 0) return state;
    state.exists = true;
    state.is_folder = S_ISDIR(st.st_mode);
    // access() asks with this process's own rights: root passes the permission bits,
    // but not a read-only file system.
    state.writable = state.is_folder && ::access(state.host_path.c_str(), W_OK | X_OK) == 0;
    return state;
}

} // namespace kesp
