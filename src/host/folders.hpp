// What a folder named in the configuration is on this host.
#pragma once

#include <string>

namespace kesp {

struct FolderState {
    std::string host_path;   // the Linux path the DOS path maps to
    bool exists = false;     // something of that name exists
    bool is_folder = false;
    bool writable = false;   // this process may create files in it
};

FolderState folder_state(const std::string& dos_path);

} // namespace kesp
