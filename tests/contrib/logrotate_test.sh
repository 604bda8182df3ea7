#!/bin/sh
# A logrotate snippet of contrib/, read and run by logrotate on scratch logs: every
# log the snippet names must be renamed (not copied and truncated) and no new one
# created, since the programs writing them create their logs themselves at their next
# run. The node's folder and user in the snippet are replaced by the scratch folder
# and the user running the test. Exit code 77 (skipped) where logrotate is not
# installed.
#
#   sh tests/contrib/logrotate_test.sh SNIPPET FOLDER USER
#   sh tests/contrib/logrotate_test.sh contrib/logrotate/kesp /srv/fido fido
set -u
snippet=${1:?usage: logrotate_test.sh SNIPPET FOLDER USER}
folder=${2:?usage: logrotate_test.sh SNIPPET FOLDER USER}
user=${3:?usage: logrotate_test.sh SNIPPET FOLDER USER}
logrotate=$(command -v logrotate || { [ -x /usr/sbin/logrotate ] && echo /usr/sbin/logrotate; })
if [ -z "$logrotate" ]; then
    echo "logrotate is not installed: the snippet is not tried"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e "s|$folder/|$work/|g" \
    -e "s|su $user $user|su $(id -un) $(id -gn)|" "$snippet" >"$work/kesp.conf"
# The logs: the words before the '{' of the stanza.
logs=$(sed -n "s|^\($work/.*\) {\$|\1|p" "$work/kesp.conf")
[ -n "$logs" ] || { echo "no stanza for logs below $folder in $snippet"; exit 1; }
for log in $logs; do
    mkdir -p "$(dirname "$log")"
    printf 'the first run of %s\n' "$log" >"$log"
done
if ! "$logrotate" -f -s "$work/state" "$work/kesp.conf" >"$work/out" 2>&1; then
    cat "$work/out"
    echo "logrotate failed"
    exit 1
fi
status=0
[ -s "$work/out" ] && { cat "$work/out"; echo "logrotate complained"; status=1; }
for log in $logs; do
    [ -e "$log" ] && { echo "a new $log was created or the old one kept"; status=1; }
    [ "$(cat "$log.1" 2>/dev/null)" = "the first run of $log" ] ||
        { echo "$log.1 does not hold the old log"; status=1; }
done
# A second rotation with no logs (nothing has run since) is no error.
"$logrotate" -f -s "$work/state" "$work/kesp.conf" >"$work/out" 2>&1 ||
    { cat "$work/out"; echo "logrotate failed without the logs"; status=1; }
[ $status -eq 0 ] && echo "$(echo $logs | wc -w) log(s) of $snippet rotated by renaming"
exit $status
