#!/usr/bin/env bash
# Produces the custom font families at weight 400 from their npm packages:
#   <outdir>/ttf/<Family-With-Hyphens>-400-normal.ttf     (embedded into PDFs)
#   <outdir>/woff2/<Family-With-Hyphens>-400-normal.woff2 (served to the page)
#   <outdir>/licenses/<Family-With-Hyphens>.txt           (each font's licence)
# and the interface's further weights (page-weights.txt) as
#   <outdir>/woff2/<Family-With-Hyphens>-<weight>-normal.woff2 (served to the page only)
# The family list is families.txt; the packages are pinned by package-lock.json.
# Incremental: the packages are installed (npm ci, here) only when the lock file changed, and a
# file is made again only when its source is newer.
#   fonts/build-fonts.sh <outdir>
set -euo pipefail

if [[ $# -ne 1 || -z $1 ]]; then
  echo "usage: $0 <outdir>" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
mkdir -p "$out/ttf" "$out/woff2" "$out/licenses"

# One lock for the package folder here, shared by every caller (the native build, the front
# end), and one for the output folder, so no run reads another's half-written files.
exec 8>"$here/.install.lock"
flock 8
if [[ ! -f $here/node_modules/.package-lock.json || $here/package-lock.json -nt $here/node_modules/.package-lock.json ]]; then
  (cd "$here" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$here/node_modules/.package-lock.json"
fi
exec 9>"$out/.lock"
flock 9
modules="$here/node_modules/@expo-google-fonts"

# Any package's own font licence file carries the licence's full text after its first ruler line.
ofl_body() {
  local any
  any=$(ls "$modules"/*/LICENSE_FONT | head -n 1)
  sed -n '/^-\{20,\}\r\{0,1\}$/,$p' "$any"
}

pending=()
while IFS= read -r family; do
  [[ -z $family ]] && continue
  slug=$(tr 'A-Z ' 'a-z-' <<<"$family")
  base=${family// /-}-400-normal
  pkg="$modules/$slug"
  src=$(find "$pkg" -name '*_400Regular.ttf' -print -quit 2>/dev/null || true)
  if [[ -z $src ]]; then
    echo "build-fonts: no regular 400 font in @expo-google-fonts/$slug" >&2
    exit 1
  fi
  # Contents are compared, not times: npm gives every unpacked file the same old time stamp.
  ttf="$out/ttf/$base.ttf"
  if ! cmp -s "$src" "$ttf"; then
    cp "$src" "$ttf.part" && mv "$ttf.part" "$ttf"
  fi
  woff2="$out/woff2/$base.woff2"
  if [[ ! -f $woff2 || $ttf -nt $woff2 ]]; then
    pending+=("$base")
  fi
  licence="$out/licenses/${family// /-}.txt"
  if [[ -f $pkg/LICENSE_FONT ]]; then
    cp "$pkg/LICENSE_FONT" "$licence.part"
  else
    notice=$(node "$here/font-notice.mjs" "$src")
    if ! grep -q "Open Font License" <<<"$notice"; then
      echo "build-fonts: no licence found for $family" >&2
      exit 1
    fi
    { printf '%s\n\n' "$notice"; ofl_body; } >"$licence.part"
  fi
  if cmp -s "$licence.part" "$licence"; then rm "$licence.part"; else mv "$licence.part" "$licence"; fi
done <"$here/families.txt"

# The further weights the page's own interface asks for (page-weights.txt: a family and its
# weights). They are served to the page only, so their TrueType files stay out of ttf/, which
# goes beside the executable for the PDF composer.
mkdir -p "$out/page-ttf"
while read -r -a words; do
  ((${#words[@]} > 1)) || continue
  weights=()
  for word in "${words[@]}"; do [[ $word =~ ^[0-9]+$ ]] && weights+=("$word"); done
  family=${words[*]:0:${#words[@]}-${#weights[@]}}
  slug=$(tr 'A-Z ' 'a-z-' <<<"$family")
  for weight in "${weights[@]}"; do
    base=${family// /-}-$weight-normal
    src=$(find "$modules/$slug" -name "*_${weight}[A-Z]*.ttf" ! -name '*Italic*' -print -quit 2>/dev/null || true)
    if [[ -z $src ]]; then
      echo "build-fonts: no $weight font in @expo-google-fonts/$slug" >&2
      exit 1
    fi
    ttf="$out/page-ttf/$base.ttf"
    if ! cmp -s "$src" "$ttf"; then
      cp "$src" "$ttf.part" && mv "$ttf.part" "$ttf"
    fi
    if [[ ! -f $out/woff2/$base.woff2 || $ttf -nt $out/woff2/$base.woff2 ]]; then
      pending+=("page-ttf/$base")
    fi
  done
done <"$here/page-weights.txt"

# woff2_compress writes beside its input, so each font is compressed in a folder of its own.
# A pending entry is a TrueType file's path under <outdir>/ without its extension; ttf/ is meant
# when no folder is named.
compress() {
  local entry=$1 out=$2 work base source
  [[ $entry == */* ]] || entry=ttf/$entry
  base=${entry##*/}
  source="$out/$entry.ttf"
  work=$(mktemp -d "$out/.woff2.XXXXXX")
  cp "$source" "$work/$base.ttf"
  if ! woff2_compress "$work/$base.ttf" >"$work/log" 2>&1; then cat "$work/log" >&2; rm -rf "$work"; return 1; fi
  touch -r "$source" "$work/$base.woff2"
  mv "$work/$base.woff2" "$out/woff2/$base.woff2"
  rm -rf "$work"
}
export -f compress
if ((${#pending[@]})); then
  printf '%s\n' "${pending[@]}" | xargs -P "$(nproc 2>/dev/null || echo 2)" -I{} bash -c 'compress "$1" "$2"' _ {} "$out"
fi

# Fallback faces for characters a text's own font lacks. The standard fonts print with faces of
# the same metrics (also shipped to the page, so the canvas draws what prints); Arabic and
# Japanese come from faces that cover them. They go to <outdir>/ttf/fallback/.
mkdir -p "$out/ttf/fallback"
liberation=/usr/share/fonts/truetype/liberation2
cjk=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
arabic="$modules/noto-sans-arabic/400Regular/NotoSansArabic_400Regular.ttf"
for need in "$liberation/LiberationSans-Regular.ttf" "$cjk" "$arabic" /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
  if [[ ! -f $need ]]; then
    echo "build-fonts: $need is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
place() {
  if ! cmp -s "$1" "$2"; then cp "$1" "$2.part" && mv "$2.part" "$2"; fi
}
fallback_pending=()
for family in Sans Serif Mono; do
  for style in Regular:400-normal Bold:700-normal Italic:400-italic BoldItalic:700-italic; do
    src="$liberation/Liberation$family-${style%%:*}.ttf"
    place "$src" "$out/ttf/fallback/Liberation$family-${style%%:*}.ttf"
    base="Liberation-$family-${style##*:}"
    if [[ ! -f $out/woff2/$base.woff2 || $src -nt $out/woff2/$base.woff2 ]]; then
      place "$src" "$out/ttf/$base.ttf"
      fallback_pending+=("$base")
    fi
  done
done
place "$arabic" "$out/ttf/fallback/NotoSansArabic-Regular.ttf"
if [[ ! -f $out/woff2/Noto-Sans-Arabic-400-normal.woff2 || $arabic -nt $out/woff2/Noto-Sans-Arabic-400-normal.woff2 ]]; then
  place "$arabic" "$out/ttf/Noto-Sans-Arabic-400-normal.ttf"
  fallback_pending+=(Noto-Sans-Arabic-400-normal)
fi
place "$cjk" "$out/ttf/fallback/NotoSansCJK-Regular.ttc"
place /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$out/ttf/fallback/DejaVuSans.ttf"
# The scripts of South and South-East Asia and Ethiopia, each in its own face (scripts.txt).
noto=/usr/share/fonts/truetype/noto
while read -r script; do
  [[ -z $script ]] && continue
  src="$noto/NotoSans$script-Regular.ttf"
  if [[ ! -f $src ]]; then
    echo "build-fonts: $src is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  place "$src" "$out/ttf/fallback/NotoSans$script-Regular.ttf"
  base="Noto-Sans-$script-400-normal"
  if [[ ! -f $out/woff2/$base.woff2 || $src -nt $out/woff2/$base.woff2 ]]; then
    place "$src" "$out/ttf/$base.ttf"
    fallback_pending+=("$base")
  fi
done <"$here/scripts.txt"
# The page draws Georgian, Armenian and the rest DejaVu Sans prints with the same face.
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [[ ! -f $out/woff2/DejaVu-Sans-400-normal.woff2 || $dejavu -nt $out/woff2/DejaVu-Sans-400-normal.woff2 ]]; then
  place "$dejavu" "$out/ttf/DejaVu-Sans-400-normal.ttf"
  fallback_pending+=(DejaVu-Sans-400-normal)
fi
# The page's copy of the CJK face holds the characters of its first face in the blocks
# cjk-ranges.txt names (kana, Hangul, the unified ideographs and their punctuation), without
# the vertical metrics, the positioning and the substitutions the page never uses (the
# composing of Hangul jamo stays): the whole collection is 19 MB, this about 5.6 MB.
cjk_options=(--face-index=0 --unicodes-file="$here/cjk-ranges.txt" --no-hinting --drop-tables+=GPOS,vhea,vmtx,VORG
             --layout-features=ccmp,ljmo,vjmo,tjmo)
cjk_recipe="$(cat "$here/cjk-ranges.txt") ${cjk_options[*]}"
if [[ ! -f $out/woff2/Noto-Sans-CJK-400-normal.woff2 || $cjk -nt $out/woff2/Noto-Sans-CJK-400-normal.woff2 ||
      $(cat "$out/cjk-subset.recipe" 2>/dev/null) != "$cjk_recipe" ]]; then
  hb-subset "$cjk" "${cjk_options[@]}" --output-file="$out/ttf/Noto-Sans-CJK-400-normal.ttf.part"
  touch -r "$cjk" "$out/ttf/Noto-Sans-CJK-400-normal.ttf.part"
  mv "$out/ttf/Noto-Sans-CJK-400-normal.ttf.part" "$out/ttf/Noto-Sans-CJK-400-normal.ttf"
  fallback_pending+=(Noto-Sans-CJK-400-normal)
  cjk_made=1
fi
place /usr/share/doc/fonts-dejavu-core/copyright "$out/licenses/DejaVu.txt"
place /usr/share/doc/fonts-liberation2/copyright "$out/licenses/Liberation.txt"
place "$modules/noto-sans-arabic/LICENSE_FONT" "$out/licenses/Noto-Sans-Arabic.txt"
place /usr/share/doc/fonts-noto-cjk/copyright "$out/licenses/Noto-Sans-CJK.txt"
place /usr/share/doc/fonts-noto-core/copyright "$out/licenses/Noto-Sans.txt"
if ((${#fallback_pending[@]})); then
  printf '%s\n' "${fallback_pending[@]}" | xargs -P "$(nproc 2>/dev/null || echo 2)" -I{} bash -c 'compress "$1" "$2"' _ {} "$out"
  # The copies were only there to be compressed; the PDF side reads the fallback folder.
  for base in "${fallback_pending[@]}"; do rm -f "$out/ttf/$base.ttf"; done
fi
# Written once the page's CJK face is made, so a failed run makes it again.
if [[ -n ${cjk_made:-} ]]; then printf '%s' "$cjk_recipe" >"$out/cjk-subset.recipe"; fi
