# Reads a number and prints it doubled.
n = int(input())
if n >= 0:
    print(f"{n} * 2 = {n * 2}")
