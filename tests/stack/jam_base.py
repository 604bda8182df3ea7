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
