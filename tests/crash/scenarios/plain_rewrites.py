"""Messages that Kesp only rewrites in place, with no new file: clean mail of several
lengths (within the first block, across the end of a block, over several blocks), a
point's message with its MSGID mended, an allowed file attach; a sent message and one
carrying our Via line are passed over. Two runs are recorded, as for the example node."""
import nodes


def build(node):
    example = nodes.example_module(node)
    kept = [(number, data) for number, _, data in example.MESSAGES if number in (10, 11, 12, 14)]
    clean = [(number, nodes.clean_message(example, number, body_lines))
             for number, body_lines in ((1, 2), (2, 20), (3, 53), (4, 54), (5, 160))]
    nodes.example_node(node, clean + kept)


def recorded(node):
    node.kesp()
    node.kesp()
