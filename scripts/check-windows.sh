#!/bin/sh
# Compiles the binding layer for Windows with the mingw-w64 cross compiler
# (Debian package g++-mingw-w64-x86-64-posix). It cannot run here; this proves
# that the Windows-only code (delay-load hook, initialiser section) compiles.
set -eu
cd "$(dirname "$0")/.."
CXX=${CXX_MINGW:-x86_64-w64-mingw32-g++-posix}
command -v "$CXX" >/dev/null 2>&1 || CXX=x86_64-w64-mingw32-g++
NODE_INCLUDE=${NODE_INCLUDE:-$(node -p "require('path').join(process.execPath, '..', '..', 'include', 'node')")}
ADDON_API=$(node -p "require('node-addon-api').include_dir")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for src in cppsrc/main/*.cc; do
  "$CXX" -std=c++17 -Wall -Wextra -Werror -Wno-unused-parameter -c \
    -DNAPI_VERSION=6 -DNAPI_DISABLE_CPP_EXCEPTIONS -DNODE_ADDON_API_DISABLE_DEPRECATED -DNODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS -DNODE_API_NO_EXTERNAL_BUFFERS_ALLOWED \
    -I cppsrc -I "$NODE_INCLUDE" -I "$ADDON_API" "$src" -o "$out/$(basename "$src" .cc).o"
done
x86_64-w64-mingw32-nm "$out/winhook.o" | grep -q '__pfnDliNotifyHook2' || {
  echo "winhook.o defines no __pfnDliNotifyHook2" >&2; exit 1; }
x86_64-w64-mingw32-nm "$out/addon.o" | grep -q '_register_addon_' || {
  echo "addon.o defines no _register_addon_" >&2; exit 1; }
echo "Windows cross-compile of cppsrc/main: ok"
