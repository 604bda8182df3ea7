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

// What a file named in the configuration (one of a message base's files) is.
struct FileState {
    std::string host_path;   // the Linux path the DOS path maps to
    bool exists = false;     // something of that name exists (a link counts, even a broken one)
    bool is_link = false;    // a symbolic link
    bool is_plain = false;   // a regular file, not through a link
    long long size = 0;
    unsigned links = 0;      // its names (hard links)
    bool writable = false;   // its permission bits let someone write it and this process may
};

FileState file_state(const std::string& dos_path);

} // namespace kesp
