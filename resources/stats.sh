#!/bin/sh
# Prints "<cpu%> <rss KiB>" for every process of the session led by the run's first process ($1).
exec ps -o %cpu=,rss= -s "$1"
