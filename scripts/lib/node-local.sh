# shellcheck shell=bash
# The Node.js scripts/setup brings into .tools/node when the one on PATH is missing or older than
# the package.json engines allow (Debian 12's own is 18): the official Linux build as the npm
# registry carries it (package node-linux-<arch>, bin/node only) and the npm this Node.js release
# ships with (package npm). The integrity strings are the registry's dist.integrity of exactly
# these versions; a download that does not match them is never unpacked.
NODE_PIN_VERSION=20.20.2
declare -A NODE_PIN_INTEGRITY=(
  [x64]=sha512-PeHQM8wAdmHtZA1mBocygZxs5LiUWtsJezQTkBd0iY987KpGrD1O2tVEydvMZiuXceRanxt7rjTnDEBwOPujoQ==
  [arm64]=sha512-LCXJnNTFiyGuYBw2gZSI5OBFMbkjAPt8sqD/NKrWoE2QmDgSubTqFng6GaNJ9EJ8HpxBMGcWWpbbcs4Vo+CnGg==
)
NPM_PIN_VERSION=10.8.2
NPM_PIN_INTEGRITY=sha512-x/AIjFIKRllrhcb48dqUNAAZl0ig9+qMuN91RpZo3Cb2+zuibfh+KISl6+kVVyktDz230JKc208UkQwwMqyB+w==

NODE_LOCAL_DIR=.tools/node

node_local_arch() {
  case $(uname -m) in
    x86_64 | amd64) echo x64 ;;
    aarch64 | arm64) echo arm64 ;;
    *) return 1 ;;
  esac
}

# What .tools/node/.pin holds once the pinned versions are unpacked there.
node_local_stamp() {
  echo "node-linux-$(node_local_arch)@$NODE_PIN_VERSION npm@$NPM_PIN_VERSION"
}

node_local_current() {
  [[ -x $NODE_LOCAL_DIR/bin/node && $(cat "$NODE_LOCAL_DIR/.pin" 2>/dev/null) == "$(node_local_stamp)" ]]
}

