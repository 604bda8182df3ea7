#!/usr/bin/env python3
"""Kesp in a real Linux mail stack: Debian's binkd and crashmail, two nodes on
127.0.0.1.

The Kesp node 2:280/1 is built from contrib/linux-node (binkd.cfg with its exec hook,
the two crashmail configurations, kesp.cfg, its pointlist POINTS.TXT, the kesp-cycle
hook), moved into a scratch folder. The far node 2:280/2, its uplink, writes eight
netmails with crashwrite and calls it; binkd's hook on the Kesp node runs the cycle.
The outbound packets are then taken apart: every message packed once, each into the
outbound of the node it goes to; transit mail for the downlink 2:280/3 (a point of
it) and the stripped routed crash for it in 2:280/3's outbound, mail for the own
point 2:280/1.5 in that point's, neither sent back to the uplink that brought them,
and mail for a point the pointlist does not list (2:280/1.9) returned;
transit mail with Kesp's Via line and its INTL, FMPT and TOPT, the unknown
destination returned to its sender, the sender of the routed crash warned, the loop
locked and kept, the mail for the sysop kept, mail for zone 1 routed to the zone
gate by crashmail's ROUTE. A second cycle without new mail must move nothing, and a
second session, the Kesp node calling the far node's binkd, sends the uplink's mail
(the return, stored by the far node's crashmail) and only that.

    stack_test.py KESP KESPLINK SOURCE_DIR [jam]

With "jam" the Kesp node is contrib/linux-node-jam: crashmail tosses into a JAM
netmail base, Kesp and kesplink work on the base, and the same packets, returns and
warnings must come out; the loop and the sysop's mail stay in the base (the loop with
its lock bit), and the handed messages are marked Sent there.

Exit code 0 passed, 1 failed, 77 skipped (binkd or crashmail not installed).
"""
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jam_base  # noqa: E402
import packets  # noqa: E402

SKIP = 77
KESP_VIA = "Via Kesp+ 2:280/1@fidonet"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)
    return condition


def tool(name):
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/bin:/sbin:/bin")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    raise RuntimeError("timed out after %d s waiting for %s" % (seconds, what))


def run(args, env=None, timeout=60, cwd=None):
    done = subprocess.run(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout)
    return done.returncode, done.stdout.decode("latin-1")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


NODELIST = """;A Nodelist for the node-stack test
Zone,1,North_America,Springfield,Zoe_Coordinator,1-555-555-0100,9600,CM
Host,100,Springfield_Net,Springfield,Harold_Host,1-555-555-0101,9600,CM
,5,Lakeside,Springfield,Zack_Zone,1-555-555-0105,9600,CM
Zone,2,Europe,Amsterdam,Zeno_Zonal,31-20-555-0200,9600,CM
,1,Zone_Gate_to_Zone_1,Amsterdam,Gerda_Gate,31-20-555-0201,9600,CM
Host,280,Kesp_City_Net,Kesp_City,Hank_Host,31-40-555-0280,9600,CM
,1,Example_Node,Kesp_City,Joe_Sysop,31-40-555-0001,9600,CM
,2,Far_Hub,Kesp_City,Far_Sysop,31-40-555-0002,9600,CM
,3,Third_Line,Kesp_City,Tina_Third,31-40-555-0003,9600,CM
Host,281,Neighbour_Net,Eindhoven,Nora_Neighbour,31-40-555-2810,9600,CM
,1,Neighbour_One,Eindhoven,Sam_Sender,31-40-555-2811,9600,CM
""".replace("\n", "\r\n")

FAR_BINKD = """address 2:280/2@fidonet
sysname "Far node"
sysop "Far Sysop"
location "Test"
nodeinfo TCP,BINKP
domain fidonet {far}/outb 2
inbound {far}/inb
inbound-nonsecure {far}/inb
log {far}/log/binkd.log
loglevel 4
iport {port}
listen 127.0.0.1
node 2:280/1@fidonet 127.0.0.1:{kesp_port} SecretPw
"""

FAR_TOSS = """SYSOP "Far Sysop"
LOGFILE "{far}/log/crashmail.log"
LOGLEVEL 3
DUPEFILE "{far}/dupes" 200
DUPEMODE BAD
DEFAULTZONE 2
STATSFILE "{far}/stats"
INBOUND "{far}/inb"
OUTBOUND "{far}/outb"
TEMPDIR "{far}/tmp"
CREATEPKTDIR "{far}/tmp"
PACKETDIR "{far}/outb"
NOROUTE
AKA 2:280/2
DOMAIN "fidonet"
NODE 2:280/1 "" "" PACKNETMAIL
NETMAIL "NETMAIL" 2:280/2 MSG "{far}/netmail"
AREA "BAD" 2:280/2 MSG "{far}/bad"
"""

