#!/bin/sh
# mk/deps.sh, the build-tool check of every make target, run against stand-ins for
# apt-get and id placed first on PATH: the stand-in id answers the user number of
# each case (root or not), the stand-in apt-get logs its calls and fails an install
# that names a package of the case's "broken" list, as apt-get does for a package
# its archive lacks or whose set-up fails.
#
#   sh tests/mk/deps_test.sh mk/deps.sh
set -u
deps=${1:?usage: deps_test.sh PATH/TO/deps.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/id" <<'EOF'
#!/bin/sh
[ "${1:-}" = -u ] && { echo "$STUB_UID"; exit 0; }
exec /usr/bin/id "$@"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >>"$STUB_LOG"
# What a package's set-up would hear from the policy when it starts its service.
if [ -x "$KESP_POLICY_RC_D" ]; then "$KESP_POLICY_RC_D"; echo "policy answers $?" >>"$STUB_LOG"
else echo "no policy" >>"$STUB_LOG"; fi
for word in "$@"; do
    case " $STUB_BROKEN " in *" $word "*) echo "E: Unable to locate package $word" >&2; exit 100 ;; esac
done
exit 0
EOF
# The stand-in dpkg lists a service unit for the package pkg-service; the two ways of
# switching a unit off log their calls.
cat >"$work/bin/dpkg" <<'EOF'
#!/bin/sh
[ "$1" = -L ] && [ "$2" = pkg-service ] || exit 1
printf '%s\n' /usr/bin/daemon /lib/systemd/system /lib/systemd/system/daemon.service \
    /lib/systemd/system/daemon@.service
EOF
cat >"$work/bin/systemctl" <<'EOF'
#!/bin/sh
echo "switched off: $*" >>"$STUB_LOG"
EOF
cp "$work/bin/systemctl" "$work/bin/deb-systemd-helper"
chmod +x "$work/bin/id" "$work/bin/apt-get" "$work/bin/dpkg" "$work/bin/systemctl" \
    "$work/bin/deb-systemd-helper"
export KESP_POLICY_RC_D="$work/policy-rc.d"

# Programs that are surely missing, and one that is surely there.
a=kesp-deps-test-missing-a
b=kesp-deps-test-missing-b
failures=0

# check NAME UID BROKEN EXPECTED-CODE "INSTALL CALLS" STDERR-PATTERN NEEDS...
# The install calls are the package lists apt-get install was called with, joined
# by '|'; the patterns are grep -E patterns, one a line, that the standard error must
# each match ('' none).
check() {
    name=$1 uid=$2 broken=$3 want_code=$4 want_calls=$5 want_err=$6
    shift 6
    : >"$work/log"
    STUB_UID=$uid STUB_BROKEN=$broken STUB_LOG="$work/log" PATH="$work/bin:$PATH" \
        sh "$deps" "$@" >"$work/out" 2>"$work/err"
    code=$?
    calls=$(sed -n 's/.*install -y -qq --no-install-recommends //p' "$work/log" | paste -sd '|' -)
    problem=
    [ "$code" = "$want_code" ] || problem="exit code $code, not $want_code"
    [ "$calls" = "$want_calls" ] || problem="$problem; installed '$calls', not '$want_calls'"
    saved_ifs=$IFS
    IFS='
'
    for pattern in $want_err; do
        grep -Eq "$pattern" "$work/err" || problem="$problem; standard error lacks /$pattern/"
    done
    IFS=$saved_ifs
    if [ -n "$problem" ]; then
        echo "FAILED $name: $problem"
        sed 's/^/    /' "$work/out" "$work/err"
        failures=$((failures + 1))
    fi
}

check "root, all there" 0 "" 0 "" "" sh=sh -- sh=sh
check "root, needed and optional missing" 0 "" 0 "pkg-a|pkg-b" "" $a=pkg-a sh=sh -- $b=pkg-b
check "root, an optional package that cannot be installed" 0 "pkg-b" 0 "pkg-a|pkg-b" \
      "could not install: pkg-b .*skipped" $a=pkg-a -- $b=pkg-b
check "root, only an optional package, and it cannot be installed" 0 "pkg-b" 0 "pkg-b" \
      "could not install: pkg-b" sh=sh -- $b=pkg-b
check "root, a needed package that cannot be installed" 0 "pkg-a" 1 "pkg-a" \
      "could not install: pkg-a$" $a=pkg-a -- $b=pkg-b
check "root, one package for two needs" 0 "" 0 "pkg-a" "" $a=pkg-a $b=pkg-a
check "not root, needed and optional missing" 1000 "" 1 "" \
      "^    sudo apt-get install pkg-a pkg-b$
^    su -c 'apt-get install pkg-a pkg-b'$" $a=pkg-a -- $b=pkg-b
check "not root, only an optional package missing" 1000 "" 0 "" \
      "Not installed: pkg-b .*sudo apt-get install pkg-b \(or, without sudo: su -c 'apt-get install pkg-b'\)$" \
      sh=sh -- $b=pkg-b
check "an absolute path that is missing" 0 "" 0 "pkg-h" "" /nonexistent/kesp-deps-test.h=pkg-h /bin/sh=sh

# A package that brings a service: while apt-get works the policy forbids starting it,
# the unit (not its template) is switched off afterwards, and the policy file made for
# the install is gone; a policy file the system had already is left as it was.
for had_policy in no yes; do
    rm -f "$KESP_POLICY_RC_D"
    if [ $had_policy = yes ]; then
        printf '#!/bin/sh\nexit 101\n' >"$KESP_POLICY_RC_D" && chmod 755 "$KESP_POLICY_RC_D"
    fi
    check "root, a package with a service (policy there before: $had_policy)" 0 "" 0 "pkg-service" "" \
          $a=pkg-service
    problem=
    grep -qx "policy answers 101" "$work/log" || problem="services were not held during the install"
    if [ "$(grep -c '^switched off: ' "$work/log")" != 1 ] ||
       ! grep -qx "switched off: disable.* daemon.service" "$work/log"; then
        problem="$problem; daemon.service was not switched off once"
    fi
    if [ $had_policy = no ] && [ -e "$KESP_POLICY_RC_D" ]; then problem="$problem; the policy file was left behind"; fi
    if [ $had_policy = yes ] && [ ! -x "$KESP_POLICY_RC_D" ]; then problem="$problem; the system's policy file was removed"; fi
    if [ -n "$problem" ]; then
        echo "FAILED service case (policy there before: $had_policy): $problem"
        sed 's/^/    /' "$work/log" "$work/out" "$work/err"
        failures=$((failures + 1))
    fi
done

[ $failures -eq 0 ] && echo "mk/deps.sh: every case as expected"
[ $failures -eq 0 ]
