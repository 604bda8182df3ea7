"""Building blocks of the scenarios: the example node, its messages, messages of a
chosen length."""
import importlib
import os
import shutil
import sys


def example_module(node):
    """example/make_messages.py, which writes the example node's messages."""
    folder = os.path.join(node.source, "example")
    if folder not in sys.path:
        sys.path.insert(0, folder)
    return importlib.import_module("make_messages")


def example_messages(node):
    return [(number, data) for number, _, data in example_module(node).MESSAGES]


def clean_message(example, number, body_lines):
    """Local mail from the sysop to a listed node with `body_lines` lines of 72
    characters: Kesp adds its INTL and Via lines and nothing else."""
    body = ["Line %03d of a message that Kesp passes on as it is, but for its tail." % i + " " * 2
            for i in range(body_lines)]
    return example.message("Joe Sysop", "Fred Friend", "Length %d" % body_lines, (280, 1), (280, 2),
                           example.PVT | example.LOCAL,
                           [example.msgid("2:280/1", 0x3b98b000 + number), "Hi Fred,", ""] + body + ["Joe"])


def example_node(node, messages):
    """The example node below node.root: its kesp.cfg, lists and RemoteAccess files,
    the index compiled by a run on the empty netmail folder, then `messages`
    ((number, bytes) pairs) stored as the mailer stores them."""
    example = example_module(node)
    shutil.copy(os.path.join(node.source, "example", "kesp.cfg"), os.path.join(node.root, "kesp.cfg"))
    shutil.copytree(os.path.join(node.source, "example", "NODELIST"), os.path.join(node.root, "NODELIST"))
    for folder in ("NETMAIL", "BADMAIL", "INDEX"):
        os.mkdir(os.path.join(node.root, folder))
    node.write("RA/CONFIG.RA", example.config_ra("C:\\RA\\"))
    node.write("RA/USERS.BBS", example.users_bbs())
    node.kesp()
    for number, data in messages:
        node.write("NETMAIL/%d.msg" % number, data)
