#!/usr/bin/env bash
# The page core's figures: brotli size of the boot path, first paint of a cached inbox in
# Chromium, and writing a full cache record. Builds the page and its test harness first.
set -euo pipefail
cd "$(dirname "$0")/../../page"
npx vite build --logLevel warn >/dev/null
npx vite build --mode browser-test --logLevel warn >/dev/null
npx tsx bench/page-bench.ts
