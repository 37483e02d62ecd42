#!/bin/sh
# Prints "<cpu%> <rss KiB>" for every process of the session led by the run's first process ($1).
# The small process each run's program is started from is the editor's, not the run's.
ps -o %cpu=,rss=,comm= -s "$1" | awk '$3 != "quorvel-spawn" { print $1, $2 }'
