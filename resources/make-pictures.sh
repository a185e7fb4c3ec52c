#!/usr/bin/env bash
# Draws the state icons and button pictures with ImageMagick. Run once by hand
# when a picture changes; the PNG files it writes are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"

draw() { # size file draw-arguments...
    local size=$1 file=$2
    shift 2
    convert -size "$size" xc:none "$@" -depth 8 -define png:color-type=6 "$file"
}

# State icons, 16 x 16, in image-index order.
draw 16x16 StateWaiting.png \
    -fill white -stroke black -strokewidth 1.2 -draw "circle 7.5,7.5 7.5,1" \
    -fill none -stroke black -strokewidth 1.4 -draw "line 7.5,7.5 7.5,3.2" -draw "line 7.5,7.5 10.8,7.5" \
    -fill black -stroke none -draw "point 7,7"
draw 16x16 StateExtracting.png \
    -fill "#00a000" -stroke "#005000" -strokewidth 1 \
    -draw "polygon 1.5,5.5 8.5,5.5 8.5,1.5 14.5,7.5 8.5,13.5 8.5,9.5 1.5,9.5"
draw 16x16 StateDone.png \
    -fill none -stroke "#0030d0" -strokewidth 2.6 -draw "line 2.5,8 6,12" -draw "line 6,12 13.5,3.5"
draw 16x16 StateFailed.png \
    -fill none -stroke "#e00000" -strokewidth 2.6 -draw "line 3,3 13,13" -draw "line 13,3 3,13"

# Button pictures, 15 x 15.
draw 15x15 ButtonStart.png \
    -fill "#0000c0" -stroke "#000080" -strokewidth 1 -draw "polygon 4,2 12,7 4,12"
draw 15x15 ButtonStop.png \
    -fill "#0000c0" -stroke "#000080" -strokewidth 1 \
    -draw "rectangle 3.5,2.5 6,12.5" -draw "rectangle 9,2.5 11.5,12.5"

# The program's icon, 32 x 32: an opened box with an arrow coming out of it.
draw 32x32 AppIcon.png \
    -fill "#d9a441" -stroke "#6b4a10" -strokewidth 1 -draw "rectangle 4.5,14.5 27.5,29.5" \
    -fill "#efc46a" -draw "polygon 4.5,14.5 27.5,14.5 30.5,10.5 7.5,10.5" \
    -fill "#6b4a10" -stroke none \
    -draw "rectangle 15,16 17,17" -draw "rectangle 15,19 17,20" -draw "rectangle 15,22 17,23" \
    -draw "rectangle 15,25 17,26" \
    -fill "#00a000" -stroke "#005000" -strokewidth 1 \
    -draw "polygon 16,1.5 24.5,9.5 19.5,9.5 19.5,13.5 12.5,13.5 12.5,9.5 7.5,9.5"
