#!/bin/sh
# Fails when a layer's library uses a symbol that a higher layer's library,
# or its sibling's, defines: the link-level twin of check_layers.sh.
#
# Usage: check_layer_links.sh LIBDIR  (the folder holding libqrt_<layer>.a)
# Prints one line per offending symbol, "layer -> other: symbol", and exits 1.
dir=${1:?usage: check_layer_links.sh LIBDIR}
layers="base store files screen compiler interp query packages shell"
for l in $layers; do
  [ -f "$dir/libqrt_$l.a" ] || { echo "missing $dir/libqrt_$l.a"; exit 2; }
done
{
  for l in $layers; do
    nm --defined-only "$dir/libqrt_$l.a" 2>/dev/null |
      awk -v L="$l" 'NF == 3 && $2 ~ /^[TDBRVWGS]$/ { print "D", L, $3 }'
    nm -u "$dir/libqrt_$l.a" 2>/dev/null | awk -v L="$l" '$1 == "U" { print "U", L, $2 }'
  done
} | awk '
BEGIN {
  rank["base"] = 0; rank["store"] = 1; rank["files"] = 2; rank["screen"] = 2
  rank["compiler"] = 3; rank["interp"] = 4; rank["query"] = 5
  rank["packages"] = 6; rank["shell"] = 7
  bad = 0
}
$1 == "D" { owner[$3] = (($3 in owner) ? owner[$3] " " : "") $2; next }
$1 == "U" { use[++n] = $2 " " $3 }
END {
  for (i = 1; i <= n; ++i) {
    split(use[i], u, " ")
    if (!(u[2] in owner)) continue
    k = split(owner[u[2]], o, " ")
    ok = 0
    for (j = 1; j <= k; ++j)
      if (o[j] == u[1] || rank[o[j]] < rank[u[1]]) ok = 1
    if (ok) continue
    if (!seen[use[i]]++) {
      printf "%s -> %s: %s\n", u[1], o[1], u[2]
      bad = 1
    }
  }
  exit bad
}' || exit 1
