#include "core/ftp/ZipHandle.h"

#include "core/base/Exception.h"

namespace pellorin {

TZipHandle OpenZipFile(const std::string& fileName, int flags) {
    int code = 0;
    zip_t* archive = zip_open(fileName.c_str(), flags, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw Exception("Error opening the zip file: " + reason);
    }
    return TZipHandle(archive);
}

void RaiseZipError(const std::string& what, zip_t* archive) {
    throw Exception(what + ": " + zip_strerror(archive));
}

}  // namespace pellorin
