#!/bin/sh
# Checks that the programs and files a make target needs are there, and gets the
# missing ones from the Debian packages that hold them.
#
#   sh mk/deps.sh NEED... [-- OPTIONAL-NEED...]
#
# A need is WHAT=PACKAGE: WHAT is a program looked up on PATH, or an absolute path
# that must exist (a header, say), and PACKAGE the Debian package that provides it.
# Run as root (a fresh machine, a container, CI), the missing packages are installed
# with apt-get. Otherwise nothing is installed: the exact sudo apt-get line is printed,
# and the script fails when a needed package is missing. Optional needs are what only
# some tests use; those tests skip without them, so a missing one is named but does
# not stop the build.
set -u

required=
optional=
in_optional=no
for need in "$@"; do
    if [ "$need" = "--" ]; then
        in_optional=yes
        continue
    fi
    what=${need%%=*}
    package=${need#*=}
    case $what in
        /*) [ -e "$what" ] && continue ;;
        *) command -v "$what" >/dev/null 2>&1 && continue ;;
    esac
    case " $required $optional " in *" $package "*) continue ;; esac
    if [ $in_optional = yes ]; then
        optional="$optional $package"
    else
        required="$required $package"
    fi
done
required=${required# }
optional=${optional# }
[ -z "$required$optional" ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing the missing packages: $required${required:+${optional:+ }}$optional"
    export DEBIAN_FRONTEND=noninteractive
    # Another apt-get or dpkg at work holds the lock: wait for it rather than fail.
    wait_lock="-o DPkg::Lock::Timeout=600"
    # A failed update (no network, say) leaves the old package lists: try with those.
    apt-get $wait_lock update -qq || echo "apt-get update failed; trying the package lists there are" >&2
    apt_install() {
        apt-get $wait_lock install -y -qq --no-install-recommends "$@"
    }
    # The needed packages and the optional ones in two steps, so that an optional
    # package this system cannot install (not in its archive, a service that fails to
    # start) skips only its tests and never stops the build.
    if [ -n "$required" ] && ! apt_install $required; then
        echo "apt-get could not install: $required" >&2
        exit 1
    fi
    if [ -n "$optional" ] && ! apt_install $optional; then
        echo "apt-get could not install: $optional (the tests that use them are skipped)" >&2
    fi
    exit 0
fi

if [ -n "$required" ]; then
    echo "These packages are needed and not installed: $required" >&2
    if command -v apt-get >/dev/null 2>&1; then
        echo "Install them with" >&2
        echo "    sudo apt-get install $required${optional:+ $optional}" >&2
        echo "and run make again." >&2
    else
        echo "Install them with your system's package manager and run make again." >&2
    fi
    exit 1
fi
echo "Not installed: $optional (the tests that use them are skipped);" \
     "to run them too: sudo apt-get install $optional" >&2
exit 0
