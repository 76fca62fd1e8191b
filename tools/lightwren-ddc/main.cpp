// The Linux brightness back end: the brightness tool's command line over DDC/CI through ddcutil.

#include "ddc_command.h"
#include "ddcutil_client.h"

#include <iostream>

int main(int argc, char** argv) {
    lightwren::ddc::forwardTerminationToDdcutil();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    lightwren::ddc::DdcCommand command(std::cout, std::cerr);
    const int status = command.run(arguments);
    std::cout.flush();
    return std::cout ? status : 1;
}
