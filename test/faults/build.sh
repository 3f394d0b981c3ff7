#!/bin/sh
# Builds the fault-injection test build of the add-on (Linux only: it relies
# on GNU ld's --wrap) into test/faults/build/Release/qxwire.node, from the
# same binding.gyp as the add-on itself. Run it through npm (npm run
# build:faults), which puts its own node-gyp on the PATH.
set -eu
cd "$(dirname "$0")/../.."
if [ "$(uname -s)" != Linux ]; then
  echo "build-faults: the fault-injection build needs GNU ld on Linux; skipped"
  exit 0
fi
sh tools/setup/system-deps.sh build faults
exec node-gyp rebuild --directory=test/faults --jobs="${QXWIRE_JOBS:-2}"
