#!/usr/bin/env bash
# Makes every icon file from the one source image, icons/quorvik.svg:
#   icons/16x16.png 32x32.png 48x48.png 128x128.png, 128x128@2x.png (256 px)
#                                  the PNG sizes; also the desktop's hicolor icons
#   icons/quorvik-transparent.ico  seven PNG frames (16, 24, 32, 48, 64, 128, 256 px),
#                                  the Windows executable's icon group
#   icons/icon.icns                16 to 512 px
#   icons/16x16.rgba               the 16 px image as straight RGBA, which the program
#                                  embeds for its tray and window icon
#   web/public/favicon.png         the page's icon (32 px)
# Usage: scripts/make-icons.sh          rewrite them
#        scripts/make-icons.sh --check  fail if any differs from what the source makes
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source=$root/icons/quorvik.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 16 24 32 48 64 128 256 512; do
  rsvg-convert --width "$size" --height "$size" --output "$work/$size.png" "$source"
done
frames=()
for size in 16 24 32 48 64 128 256; do frames+=("--raw=$work/$size.png"); done
icotool --create --output="$work/quorvik-transparent.ico" "${frames[@]}"
png2icns "$work/icon.icns" "$work"/{16,32,48,128,256,512}.png >/dev/null
convert "$work/16.png" -depth 8 "RGBA:$work/16x16.rgba"

# made file -> its place in the repository
outputs=(
  16.png icons/16x16.png
  32.png icons/32x32.png
  48.png icons/48x48.png
  128.png icons/128x128.png
  256.png icons/128x128@2x.png
  quorvik-transparent.ico icons/quorvik-transparent.ico
  icon.icns icons/icon.icns
  16x16.rgba icons/16x16.rgba
  32.png web/public/favicon.png
)
stale=0
for ((i = 0; i < ${#outputs[@]}; i += 2)); do
  made=$work/${outputs[i]} kept=$root/${outputs[i + 1]}
  if [ "${1:-}" = --check ]; then
    cmp -s "$made" "$kept" || { echo "${outputs[i + 1]} is not what icons/quorvik.svg makes" >&2; stale=1; }
  else
    cp "$made" "$kept"
  fi
done
if [ $stale -ne 0 ]; then
  echo "Run scripts/make-icons.sh to make them again." >&2
  exit 1
fi
