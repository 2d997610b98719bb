#!/usr/bin/env bash
# The real program's list with a folder of 10,000 messages under Xvfb (WebKitGTK): the frames while
# it scrolls from the first row to the last, and a search from the keystroke to the rows shown.
# Takes the build directory (default build/); the program must be built. Prints; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-${BUILD:-build}}

[[ -d service/node_modules ]] || (cd service && npm ci --no-audit --no-fund --loglevel=error)

lines="$(mktemp)"
trap 'rm -f "$lines"' EXIT
# The script bounds every wait and stops what it started; this is the last resort.
# A failure is reported and leaves the other benchmarks to run.
if ! timeout --signal=TERM --kill-after=20 900 node bench/list/list.mjs "$build/velmora-dedi" "$lines"; then
  echo "program list figures: the benchmark failed (see above); no figures recorded"
  exit 0
fi
if [[ -s $lines ]]; then
  node bench/results.mjs "Mail view" "Program, a folder of 10,000 messages (real program under Xvfb, WebKitGTK)" "$lines"
fi
