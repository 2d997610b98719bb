#!/usr/bin/env bash
# The real program's mail-view figures under Xvfb: cold start to the cached inbox painted (one and
# five accounts) and opening a cached message. Takes the build directory (default build/); the
# program must be built (after the page: npm --prefix page run build). Prints; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-${BUILD:-build}}

[[ -d service/node_modules ]] || (cd service && npm ci --no-audit --no-fund --loglevel=error)

lines="$(mktemp)"
trap 'rm -f "$lines"' EXIT
# The script bounds every wait and stops what it started; this is the last resort.
# A failure is reported and leaves the other benchmarks to run.
if ! timeout --signal=TERM --kill-after=20 600 node bench/app/cold-start.mjs "$build/velmora-dedi" "$lines"; then
  echo "program figures: the benchmark failed (see above); no figures recorded"
  exit 0
fi
if [[ -s $lines ]]; then
  node bench/results.mjs "Mail view" "Program (real program under Xvfb, WebKitGTK)" "$lines"
fi
