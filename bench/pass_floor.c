/* The least a -f pass over a netmail folder must do, for bench/netmail_pass.sh to time
 * kesp against: list the folder once and, for every *.msg file in it, open it, read it
 * whole, write 40 bytes after its end (the size of a Via line) and close it. Nothing is
 * parsed, locked, reserved, synced or logged.
 *
 * usage: pass_floor FOLDER
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int is_message(const char* name) {
    size_t length = strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".msg") == 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: pass_floor FOLDER\n");
        return 2;
    }
    int folder = open(argv[1], O_RDONLY | O_DIRECTORY);
    DIR* listing = folder < 0 ? NULL : fdopendir(dup(folder));
    if (!listing) {
        perror(argv[1]);
        return 1;
    }
    static char buffer[65536];
    static const char line[40] = "\x01Via 2:280/1 @20270101.000000 floor\r";
    long files = 0;
    struct dirent* entry;
    while ((entry = readdir(listing)) != NULL) {
        if (!is_message(entry->d_name)) continue;
        int fd = openat(folder, entry->d_name, O_RDWR);
        if (fd < 0) continue;
        off_t size = 0;
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) size += got;
        if (pwrite(fd, line, sizeof line, size) != (ssize_t)sizeof line) perror(entry->d_name);
        close(fd);
        ++files;
    }
    closedir(listing);
    close(folder);
    return files > 0 ? 0 : 1;
}
