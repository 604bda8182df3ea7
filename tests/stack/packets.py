"""Type 2+ packets and stored messages, taken apart for the node-stack test.

A packet: a 58-byte header (origin node 0, destination node 2, origin net 20,
destination net 22, origin zone 46, destination zone 48, origin point 50, destination
point 52, all 16-bit little-endian), then packed messages, each: type 2, origin node,
destination node, origin net, destination net, attribute, cost (16-bit words), a
20-byte date, then to-name, from-name, subject and text, each ended by a NUL; the
packet ends with a 16-bit 0.

A stored message (*.msg): a 190-byte header (from 0, to 36, subject 72, date 144;
destination node 166, origin node 168, origin net 172, destination net 174, the zone
and point words 176-183, attribute 186), then the text up to its NUL.
"""
import struct

PKT_HEADER = 58
MSG_HEADER = 190
CRASH = 0x0002
SENT = 0x0008
LOCAL = 0x0100


def _cstring(data, at, limit=None):
    end = data.index(b"\0", at)
    if limit is not None and end - at > limit:
        raise ValueError("field too long at %d" % at)
    return data[at:end], end + 1


def kludges(text):
    """The kludge lines of a text (without SOH), in order."""
    return [line[1:].decode("latin-1") for line in text.split(b"\r") if line.startswith(b"\x01")]


def parse_packet(data):
    if len(data) < PKT_HEADER + 2:
        raise ValueError("packet shorter than its header")
    h = struct.unpack_from("<HH", data, 0) + struct.unpack_from("<HH", data, 20) + \
        struct.unpack_from("<HHHH", data, 46)
    packet = {"orig": (h[4], h[2], h[0], h[6]), "dest": (h[5], h[3], h[1], h[7]), "messages": []}
    at = PKT_HEADER
    while True:
        (kind,) = struct.unpack_from("<H", data, at)
        if kind == 0:
            break
        if kind != 2:
            raise ValueError("packed message of type %d at %d" % (kind, at))
        orig_node, dest_node, orig_net, dest_net, attribute, cost = struct.unpack_from("<6H", data, at + 2)
        at += 14 + 20
        to_user, at = _cstring(data, at, 35)
        from_user, at = _cstring(data, at, 35)
        subject, at = _cstring(data, at, 71)
        text, at = _cstring(data, at)
        packet["messages"].append({
            "orig_net": orig_net, "orig_node": orig_node, "dest_net": dest_net,
            "dest_node": dest_node, "attribute": attribute,
            "to": to_user.decode("latin-1"), "from": from_user.decode("latin-1"),
            "subject": subject.decode("latin-1"), "text": text, "kludges": kludges(text)})
    return packet


def set_message_attribute(data, index, bits):
    """The packet with `bits` added to the attribute of its message number `index`."""
    data = bytearray(data)
    at = PKT_HEADER
    for i in range(index + 1):
        attribute_at = at + 10
        at += 14 + 20
        for _ in range(4):
            at = data.index(b"\0", at) + 1
    (attribute,) = struct.unpack_from("<H", data, attribute_at)
    struct.pack_into("<H", data, attribute_at, attribute | bits)
    return bytes(data)


def parse_msg(data):
    if len(data) < MSG_HEADER:
        raise ValueError("stored message shorter than its header")
    name = lambda at, size: data[at:at + size].split(b"\0")[0].decode("latin-1")
    dest_node, orig_node, _, orig_net, dest_net = struct.unpack_from("<5H", data, 166)
    words = struct.unpack_from("<4H", data, 176)
    (attribute,) = struct.unpack_from("<H", data, 186)
    text = data[MSG_HEADER:].split(b"\0")[0]
    return {"from": name(0, 36), "to": name(36, 36), "subject": name(72, 72),
            "orig_net": orig_net, "orig_node": orig_node, "dest_net": dest_net,
            "dest_node": dest_node, "words": words, "attribute": attribute,
            "text": text, "kludges": kludges(text)}
