#!/bin/bash
# Reads a number and prints it doubled.
read -r n
if [ "$n" -ge 0 ]; then
    echo "$n * 2 = $((n * 2))"
fi
