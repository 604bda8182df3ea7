#!/usr/bin/env python3
"""Writes the binary files of the example node into a copy of example/.

    python3 example/make_messages.py FOLDER
    python3 example/make_messages.py --one N FILE
    python3 example/make_messages.py --list

FOLDER is the node's folder (the demo's scratch copy). The script writes:

    NETMAIL/1.msg ... NETMAIL/14.msg   the netmail folder, one message per behaviour
    RA/CONFIG.RA                       RemoteAccess's configuration: where USERS.BBS is
    RA/USERS.BBS                       RemoteAccess's user file

A stored message is a 190-byte header followed by the text and one NUL:

    offset size field            offset size field
    0      36   from_user        170    2    cost
    36     36   to_user          172    2    orig_net
    72     72   subject          174    2    dest_net
    144    20   date_time        176    8    (unused here)
    164    2    times_read       184    2    reply_to
    166    2    dest_node        186    2    attribute
    168    2    orig_node        188    2    next_reply

--one writes message N alone into FILE: example/first.msg, the message of the Quick
start in the README, is message 2 written so. --list names the messages.

Numbers are 16-bit little-endian; names are NUL-terminated within their field.
Text lines end with CR; lines beginning with SOH (0x01) are kludge lines.

The node is 2:280/1 (see kesp.cfg); its nodelist is NODELIST/NODELIST.250.
"""

import os
import struct
import sys

# Attribute bits of the header.
PVT, CRASH, SENT, FILE, TRANSIT, KILL, LOCAL, FREQ = (
    0x0001, 0x0002, 0x0008, 0x0010, 0x0020, 0x0080, 0x0100, 0x0800)

SOH = "\x01"
DATE = "07 Sep 01  21:30:00"
# Our Via line as this system writes it; the date is the part after the comma.
OUR_VIA = SOH + "Via Kesp+ 2:280/1@fidonet, Sep  7 2001 at 19:02"


def field(text, size):
    data = text.encode("cp437")[: size - 1]
    return data + b"\0" * (size - len(data))


def message(frm, to, subject, orig, dest, attribute, lines):
    """The bytes of one stored message. orig and dest are (net, node) of the header;
    lines are the text lines, each written with a CR after it."""
    header = (field(frm, 36) + field(to, 36) + field(subject, 72) + field(DATE, 20)
              + struct.pack("<HHHHHH", 0, dest[1], orig[1], 0, orig[0], dest[0])
              + b"\0" * 8 + struct.pack("<HHH", 0, attribute, 0))
    assert len(header) == 190
    text = "".join(line + "\r" for line in lines)
    return header + text.encode("cp437") + b"\0"


def msgid(address, serial):
    return SOH + "MSGID: %s %08x" % (address, serial)


PID = SOH + "PID: GoldED 2.50"
TEAR = "--- GoldED 2.50"

