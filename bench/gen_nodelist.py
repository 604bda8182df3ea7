#!/usr/bin/env python3
"""Writes a nodelist of N entry lines (default 50,000) and the keys it holds.

usage: gen_nodelist.py NODELIST_FILE KEYS_CSV [N]

The nodelist has the usual shape: a comment header, then zones of up to 200,000
entries each, every zone with its Zone line, Region lines (numbers 10 to 999) and
Host lines (nets from 1000 up) with Hub, Pvt, Hold, Down and plain entries below
them; CR LF line ends and a closing Ctrl-Z. Every number stays within 16 bits and
every address appears once, so every line makes a key of its own whatever N is.
KEYS_CSV holds one line per entry: zone,net,node,list_index,flags,offset (offset:
where the line starts).
"""
import random
import sys

ZONE_ENTRIES = 200000


def main():
    out_path, keys_path = sys.argv[1], sys.argv[2]
    total = int(sys.argv[3]) if len(sys.argv) > 3 else 50000
    rng = random.Random(1991)
    lines = [";A Generated nodelist for benchmarks", ";A", ";S no rights reserved"]
    keys = []
    seen = set()
    count = 0

    def entry(keyword, zone, net, node, number, name):
        nonlocal count
        assert max(zone, net, node, number) <= 0xFFFF and (zone, net, node) not in seen
        seen.add((zone, net, node))
        flags = 1 if keyword in ("Down", "Hold") else 0
        text = "%s,%u,%s,Somewhere_%u,Sysop_%u,-Unpublished-,300,XA,CM,INA:n%u.example" % (
            keyword, number, name, count, count, count)
        lines.append(text)
        keys.append((zone, net, node, flags, len(lines) - 1))
        count += 1

    zone = 0
    while count < total:
        zone += 1
        zone_end = min(total, count + ZONE_ENTRIES)
        entry("Zone", zone, zone, 0, zone, "Zone_Coordinator_%u" % zone)
        region = 9
        net = 999
        while count < zone_end:
            if region < 999 and count % 2500 == 1:
                region += 1
                if region == zone:   # z:z/0 is the Zone line's own key
                    region += 1
                entry("Region", zone, region, 0, region, "Region_%u" % region)
                continue
            net += rng.randint(1, 3)
            entry("Host", zone, net, 0, net, "Host_%u" % net)
            node = 0
            for _ in range(rng.randint(10, 90)):
                if count >= zone_end:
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
