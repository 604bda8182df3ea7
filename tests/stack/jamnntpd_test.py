#!/usr/bin/env python3
"""What Debian's jamnntpd shows of a JAM netmail area Kesp has written: a base of four
netmails (transit mail, two routed crash mails, mail to an unlisted node), a kesp pass
over it (Via lines added, headers appended and repointed, the crash warnings added as
messages 5 and 6, the unlisted node's mail returned in its place), then jamnntpd on a free port of
127.0.0.1, bounded in time, read as a newsreader would: GROUP, XOVER and ARTICLE.

jamnntpd 1.3 lists only every other message of a base, as if its index records were 16
bytes long: of six messages JAM #1, #3 and #5. The test holds it to what it shows. The articles it lists must be those messages, as Kesp left
them: the rewritten transit mail with its sender and subject, and Kesp's warning with
the sysop as its sender and the warning text as its body.

    jamnntpd_test.py KESP

Exit code 0 passed, 1 failed, 77 skipped (jamnntpd not installed).
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jam_base  # noqa: E402

SKIP = 77
failures = []

NODELIST = ("Zone,2,Europe,Town,Zc,-Unpublished-,300,XA\r\nHost,280,Net_280,Town,Nh,-Unpublished-,300,XA\r\n"
            ",1,Node_One,Town,Joe_Sysop,-Unpublished-,300,XA\r\n,2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA\r\n"
            ",3,Node_Three,Town,Tom_Third,-Unpublished-,300,XA\r\n")
CONFIG = """node 2:280/1
name Joe_Sysop
jampath C:\\NETMAIL\\NETMAIL
idxpath C:\\INDEX
logfile C:\\KESP.LOG
nodelist C:\\NODELIST\\NODELIST.TXT
forceintl
routed_crash
Dear sysop of $FMADDR, $MYADDR does not route crash mail.
end_w
bad_destination
Your message to $TOADDR could not be delivered.
end_w
"""


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)
    return condition


def netmail(subject, dest, attribute=0x02000004, text=b"Hello.\r"):
    return {"attribute": attribute, "text": text,
            "fields": [(2, b"Ann Second"), (3, b"Tom Third"), (6, subject.encode()), (0, b"2:280/2"),
                       (1, dest.encode()), (4, b"2:280/2 1234abcd")]}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nntp:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.file = self.sock.makefile("rwb")
        self.greeting = self.line()

    def line(self):
        return self.file.readline().decode("latin-1").rstrip("\r\n")

    def command(self, text, multi=False):
        self.file.write((text + "\r\n").encode())
        self.file.flush()
        status, lines = self.line(), []
        if multi and status[:1] == "2":
            while True:
                line = self.line()
                if line == ".":
                    break
                lines.append(line[1:] if line.startswith("..") else line)
        return status, lines


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    kesp = os.path.abspath(sys.argv[1])
    server_program = shutil.which("jamnntpd") or ("/usr/sbin/jamnntpd" if os.path.exists("/usr/sbin/jamnntpd") else None)
    if not server_program:
        print("SKIPPED: the jamnntpd test needs jamnntpd (apt-get install jamnntpd)")
        return SKIP
    started = time.time()
    work = tempfile.mkdtemp(prefix="kesp-jamnntpd-")
    server = None
    try:
        for folder in ("NETMAIL", "INDEX", "NODELIST"):
            os.mkdir(os.path.join(work, folder))
        with open(os.path.join(work, "KESP.CFG"), "w") as f:
            f.write(CONFIG)
        with open(os.path.join(work, "NODELIST", "NODELIST.TXT"), "w") as f:
            f.write(NODELIST)
        base = os.path.join(work, "NETMAIL", "NETMAIL")
        jam_base.write_base(base, [netmail("transit", "2:280/3"), netmail("routed crash", "2:280/3", 0x02000104),
                                   netmail("unknown node", "2:280/99"), netmail("crash again", "2:280/3", 0x02000104)])
        env = {k: v for k, v in os.environ.items() if not k.startswith("KESP") and k not in ("TZ", "FD", "RA")}
        env.update({"KESP_DRIVE_C": work, "KESP": "C:\\", "KESP_CLOCK": "1000000000", "KESP_AS_ROOT": "1"})
        run = subprocess.run([kesp], cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        check(run.returncode == 0, "kesp's pass: %s" % run.stderr.decode("latin-1"))
        messages = jam_base.read_base(base)
        check([m["subject"] for m in messages.values()] ==
              ["transit", "routed crash", "unknown node", "crash again", "routed crash", "crash again"],
              "the base as Kesp left it: %s" % [m["subject"] for m in messages.values()])

        port = free_port()
        for name, text in (("groups", "!NETMAIL A 2:280/1 %s\n" % base), ("allow", "127.0.0.1 - -\n"),
                           ("users", "test pass A A \"*\"\n")):
            with open(os.path.join(work, "jamnntpd." + name), "w") as f:
                f.write(text)
        server = subprocess.Popen(["timeout", "30", server_program, "-p", str(port), "-g", work + "/jamnntpd.groups",
                                   "-a", work + "/jamnntpd.allow", "-u", work + "/jamnntpd.users",
                                   "-l", work + "/jamnntpd.log", "-noecholog"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while True:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            if time.time() > deadline:
                raise RuntimeError("jamnntpd did not listen")
            time.sleep(0.1)
        nntp = Nntp(port)
        check(nntp.greeting.startswith("200") or nntp.greeting.startswith("201"), "greeting: %s" % nntp.greeting)
        nntp.command("AUTHINFO USER test")
        nntp.command("AUTHINFO PASS pass")
        # "!NETMAIL" in the groups file is the netmail group NETMAIL, whose messages a
        # user sees when they are to or from one of the user's real names ("*": all).
        status, _ = nntp.command("GROUP NETMAIL")
        check(status.startswith("211"), "GROUP NETMAIL: %s" % status)
        status, overview = nntp.command("XOVER 1-100", True)
        check(status.startswith("224"), "XOVER: %s" % status)
        listed = [line.split("\t") for line in overview]
        subjects = [fields[1] for fields in listed if len(fields) > 2]
        # Every other message, as jamnntpd 1.3 lists them: JAM #1, #3 and #5.
        check(subjects == ["transit", "unknown node", "routed crash"],
              "jamnntpd lists JAM #1, #3, #5 with their subjects: %s" % subjects)
        for fields in listed:
            if len(fields) < 3:
                continue
            status, article = nntp.command("ARTICLE " + fields[0], True)
            text = "\n".join(article)
            check(status.startswith("220"), "ARTICLE %s: %s" % (fields[0], status))
            if fields[1] == "routed crash":
                check("Joe Sysop" in fields[2], "Kesp's warning is from the sysop: %s" % fields[2])
                check("does not route crash mail" in text, "Kesp's warning text in the article: %s" % text[-300:])
            if fields[1] == "transit":
                check("Ann Second" in fields[2] and "Hello." in text, "the rewritten transit mail: %s" % text[-300:])
        nntp.command("QUIT")
    except (RuntimeError, OSError, subprocess.TimeoutExpired, ValueError) as problem:
        check(False, "jamnntpd run: %s" % problem)
    finally:
        if server:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        if failures and os.path.exists(os.path.join(work, "jamnntpd.log")):
            print(open(os.path.join(work, "jamnntpd.log"), encoding="latin-1").read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)
    print("jamnntpd test: %s in %.1f s" % ("FAILED" if failures else "passed", time.time() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
