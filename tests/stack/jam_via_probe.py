#!/usr/bin/env python3
"""What Debian's crashmail SCAN packs from a JAM netmail area.

A small JAM base is written here from the format's own description (four files,
correct CRCs, one index record per message), crashmail SCAN is run over it with a
route for every destination, and the outbound packet is taken apart. It answers
the questions a netmail tracker that writes into the area must know:

  - which attribute bits make SCAN pack a message: Local without Sent is packed
    (the netmail bit does not matter); a message without Local, or with Sent or
    Deleted, is not;
  - what SCAN does with what it packed: it adds Sent (a Kill/sent one is not
    deleted), so a message it packed is never packed again;
  - where a Via line must be stored so that it arrives in the packet: neither a
    trace subfield (8) nor a kludge subfield (2000) arrives; SCAN carries only the
    MSGID, REPLY and PID subfields, the text as it stands (a Via line in it
    arrives as written), and a Via line of its own after it;
  - what SCAN's highwater mark (JAM_HIGHWATER) does to a message below it whose
    Sent bit was taken away afterwards: it is not packed again;
  - and, as notes, whether this crashmail still reads the 32-bit fields of a JAM
    header through signed chars (a text length of 80 hex is not read, one of 180
    hex is read as 80).

    jam_via_probe.py [--verbose]

Exit code 0 passed, 1 failed, 77 skipped (crashmail not installed).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import packets  # noqa: E402

SKIP = 77
VERBOSE = "--verbose" in sys.argv
failures = []

LOCAL, PRIVATE, SENT, KILLSENT, DELETED, TYPENET = 0x1, 0x4, 0x10, 0x20, 0x80000000, 0x02000000
OADDRESS, DADDRESS, SENDER, RECEIVER, MSGID, SUBJECT, TRACE, KLUDGE = 0, 1, 2, 3, 4, 6, 8, 2000

OWN = "2:5020/9999"
UPLINK = "2:5020/1"
PREFS = """SYSOP "Probe Sysop"
LOGFILE "{root}/crashmail.log"
LOGLEVEL 6
DUPEFILE "{root}/dupes" 200
DUPEMODE BAD
STATSFILE "{root}/stats"
INBOUND "{root}/inb"
OUTBOUND "{root}/outb"
TEMPDIR "{root}/tmp"
CREATEPKTDIR "{root}/tmp"
PACKETDIR "{root}/outb"
AKA {own}
NODE {uplink} "" "" PACKNETMAIL
ROUTE "*:*/*.*" "{uplink}" {own}
{highwater}NETMAIL "NETMAIL" {own} JAM "{root}/msg/NETMAIL"
AREA "BAD" {own} JAM "{root}/msg/BAD"
"""


def check(condition, what):
    if not condition:
        failures.append(what)
    print(("ok: " if condition else "FAILED: ") + what)
    return condition


def crc32(data):
    """The JAM CRC-32: reflected edb88320, start ffffffff, no final inversion, A-Z lowered."""
    crc = 0xFFFFFFFF
    for byte in data:
        if 0x41 <= byte <= 0x5A:
            byte += 0x20
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
    return crc


def subfields(fields):
    return b"".join(struct.pack("<HHI", sid, 0, len(data)) + data for sid, data in fields)


def readable(offset):
    """The first offset from `offset` on that crashmail 1.7 reads as written: it reads
    every 32-bit field through signed chars, so a value whose low three bytes are not
    all below 80 hex comes out wrong (see probe_field_reading)."""
    while any((offset >> shift) & 0x80 for shift in (0, 8, 16)):
        offset += 1
    return offset


def write_base(path, messages, now):
    """messages: (attribute, [(subfield id, bytes)], text bytes). Message n is record n-1.
    Each header and text starts where crashmail reads its offset right (the gaps are
    zeros no index record points at)."""
    headers, text, index = b"\0" * 1024, b"", b""
    for attribute, fields, body in messages:
        packed = subfields(fields)
        receiver = [d for i, d in fields if i == RECEIVER][0]
        msgid = [d for i, d in fields if i == MSGID]
        headers = headers.ljust(readable(len(headers)), b"\0")
        text = text.ljust(readable(len(text)), b"\0")
        fixed = struct.pack("<4sHH17I", b"JAM\0", 1, 0, len(packed), 0,
                            crc32(msgid[0]) if msgid else 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0,
                            now, 0, 0, len(index) // 8 + 1, attribute, 0, len(text), len(body),
                            0xFFFFFFFF, 0)
        index += struct.pack("<II", crc32(receiver), len(headers))
        headers += fixed + packed
        text += body
    active = sum(1 for a, _, _ in messages if not a & DELETED)
    base = struct.pack("<4sIIIII", b"JAM\0", now, len(messages), active, 0xFFFFFFFF, 1).ljust(1024, b"\0")
    for ext, data in ((".jhr", base + headers[1024:]), (".jdt", text), (".jdx", index), (".jlr", b"")):
        with open(path + ext, "wb") as f:
            f.write(data)


def read_attributes(path):
    """The attribute of every message of the base, by number (None: no header)."""
    with open(path + ".jhr", "rb") as f:
        jhr = f.read()
    with open(path + ".jdx", "rb") as f:
        jdx = f.read()
    found = {}
    for i in range(len(jdx) // 8):
        _, offset = struct.unpack_from("<II", jdx, i * 8)
        found[i + 1] = None if offset == 0xFFFFFFFF else struct.unpack_from("<I", jhr, offset + 52)[0]
    return found


def message(subject, attribute, extra=(), text=b"Probe text.\r"):
    """A message from this node to one behind the uplink. Its subfields are kept short
    (under 80 hex bytes in all) for crashmail's reading of their length."""
    fields = [(SENDER, b"Probe"), (RECEIVER, b"Far"), (SUBJECT, subject.encode()),
              (OADDRESS, OWN.encode()), (DADDRESS, b"2:5030/77")]
    return (attribute, fields + list(extra), text)


