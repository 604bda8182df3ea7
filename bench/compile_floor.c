/* The least a nodelist compilation must do, for bench/compile_vs_sqlite.sh to time kesp
 * against: read the list once, take each line's keyword and number to make the node's
 * key (zone, net, node) with the line's offset, sort the keys, and write them out as
 * one file of 16-byte entries. Lines are taken as kesp takes them: ';' comments are
 * skipped, "Zone,z" sets zone and net, "Region,r" and "Host,n" set the net, any other
 * line with a number after its first comma is a node of the current net. Nothing
 * else is checked: no CRC, no pieces of overlong lines, no guard.
 *
 * usage: compile_floor LIST_FILE OUTPUT_FILE
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct key {
    uint64_t address;   /* zone << 32 | net << 16 | node */
    uint64_t offset;
};

static struct key* keys;
static size_t count, room;
static uint64_t zone, net;

static int by_address(const void* a, const void* b) {
    uint64_t x = ((const struct key*)a)->address, y = ((const struct key*)b)->address;
    return x < y ? -1 : x > y;
}

static unsigned lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32u : c; }

static int keyword_is(const char* line, size_t length, const char* word) {
    size_t n = strlen(word);
    if (length != n) return 0;
    for (size_t i = 0; i < n; ++i)
        if (lower((unsigned char)line[i]) != (unsigned char)word[i]) return 0;
    return 1;
}

static void take_line(const char* line, size_t length, uint64_t offset) {
    if (length == 0 || line[0] == ';') return;
    const char* comma = memchr(line, ',', length);
    if (!comma) return;
    size_t word = (size_t)(comma - line);
    const char* p = comma + 1;
    const char* end = line + length;
    if (p >= end || *p < '0' || *p > '9') return;
    uint64_t number = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) number = (number * 10 + (uint64_t)(*p - '0')) & 0xFFFF;
    uint64_t node = 0;
    if (keyword_is(line, word, "zone")) zone = net = number;
    else if (keyword_is(line, word, "region") || keyword_is(line, word, "host")) net = number;
    else node = number;
    if (count == room) {
        room = room ? room * 2 : 65536;
        keys = realloc(keys, room * sizeof *keys);
        if (!keys) exit(1);
    }
    keys[count].address = zone << 32 | net << 16 | node;
    keys[count].offset = offset;
    ++count;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: compile_floor LIST_FILE OUTPUT_FILE\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        perror(argv[1]);
        return 1;
    }
    static char buffer[65536 + 256];
    size_t kept = 0;          /* bytes of an unfinished line at the start of the buffer */
    uint64_t at = 0;          /* file offset of buffer[0] */
    ssize_t got;
    while ((got = read(in, buffer + kept, sizeof buffer - kept)) > 0) {
        size_t fill = kept + (size_t)got;
        size_t start = 0;
        const char* lf;
        while ((lf = memchr(buffer + start, '\n', fill - start)) != NULL) {
            size_t end = (size_t)(lf - buffer);
            take_line(buffer + start, end - start, at + start);
            start = end + 1;
        }
        kept = fill - start;
        if (kept == sizeof buffer) kept = 0;   /* a line longer than the buffer is dropped */
        memmove(buffer, buffer + start, kept);
        at += start;
    }
    if (kept > 0) take_line(buffer, kept, at);
    close(in);

    qsort(keys, count, sizeof *keys, by_address);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || write(out, keys, count * sizeof *keys) != (ssize_t)(count * sizeof *keys)) {
        perror(argv[2]);
        return 1;
    }
    close(out);
    printf("%zu keys\n", count);
    return 0;
}
