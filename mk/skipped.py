#!/usr/bin/env python3
"""Names each test CTest skipped, with the reason the test gave, after make test.

    python3 mk/skipped.py RESULTS.xml

RESULTS.xml is the JUnit file of ctest --output-junit. CTest itself only says
"Skipped"; the reason is in the test's output: a GoogleTest GTEST_SKIP() writes it
on the lines after "FILE:LINE: Skipped", a script that ends with the skip code
(77) on a line starting with "SKIPPED:" or as its last line. Prints nothing when no
test was skipped; the exit code is always 0.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def reason(output):
    lines = [line.strip() for line in output.splitlines()]
    for i, line in enumerate(lines):
        if re.search(r":\d+: Skipped$", line):
            said = []
            for following in lines[i + 1:]:
                if following.startswith("[  SKIPPED ]"):
                    break
                if following:
                    said.append(following)
            return " ".join(said) or "(no reason given)"
    for line in lines:
        if line.startswith("SKIPPED:"):
            return line[len("SKIPPED:"):].strip()
    said = [line for line in lines if line]
    return said[-1] if said else "(no reason given)"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as problem:
        print("mk/skipped.py: %s" % problem)
        return 0
    skipped = [(case.get("name"), reason(case.findtext("system-out") or ""))
               for case in cases if case.find("skipped") is not None]
    if skipped:
        print("Skipped tests, and why:")
        for name, why in skipped:
            print("  %s: %s" % (name, why))
    return 0


if __name__ == "__main__":
    sys.exit(main())
