/*
 * Raises a local from 41 to 42, prints "count is 42", returns 0.
 */
#include <stdio.h>

int main(void)
{
    int count = 41;
    count += 1;
    printf("count is %d\n", count);
    return 0;
}
