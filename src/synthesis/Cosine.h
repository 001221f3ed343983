// The cosines of the cosine table, rounded correctly to double and computed
// with nothing but IEEE double arithmetic, so that the table is the same
// everywhere.
#pragma once

// values[i] = cos(i / 1000) rounded to the nearest double, for i = 0 ...
// count - 1, where i / 1000 is the double quotient (the table's argument).
// Needs count <= kCosineCount. Libraries' cosines differ in the last bit for
// some arguments (glibc's for 18 of the table's), which would make the
// landscapes depend on the platform; these do not.
constexpr int kCosineCount = 4000;
void Cosines(double* values, int count);
