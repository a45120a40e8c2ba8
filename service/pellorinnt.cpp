// pellorinnt: the FTP server as a service (ServiceProgram.h).
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "service/ServiceProgram.h"

int main(int argc, char** argv) {
    // Log lines carry the date and time in the machine's own conventions.
    std::setlocale(LC_TIME, "");
    pellorin::TServiceProgramOptions options;
    try {
        options = pellorin::ParseServiceProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const pellorin::EUsageError& error) {
        std::cerr << "pellorinnt: " << error.Message() << "\n" << pellorin::ServiceProgramUsage();
        return 2;
    }
    if (options.Help) {
        std::cout << pellorin::ServiceProgramUsage();
        return 0;
    }
    return pellorin::RunServiceProgram(options);
}
