#!/bin/sh
# Fails when a layer's library uses a symbol that a higher layer's library,
# or its sibling's, defines: the link-level twin of check_layers.sh.
#
# Usage: check_layer_links.sh LIBDIR  (the folder holding libqrt_<layer>.a,
# the run-time's layers, or libcf_<layer>.a, the framework's, or both)
# Prints one line per offending symbol, "layer -> other: symbol", and exits 1.
#
# Run-time layers, bottom up (files and screen are siblings):
#   base < store < files, screen < compiler < interp < query < packages < shell
# Framework layers, bottom up (a layer without modules has no archive):
#   support < net < registry < component < client
dir=${1:?usage: check_layer_links.sh LIBDIR}

# check PREFIX REQUIRED "layer:rank ...": the layers of one set.
check() {
  prefix=$1 required=$2 ranks=$3
  layers=""
  for lr in $ranks; do
    l=${lr%%:*}
    if [ -f "$dir/lib${prefix}_$l.a" ]; then
      layers="$layers $l"
    elif [ "$required" = yes ]; then
      echo "missing $dir/lib${prefix}_$l.a"
      exit 2
    fi
  done
  {
    for l in $layers; do
      nm --defined-only "$dir/lib${prefix}_$l.a" 2>/dev/null |
        awk -v L="$l" 'NF == 3 && $2 ~ /^[TDBRVWGS]$/ { print "D", L, $3 }'
      nm -u "$dir/lib${prefix}_$l.a" 2>/dev/null | awk -v L="$l" '$1 == "U" { print "U", L, $2 }'
    done
  } | awk -v RANKS="$ranks" '
  BEGIN {
    n = split(RANKS, lr, " ")
    for (i = 1; i <= n; ++i) { split(lr[i], p, ":"); rank[p[1]] = p[2] }
    bad = 0
  }
  $1 == "D" { owner[$3] = (($3 in owner) ? owner[$3] " " : "") $2; next }
  $1 == "U" { use[++m] = $2 " " $3 }
  END {
    for (i = 1; i <= m; ++i) {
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
}

found=no
if [ -f "$dir/libqrt_base.a" ]; then
  found=yes
  check qrt yes "base:0 store:1 files:2 screen:2 compiler:3 interp:4 query:5 packages:6 shell:7"
fi
if [ -f "$dir/libcf_support.a" ]; then
  found=yes
  check cf no "support:0 net:1 registry:2 component:3 client:4"
fi
if [ $found = no ]; then
  echo "missing $dir/libqrt_base.a"
  exit 2
fi
exit 0
