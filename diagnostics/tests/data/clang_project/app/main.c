/*
 * Exits with 0 when SHAPES_SIDES, which shapes.h does not define, is 4.
 */
#include "shapes.h"

int main(void)
{
    int unused = 0;
    return perimeter(2, SHAPES_SIDES) == 8 ? 0 : 1;
}
