#include <iostream>

// Reads a number and prints it doubled.
int main()
{
    int n = 0;
    if (!(std::cin >> n))
        return 1;
    std::cout << n << " * 2 = " << n * 2 << "\n";
    return 0;
}
