#!/usr/bin/env bash
# Renders the intro video from the logo and two drawn layers (needs rsvg-convert and ffmpeg).
# usage: make-video.sh <out.mp4>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rsvg-convert -w 1920 -h 1080 "$here/intro-backdrop.svg" -o "$work/backdrop.png"
rsvg-convert -w 1920 -h 1080 "$here/intro-title.svg" -o "$work/title.png"
rsvg-convert -w 440 -h 440 "$here/pgmnt-logo.svg" -o "$work/logo.png"
# The logo grows in and settles, the title follows, the last second fades to black.
ffmpeg -v error -y \
  -loop 1 -framerate 30 -t 9.57 -i "$work/backdrop.png" \
  -loop 1 -framerate 30 -t 9.57 -i "$work/logo.png" \
  -loop 1 -framerate 30 -t 9.57 -i "$work/title.png" \
  -filter_complex "\
[1:v]format=rgba,scale=eval=frame:w='trunc(300+140*min(t/2.2\,1))':h=-1,fade=t=in:st=0.3:d=1.2:alpha=1[logo];\
[2:v]format=rgba,fade=t=in:st=2.2:d=1.0:alpha=1[title];\
[0:v][logo]overlay=x='(W-w)/2':y='430-h/2':eval=frame[a];\
[a][title]overlay=0:0,fade=t=out:st=8.57:d=1.0,format=yuv420p[v]" \
  -map '[v]' -t 9.57 -r 30 -c:v libx264 -preset slow -crf 30 -tune stillimage -profile:v high \
  -movflags +faststart -an "$out"
