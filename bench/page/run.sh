#!/usr/bin/env bash
# The page core's figures: brotli size of the boot path, first paint of a cached inbox in
# Chromium, and writing a full cache record; then the message list's (first render and scrolling
# of 2,000 and 10,000 rows), which also go to bench/RESULTS.md. Builds the page and its test
# harness first.
set -euo pipefail
cd "$(dirname "$0")/../../page"
npx vite build --logLevel warn >/dev/null
npx vite build --mode browser-test --logLevel warn >/dev/null
npx tsx bench/page-bench.ts
lines="$(mktemp)"
trap 'rm -f "$lines"' EXIT
VELMORA_BENCH_LINES="$lines" timeout --kill-after=10 300 npx tsx bench/list-bench.ts
if [[ -s $lines ]]; then node ../bench/results.mjs "Mail view" "Page (Chromium)" "$lines"; fi
