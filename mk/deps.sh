#!/bin/sh
# Checks that the programs and files a make target needs are there, and gets the
# missing ones from the Debian packages that hold them.
#
#   sh mk/deps.sh NEED... [-- OPTIONAL-NEED...]
#
# A need is WHAT=PACKAGE: WHAT is a program looked up on PATH, or an absolute path
# that must exist (a header, say), and PACKAGE the Debian package that provides it.
# Run as root (a fresh machine, a container, CI), the missing packages are installed
# with apt-get. Otherwise nothing is installed: the exact apt-get line to run as root is
# printed (with sudo, and with su -c for a system without sudo, such as a minimal Debian
# or one installed with a root password), and the script fails when a needed package
# is missing. Optional needs are what only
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

# The packages installed here are tools for the build and the tests. A mailer's package
# (binkd) also sets up a service of its own, which would listen on every address and run
# beyond any test; the tests start the programs themselves. So while apt-get works, no
# service may start (a policy-rc.d answering 101, "action forbidden", unless the system
# has one already), and afterwards the services of the packages installed here are
# switched off. KESP_POLICY_RC_D names another policy file (for the script's own test).
policy=${KESP_POLICY_RC_D:-/usr/sbin/policy-rc.d}
made_policy=no
trap 'if [ $made_policy = yes ]; then rm -f "$policy"; fi' EXIT

hold_services() {
    [ -e "$policy" ] && return
    printf '#!/bin/sh\n# Put here by mk/deps.sh while it installs build and test tools.\nexit 101\n' \
        >"$policy" 2>/dev/null && chmod 755 "$policy" && made_policy=yes
}

# Disables (and stops, under a running systemd) the services the named packages brought.
switch_off_services() {
    for package in "$@"; do
        dpkg -L "$package" 2>/dev/null | while read -r file; do
            case $file in
                /lib/systemd/system/*@.service|/usr/lib/systemd/system/*@.service) ;;
                /lib/systemd/system/*.service|/usr/lib/systemd/system/*.service)
                    unit=${file##*/}
                    echo "Switching off the service $unit of $package (the tests run it themselves)"
                    if [ -d /run/systemd/system ]; then
                        systemctl disable --now "$unit" >/dev/null 2>&1
                    elif command -v deb-systemd-helper >/dev/null 2>&1; then
                        deb-systemd-helper disable "$unit" >/dev/null 2>&1
                    fi ;;
                /etc/init.d/*)
                    [ -d /run/systemd/system ] || "$file" stop >/dev/null 2>&1
                    if command -v update-rc.d >/dev/null 2>&1; then
                        update-rc.d "${file##*/}" disable >/dev/null 2>&1
                    fi ;;
            esac
        done
    done
}

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing the missing packages: $required${required:+${optional:+ }}$optional"
    export DEBIAN_FRONTEND=noninteractive
    hold_services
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
        switch_off_services $required
        exit 1
    fi
    if [ -n "$optional" ] && ! apt_install $optional; then
        echo "apt-get could not install: $optional (the tests that use them are skipped)" >&2
    fi
    switch_off_services $required $optional
    exit 0
fi

if [ -n "$required" ]; then
    echo "These packages are needed and not installed: $required" >&2
    if command -v apt-get >/dev/null 2>&1; then
        echo "Install them as root, with" >&2
        echo "    sudo apt-get install $required${optional:+ $optional}" >&2
        echo "or, where sudo is not set up," >&2
        echo "    su -c 'apt-get install $required${optional:+ $optional}'" >&2
        echo "and run make again." >&2
    else
        echo "Install them with your system's package manager and run make again." >&2
    fi
    exit 1
fi
echo "Not installed: $optional (the tests that use them are skipped);" \
     "to run them too: sudo apt-get install $optional" \
     "(or, without sudo: su -c 'apt-get install $optional')" >&2
exit 0
