// The cosine from MPFR, rounded correctly to double: the yardstick of the
// cosine table, independent of how the program computes it.
#pragma once

double MpfrCosine(double x);
