/*
 * Multiplies side length by side count: 2 and 4 give 8.
 */
#include "shapes.h"

int perimeter(int side, int sides)
{
    return side * sides;
}
