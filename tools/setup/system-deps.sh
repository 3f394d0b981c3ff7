#!/bin/sh
# Installs the Debian packages of the named groups (see debian-packages.txt)
# that are missing, and says which ones it installs. As root, or where sudo
# works without a password, it runs apt-get itself; otherwise it fails with
# one line naming the command to run. Called by the test side only (npm's
# pretest and the suite runners), never at install time.
# Usage: sh tools/setup/system-deps.sh GROUP...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ "$#" -gt 0 ] || { echo "usage: system-deps.sh GROUP..." >&2; exit 2; }

wanted=$(for group in "$@"; do
  awk -v g="$group" '$1 == g { print $2 }' "$here/debian-packages.txt"
done | sort -u)

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "system-deps: no dpkg-query here (not a Debian system); install the equivalents of:" $wanted >&2
  exit 1
fi

missing=""
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $pkg"
done

# Whether apt has package lists at all (a fresh container often has none).
lists_empty() {
  ! ls "${APT_LISTS_DIR:-/var/lib/apt/lists}" 2>/dev/null | grep -q '_Packages'
}

if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo="sudo -n"
else
  sudo="none"
fi

if [ -n "$missing" ]; then
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "system-deps: missing Debian packages:$missing, and no apt-get here to install them" >&2
    exit 1
  fi
  if [ "$sudo" = none ]; then
    update=""
    lists_empty && update="sudo apt-get update && "
    echo "system-deps: missing Debian packages:$missing; not root and no password-less sudo, so run: ${update}sudo apt-get install -y$missing" >&2
    exit 1
  fi
  echo "system-deps: installing$missing (apt-get update, then apt-get install)"
  $sudo apt-get update -qq || echo "system-deps: apt-get update failed; trying with the package lists as they are" >&2
  if ! $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null; then
    hint=""
    lists_empty && hint=" (apt has no package lists: check the network and run apt-get update)"
    echo "system-deps: apt-get install$missing failed${hint}" >&2
    exit 1
  fi
fi

# The native test of the version conversions runs in a locale whose decimal
# separator is a comma, so that a locale-dependent strtod would be caught.
case " $* " in
  *" test "*)
    if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf-\?8$'; then
      if [ "$sudo" = none ]; then
        echo "system-deps: no de_DE.UTF-8 locale; the conversion test will skip that case" >&2
      else
        echo "system-deps: making the de_DE.UTF-8 locale (localedef)"
        $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
      fi
    fi ;;
esac
