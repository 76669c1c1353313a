#!/bin/sh
# Whole-command wall time, CPU time and peak memory of Pencil Sketch 2 and 3
# (effects 101 and 102, seed 3, default sliders) for a reference binary and
# this build, run one after the other on each picture so the figures can be
# read as ratios; OpenCV's pencilSketch on the same picture as a peer when
# python3-opencv is installed.
#
# usage: bench/pencil_sketches.sh REFERENCE-CLI NEW-CLI PICTURE...
set -eu
ref=$1 new=$2
shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for pic in "$@"; do
    name=$(basename "$pic" .jpg)
    for effect in 101 102; do
        /usr/bin/time -f "$name $effect reference %e s wall %U s user %M KB" \
            "$ref" apply --effect $effect --seed 3 "$pic" -o "$out/ref.jpg"
        /usr/bin/time -f "$name $effect new %e s wall %U s user %M KB" \
            "$new" apply --effect $effect --seed 3 "$pic" -o "$out/new.jpg"
    done
    if /usr/bin/python3 -c 'import cv2' 2>/dev/null; then
        /usr/bin/time -f "$name opencv-pencilSketch %e s wall %U s user %M KB" /usr/bin/python3 -c '
import cv2, sys
img = cv2.imread(sys.argv[1])
grey, colour = cv2.pencilSketch(img, sigma_s=60, sigma_r=0.07, shade_factor=0.05)
cv2.imwrite(sys.argv[2], colour)' "$pic" "$out/cv.jpg"
    fi
done
