// Helper process of the concurrency tests. Usage:
//   config_test_writer values <tag> <count>   writes "<tag><i>"="<i>" to section
//        "Stress" of the machine root, each under the store's mutex
//   config_test_writer plain <tag> <count>    the same without the mutex
//   config_test_writer count <file> <count>   adds 1 to the number in <file>,
//        read and written without any lock of its own, under the store's mutex
// PELLORIN_REGISTRY_DIR says where the files and the mutex live.
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "core/config/MsMutex.h"
#include "core/config/MsRegIniFile.h"

using namespace pellorin;

namespace {

class TLocked {
public:
    explicit TLocked(TmsMutex* mutex) : FMutex(mutex) {
        if (FMutex) FMutex->WaitFor();
    }
    ~TLocked() {
        if (FMutex) FMutex->Release();
    }

private:
    TmsMutex* FMutex;
};

void WriteValues(const std::string& tag, int count, TmsMutex* mutex) {
    TmsRegIniFile ini("\\Software\\Kestrova\\FTP Server", HKEY_LOCAL_MACHINE, TRegAccess::All);
    for (int i = 0; i < count; ++i) {
        TLocked locked(mutex);
        ini.WriteString("Stress", tag + std::to_string(i), std::to_string(i));
    }
}

void Count(const std::string& file, int count, TmsMutex& mutex) {
    for (int i = 0; i < count; ++i) {
        TLocked locked(&mutex);
        long value = 0;
        std::ifstream(file) >> value;
        std::ofstream(file, std::ios::trunc) << value + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: config_test_writer values|plain|count <tag-or-file> <count>\n";
        return 2;
    }
    try {
        std::string mode = argv[1];
        int count = std::stoi(argv[3]);
        TmsMutex mutex("kvFTPRegistry");
        if (mode == "values") WriteValues(argv[2], count, &mutex);
        else if (mode == "plain") WriteValues(argv[2], count, nullptr);
        else if (mode == "count") Count(argv[2], count, mutex);
        else return 2;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
