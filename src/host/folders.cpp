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

FileState file_state(const std::string& dos_path) {
    FileState state;
    state.host_path = host_path(dos_path);
    struct stat st {};
    if (::lstat(state.host_path.c_str(), &st) != 0) return state;
    state.exists = true;
    state.is_link = S_ISLNK(st.st_mode);
    state.is_plain = S_ISREG(st.st_mode);
    state.size = static_cast<long long>(st.st_size);
    state.links = static_cast<unsigned>(st.st_nlink);
    // The mode bits first: root passes access() whatever they say.
    state.writable = state.is_plain && (st.st_mode & 0222) != 0 && ::access(state.host_path.c_str(), W_OK) == 0;
    return state;
}

} // namespace kesp
