#!/usr/bin/env python3
"""Writes a JAM message base of N netmail messages of about 2 KB of text each, as the
tosser leaves them after kesplink take (Private, netmail, not Sent).

usage: gen_jam.py BASE N        (BASE.jhr, .jdt, .jdx and .jlr)

Each message goes from 2:280/2 to 2:280/3 with MSGID and PID subfields, a text of plain
lines and one Via line of another system in a kludge subfield, as crashmail stores it:
a message the node passes on without a problem, so a pass rewrites every one of them.
The CRCs are the format's (CRC-32, reflected edb88320, from ffffffff, not inverted,
over the bytes with A-Z lowered).
"""
import struct
import sys


def crc(data):
    value = 0xFFFFFFFF
    for byte in data.lower():
        value ^= byte
        for _ in range(8):
            value = (value >> 1) ^ (0xEDB88320 if value & 1 else 0)
    return value


def subfield(kind, text):
    data = text.encode("ascii")
    return struct.pack("<HHI", kind, 0, len(data)) + data


def main():
    base, count = sys.argv[1], int(sys.argv[2])
    line = "A line of netmail text, as people write it, ending with a carriage return.\r"
    text = (line * (2000 // len(line) + 1)).encode("ascii")
    receiver_crc = crc(b"Bob Receiver")
    headers, index = [], []
    jhr_size = 1024
    for number in range(1, count + 1):
        msgid = "2:280/2 %08x" % (0x10000000 + number)
        fields = (subfield(2, "Alice Sender") + subfield(3, "Bob Receiver") + subfield(6, "Message %u" % number)
                  + subfield(0, "2:280/2") + subfield(1, "2:280/3") + subfield(4, msgid)
                  + subfield(7, "Editor 1.0") + subfield(2000, "Via Other 2:280/2, Jun  1 1991 at 12:00"))
        fixed = (b"JAM\0" + struct.pack("<HHI", 1, 0, len(fields))
                 # times read, MSGID and REPLY CRCs, reply to, first and next reply, dates
                 # written, received and processed, number, attributes, text offset and
                 # length, password CRC, cost
                 + struct.pack("<16I", 0, crc(msgid.encode("ascii")), 0xFFFFFFFF, 0, 0, 0,
                               675777600, 0, 0, number, 0x02000004, 0, (number - 1) * len(text), len(text),
                               0xFFFFFFFF, 0))
        header = fixed + fields
        assert len(fixed) == 76
        headers.append(header)
        index.append(struct.pack("<II", receiver_crc, jhr_size))
        jhr_size += len(header)
    base_header = b"JAM\0" + struct.pack("<IIIII", 675777600, 1, count, 0xFFFFFFFF, 1) + b"\0" * 1000
    with open(base + ".jhr", "wb") as out:
        out.write(base_header)
        out.write(b"".join(headers))
    with open(base + ".jdt", "wb") as out:
        out.write(text * count)
    with open(base + ".jdx", "wb") as out:
        out.write(b"".join(index))
    open(base + ".jlr", "wb").close()


if __name__ == "__main__":
    main()
