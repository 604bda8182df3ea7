#!/bin/sh
# The logrotate snippet of contrib/logrotate, read and run by logrotate on a scratch
# log: the log must be renamed (not copied and truncated) and no new one created, since
# kesp creates its log itself at its next run. The node's path and user are replaced by
# the scratch folder and the user running the test. Exit code 77 (skipped) where
# logrotate is not installed.
#
#   sh tests/contrib/logrotate_test.sh contrib/logrotate/kesp
set -u
snippet=${1:?usage: logrotate_test.sh SNIPPET}
logrotate=$(command -v logrotate || { [ -x /usr/sbin/logrotate ] && echo /usr/sbin/logrotate; })
if [ -z "$logrotate" ]; then
    echo "logrotate is not installed: the snippet is not tried"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e "s|/srv/fido/KESP.LOG|$work/KESP.LOG|" \
    -e "s|su fido fido|su $(id -un) $(id -gn)|" "$snippet" >"$work/kesp.conf"
grep -q "^$work/KESP.LOG {" "$work/kesp.conf" || { echo "no /srv/fido/KESP.LOG stanza"; exit 1; }
printf 'the first run\n' >"$work/KESP.LOG"
if ! "$logrotate" -f -s "$work/state" "$work/kesp.conf" >"$work/out" 2>&1; then
    cat "$work/out"
    echo "logrotate failed"
    exit 1
fi
status=0
[ -s "$work/out" ] && { cat "$work/out"; echo "logrotate complained"; status=1; }
[ -e "$work/KESP.LOG" ] && { echo "a new KESP.LOG was created or the old one kept"; status=1; }
[ "$(cat "$work/KESP.LOG.1" 2>/dev/null)" = "the first run" ] ||
    { echo "KESP.LOG.1 does not hold the old log"; status=1; }
# A second rotation with no log (kesp has not run since) is no error.
"$logrotate" -f -s "$work/state" "$work/kesp.conf" >"$work/out" 2>&1 ||
    { cat "$work/out"; echo "logrotate failed without a log"; status=1; }
[ $status -eq 0 ] && echo "the log was rotated by renaming"
exit $status
