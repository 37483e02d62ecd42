use std::io::Read;

// Reads a number and prints it doubled.
fn main() {
    let mut input = String::new();
    std::io::stdin().read_to_string(&mut input).unwrap();
    let n: i64 = input.trim().parse().unwrap();
    if n >= 0 {
        println!("{} * 2 = {}", n, n * 2);
    }
}
