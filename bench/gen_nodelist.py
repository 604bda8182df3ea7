#!/usr/bin/env python3
"""Writes a nodelist of N entry lines (default 50,000) and the keys it holds.

usage: gen_nodelist.py NODELIST_FILE KEYS_CSV [N]

The nodelist has the usual shape: a comment header, then Zone, Region and Host
lines with Hub, Pvt, Hold, Down and plain entries below them, CR LF line ends
and a closing Ctrl-Z. Every address appears once. KEYS_CSV holds one line per
entry: zone,net,node,list_index,flags,offset (offset: where the line starts).
"""
import random
import sys


def main():
    out_path, keys_path = sys.argv[1], sys.argv[2]
    total = int(sys.argv[3]) if len(sys.argv) > 3 else 50000
    rng = random.Random(1991)
    lines = [";A Generated nodelist for benchmarks", ";A", ";S no rights reserved"]
    keys = []
    count = 0

    def entry(keyword, zone, net, node, number, name):
        nonlocal count
        flags = 1 if keyword in ("Down", "Hold") else 0
        text = "%s,%u,%s,Somewhere_%u,Sysop_%u,-Unpublished-,300,XA,CM,INA:n%u.example" % (
            keyword, number, name, count, count, count)
        lines.append(text)
        keys.append((zone, net, node, flags, len(lines) - 1))
        count += 1

    zone = 2
    region = 20
    net = 100
    entry("Zone", zone, zone, 0, zone, "Zone_Coordinator")
    while count < total:
        if count % 2500 == 1:
            region += 1
            entry("Region", zone, region, 0, region, "Region_%u" % region)
            continue
        net += 1
        entry("Host", zone, net, 0, net, "Host_%u" % net)
        node = 0
        for _ in range(rng.randint(10, 90)):
            if count >= total:
                break
            node += rng.randint(1, 3)
            keyword = rng.choice(["", "", "", "", "", "", "Hub", "Pvt", "Hold", "Down"])
            entry(keyword, zone, net, node, node, "System_%u" % node)

    data = "".join(line + "\r\n" for line in lines).encode("ascii") + b"\x1a"
    offsets = []
    position = 0
    for line in lines:
        offsets.append(position)
        position += len(line) + 2
    with open(out_path, "wb") as out:
        out.write(data)
    with open(keys_path, "w") as out:
        for zone, net, node, flags, index in keys:
            out.write("%u,%u,%u,0,%u,%u\n" % (zone, net, node, flags, offsets[index]))


if __name__ == "__main__":
    main()
