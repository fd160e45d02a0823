#!/bin/sh
# Makes the framing fixtures, once; the results are checked in. Two JPEG photographs from
# resample/photo.png, tall enough to be resampled in several blocks of rows: framing/portrait.jpg
# (180 x 290, the photograph turned a quarter) and framing/landscape.jpg (420 x 150, progressive).
#
# Run with Debian's libvips-tools: sh make_framing.sh
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
vips flatten resample/photo.png "$tmp/photo.v"
vips rot "$tmp/photo.v" "$tmp/tall.v" d90
vips resize "$tmp/tall.v" framing/portrait.jpg[Q=80,strip] 1.8 --vscale 1.8125
vips resize "$tmp/photo.v" framing/landscape.jpg[Q=80,interlace,strip] 2.625 --vscale 1.5
