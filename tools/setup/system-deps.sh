#!/bin/sh
# Installs the Debian packages of the named groups (see debian-packages.txt)
# that are missing. As root, or where sudo works without a password, it runs
# apt-get itself; otherwise it prints the one command to run and fails.
# Usage: sh tools/setup/system-deps.sh GROUP...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ "$#" -gt 0 ] || { echo "usage: system-deps.sh GROUP..." >&2; exit 2; }

wanted=$(for group in "$@"; do
  awk -v g="$group" '$1 == g { print $2 }' "$here/debian-packages.txt"
done | sort -u)

missing=""
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $pkg"
done

if [ -n "$missing" ]; then
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "system-deps: not a Debian system; install the equivalents of:$missing" >&2
    exit 1
  fi
  if [ "$(id -u)" -eq 0 ]; then
    sudo=""
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo="sudo -n"
  else
    echo "system-deps: missing Debian packages; run:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    exit 1
  fi
  echo "system-deps: installing$missing"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# The native test of the version conversions runs in a locale whose decimal
# separator is a comma, so that a locale-dependent strtod would be caught.
case " $* " in
  *" test "*)
    if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf-\?8$'; then
      if [ "$(id -u)" -eq 0 ]; then localedef -i de_DE -f UTF-8 de_DE.UTF-8
      elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then sudo -n localedef -i de_DE -f UTF-8 de_DE.UTF-8
      else echo "system-deps: no de_DE.UTF-8 locale; the conversion test will skip that case" >&2
      fi
    fi ;;
esac
