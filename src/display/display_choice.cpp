/*
 * Lists the monitors found under drmRoot(), keeping their order and moving out just each one's id
 * and name.
 */
#include "display/display_choice.h"

#include "display/drm_connectors.h"

namespace lightwren {

std::vector<DisplayChoice> DisplayChoice::connected() {
    std::vector<DisplayChoice> displays;
    for (auto& monitor : connectedMonitors(drmRoot())) {
        displays.push_back(std::move(monitor.display));
    }
    return displays;
}

} // namespace lightwren
