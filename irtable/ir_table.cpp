/*
 * Defines the shared IR code table, zeroed before any code runs.
 */
#include "ir_table.h"

unsigned char IRTable[IRTableSize] = {};
