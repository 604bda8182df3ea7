"""A JAM message base read for the node-stack test, from the format's layout: .jdx
records of 8 bytes (receiver CRC, header offset; ffffffff/ffffffff has no header),
headers in .jhr ("JAM\\0", revision, reserved, subfield length at 8, attribute at 52,
text offset at 60 and length at 64), then subfields (id u16, reserved u16, length
u32, data); texts in .jdt. Message n is index record n - base number (offset 20 of
the base header)."""
import os
import struct

LOCKED = 0x40000000
SENT = 0x10
LOCAL = 0x01
DELETED = 0x80000000
SUBJECT, KLUDGE = 6, 2000


def read_base(path):
    """{number: message} of the base `path` (without extension); {} when there is none."""
    if not os.path.exists(path + ".jhr"):
        return {}
    with open(path + ".jhr", "rb") as f:
        jhr = f.read()
    with open(path + ".jdt", "rb") as f:
        jdt = f.read()
    with open(path + ".jdx", "rb") as f:
        jdx = f.read()
    (first,) = struct.unpack_from("<I", jhr, 20)
    messages = {}
    for i in range(len(jdx) // 8):
        crc, offset = struct.unpack_from("<II", jdx, i * 8)
        if crc == 0xFFFFFFFF and offset == 0xFFFFFFFF:
            continue
        if jhr[offset:offset + 4] != b"JAM\0":
            raise ValueError("message %d: no header at %d" % (first + i, offset))
        (length,) = struct.unpack_from("<I", jhr, offset + 8)
        attribute, _, text_offset, text_length = struct.unpack_from("<IIII", jhr, offset + 52)
        fields, at = [], offset + 76
        # jamnntpd counts each subfield's header twice in the length: the file's end
        # or the next header's signature ends the subfields too.
        end = min(offset + 76 + length, len(jhr))
        while at + 8 <= end and jhr[at:at + 4] != b"JAM\0":
            kind, _, size = struct.unpack_from("<HHI", jhr, at)
            fields.append((kind, jhr[at + 8:at + 8 + size]))
            at += 8 + size
        messages[first + i] = {
            "attribute": attribute, "fields": fields,
            "subject": next((d.decode("latin-1") for k, d in fields if k == SUBJECT), ""),
            "kludges": [d.decode("latin-1") for k, d in fields if k == KLUDGE],
            "text": jdt[text_offset:text_offset + text_length]}
    return messages


def crc(data):
    """The format's CRC-32: reflected edb88320, from ffffffff, not inverted, A-Z lowered."""
    value = 0xFFFFFFFF
    for byte in data.lower():
        value ^= byte
        for _ in range(8):
            value = (value >> 1) ^ (0xEDB88320 if value & 1 else 0)
    return value


def write_base(path, messages, date=1000000000):
    """Writes the four files of a base holding `messages`: each a dict with "attribute"
    and "fields" [(id, bytes)] in stored order and "text" (bytes)."""
    jhr, jdt, jdx = bytearray(), bytearray(), bytearray()
    jhr += b"JAM\0" + struct.pack("<IIIII", date, 1, len(messages), 0xFFFFFFFF, 1) + b"\0" * 1000
    for number, m in enumerate(messages, 1):
        fields = b"".join(struct.pack("<HHI", k, 0, len(d)) + d for k, d in m["fields"])
        msgid = next((d for k, d in m["fields"] if k == 4), None)
        receiver = next((d for k, d in m["fields"] if k == 3), b"")
        jdx += struct.pack("<II", crc(receiver), len(jhr))
        jhr += b"JAM\0" + struct.pack("<HHI", 1, 0, len(fields))
        jhr += struct.pack("<16I", 0, crc(msgid) if msgid else 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, date, 0, 0,
                           number, m["attribute"], 0, len(jdt), len(m["text"]), 0xFFFFFFFF, 0)
        jhr += fields
        jdt += m["text"]
    for extension, data in (("jhr", jhr), ("jdt", jdt), ("jdx", jdx), ("jlr", b"")):
        with open(path + "." + extension, "wb") as f:
            f.write(data)
