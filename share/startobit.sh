#!/bin/sh
# Starts the clean-up daemon of this installation from the directory of this
# script; "-m n" names installation n. Its reports go to qrtobit.log in
# BBMONLOGDIR, else in the current directory.
dir=$(dirname "$0")
if [ "$1" = "-m" ] && [ -n "$2" ]; then
  BBSHMKEY=$2
  export BBSHMKEY
fi
exec "$dir/qrtobit500" >>"${BBMONLOGDIR:-.}/qrtobit.log" 2>&1
