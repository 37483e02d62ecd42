package main

import "fmt"

// Reads a number and prints it doubled.
func main() {
	var n int
	if _, err := fmt.Scan(&n); err != nil {
		return
	}
	fmt.Printf("%d * 2 = %d\n", n, n*2)
}
