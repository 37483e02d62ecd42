#include <stdio.h>

/* Reads a number and prints it doubled. */
int main(void)
{
    int n = 0;
    if (scanf("%d", &n) != 1)
        return 1;
    printf("%d * 2 = %d\n", n, n * 2);
    return 0;
}