# The netmails the far node sends: (key, from name, from, to name, to, subject, text).
MAILS = [
    ("transit", "Pat Point", "2:280/2.7", "Tina Three", "2:280/3.4", "transit", "Passing through.\n"),
    ("unknown", "Pat Point", "2:280/2.7", "Nobody Here", "2:280/99", "unknown node", "To nowhere.\n"),
    ("crash", "Far Sysop", "2:280/2", "Tina Three", "2:280/3", "routed crash", "In a hurry.\n"),
    ("loop", "Far Sysop", "2:280/2", "Tina Three", "2:280/3", "loop",
     "Round and round.\n\x01" + KESP_VIA + ", Dec 24 2026 at 10:00\n"
     "\x01Via 2:280/2 @20261224.100100 CrashMail II/Linux 1.7\n"),
    ("own", "Far Sysop", "2:280/2", "Joe Sysop", "2:280/1", "for the sysop", "Hello Joe.\n"),
    ("zone", "Far Sysop", "2:280/2", "Zack Zone", "1:100/5", "to zone 1", "Across the sea.\n"),
    ("point", "Far Sysop", "2:280/2", "Carl Caller", "2:280/1.5", "for our point", "Hello Carl.\n"),
    ("lost point", "Far Sysop", "2:280/2", "Nobody There", "2:280/1.9", "no such point", "Anyone?\n"),
]

# The packet destinations of the Kesp node: (zone, net, node, point).
UPLINK, DOWNLINK, OWN_POINT, GATE = (2, 280, 2, 0), (2, 280, 3, 0), (2, 280, 1, 5), (2, 2, 1, 0)


JAM = len(sys.argv) == 5 and sys.argv[4] == "jam"
CONTRIB = "linux-node-jam" if JAM else "linux-node"


def install_kesp_node(source, node, kesp_port, far_port):
    """contrib/linux-node (or linux-node-jam) with its paths and ports moved into `node`."""
    contrib = os.path.join(source, "contrib", CONTRIB)
    for folder in ("inb", "insecure", "outb", "netmail", "outnet", "bad", "badmail", "index",
                   "nodelist", "tmp", "log", "etc", "bin"):
        os.makedirs(os.path.join(node, folder), exist_ok=True)

    def moved(name):
        text = read(os.path.join(contrib, name)).decode()
        return text.replace("/var/spool/ftn", node).replace("/var/log/binkd", node + "/log")

    binkd = moved("binkd.cfg")
    binkd = binkd.replace("/usr/local/lib/kesp/kesp-cycle", node + "/bin/kesp-cycle")
    binkd = binkd.replace("iport binkp", "iport %d\nlisten 127.0.0.1" % kesp_port)
    binkd = binkd.replace("oport binkp", "oport %d" % far_port)
    binkd = binkd.replace("hub.example.net;*", "127.0.0.1:%d" % far_port)
    binkd = binkd.replace("loglevel 4", "loglevel 6")
    check(binkd.count(node + "/bin/kesp-cycle") == 1 and "127.0.0.1:%d" % far_port in binkd,
          "contrib binkd.cfg has the exec hook and the uplink's node line")
    write(os.path.join(node, "etc", "binkd.cfg"), binkd)
    for name in ("crashmail-toss.prefs", "crashmail-scan.prefs", "kesp.cfg"):
        write(os.path.join(node, "etc", name), moved(name))
    shutil.copy(os.path.join(contrib, "kesp-cycle"), os.path.join(node, "bin", "kesp-cycle"))
    write(os.path.join(node, "nodelist", "NODELIST.001"), NODELIST)
    shutil.copy(os.path.join(contrib, "POINTS.TXT"), os.path.join(node, "nodelist", "POINTS.TXT"))


def install_far_node(far, far_port, kesp_port):
    for folder in ("inb", "outb", "netmail", "bad", "tmp", "log", "pkt"):
        os.makedirs(os.path.join(far, folder), exist_ok=True)
    values = {"far": far, "port": far_port, "kesp_port": kesp_port}
    write(os.path.join(far, "binkd.cfg"), FAR_BINKD.format(**values))
    write(os.path.join(far, "toss.prefs"), FAR_TOSS.format(**values))


