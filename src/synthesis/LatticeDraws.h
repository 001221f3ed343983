// A band's row of lattice values drawn at once: the draws of a row do not
// depend on any arithmetic of its cells, so the lattice pass makes them
// ahead of its chain of cells, in vector lanes, together with the products
// of the values that the cells take, and the chain only loads them.
#pragma once

#include <cstddef>

#include "RandomSource.h"

// Where the values go: value n into values[n] and copies[n], and its
// products with two weights into firstProducts[n] and secondProducts[n]
// (none if secondProducts is null).
struct LatticeRowDraws {
  double* values;
  double* copies;
  double firstWeight;
  double* firstProducts;
  double secondWeight;
  double* secondProducts;
};

// The next `count` draws of random as lattice values, bits * scale - offset
// for the bits that NextBitsUncounted would give, and their products, into
// `row`; random moves on past them without counting them. The same values
// as `count` NextBitsUncounted calls, each converted, scaled and multiplied
// on its own: the conversion is exact, and the multiplies and the subtract
// are the same IEEE operations, in lanes of eight, four or two as the
// fill's lanes run (FillPathRunning).
void DrawLatticeRow(RandomSource& random, std::size_t count, double scale, double offset,
                    const LatticeRowDraws& row);
