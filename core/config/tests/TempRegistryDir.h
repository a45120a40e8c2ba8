#pragma once
// A temporary folder that holds the registry files and lock files of one test:
// PELLORIN_REGISTRY_DIR points at it while the object lives.
#include <string>

namespace pellorin::test {

class TTempRegistryDir {
public:
    TTempRegistryDir();
    ~TTempRegistryDir();
    TTempRegistryDir(const TTempRegistryDir&) = delete;
    TTempRegistryDir& operator=(const TTempRegistryDir&) = delete;

    const std::string& Path() const { return FPath; }
    std::string MachineFile() const { return FPath + "/machine.reg"; }
    std::string UserFile() const { return FPath + "/user.reg"; }

private:
    std::string FPath;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

}  // namespace pellorin::test