def write_packets(far, crashwrite):
    """One packet per mail with crashwrite, listed in a flow file for the Kesp node."""
    names = []
    folder = os.path.join(far, "pkt")
    for key, from_name, from_addr, to_name, to_addr, subject, text in MAILS:
        text_file = os.path.join(far, "tmp", key + ".txt")
        write(text_file, text.encode("latin-1"))
        before = set(os.listdir(folder))
        code, out = run([crashwrite, "DIR", folder, "FROMNAME", from_name, "FROMADDR", from_addr,
                         "TONAME", to_name, "TOADDR", to_addr, "SUBJECT", subject, "TEXT", text_file,
                         "PKTFROMADDR", "2:280/2", "PKTTOADDR", "2:280/1"])
        made = [n for n in set(os.listdir(folder)) - before if n.endswith(".pkt")]
        if code != 0 or len(made) != 1:
            raise RuntimeError("crashwrite failed for %s: %s" % (key, out))
        path = os.path.join(folder, made[0])
        if key == "crash":   # crashwrite has no Crash flag: set it in the packed message
            write(path, packets.set_message_attribute(read(path), 0, packets.CRASH))
        names.append(path)
    # 2:280/1 is 0118/0001 in the Bink-style outbound; "^" deletes each after sending.
    write(os.path.join(far, "outb", "01180001.flo"), "".join("^%s\n" % n for n in names))


FLOW_FILES = (".flo", ".clo", ".dlo", ".hlo", ".ilo")


def outbound_packets(node):
    """Every packet in the Kesp node's outbound folders (the points' .pnt folders in
    them included), with the name of the outbound it is in: binkd sends a packet
    named for its destination (01180003.out: net 280, node 3, in hex) to that
    destination, and one with another name (crashmail's 3b2d4c00.pkt) to each
    destination whose flow file (01180003.flo, .clo, ...) lists it. The name is the
    path below the node without the extension ("outb/01180003"). Each packet comes as
    (its path below the node, the packet with the list of those names as "outbound")."""
    found, listed = [], {}
    for folder in sorted(os.listdir(node)):
        if not folder.startswith("outb"):
            continue
        for base, folders, files in os.walk(os.path.join(node, folder)):
            folders.sort()
            for name in sorted(files):
                path = os.path.join(base, name)
                if name.endswith(FLOW_FILES):
                    for line in read(path).decode("latin-1").splitlines():
                        sent = line.lstrip("^#~").strip()
                        if sent:
                            listed.setdefault(os.path.realpath(sent), []).append(
                                os.path.relpath(path, node).rsplit(".", 1)[0])
                elif name.endswith((".pkt", ".out", ".cut", ".dut", ".hut", ".iut")):
                    found.append(path)
    result = []
    for path in found:
        name = os.path.relpath(path, node)
        packet = packets.parse_packet(read(path))
        packet["outbound"] = listed.get(os.path.realpath(path), []) if name.endswith(".pkt") else \
            [name.rsplit(".", 1)[0]]
        result.append((name, packet))
    return result


def snapshot(node):
    """The bytes and modes of what a cycle may change (the marker and logs aside)."""
    state = {}
    for folder in ("netmail", "outnet", "outb", "inb", "badmail"):
        for base, _, files in os.walk(os.path.join(node, folder)):
            for name in files:
                if name.lower() == "kesp.mrk":
                    continue
                path = os.path.join(base, name)
                state[os.path.relpath(path, node)] = (read(path), os.stat(path).st_mode)
    for base in os.listdir(node):
        if base.startswith("outb."):
            state[base] = sorted(os.listdir(os.path.join(node, base)))
    return state


def stored_messages(folder):
    return {name: packets.parse_msg(read(os.path.join(folder, name)))
            for name in sorted(os.listdir(folder)) if name.endswith(".msg")}


def one(messages, what, **fields):
    hits = [m for m in messages if all(m[k] == v for k, v in fields.items())]
    check(len(hits) == 1, "%s: packed exactly once (found %d)" % (what, len(hits)))
    return hits[0] if hits else None


def has_kludge(message, text):
    return message is not None and text in message["kludges"]


# Where binkd's outbound keeps each destination's mail (Bink style: net and node in
# hex, a point in the .pnt folder of its boss).
OUTBOUND_FOLDER = {UPLINK: "outb/01180002", DOWNLINK: "outb/01180003",
                   OWN_POINT: "outb/01180001.pnt/00000005", GATE: "outb/00020001"}


