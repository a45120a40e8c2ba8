#pragma once
// Tests only: a temporary folder in $TMPDIR (default /tmp), removed with
// everything in it when the object goes.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace pellorin::test {

class TVfsTestTree {
public:
    TVfsTestTree() {
        const char* tmp = ::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vfs-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        FPath = std::filesystem::canonical(pattern).string();
    }
    ~TVfsTestTree() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TVfsTestTree(const TVfsTestTree&) = delete;
    TVfsTestTree& operator=(const TVfsTestTree&) = delete;

    // The folder's path, without a trailing "/".
    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& relative) const { return FPath + "/" + relative; }

    std::string MakeDir(const std::string& relative) const {
        std::filesystem::create_directories(*this / relative);
        return *this / relative;
    }
    std::string WriteFile(const std::string& relative, const std::string& content = "data") const {
        std::filesystem::path path(*this / relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& relative) const {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(*this / relative, ec));
    }

    // Whether a temporary file of the file operations (".ms" and six
    // characters) is left anywhere in the folder.
    bool HasTemporaryFiles() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FPath))
            if (entry.path().filename().string().rfind(".ms", 0) == 0) return true;
        return false;
    }

private:
    std::string FPath;
};

}  // namespace pellorin::test
