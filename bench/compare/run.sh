#!/usr/bin/env bash
# The program beside the same built page in Chromium's app window under Xvfb: cold start to the
# cached inbox, memory of the whole process tree, executable and page sizes, and their ratios.
# Takes the build directory (default build/); the program and the page must be built. Prints;
# asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-${BUILD:-build}}

[[ -d service/node_modules ]] || (cd service && npm ci --no-audit --no-fund --loglevel=error)

lines="$(mktemp)"
trap 'rm -f "$lines"' EXIT
# The script bounds every wait and stops what it started; this is the last resort.
# A failure is reported and leaves the other benchmarks to run.
if ! timeout --signal=TERM --kill-after=20 900 node bench/compare/compare.mjs "$build/velmora-dedi" "$lines"; then
  echo "comparison with Chromium: the benchmark failed (see above); no figures recorded"
  exit 0
fi
if [[ -s $lines ]]; then
  node bench/results.mjs "Against the browser" "The program and the same page in Chromium's app window (under Xvfb)" "$lines"
fi
