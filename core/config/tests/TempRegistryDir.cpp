#include "TempRegistryDir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/config/RegistryPaths.h"

namespace pellorin::test {

TTempRegistryDir::TTempRegistryDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "pellorin-config-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    FPath = templ;
    setenv(RegistryDirVariable, FPath.c_str(), 1);
}

TTempRegistryDir::~TTempRegistryDir() {
    unsetenv(RegistryDirVariable);
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

}  // namespace pellorin::test