def packed_for(packed, dest):
    """The messages of the packets addressed to `dest`, each packet checked to lie in
    that destination's own outbound."""
    mine = [(n, p) for n, p in packed if p["dest"] == dest]
    check(all(p["outbound"] == [OUTBOUND_FOLDER[dest]] for _, p in mine),
          "the packets for %d:%d/%d.%d in its own outbound only: %s" %
          (dest + ([(n, p["outbound"]) for n, p in mine],)))
    return [m for _, p in mine for m in p["messages"]]


def check_first_cycle(node, cycle_log):
    packed = outbound_packets(node)
    names = [n for n, _ in packed]
    check(packed and all(n.startswith("outb/") for n in names),
          "all mail packed for zone 2, nothing sent directly elsewhere: %s" % names)
    check(sorted(set(p["dest"] for _, p in packed)) == sorted(OUTBOUND_FOLDER),
          "packets for the uplink, the downlink, the own point and the gate, no other: %s" %
          sorted(set(p["dest"] for _, p in packed)))
    # Zone 1 goes to the zone gate 2:2/1 by the ROUTE of crashmail-scan.prefs.
    gated = packed_for(packed, GATE)
    check(len(gated) == 1 and gated[0]["subject"] == "to zone 1" and
          "INTL 1:100/5 2:280/2" in gated[0]["kludges"],
          "the zone 1 mail routed to the gate 2:2/1 with its INTL: %s" % [m["kludges"] for m in gated])
    # Mail for the own point and for the downlink (a point of it, and the stripped
    # crash) goes there, not back to the uplink that brought it.
    pointed = packed_for(packed, OWN_POINT)
    check([m["subject"] for m in pointed] == ["for our point"] and
          has_kludge(pointed[0], "INTL 2:280/1 2:280/2") and has_kludge(pointed[0], "TOPT 5"),
          "the own point's mail in its own outbound, with INTL and TOPT: %s" % [m["kludges"] for m in pointed])
    downlink = packed_for(packed, DOWNLINK)
    check(sorted(m["subject"] for m in downlink) == ["routed crash", "transit"],
          "the downlink's mail in its own outbound: %s" % [m["subject"] for m in downlink])
    uplink = packed_for(packed, UPLINK)
    # Mail for a point the pointlist does not list is returned (to the uplink), not
    # left in an outbound that no point will ever collect.
    check(sorted((m["subject"], m["to"]) for m in uplink) == [("no such point", "Far Sysop"),
                                                               ("routed crash", "Far Sysop"),
                                                               ("unknown node", "Pat Point")],
          "only the returns and the crash warning go back to the uplink: %s" %
          [(m["subject"], m["to"]) for m in uplink])
    lost = one(uplink, "return of the mail for an unlisted point", subject="no such point")
    if lost:
        check(b"could not be delivered" in lost["text"] and b"2:280/1.9" in lost["text"],
              "the unlisted point's mail returned with the warning text")
    messages = uplink + downlink + pointed + gated

    transit = one(messages, "transit mail", subject="transit", to="Tina Three")
    if transit:
        check(has_kludge(transit, "INTL 2:280/3 2:280/2") and has_kludge(transit, "FMPT 7")
              and has_kludge(transit, "TOPT 4"), "transit keeps INTL, FMPT, TOPT: %s" % transit["kludges"])
        check(any(k.startswith(KESP_VIA + ", ") for k in transit["kludges"]),
              "transit carries Kesp's Via line: %s" % transit["kludges"])
        check((transit["dest_net"], transit["dest_node"]) == (280, 3), "transit header to 280/3")

    back = one(messages, "returned message", subject="unknown node", to="Pat Point")
    if back:
        check(back["from"] == "Joe Sysop", "returned by the sysop, not %r" % back["from"])
        check(has_kludge(back, "INTL 2:280/2 2:280/1") and has_kludge(back, "TOPT 7"),
              "return addressed to 2:280/2.7: %s" % back["kludges"])
        check(b"could not be delivered" in back["text"] and
              b"\x01Message returned by 2:280/1@fidonet" in back["text"], "return text and tail line")

    crash = one(messages, "stripped crash mail", subject="routed crash", to="Tina Three")
    if crash:
        check(not crash["attribute"] & packets.CRASH, "Crash stripped from the routed crash")
        check(b"\x01Crash attribute stripped at 2:280/1@fidonet" in crash["text"], "crash tail line")
    warning = one(messages, "crash warning", subject="routed crash", to="Far Sysop")
    if warning:
        check(has_kludge(warning, "INTL 2:280/2 2:280/1") and b"does not route crash mail" in warning["text"],
              "warning to the sysop of 2:280/2: %s" % warning["kludges"])
    check(not [m for m in messages if m["subject"] in ("loop", "for the sysop")],
          "neither the loop nor the sysop's mail is packed")

    if JAM:
        check_jam_base(node)
    else:
        netmail = stored_messages(os.path.join(node, "netmail"))
        loops = [n for n, m in netmail.items() if m["subject"] == "loop"]
        if check(len(loops) == 1, "the loop stays in the netmail folder"):
            path = os.path.join(node, "netmail", loops[0])
            m = netmail[loops[0]]
            check(os.stat(path).st_mode & 0o222 == 0, "the loop is read-only")
            check("FLAGS LOK" in m["kludges"] and b"\x01Route error detected at" in m["text"], "the loop is locked")
        own = [m for m in netmail.values() if m["subject"] == "for the sysop"]
        check(len(own) == 1 and not own[0]["attribute"] & packets.LOCAL, "the sysop's mail stays, not Local")

    outnet = stored_messages(os.path.join(node, "outnet"))
    check(sorted(outnet, key=lambda n: int(n.split(".")[0])) == ["%d.msg" % n for n in range(2, 9)],
          "seven messages handed over: %s" % sorted(outnet))
    check(all(m["attribute"] & packets.SENT for m in outnet.values()), "crashmail marked them sent")
    returned = [m for m in outnet.values() if m["to"] == "Pat Point"]
    check(len(returned) == 1 and returned[0]["words"] == (2, 2, 7, 0),
          "the return's zone and point words name 2:280/2.7 from 2:280/1: %s" % [m["words"] for m in returned])
    log = read(cycle_log).decode("latin-1")
    check(log.count("taken: ") == 8 and log.count("handed: ") == 7 and log.count("kept: ") == 1,
          "the cycle log shows 8 taken, 7 handed, 1 kept")


