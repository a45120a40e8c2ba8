// pellorinsvc: registers, starts, stops and shows the FTP service (ServiceTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "service/ServiceTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return pellorin::RunServiceTool(args, std::cout, std::cerr);
}