# One message per behaviour: (number, what it shows, the message).
MESSAGES = [
    (1, "a clean message: local mail to a listed node; gets INTL and our Via line",
     message("Joe Sysop", "Fred Friend", "Saturday's meeting", (280, 1), (280, 2),
             PVT | LOCAL,
             [msgid("2:280/1", 0x3b98a001), PID,
              "Hi Fred,", "",
              "the meeting is on Saturday at eight, in the back room as usual.", "",
              "Joe", TEAR])),

    (2, "an unknown destination: 2:280/99 is not in the nodelist; returned to the sender",
     message("Fred Friend", "Ivan Nowhere", "Your old BBS", (280, 2), (280, 99),
             PVT,
             [msgid("2:280/2", 0x3b98a002), PID,
              "Hello Ivan,", "", "is your BBS still running?", "", "Fred", TEAR])),

    (3, "an unknown user: mail to us for a name that is no user here; returned",
     message("Sam Sender", "Zed Unknown", "Account", (281, 1), (280, 1),
             PVT,
             [msgid("2:281/1", 0x3b98a003),
              "Please open an account for me.", "", "Sam"])),

    (4, "a routed crash: crash mail from 2:280/2 to 2:280/3 passing through us",
     message("Fred Friend", "Tina Third", "Urgent!", (280, 2), (280, 3),
             PVT | CRASH,
             [msgid("2:280/2", 0x3b98a004), PID,
              "Tina, call me back today please.", "", "Fred", TEAR])),

    (5, "a routed file request: 2:280/3 requests files from 2:280/2 through us; returned",
     message("Tina Third", "Fred Friend", "NODEDIFF.Z51", (280, 3), (280, 2),
             PVT | FREQ,
             [msgid("2:280/3", 0x3b98a005), ""])),

    (6, "a disallowed file attach: 2:281/1 sends a file to 2:280/4 through us",
     message("Sam Sender", "Frank Fourth", "C:\\OUTBOX\\PHOTOS.ZIP", (281, 1), (280, 4),
             PVT | FILE,
             [msgid("2:281/1", 0x3b98a006),
              "The photos of the picnic.", "", "Sam"])),

    (7, "an unlisted origin: 2:280/77 is not in the nodelist; the recipient is warned",
     message("Mystery Man", "Fred Friend", "Great offer", (280, 77), (280, 2),
             PVT | KILL,
             ["Dear Fred,", "", "you have won a prize. Send your bank details.", ""])),

    (8, "a zone-gated message: for 1:100/2 but sent to us, not to the gate 2:2/1",
     message("Fred Friend", "Anne Arbor", "Hello from Europe", (280, 2), (100, 2),
             PVT,
             [SOH + "INTL 1:100/2 2:280/2", msgid("2:280/2", 0x3b98a008), PID,
              "Hi Anne,", "", "greetings from Kesp City!", "", "Fred", TEAR])),

    (9, "a loop: it passed us before and came back (a foreign Via line after ours)",
     message("Tina Third", "Sam Sender", "Round and round", (280, 3), (281, 1),
             PVT,
             [SOH + "INTL 2:281/1 2:280/3", msgid("2:280/3", 0x3b98a009),
              "Sam, did you get this?", "", "Tina",
              OUR_VIA,
              SOH + "Via FrontDoor 2.26 2:281/1, Sep  7 2001 at 19:40",
              SOH + "Via FrontDoor 2.26 2:280/3, Sep  7 2001 at 20:15"])),

    (10, "a Sent message: the mailer has sent it; left alone",
     message("Joe Sysop", "Tina Third", "Sent yesterday", (280, 1), (280, 3),
             PVT | LOCAL | SENT,
             [SOH + "INTL 2:280/3 2:280/1", msgid("2:280/1@fidonet", 0x3b98a00a),
              "Tina, this one has gone out already.", "", "Joe"])),

    (11, "a point-net origin: 2:9280/5 is our point 2:280/1.5; FMPT and MSGID mended",
     message("Carl Caller", "Fred Friend", "From my point", (9280, 5), (280, 2),
             PVT,
             [msgid("2:9280/5", 0x3b98a00b), PID,
              "Hi Fred, this comes from my point system.", "", "Carl", TEAR])),

    (12, "a message that is already ours: it carries our Via line; left alone",
     message("Fred Friend", "Tina Third", "Handled before", (280, 2), (280, 3),
             PVT,
             [SOH + "INTL 2:280/3 2:280/2", msgid("2:280/2@fidonet", 0x3b98a00c),
              "Already passed through 2:280/1 once.", "", "Fred",
              OUR_VIA])),

    (13, "an origin that is down: 2:280/40 is a Down line of the nodelist",
     message("Dave Down", "Fred Friend", "Still here", (280, 40), (280, 2),
             PVT,
             [msgid("2:280/40", 0x3b98a00d),
              "My modem is broken but I can still write.", "", "Dave"])),

    (14, "an allowed file attach: 2:280/3 may send files to 2:280/4 (files_from_ok/to_ok)",
     message("Tina Third", "Frank Fourth", "C:\\OUTBOX\\RECIPES.ZIP", (280, 3), (280, 4),
             PVT | FILE,
             [msgid("2:280/3", 0x3b98a00e), "The recipes you asked for.", "", "Tina"])),
]

# The RemoteAccess users (USERS.BBS holds one record of 158 bytes per user; the
# record starts with the name: one length byte and up to 35 characters).
USERS = ["Joe Sysop", "Anne Reader", "Carl Caller"]
USER_RECORD = 158


def users_bbs():
    data = b""
    for name in USERS:
        raw = name.encode("cp437")
        data += (bytes([len(raw)]) + raw).ljust(USER_RECORD, b"\0")
    return data


def config_ra(folder):
    """CONFIG.RA: the folder of USERS.BBS is a length-prefixed text at offset 995."""
    raw = folder.encode("cp437")
    data = bytearray(2048)
    data[995] = len(raw)
    data[996:996 + len(raw)] = raw
    return bytes(data)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_messages.py FOLDER")
    root = sys.argv[1]
    for number, _, data in MESSAGES:
        write(os.path.join(root, "NETMAIL", "%d.msg" % number), data)
    write(os.path.join(root, "RA", "CONFIG.RA"), config_ra("C:\\RA\\"))
    write(os.path.join(root, "RA", "USERS.BBS"), users_bbs())


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        for number, what, _ in MESSAGES:
            print("%3d.msg  %s" % (number, what))
    elif len(sys.argv) == 4 and sys.argv[1] == "--one":
        with open(sys.argv[3], "wb") as f:
            f.write(dict((number, data) for number, _, data in MESSAGES)[int(sys.argv[2])])
    else:
        main()