def check_jam_base(node):
    """The JAM netmail base after the first cycle: the loop locked by its lock bit, the
    sysop's mail unsent for the node's readers, everything handed over marked Sent,
    the return and the warning Kesp added at the end of the area."""
    base = jam_base.read_base(os.path.join(node, "netmail", "NETMAIL"))
    check(len(base) == 9, "eight tossed messages and the crash warning Kesp added: %d" % len(base))
    loops = [m for m in base.values() if m["subject"] == "loop"]
    if check(len(loops) == 1, "the loop stays in the base"):
        m = loops[0]
        check(m["attribute"] & jam_base.LOCKED and not m["attribute"] & jam_base.SENT,
              "the loop is locked and not sent: %x" % m["attribute"])
        check(b"\x01Route error detected at" in m["text"], "the loop's route error line")
    own = [m for m in base.values() if m["subject"] == "for the sysop"]
    check(len(own) == 1 and not own[0]["attribute"] & (jam_base.SENT | jam_base.LOCAL),
          "the sysop's mail stays in the base, neither Sent nor Local")
    if own:
        check(KESP_VIA.encode() in own[0]["text"], "the sysop's mail carries Kesp's Via line in its text")
    handed = [m for m in base.values() if m["subject"] not in ("loop", "for the sysop")]
    check(all(m["attribute"] & jam_base.SENT for m in handed),
          "every message handed over is marked Sent in the base: %s" %
          [(m["subject"], hex(m["attribute"])) for m in handed])
    added = [base[n] for n in sorted(base)[8:]]
    check([m["subject"] for m in added] == ["routed crash"] and added[0]["attribute"] & jam_base.LOCAL,
          "the crash warning is a new message at the end of the area, Local: %s" %
          [(m["subject"], hex(m["attribute"])) for m in added])


