#!/bin/sh
# The systemd units of contrib/systemd as systemd itself reads them. systemd-analyze
# verify reports an unknown key, a value it cannot parse (a backslash in Environment=,
# say) or a missing program only as a warning, so any output at all fails the test.
# Exit code 77, shown by CTest as skipped, where systemd is not installed.
#
#   sh tests/contrib/units_test.sh contrib/systemd
set -u
units=${1:?usage: units_test.sh FOLDER-OF-UNITS}
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is not installed: the units are not verified"
    exit 77
fi
output=$(systemd-analyze verify --man=no "$units/kesp.service" "$units/kesp.timer" 2>&1)
code=$?
if [ $code -ne 0 ] || [ -n "$output" ]; then
    printf '%s\n' "$output"
    echo "systemd-analyze verify: exit code $code, and the complaints above"
    exit 1
fi
echo "kesp.service and kesp.timer verified"
