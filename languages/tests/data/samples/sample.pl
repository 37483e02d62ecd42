use strict;
use warnings;

# Reads a number and prints it doubled.
my $n = <STDIN>;
chomp $n;
if ($n >= 0) {
    print "$n * 2 = ", $n * 2, "\n";
}
