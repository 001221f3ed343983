// Cosine: the cosine rounded correctly to double, computed with nothing but
// IEEE double arithmetic so that the cosine table is the same everywhere.
#pragma once

// Largest |x| Cosine accepts; the cosine table needs |x| <= 3.142.
constexpr double kCosineLimit = 4.0;

// cos(x) rounded to the nearest double, for |x| <= kCosineLimit (otherwise
// std::domain_error). Libraries' cosines differ in the last bit for some
// arguments (glibc's for 18 of the table's 6285), which would make the
// landscapes depend on the platform; this one does not.
double Cosine(double x);
