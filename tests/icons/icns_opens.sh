#!/usr/bin/env bash
# The .icns file opens and holds every size from 16 to 512 px. Usage: icns_opens.sh FILE
set -euo pipefail
list=$(icns2png -l "$1")
for size in 16x16 32x32 48x48 128x128 256x256 512x512; do
  if ! grep -q " $size 32-bit icon" <<<"$list"; then
    printf 'no %s image in %s:\n%s\n' "$size" "$1" "$list" >&2
    exit 1
  fi
done