def main():
    if len(sys.argv) not in (4, 5) or (len(sys.argv) == 5 and not JAM):
        print(__doc__)
        return 2
    kesp, kesplink, source = (os.path.abspath(a) for a in sys.argv[1:4])
    tools = {name: tool(name) for name in ("binkd", "crashmail", "crashwrite", "flock")}
    missing = [name for name, path in tools.items() if not path]
    if missing:
        print("SKIPPED: the node-stack test needs %s (apt-get install binkd crashmail)" % ", ".join(missing))
        return SKIP

    started = time.time()
    work = tempfile.mkdtemp(prefix="kesp-stack-")
    node, far = os.path.join(work, "kesp"), os.path.join(work, "far")
    kesp_port, far_port = free_port(), free_port()
    env = {k: v for k, v in os.environ.items() if not k.startswith("KESP") and k not in ("TZ", "FD", "RA")}
    env.update({"FTN_ROOT": node, "KESP_NODE_ETC": node + "/etc", "KESP_PROGRAM": kesp,
                "KESPLINK_PROGRAM": kesplink, "CRASHMAIL_PROGRAM": tools["crashmail"]})
    servers = []
    try:
        install_kesp_node(source, node, kesp_port, far_port)
        install_far_node(far, far_port, kesp_port)
        write_packets(far, tools["crashwrite"])

        # The Kesp node's binkd answers calls; at most a minute.
        servers.append(subprocess.Popen(["timeout", "60", tools["binkd"], "-s", node + "/etc/binkd.cfg"],
                                        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", kesp_port)) == 0
        wait_for(listening, 10, "the Kesp node's binkd")

        cycle_log = os.path.join(node, "log", "kesp-cycle.log")
        poll = [tools["binkd"], "-p", "-P", "2:280/1@fidonet", far + "/binkd.cfg"]
        code, out = run(poll, env=env, timeout=30)
        check(code == 0, "first session from the far node: %s" % out)
        check(not os.listdir(far + "/pkt"), "all packets sent")
        # The hook holds the cycle's lock until it ends: once SCAN has started, wait for it.
        wait_for(lambda: os.path.exists(cycle_log) and b" SCAN" in read(cycle_log), 60, "the cycle's SCAN")
        run(["flock", node + "/kesp-cycle.lock", "true"], timeout=60)
        check_first_cycle(node, cycle_log)

        before = snapshot(node)
        code, out = run([node + "/bin/kesp-cycle"], env=env, timeout=60)
        check(code == 0, "second cycle ends with exit code 0 (%d)" % code)
        after = snapshot(node)
        changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
        check(not changed, "a second cycle without new mail moves nothing: %s" % changed)

        # The second session the other way round: the far node's binkd answers, the Kesp
        # node calls it through the node line of its binkd.cfg.
        far_server = subprocess.Popen(["timeout", "60", tools["binkd"], "-s", far + "/binkd.cfg"], env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        servers.append(far_server)

        def far_listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", far_port)) == 0
        wait_for(far_listening, 10, "the far node's binkd")
        code, out = run([tools["binkd"], "-p", "-P", "2:280/2@fidonet", node + "/etc/binkd.cfg"], env=env,
                        timeout=30)
        check(code == 0, "second session, from the Kesp node to the far node: %s" % out)
        check(sorted(p["dest"] for _, p in outbound_packets(node)) == sorted([GATE, DOWNLINK, OWN_POINT]),
              "the Kesp node's outbound for 2:280/2 was sent; the gate's, the downlink's and the "
              "point's wait: %s" % [p["outbound"] for _, p in outbound_packets(node)])
        code, out = run([tools["crashmail"], "SETTINGS", far + "/toss.prefs", "TOSS"], env=env, timeout=30)
        check(code == 0, "the far node's crashmail tossed: %s" % out)
        stored = [m for m in stored_messages(far + "/netmail").values() if m["subject"] == "unknown node"]
        if check(len(stored) == 1, "the return is stored once on the far node"):
            m = stored[0]
            check((m["to"], m["from"]) == ("Pat Point", "Joe Sysop"), "stored return's names: %r" % ((m["to"], m["from"]),))
            check("INTL 2:280/2 2:280/1" in m["kludges"] and "TOPT 7" in m["kludges"], "stored return's kludges")
            check(m["words"] == (2, 2, 7, 0), "stored return's zone and point words: %s" % (m["words"],))
            check(b"your message to Nobody Here at 2:280/99" in m["text"] and b"To nowhere." in m["text"],
                  "stored return holds the warning and the message")
    except (RuntimeError, subprocess.TimeoutExpired, OSError, ValueError) as problem:
        check(False, "stack run: %s" % problem)
    finally:
        for server in servers:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        if failures:
            for log in ("log/kesp-cycle.log", "log/KESP.LOG", "log/crashmail.log", "log/binkd"):
                path = os.path.join(node, log)
                if os.path.exists(path):
                    print("==== %s\n%s" % (log, read(path).decode("latin-1")[-6000:]))
        shutil.rmtree(work, ignore_errors=True)
    print("node-stack test%s: %s in %.1f s" % (" (JAM netmail area)" if JAM else "", "FAILED" if failures else "passed",
                                             time.time() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
