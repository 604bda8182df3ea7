#!/usr/bin/env python3
"""The zone and point words Kesp writes, held against what Debian's crashmail packs
and stores.

Bytes 176-183 of a stored message hold the destination zone, origin zone,
destination point and origin point (16-bit little-endian). crashmail's TOSS fills
them for every message it stores; Kesp, when it writes such a message with other
addresses (a return, a warning to the sender's sysop), sets them for the addresses
it writes. crashmail's SCAN does not read them: packing a message it takes the
zones from the INTL line (the zone of its netmail area's address without one) and
the points from the FMPT and TOPT lines. The words Kesp wrote must name those same
addresses, or a program that does read the words (a reader, another tosser) sees a
message other than the one that is sent; the far node's crashmail, tossing the
packet, stores words of its own, which must be Kesp's again.

The Kesp node 2:280/1 is the one of the node-stack test (contrib/linux-node), but
without forceintl: returns and warnings inside zone 2 carry no INTL, only the
FMPT and TOPT lines their points need. No mailer is involved: crashwrite puts the
far node's packets straight into the inbound, the node cycle (kesp-cycle) tosses,
checks and packs them, and the far node's crashmail tosses the packed mail.

    words_test.py KESP KESPLINK SOURCE_DIR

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
import stack_test  # noqa: E402
from stack_test import check, read, run, write  # noqa: E402

# The mails of the far node 2:280/2, one packet each: (subject, from name, from,
# to name, to, Crash, the words crashmail's TOSS stores for it). The words are
# destination zone, origin zone, destination point, origin point.
MAILS = [
    ("unknown node", "Pat Point", "2:280/2.7", "Nobody Here", "2:280/99", False, (2, 2, 0, 7)),
    ("to a lost point", "Far Sysop", "2:280/2", "Nobody Here", "2:280/99.3", False, (2, 2, 3, 0)),
    ("routed crash", "Pat Point", "2:280/2.7", "Sam Sender", "2:281/1", True, (2, 2, 0, 7)),
]

# The messages Kesp writes for them: (what, subject, to name, the words Kesp writes).
CASES = [
    # The point 2:280/2.7 wrote to an unknown node: the return goes to the point, so
    # the points change places (TOPT 7, no FMPT).
    ("return to a point", "unknown node", "Pat Point", (2, 2, 7, 0)),
    # Mail for a point of an unknown node: the return to the node 2:280/2 names no
    # point at all, and carries no FMPT, TOPT or INTL line.
    ("return of mail for a point", "to a lost point", "Far Sysop", (2, 2, 0, 0)),
    # Routed crash mail from a point: the warning goes to the sysop of its node, a
    # message without FMPT, TOPT or INTL.
    ("warning about a point's crash", "routed crash", "Far Sysop", (2, 2, 0, 0)),
    # The crash mail itself is sent on with its addresses, and its words, unchanged.
    ("the crash sent on", "routed crash", "Sam Sender", (2, 2, 0, 7)),
]
ZONE = 2   # the zone of the netmail area of crashmail-scan.prefs (NETMAIL ... 2:280/1)


def write_inbound(folder, crashwrite, work):
    """One packet per mail, from 2:280/2 to 2:280/1, written with crashwrite."""
    for subject, from_name, from_addr, to_name, to_addr, crash, _ in MAILS:
        text_file = os.path.join(work, "text.txt")
        write(text_file, "Written by crashwrite: %s.\n" % subject)
        before = set(os.listdir(folder))
        code, out = run([crashwrite, "DIR", folder, "FROMNAME", from_name, "FROMADDR", from_addr,
                         "TONAME", to_name, "TOADDR", to_addr, "SUBJECT", subject, "TEXT", text_file,
                         "PKTFROMADDR", "2:280/2", "PKTTOADDR", "2:280/1"], timeout=30)
        made = [n for n in set(os.listdir(folder)) - before if n.endswith(".pkt")]
        if code != 0 or len(made) != 1:
            raise RuntimeError("crashwrite failed for %s: %s" % (subject, out))
        if crash:   # crashwrite has no Crash flag: set it in the packed message
            path = os.path.join(folder, made[0])
            write(path, packets.set_message_attribute(read(path), 0, packets.CRASH))


def kludge_value(message, name):
    values = [k[len(name) + 1:] for k in message["kludges"] if k.startswith(name + " ")]
    return values[0] if values else None


def packed_words(message):
    """The words of the addresses crashmail packed the message for: zones from its
    INTL (the area's zone without one), points from TOPT and FMPT."""
    intl = kludge_value(message, "INTL")
    dest_zone = orig_zone = ZONE
    if intl:
        dest, orig = intl.split()
        dest_zone, orig_zone = int(dest.split(":")[0]), int(orig.split(":")[0])
    return (dest_zone, orig_zone, int(kludge_value(message, "TOPT") or 0), int(kludge_value(message, "FMPT") or 0))


def by_subject_and_name(messages, what):
    """The messages keyed by (subject, to name), each expected once."""
    keyed = {}
    for m in messages:
        key = (m["subject"], m["to"])
        check(key not in keyed, "%s: one message for %s" % (what, key))
        keyed[key] = m
    return keyed


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    kesp, kesplink, source = (os.path.abspath(a) for a in sys.argv[1:])
    tools = {name: stack_test.tool(name) for name in ("crashmail", "crashwrite", "flock")}
    missing = [name for name, path in tools.items() if not path]
    if missing:
        print("SKIPPED: the crashmail words test needs %s (apt-get install crashmail)" % ", ".join(missing))
        return stack_test.SKIP

    started = time.time()
    work = tempfile.mkdtemp(prefix="kesp-words-")
    node, far = os.path.join(work, "kesp"), os.path.join(work, "far")
    env = {k: v for k, v in os.environ.items() if not k.startswith("KESP") and k not in ("TZ", "FD", "RA")}
    env.update({"FTN_ROOT": node, "KESP_NODE_ETC": node + "/etc", "KESP_PROGRAM": kesp,
                "KESPLINK_PROGRAM": kesplink, "CRASHMAIL_PROGRAM": tools["crashmail"]})
    try:
        # The ports go into the binkd configurations only; no binkd runs here.
        stack_test.install_kesp_node(source, node, 1, 2)
        stack_test.install_far_node(far, 2, 1)
        config = os.path.join(node, "etc", "kesp.cfg")
        lines = read(config).decode().split("\n")
        kept = [line for line in lines if not line.startswith("forceintl")]
        check(len(kept) == len(lines) - 1, "contrib kesp.cfg has one forceintl line to take out")
        write(config, "\n".join(kept))
        write_inbound(os.path.join(node, "inb"), tools["crashwrite"], work)

        # The toss step of the cycle alone first, to see the words crashmail stored.
        code, out = run([tools["crashmail"], "SETTINGS", node + "/etc/crashmail-toss.prefs", "TOSS"],
                        env=env, timeout=30)
        check(code == 0, "crashmail tossed the inbound: %s" % out)
        tossed = by_subject_and_name(stack_test.stored_messages(node + "/netmail").values(), "tossed")
        for subject, _, _, to_name, _, _, words in MAILS:
            mail = tossed.get((subject, to_name))
            check(mail and mail["words"] == words, "%s: crashmail stored the mail with the words %s: %s"
                  % (subject, words, mail and mail["words"]))

        code, out = run([node + "/bin/kesp-cycle"], env=env, timeout=60)
        check(code == 0, "the node cycle ends with exit code 0 (%d)" % code)

        # What Kesp wrote, as crashmail's SCAN read it from its netmail area, and
        # what SCAN packed.
        written = by_subject_and_name(stack_test.stored_messages(node + "/outnet").values(), "handed")
        packed = stack_test.outbound_packets(node)
        check(len(packed) == 1 and packed[0][1]["dest"] == (2, 280, 2, 0),
              "one packet, for 2:280/2: %s" % [(n, p["dest"]) for n, p in packed])
        sent = by_subject_and_name([m for _, p in packed for m in p["messages"]], "packed")
        expected = sorted((subject, to_name) for _, subject, to_name, _ in CASES)
        check(sorted(written) == sorted(sent) == expected,
              "Kesp wrote and crashmail packed %s: %s, %s" % (expected, sorted(written), sorted(sent)))

        # The far node's crashmail tosses the packet and stores words of its own.
        for name, _ in packed:
            shutil.copy(os.path.join(node, name), os.path.join(far, "inb", os.path.basename(name)))
        code, out = run([tools["crashmail"], "SETTINGS", far + "/toss.prefs", "TOSS"], env=env, timeout=30)
        check(code == 0, "the far node's crashmail tossed: %s" % out)
        far_stored = by_subject_and_name(stack_test.stored_messages(far + "/netmail").values(), "stored far")

        for what, subject, to_name, words in CASES:
            mine, out_going = written.get((subject, to_name)), sent.get((subject, to_name))
            far_copy = far_stored.get((subject, to_name))
            mail = [m for m in MAILS if m[0] == subject][0]
            as_tossed = tossed.get((subject, mail[3]))
            if not check(mine and out_going and far_copy and as_tossed,
                         "%s: written, packed and stored far" % what):
                continue
            check(mine["words"] == words, "%s: Kesp wrote the words %s, meant %s" % (what, mine["words"], words))
            check(packed_words(out_going) == mine["words"],
                  "%s: crashmail packed it for %s, Kesp's words are %s: %s"
                  % (what, packed_words(out_going), mine["words"], out_going["kludges"]))
            check(far_copy["words"] == mine["words"],
                  "%s: the far node's crashmail stored the words %s, Kesp's are %s"
                  % (what, far_copy["words"], mine["words"]))
            headers = lambda m: (m["orig_net"], m["orig_node"], m["dest_net"], m["dest_node"])
            check(headers(out_going) == headers(mine), "%s: header addresses packed as written" % what)
            # A return or warning goes without INTL, so crashmail gives it the zone of
            # its netmail area; the words of the mail as it came would name other
            # points than those it is sent with.
            new = to_name != mail[3]
            check((kludge_value(out_going, "INTL") is None) == new,
                  "%s: %s INTL: %s" % (what, "without" if new else "with its", out_going["kludges"]))
            check((packed_words(out_going) != as_tossed["words"]) == new,
                  "%s: the words of the mail as it came, %s, %s the addresses packed"
                  % (what, as_tossed["words"], "differ from" if new else "name"))
    except (RuntimeError, subprocess.TimeoutExpired, OSError, ValueError, struct.error) as problem:
        check(False, "words run: %s" % problem)
    finally:
        if stack_test.failures:
            for log in ("log/kesp-cycle.log", "log/KESP.LOG", "log/crashmail.log"):
                path = os.path.join(node, log)
                if os.path.exists(path):
                    print("==== %s\n%s" % (log, read(path).decode("latin-1")[-6000:]))
        shutil.rmtree(work, ignore_errors=True)
    print("crashmail words test: %s in %.1f s" % ("FAILED" if stack_test.failures else "passed",
                                                  time.time() - started))
    return 1 if stack_test.failures else 0


if __name__ == "__main__":
    sys.exit(main())
