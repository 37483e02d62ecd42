# Reads a number and prints it doubled.
n = gets.to_i
if n >= 0
  puts "#{n} * 2 = #{n * 2}"
end
