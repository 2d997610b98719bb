#!/usr/bin/env bash
# Benchmark of the reference service: a 10,000-message mailbox; first list page, a later page, a search and
# the folder tree, 200 requests each from a second process. Prints the figures; asserts nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
service="$here/../../service"
count="${1:-200}"

[[ -d "$service/node_modules" ]] || (cd "$service" && npm ci --no-audit --no-fund --loglevel=error)

out="$(mktemp)"
cleanup() {
  [[ -n "${pid:-}" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -f "$out"
}
trap cleanup EXIT

started=$(date +%s%N)
(cd "$service" && exec node --import tsx src/main.ts --memory --port 0 --seed "$here/mailbox.json") >"$out" 2>&1 &
pid=$!

url=""
for _ in $(seq 1 600); do
  url="$(sed -n 's/^velmora-service ready on \(http:[^ ]*\).*/\1/p' "$out")"
  [[ -n "$url" ]] && break
  kill -0 "$pid" 2>/dev/null || { cat "$out" >&2; exit 1; }
  sleep 0.1
done
[[ -n "$url" ]] || { echo "service did not start within 60 s" >&2; cat "$out" >&2; exit 1; }
echo "service ready in $(( ($(date +%s%N) - started) / 1000000 )) ms (seeding 10,000 messages) at $url"

node "$here/client.mjs" "$url" bench@corvane.test bench-pass-2026 "$count"
