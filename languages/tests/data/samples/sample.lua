-- Reads a number and prints it doubled.
local n = io.read("n")
if n >= 0 then
    print(string.format("%d * 2 = %d", n, n * 2))
end
