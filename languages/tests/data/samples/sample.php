<?php
// Reads a number and prints it doubled.
$n = (int) trim(fgets(STDIN));
if ($n >= 0) {
    echo "$n * 2 = " . ($n * 2) . "\n";
}
