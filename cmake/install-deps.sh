#!/bin/sh
# Installs the named Debian packages that dpkg-query does not find.
# As root it runs apt-get; as another user it prints the command and stops.
missing=""
for p in "$@"; do
  st=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)
  [ "$st" = "installed" ] || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" != "0" ]; then
  echo "These packages are missing:$missing"
  echo "Run as root:  $cmd"
  exit 1
fi
echo "Installing:$missing"
apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
