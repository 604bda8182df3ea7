#!/usr/bin/env python3
"""Writes the node keys a nodelist gives, as kesp's compiler takes them, for sqlite3.

usage: list_keys.py NODELIST_FILE KEYS_CSV MAIN_ZONE:MAIN_NET/MAIN_NODE

One line per key, first occurrence only: zone,net,node,list_index,flags,offset.
Zone, Region and Host lines give z:z/0, z:r/0 and z:n/0; other lines the node after
their first comma; entries before the first Zone line belong to the main address's
zone and net; Down and Hold lines carry flag 1; a Ctrl-Z ends the list.
"""
import re
import sys


def number(text):
    match = re.match(r"\d*", text)
    return int(match.group(0)) % 65536 if match.group(0) else 0


def main():
    path, keys_path, main = sys.argv[1], sys.argv[2], sys.argv[3]
    zone, net, node = (int(x) for x in re.split(r"[:/]", main))
    seen = set()
    out = open(keys_path, "w")
    offset = 0
    with open(path, "rb") as source:
        data = source.read()
    for raw in data.split(b"\n"):
        start = offset
        offset += len(raw) + 1
        if b"\x1a" in raw:
            break
        line = raw.rstrip(b"\r").split(b"\0")[0].decode("latin-1").lower()
        if line.startswith(";"):
            continue
        flags = 0
        if line.startswith(","):
            if len(line) < 2 or not line[1].isdigit():
                continue
            node = number(line[1:])
        elif line.startswith("zone"):
            zone = net = number(line[5:])
            node = 0
        elif line.startswith("region"):
            net = number(line[7:])
            node = 0
        elif line.startswith("host"):
            net = number(line[5:])
            node = 0
        else:
            if line.startswith("down") or line.startswith("hold"):
                flags = 1
            comma = line.find(",")
            if comma >= 0:
                if comma + 1 >= len(line) or not line[comma + 1].isdigit():
                    continue
                node = number(line[comma + 1:])
        if (zone, net, node) in seen:
            continue
        seen.add((zone, net, node))
        out.write("%u,%u,%u,0,%u,%u\n" % (zone, net, node, flags, start))
    out.close()


if __name__ == "__main__":
    main()
