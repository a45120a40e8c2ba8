#pragma once
// A temporary file created beside a target and renamed over it when complete,
// so the target is either replaced whole or left as it was. The temporary
// file (".ms" and six random characters, in the target's folder) is removed
// on every path that does not commit it.
#include <cstddef>
#include <string>


namespace pellorin {

class TSiblingTempFile {
public:
    // Raises EFileSystemError when the temporary file cannot be created.
    explicit TSiblingTempFile(std::string targetPath);
    ~TSiblingTempFile();
    TSiblingTempFile(const TSiblingTempFile&) = delete;
    TSiblingTempFile& operator=(const TSiblingTempFile&) = delete;

    int Fd() const { return FFd; }
    const std::string& Path() const { return FPath; }

    // Writes all of data; raises EFileSystemError.
    void Write(const void* data, std::size_t size);

    // Flushes to disk, closes and renames over the target; raises
    // EFileSystemError (the temporary file is then removed).
    void Commit();

private:
    std::string FTarget;
    std::string FPath;
    int FFd = -1;
    bool FCommitted = false;
};

}  // namespace pellorin
