"""The example node (example/) with its fourteen messages, one per behaviour: returns,
warnings and bad-mail copies among them. Two runs are recorded: the first handles the
folder, the second finds nothing new and renews the marker."""
import nodes


def build(node):
    nodes.example_node(node, nodes.example_messages(node))


def recorded(node):
    node.kesp()
    node.kesp()