# (subject, attribute, packed?)
CASES = [
    ("local new", LOCAL | PRIVATE | TYPENET, True),
    ("local, no typenet", LOCAL | PRIVATE, True),
    ("local sent", LOCAL | PRIVATE | SENT | TYPENET, False),
    ("tossed", PRIVATE | SENT | TYPENET, False),
    ("not local not sent", PRIVATE | TYPENET, False),
    ("local killsent", LOCAL | PRIVATE | KILLSENT | TYPENET, True),
    ("deleted", LOCAL | PRIVATE | TYPENET | DELETED, False),
]

KESP_VIA = "Via Kesp+ 2:5020/9999, Jan  4 2027 at 03:16 UTC"
# (subject, extra subfields, text after "Probe text.\r", the kludge line expected in the
# packet or None when nothing of it arrives)
CARRIED = [
    ("via as trace", [(TRACE, b"20270104031600" + OWN.encode())], b"", None),
    ("via as kludge", [(KLUDGE, b"Via 2:5020/1 @20270104.031600 R")], b"", None),
    ("kesp via in text", [], b"\x01" + KESP_VIA.encode() + b"\r", KESP_VIA),
    ("msgid", [(4, b"2:5020/9999 1")], b"", "MSGID: 2:5020/9999 1"),
    ("reply", [(5, b"2:5020/1 2")], b"", "REPLY: 2:5020/1 2"),
    ("pid", [(7, b"P 1")], b"", "PID: P 1"),
    ("flags kludge", [(KLUDGE, b"FLAGS DIR")], b"", None),
    ("flags", [(2003, b"DIR")], b"", None),
    ("other kludge", [(KLUDGE, b"CHRS: X 2")], b"", None),
    ("time zone", [(2004, b"0100")], b"", None),
]


def run(args, timeout=30):
    done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout)
    return done.returncode, done.stdout.decode("latin-1")


def scan(root, crashmail):
    code, out = run([crashmail, "SETTINGS", root + "/crashmail.prefs", "SCAN"])
    if VERBOSE:
        print(out)
    check(code == 0, "crashmail SCAN ends with exit code 0 (%d)" % code)
    found = []
    for name in sorted(os.listdir(root + "/outb")):
        path = os.path.join(root, "outb", name)
        if name.lower().endswith((".out", ".cut", ".hut", ".dut", ".pkt")):
            with open(path, "rb") as f:
                found += packets.parse_packet(f.read())["messages"]
        os.remove(path)
    return found


