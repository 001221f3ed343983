// MpfrCosine: MPFR's cosine at double precision, rounded to nearest.
#include "MpfrCosine.h"

#include <mpfr.h>

double MpfrCosine(double x) {
  mpfr_t argument, result;
  mpfr_init2(argument, 53);
  mpfr_init2(result, 53);
  mpfr_set_d(argument, x, MPFR_RNDN);  // exact: 53 bits hold any double
  mpfr_cos(result, argument, MPFR_RNDN);
  const double value = mpfr_get_d(result, MPFR_RNDN);
  mpfr_clear(argument);
  mpfr_clear(result);
  return value;
}
