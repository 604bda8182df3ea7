"""The example node with its netmail area in a JAM base (jampath C:\\NETMAIL\\NETMAIL):
transit mail, a routed crash mail (Crash stripped, its sender warned by a new message at
the end of the area, a bad-mail copy), mail to an unlisted node (returned in its place,
a bad-mail copy), and a longer message. Two runs are recorded. The area's messages are
read from the base by number; a message whose index record points at no whole header
and text reads as damaged."""
import os
import shutil
import sys

import nodes


def _jam():
    """The node-stack tests' JAM reader and writer (tests/stack/jam_base.py)."""
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "stack")
    if folder not in sys.path:
        sys.path.insert(0, folder)
    import jam_base
    return jam_base


def _netmail(subject, dest, attribute=0x02000004, lines=1):
    text = b"".join(b"Line %d of a message to %s.\r" % (i, dest.encode()) for i in range(lines))
    return {"attribute": attribute, "text": text,
            "fields": [(2, b"Fred Friend"), (3, b"Tom Third"), (6, subject.encode()), (0, b"2:280/2"),
                       (1, dest.encode()), (4, b"2:280/2 3b98b0%02x" % len(subject))]}


def build(node):
    nodes.example_node(node, [])
    config = os.path.join(node.root, "kesp.cfg")
    with open(config, "rb") as f:
        text = f.read()
    text = text.replace(b"netpath C:\\NETMAIL ", b"jampath C:\\NETMAIL\\NETMAIL ", 1)
    if b"jampath" not in text:
        raise RuntimeError("the example's kesp.cfg has no netpath line to replace")
    with open(config, "wb") as f:
        f.write(text)
    _jam().write_base(os.path.join(node.root, "NETMAIL", "NETMAIL"), [
        _netmail("transit", "2:280/3"), _netmail("routed crash", "2:280/3", 0x02000104),
        _netmail("unknown node", "2:280/99"), _netmail("long", "2:280/3", lines=200)])
    # The example's run made the folder's marker; nothing of it belongs to a JAM node.
    for name in os.listdir(os.path.join(node.root, "NETMAIL")):
        if not name.startswith("NETMAIL."):
            path = os.path.join(node.root, "NETMAIL", name)
            os.remove(path) if os.path.isfile(path) else shutil.rmtree(path)


def read_folder(folder):
    """{"NETMAIL #n": bytes}: each message as a stored message's name fields, then its
    attribute, subfields (a MSGID as its kludge line, so the rig masks its serial) and
    text; the position file as "NETMAIL.kesp"."""
    messages = {}
    base = os.path.join(folder, "NETMAIL")
    try:
        found = _jam().read_base(base)
    except Exception as problem:   # a damaged base, whatever the reader met
        return {"NETMAIL": ("damaged: %s" % problem).encode()}
    for number, m in found.items():
        fields = dict((k, d) for k, d in m["fields"])
        name = lambda k, size: fields.get(k, b"")[:size - 1].ljust(size, b"\0")
        data = name(2, 36) + name(3, 36) + name(6, 72) + b"%08x|" % m["attribute"]
        for kind, d in m["fields"]:
            data += (b"\x01MSGID: " + d + b"\r") if kind == 4 else (b"%d=" % kind + d + b"|")
        messages["NETMAIL #%d" % number] = data + m["text"]
    if os.path.exists(base + ".kesp"):
        with open(base + ".kesp", "rb") as f:
            messages["NETMAIL.kesp"] = f.read()
    return messages


def recorded(node):
    node.kesp()
    node.kesp()
