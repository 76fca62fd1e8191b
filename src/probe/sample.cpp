/*
 * Turns one luma sample into its two-member JSON object.
 */
#include "probe/sample.h"

namespace lightwren {

Json toJson(const Sample& sample) {
    return Json{{"seconds", sample.seconds}, {"luma", sample.luma}};
}

} // namespace lightwren
