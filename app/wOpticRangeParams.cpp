#include "app/wOpticRangeParams.h"

namespace ts {

QOpticRangeParams gOpticRangeParams;

}  // namespace ts
