#!/usr/bin/env bash
# Draws the window icon: a screen with a blue-to-black picture, the two
# cinemascope bars and a yellow caption on the lower bar, in several sizes.
# Needs ImageMagick 6 (convert). Usage: make-icon.sh [output.ico]
set -euo pipefail
out="${1:-$(dirname "$0")/karvel.ico}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

convert -size 256x256 xc:none \
    \( -size 256x256 xc: -sparse-color barycentric '12,12 #3c78ff 243,243 #000018' \) -composite \
    \( -size 256x256 xc:black -fill white -draw 'roundrectangle 12,12 243,243 36,36' \) \
    -alpha off -compose CopyOpacity -composite -compose over \
    -fill black -draw 'rectangle 12,12 243,52' -draw 'rectangle 12,203 243,243' \
    \( -size 256x256 xc:none -fill white -draw 'roundrectangle 12,12 243,243 36,36' \) \
    -compose DstIn -composite -compose over \
    -fill none -stroke '#d0d8e8' -strokewidth 10 -draw 'roundrectangle 12,12 243,243 36,36' \
    -stroke none -fill '#ffd23c' -draw 'roundrectangle 52,150 204,178 12,12' \
    -fill '#ffd23c' -draw 'roundrectangle 84,186 172,212 12,12' \
    -fill white -font DejaVu-Sans-Bold -pointsize 104 -gravity north -annotate +0+44 'K' \
    "$tmp/karvel-256.png"

for s in 16 24 32 48 64; do
    convert "$tmp/karvel-256.png" -filter Lanczos -resize ${s}x${s} "$tmp/karvel-$s.png"
done
convert "$tmp"/karvel-16.png "$tmp"/karvel-24.png "$tmp"/karvel-32.png "$tmp"/karvel-48.png "$tmp"/karvel-64.png "$out"
