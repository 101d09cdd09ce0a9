#!/bin/sh
# The tests' daemon start: qrtobit500 beside this script, a pass a second,
# for installation n given as "-m n"; reports to qrtobit.log in BBMONLOGDIR,
# else in the current directory.
dir=$(dirname "$0")
if [ "$1" = "-m" ] && [ -n "$2" ]; then
  BBSHMKEY=$2
  export BBSHMKEY
fi
exec "$dir/qrtobit500" -S1 >>"${BBMONLOGDIR:-.}/qrtobit.log" 2>&1
