#!/usr/bin/env python3
"""One line per stored message of a folder: number, from, to, attributes, kludges.

    python3 example/show_messages.py FOLDER [KLUDGES]

For each N.msg in number order:

    12.msg  Fred Friend 280/2 -> Tina Third 280/3  [Pvt Loc] ro  INTL 2:280/3 2:280/2 | MSGID: ...

The addresses are the header's net/node; "ro" marks a read-only file. After them
come the first KLUDGES (default 4) kludge lines at the start of the text, then the
tail kludge lines that Kesp appends ("Unknown origin at ...", "Via Kesp+ ...").
"""

import os
import re
import struct
import sys

ATTRIBUTES = [(0x0001, "Pvt"), (0x0002, "Cra"), (0x0004, "Rcv"), (0x0008, "Snt"),
              (0x0010, "Att"), (0x0020, "Trs"), (0x0040, "Orp"), (0x0080, "K/s"),
              (0x0100, "Loc"), (0x0200, "Hld"), (0x0800, "Frq"), (0x1000, "Rrq"),
              (0x2000, "Rrc"), (0x4000, "Arq"), (0x8000, "Urq")]


def name(raw):
    return raw.split(b"\0", 1)[0].decode("cp437")


def summary(path, number, kludge_count):
    data = open(path, "rb").read()
    readonly = "" if os.stat(path).st_mode & 0o200 else " ro"
    if len(data) < 190:
        return "%4d.msg  (%d bytes: shorter than a header)%s" % (number, len(data), readonly)
    dest_node, orig_node, _, orig_net, dest_net = struct.unpack_from("<HHHHH", data, 166)
    attribute = struct.unpack_from("<H", data, 186)[0]
    attrs = " ".join(label for bit, label in ATTRIBUTES if attribute & bit)
    text = data[190:].split(b"\0", 1)[0].decode("cp437")
    lines = re.split(r"\r\n?|\x8d", text)
    head = []
    for line in lines:
        if not line.startswith("\x01"):
            break
        head.append(line[1:])
    body = lines[len(head):]
    tail = [line[1:] for line in body if line.startswith("\x01")
            and re.match(r"\x01(Via Kesp|Unknown origin|Uncertain origin|Route error|"
                         r"Zone gated|Domain gated|Message returned|File attach|Crash attr)",
                         line)]
    kludges = head[:kludge_count] + (["..."] if len(head) > kludge_count else []) + tail
    return "%4d.msg  %s %u/%u -> %s %u/%u  [%s]%s  %s" % (
        number, name(data[0:36]), orig_net, orig_node, name(data[36:72]), dest_net,
        dest_node, attrs, readonly, " | ".join(kludges))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: show_messages.py FOLDER [KLUDGES]")
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 4
    files = []
    for entry in os.listdir(folder):
        match = re.match(r"(\d+)\.msg$", entry, re.IGNORECASE)
        if match:
            files.append((int(match.group(1)), entry))
    for number, entry in sorted(files):
        print(summary(os.path.join(folder, entry), number, count))


if __name__ == "__main__":
    main()
