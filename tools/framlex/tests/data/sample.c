/*
 * Computes and prints a few values of different C types; sum returns (1 + 2) * 42 + 3 = 129, the
 * return value a framlex test expects.
 */
#include <stdio.h>
#include <stdlib.h>

struct point {
    int x;
    int y;
    const char *label;
};

static int counter = 3;

static int sum(struct point *p, int scale)
{
    int total = (p->x + p->y) * scale;
    return total + counter;
}

int main(int argc, char **argv)
{
    int number = 42;
    char *text = "hello";
    struct point origin = { 1, 2, "origin" };
    int values[3] = { 7, 8, 9 };
    struct point *where = &origin;
    int result = sum(where, number);
    printf("%s %d %d %d\n", text, values[0], where->x, result);
    return argc > 5 ? 1 : 0;
}
