#!/usr/bin/env bash
# Serving benchmarks, and the size of the program with its packed page.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build}
if [[ -x "$build/velmora_assets_bench" ]]; then "$build/velmora_assets_bench"; fi
if [[ -x "$build/velmora-dedi" ]]; then
  stripped=$(mktemp)
  strip -o "$stripped" "$build/velmora-dedi"
  echo "executable $build/velmora-dedi: $(stat -c %s "$build/velmora-dedi") bytes, $(stat -c %s "$stripped") stripped"
  rm -f "$stripped"
  page=page/dist
  [[ -f $page/index.html ]] || page=page/placeholder
  echo "packed page ($page): $(find "$page" -type f | wc -l) files, $(du -sb "$page" | cut -f1) bytes before brotli"
fi