# A version as one comparable number: "v20.19.1" -> 20000019000001 (pre-release tags ignored).
node_version_key() {
  local v=${1#v} a b c
  v=${v%%[-+]*}
  IFS=. read -r a b c <<<"$v"
  [[ $a =~ ^[0-9]+$ && ${b:-0} =~ ^[0-9]+$ && ${c:-0} =~ ^[0-9]+$ ]] || return 1
  echo $((10#$a * 1000000000000 + 10#${b:-0} * 1000000 + 10#${c:-0}))
}

# Whether VERSION lies in an npm engines RANGE: comparators (>=, >, <=, <, =, ^, ~, bare or
# partial versions, x wildcards) joined by spaces, alternatives by "||".
# Returns 0 inside, 1 outside, 2 when the range is not one of these forms.
node_satisfies() {
  local have range alt token op spec a b c n lower upper ok
  local comparator='^(>=|<=|[<>=^~]?)v?([0-9xX*]+)?(\.([0-9xX*]+))?(\.([0-9xX*]+))?$'
  have=$(node_version_key "$1") || return 2
  range=$(sed -E 's/(>=|<=|[<>=^~]) +/\1/g' <<<"$2")
  [[ -n ${range// /} ]] || return 0
  local - IFS='|'
  set -f
  for alt in $range; do
    [[ -n ${alt// /} ]] || continue
    ok=0
    IFS=' '
    for token in $alt; do
      [[ $token =~ $comparator ]] || return 2
      op=${BASH_REMATCH[1]}
      a=${BASH_REMATCH[2]} b=${BASH_REMATCH[4]} c=${BASH_REMATCH[6]}
      # Parts after the first wildcard or missing part do not count.
      n=0
      for spec in "$a" "$b" "$c"; do
        [[ $spec =~ ^[0-9]+$ ]] || break
        n=$((n + 1))
      done
      ((n == 0)) && continue
      ((n < 3)) && c=0
      ((n < 2)) && b=0
      lower=$((10#$a * 1000000000000 + 10#$b * 1000000 + 10#$c))
      case $n in
        1) upper=$(((10#$a + 1) * 1000000000000)) ;;
        2) upper=$((10#$a * 1000000000000 + (10#$b + 1) * 1000000)) ;;
        3) upper=$((lower + 1)) ;;
      esac
      case $op in
        '' | '=') ((have >= lower && have < upper)) || ok=1 ;;
        '>=') ((have >= lower)) || ok=1 ;;
        '>') ((have >= upper)) || ok=1 ;;
        '<') ((have < lower)) || ok=1 ;;
        '<=') ((have < upper)) || ok=1 ;;
        '~') ((n == 3)) && upper=$((10#$a * 1000000000000 + (10#$b + 1) * 1000000))
          ((have >= lower && have < upper)) || ok=1 ;;
        '^')
          if ((10#$a > 0 || n == 1)); then
            upper=$(((10#$a + 1) * 1000000000000))
          elif ((10#$b > 0 || n == 2)); then
            upper=$(((10#$b + 1) * 1000000))
          else
            upper=$((lower + 1))
          fi
          ((have >= lower && have < upper)) || ok=1 ;;
      esac
    done
    IFS='|'
    ((ok == 0)) && return 0
  done
  return 1
}

# The sha512 of FILE against an integrity string "sha512-<base64>".
node_integrity_ok() {
  local want have
  [[ $2 == sha512-* ]] || return 1
  want=$(printf %s "${2#sha512-}" | base64 -d 2>/dev/null | od -An -v -tx1 | tr -d ' \n')
  have=$(sha512sum "$1" | cut -d' ' -f1)
  [[ -n $want && $want == "$have" ]]
}

# Fetches the pinned Node.js and npm with the npm on PATH (so the user's registry, proxy and CA
# settings apply), checks both against the pinned integrity, and puts them in .tools/node.
# On failure prints the reason on stdout and leaves .tools/node as it was.
node_local_fetch() (
  set -uo pipefail
  arch=$(node_local_arch) || { echo "no Node.js build is pinned for $(uname -m)"; exit 1; }
  command -v npm >/dev/null || { echo "there is no npm on PATH to fetch it with"; exit 1; }
  mkdir -p "$(dirname "$NODE_LOCAL_DIR")"
  tmp=$(mktemp -d "$(dirname "$NODE_LOCAL_DIR")/fetch.XXXXXX") || { echo "cannot write .tools/"; exit 1; }
  trap 'rm -rf "$tmp"; rmdir "$(dirname "$NODE_LOCAL_DIR")" 2>/dev/null' EXIT
  node_tgz=$tmp/node-linux-$arch-$NODE_PIN_VERSION.tgz
  npm_tgz=$tmp/npm-$NPM_PIN_VERSION.tgz
  # Few, short retries: an unreachable registry should end in seconds, not minutes.
  if ! (cd "$tmp" && npm pack --loglevel=error --fetch-retries=2 --fetch-retry-mintimeout=1000 \
    --fetch-retry-maxtimeout=5000 "node-linux-$arch@$NODE_PIN_VERSION" "npm@$NPM_PIN_VERSION") \
    >"$tmp/pack.log" 2>&1 || [[ ! -f $node_tgz || ! -f $npm_tgz ]]; then
    reason=$(grep -m1 -oE 'request to .*|[0-9]{3} [A-Z][A-Za-z ]+ - .*' "$tmp/pack.log" ||
      grep -m1 -E '^npm (error|ERR!) ' "$tmp/pack.log" | sed -E 's/^npm (error|ERR!) //')
    echo "npm pack failed${reason:+: $reason}"
    exit 1
  fi
  node_integrity_ok "$node_tgz" "${NODE_PIN_INTEGRITY[$arch]}" ||
    { echo "node-linux-$arch-$NODE_PIN_VERSION.tgz does not match its pinned integrity"; exit 1; }
  node_integrity_ok "$npm_tgz" "$NPM_PIN_INTEGRITY" ||
    { echo "npm-$NPM_PIN_VERSION.tgz does not match its pinned integrity"; exit 1; }

  stage=$tmp/node
  mkdir -p "$stage/lib/node_modules/npm"
  tar -xzf "$node_tgz" --no-same-owner -C "$stage" --strip-components=1 package/bin/node package/LICENSE &&
    tar -xzf "$npm_tgz" --no-same-owner -C "$stage/lib/node_modules/npm" --strip-components=1 ||
    { echo "cannot unpack the downloads"; exit 1; }
  # npm and npx run by this node whatever else is on PATH.
  for tool in npm npx; do
    printf '%s\n' '#!/bin/sh' 'here=$(dirname "$(readlink -f "$0")")' \
      "exec \"\$here/node\" \"\$here/../lib/node_modules/npm/bin/$tool-cli.js\" \"\$@\"" >"$stage/bin/$tool"
    chmod 755 "$stage/bin/$tool"
  done
  [[ $("$stage/bin/node" --version 2>/dev/null) == "v$NODE_PIN_VERSION" ]] ||
    { echo "the unpacked node does not run on this machine"; exit 1; }
  [[ $("$stage/bin/npm" --version 2>/dev/null) == "$NPM_PIN_VERSION" ]] ||
    { echo "the unpacked npm does not run"; exit 1; }
  node_local_stamp >"$stage/.pin"
  rm -rf "$NODE_LOCAL_DIR" && mv "$stage" "$NODE_LOCAL_DIR" || { echo "cannot move it into $NODE_LOCAL_DIR"; exit 1; }
)
