#!/usr/bin/env bash
# wait_for_wine_desktop.sh PROGRAM: runs PROGRAM under Wine until it succeeds, at most 60 times a second
# apart. A fresh prefix's desktop needs seconds to come up, and each try is a new process.
for _ in $(seq 60); do
  wine "$1" && exit 0
  sleep 1
done
echo "wait_for_wine_desktop: the Wine desktop did not come up in 60 tries" >&2
exit 1