def setup(root, highwater):
    for sub in ("inb", "outb", "tmp", "msg"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    with open(root + "/crashmail.prefs", "w") as f:
        f.write(PREFS.format(root=root, own=OWN, uplink=UPLINK, highwater="JAM_HIGHWATER\n" if highwater else ""))


def probe_bits(crashmail):
    """Which attributes SCAN packs, and what it leaves on what it packed."""
    root = tempfile.mkdtemp(prefix="kesp-jamprobe-")
    try:
        setup(root, highwater=False)
        base = root + "/msg/NETMAIL"
        write_base(base, [message(s, a) for s, a, _ in CASES], int(time.time()))
        packed = {m["subject"]: m for m in scan(root, crashmail)}
        after = read_attributes(base)
        for number, (subject, attribute, expected) in enumerate(CASES, 1):
            check((subject in packed) == expected,
                  "%s (attribute %08x): %s" % (subject, attribute, "packed" if expected else "not packed"))
            # What it packed gets Sent (a Kill/sent one is not deleted); the rest stays.
            wanted = attribute | SENT if expected else attribute
            check(after[number] == wanted, "%s: %08x after SCAN (%s)" % (subject, wanted, after[number] and
                                                                        "%08x" % after[number]))
        check(scan(root, crashmail) == [], "a second SCAN packs nothing")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def probe_subfields(crashmail):
    """Which subfields SCAN carries into the packet, and where a Via line must be."""
    root = tempfile.mkdtemp(prefix="kesp-jamprobe-")
    try:
        setup(root, highwater=False)
        base = root + "/msg/NETMAIL"
        write_base(base, [message(s, LOCAL | PRIVATE | TYPENET, extra, b"Probe text.\r" + text)
                          for s, extra, text, _ in CARRIED], int(time.time()))
        packed = {m["subject"]: m for m in scan(root, crashmail)}
        for subject, _, _, line in CARRIED:
            m = packed.get(subject)
            if not check(m is not None, "%s: packed" % subject):
                continue
            # SCAN adds a Via line of its own at the end; everything else is the message's.
            own = [k for k in m["kludges"] if not (k.startswith("Via " + OWN) and "CrashMail" in k)]
            if VERBOSE:
                print(subject, m["kludges"])
            check(own == ([line] if line else []), "%s: %s in the packet (%s)"
                  % (subject, "arrives as the line %r" % line if line else "nothing", own))
            last = m["kludges"][-1] if m["kludges"] else ""
            check(last.startswith("Via " + OWN) and "CrashMail" in last, "%s: SCAN's own Via line last" % subject)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def probe_highwater(crashmail):
    root = tempfile.mkdtemp(prefix="kesp-jamprobe-")
    try:
        setup(root, highwater=True)
        base = root + "/msg/NETMAIL"
        # Two tossed messages, then a SCAN that packs nothing but sets its mark.
        write_base(base, [message("first", PRIVATE | SENT | TYPENET), message("second", PRIVATE | SENT | TYPENET)],
                   int(time.time()))
        check(scan(root, crashmail) == [], "highwater: the tossed messages are not packed")
        # The second message is made to go out (Local, Sent cleared) and a third is added.
        with open(base + ".jdx", "rb") as f:
            offset = struct.unpack_from("<I", f.read(), 12)[0]
        with open(base + ".jhr", "r+b") as f:
            f.seek(offset + 52)
            f.write(struct.pack("<I", LOCAL | PRIVATE | TYPENET))
        packed = [m["subject"] for m in scan(root, crashmail)]
        check(packed == [], "highwater: a message below the mark made Local is not packed (%s)" % packed)
        cmhw = os.path.exists(base + ".cmhw")
        check(cmhw, "highwater: SCAN keeps its mark in <base>.cmhw")
        if cmhw:
            os.remove(base + ".cmhw")
        packed = [m["subject"] for m in scan(root, crashmail)]
        check(packed == ["second"], "highwater: without the mark file it is packed (%s)" % packed)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def probe_field_reading(crashmail):
    """crashmail reads a JAM header's 32-bit fields through signed chars: a byte of 80
    hex or more takes 100 hex from the byte above it. Not a check of Kesp: the notes
    say whether the packaged crashmail still has the fault."""
    root = tempfile.mkdtemp(prefix="kesp-jamprobe-")
    try:
        setup(root, highwater=False)
        base = root + "/msg/NETMAIL"
        # (what, text length): 7f is read right, 80 as a negative length, 180 as 80.
        for what, length in (("text of 7f hex bytes", 0x7F), ("text of 80 hex bytes", 0x80),
                             ("text of 180 hex bytes", 0x180)):
            body = b"L" * (length - 1) + b"\r"
            write_base(base, [message("length", LOCAL | PRIVATE | TYPENET, text=body)], int(time.time()))
            packed = scan(root, crashmail)
            whole = packed and b"L" * (length - 1) in packed[0]["text"]
            print("note: %s: %s" % (what, "packed whole" if whole else
                                    "packed cut short" if packed else "not packed"))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    crashmail = shutil.which("crashmail") or shutil.which("crashmail", path="/usr/bin:/usr/sbin")
    if not crashmail:
        print("SKIPPED: the JAM probe needs crashmail (apt-get install crashmail)")
        return SKIP
    try:
        probe_bits(crashmail)
        probe_subfields(crashmail)
        probe_highwater(crashmail)
        probe_field_reading(crashmail)
    except (subprocess.TimeoutExpired, OSError, ValueError, struct.error) as problem:
        check(False, "probe run: %s" % problem)
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
