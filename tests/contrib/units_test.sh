#!/bin/sh
# The systemd units of contrib/ as systemd itself reads them: kesp.service and
# kesp.timer of contrib/systemd, and the node cycle's kesp-cycle.service and
# kesp-cycle.timer of contrib/linux-node. systemd-analyze verify reports an unknown
# key, a value it cannot parse (a backslash in Environment=, say) or a missing program
# only as a warning, so any output at all fails the test. The node cycle's service
# runs the hook from where the README installs it, /usr/local/lib/kesp/kesp-cycle; it
# is verified with that path pointing at the script in the tree.
# Exit code 77, shown by CTest as skipped, where systemd is not installed.
#
#   sh tests/contrib/units_test.sh contrib
set -u
contrib=${1:?usage: units_test.sh CONTRIB-FOLDER}
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is not installed: the units are not verified"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hook=$(cd "$contrib/linux-node" && pwd)/kesp-cycle
grep -q '^ExecStart=/usr/local/lib/kesp/kesp-cycle$' "$contrib/linux-node/kesp-cycle.service" ||
    { echo "kesp-cycle.service does not run /usr/local/lib/kesp/kesp-cycle"; exit 1; }
sed "s|^ExecStart=/usr/local/lib/kesp/kesp-cycle\$|ExecStart=\"$hook\"|" "$contrib/linux-node/kesp-cycle.service" \
    >"$work/kesp-cycle.service"
cp "$contrib/linux-node/kesp-cycle.timer" "$work/"

status=0
# verify SERVICE TIMER: both read together, as systemd reads a timer with its service.
verify() {
    output=$(systemd-analyze verify --man=no "$1" "$2" 2>&1)
    code=$?
    if [ $code -ne 0 ] || [ -n "$output" ]; then
        printf '%s\n' "$output"
        echo "systemd-analyze verify $1 $2: exit code $code, and the complaints above"
        status=1
    fi
}
verify "$contrib/systemd/kesp.service" "$contrib/systemd/kesp.timer"
verify "$work/kesp-cycle.service" "$work/kesp-cycle.timer"
[ $status -eq 0 ] && echo "kesp.service, kesp.timer, kesp-cycle.service and kesp-cycle.timer verified"
exit $status
