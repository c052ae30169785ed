// The span kernel in four lanes, for processors with AVX2 (this file alone is built for it).
#define SPAN_LANES 4
#define SPAN_ROW_ALL WideRow
#define SPAN_ROW_ODD WideRowOdd
#define SPAN_ROW_EVEN WideRowEven
#include "footprint_span_kernel.h"
