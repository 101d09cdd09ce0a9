#!/bin/sh
# Fails on an #include that goes up or across the layers.
#
#   include/            shared types: includes only include/
#   runtime/<layer>/    includes include/ and the layers below its own
#   framework/<layer>/  includes include/ and the framework layers below its
#                       own; nothing of runtime/ or tools/
#   tools/<program>/    includes include/, runtime/, the shared tool code
#                       (tools/common/, tools/termdef/) and itself
#
# Runtime layers, bottom up; files and screen are siblings and neither may
# include the other:
#   base < store < files, screen < compiler < interp < query < packages < shell
#
# Framework layers, bottom up:
#   support < net < registry < component < client
#
# Usage: check_layers.sh [ROOT]  (ROOT defaults to the tree above this script)
# Prints one line per offending include, "path:line: ...", and exits 1.
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

find include runtime framework tools -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null |
  sort |
  xargs -r awk '
BEGIN {
  rank["base"] = 0; rank["store"] = 1; rank["files"] = 2; rank["screen"] = 2
  rank["compiler"] = 3; rank["interp"] = 4; rank["query"] = 5
  rank["packages"] = 6; rank["shell"] = 7
  frank["support"] = 0; frank["net"] = 1; frank["registry"] = 2
  frank["component"] = 3; frank["client"] = 4
  bad = 0
  # The programs under tools/, each of which may include its own headers.
  while (("ls tools 2>/dev/null" | getline d) > 0) programs[d] = 1
}
# The include target is resolved the way the build does: "qrt/..." lies in
# include/, "<layer>/..." in runtime/ or framework/, "common/..." in tools/.
function target_of(inc,   top) {
  top = inc; sub(/\/.*/, "", top)
  if (top == "qrt") return "include"
  if (top in rank) return top
  if (top in frank) return "framework/" top
  if (top == "common" || top == "termdef") return "tools/" top
  if (inc !~ /\//) return "local"
  if (top in programs) return "tools/" top
  return "unknown:" top
}
function complain(msg) {
  printf "%s:%d: %s\n", FILENAME, FNR, msg
  bad = 1
}
FNR == 1 {
  split(FILENAME, p, "/")
  area = p[1]; own = p[2]
}
/^[ \t]*#[ \t]*include[ \t]*"/ {
  inc = $0
  sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
  t = target_of(inc)
  if (t == "local") next
  if (t ~ /^unknown:/) { complain("includes \"" inc "\", which is in no layer"); next }
  if (area == "framework" && (own in frank) && t ~ /^framework\//) {
    ft = substr(t, 11)
    if (ft == own) next
    if (frank[ft] > frank[own]) complain("framework/" own " includes \"" inc "\" of the higher layer " ft)
    next
  }
  if (area == "include" || area == "framework") {
    if (t != "include") complain(area "/ includes \"" inc "\" (only include/ is allowed)")
  } else if (area == "runtime") {
    if (t == "include") next
    if (t ~ /^tools\//) { complain("runtime/" own " includes \"" inc "\" of tools/"); next }
    if (t ~ /^framework\//) { complain("runtime/" own " includes \"" inc "\" of framework/"); next }
    if (t == own) next
    if (rank[t] == rank[own]) complain("runtime/" own " includes \"" inc "\" of its sibling layer " t)
    else if (rank[t] > rank[own]) complain("runtime/" own " includes \"" inc "\" of the higher layer " t)
  } else if (area == "tools") {
    if (t ~ /^framework\//) { complain("tools/" own " includes \"" inc "\" of framework/"); next }
    if (t == "include" || t in rank || t == "tools/common" || t == "tools/termdef" || t == "tools/" own) next
    complain("tools/" own " includes \"" inc "\" of another program")
  }
}
END { exit bad }
' || exit 1
