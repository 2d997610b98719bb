# shellcheck shell=bash
# Sourced by every script that runs node, npm or npx: the one place that decides which Node.js
# they use. scripts/setup unpacks the pinned Node.js into .tools/node when the one on PATH is
# missing or older than the package.json engines allow; when that folder is there it comes first.
velmora_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/.tools/node/bin"
if [[ -x $velmora_node_bin/node && :$PATH: != :$velmora_node_bin:* ]]; then
  export PATH="$velmora_node_bin:$PATH"
fi
unset velmora_node_bin
