// When the program was built. A reproducible build (SOURCE_DATE_EPOCH) gets
// that moment from the build files instead of the compiler's clock.
#include "blanker/idlereel.h"

#if defined(IDLEREEL_BUILD_DATE) && defined(IDLEREEL_BUILD_TIME)
const char kBuildDate[] = IDLEREEL_BUILD_DATE;
const char kBuildTime[] = IDLEREEL_BUILD_TIME;
#else
const char kBuildDate[] = __DATE__;
const char kBuildTime[] = __TIME__;
#endif
