/*
 * Declares the function that main.c calls and shapes.c defines.
 */
#pragma once

int perimeter(int side, int sides);
