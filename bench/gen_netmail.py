#!/usr/bin/env python3
"""Writes a netmail folder of N stored messages (1.msg to N.msg) of about 2 KB each.

usage: gen_netmail.py FOLDER N [AGE_SECONDS]

Each message goes from 2:280/2 to 2:280/3 with INTL, MSGID and PID kludges, a text of
plain lines and one Via line of another system: a message the node passes on without
a problem, so a pass rewrites every one of them. With AGE_SECONDS the files get a
modification time that many seconds in the past.
"""
import os
import struct
import sys
import time


def field(text, size):
    data = text.encode("ascii")
    return data + b"\0" * (size - len(data))


def message(number):
    header = (field("Alice Sender", 36) + field("Bob Receiver", 36) + field("Message %u" % number, 72)
              + field("01 Jun 91  12:00:00", 20)
              # times_read, dest_node, orig_node, cost, orig_net, dest_net
              + struct.pack("<6H", 0, 3, 2, 0, 280, 280)
              + b"\0" * 8
              # reply_to, attribute, next_reply
              + struct.pack("<3H", 0, 0, 0))
    assert len(header) == 190
    text = "\x01INTL 2:280/3 2:280/2\r\x01MSGID: 2:280/2 %08x\r\x01PID: Editor 1.0\r" % (0x10000000 + number)
    while len(text) < 2000:
        text += "A line of netmail text, as people write it, ending with a carriage return.\r"
    text += "\x01Via Other 2:280/2, Jun  1 1991 at 12:00\r"
    return header + text.encode("ascii") + b"\0"


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    age = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    os.makedirs(folder, exist_ok=True)
    stamp = time.time() - age
    for number in range(1, count + 1):
        path = os.path.join(folder, "%u.msg" % number)
        with open(path, "wb") as out:
            out.write(message(number))
        if age:
            os.utime(path, (stamp, stamp))


if __name__ == "__main__":
    main()
