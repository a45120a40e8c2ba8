#pragma once
// Files opened for a transfer, with the record locks that keep the transfers
// of one file apart: a download holds a shared lock and an upload an
// exclusive one, for as long as its stream is open. The locks are open file
// description locks (F_OFD_SETLK) on the whole file: they belong to the
// stream, not to the process, so two sessions of one server exclude each
// other like two programs do. They are advisory: only programs that ask for
// them are kept out.
//
// Nothing waits for a lock: a file held by another transfer fails at once
// with EInOutError "Cannot open file "<path>". The file is being uploaded by
// another session" (or "... downloaded ..."), so two uploads to one file never
// interleave and a download never reads a half-written file. On a file system
// without record locks the file is used unlocked.
//
// Only regular files are opened (symbolic links are followed); anything else
// fails with "... Not a regular file" without blocking, also a named pipe.
// Other failures raise EInOutError "Cannot open file "<path>". <system text>".
#include <memory>
#include <string>

#include "core/base/Stream.h"

namespace pellorin {

enum class TUploadMode {
    Create,     // create the file, or empty an existing one once it is locked
    CreateNew,  // create the file; an existing name fails ("File exists")
    Existing,   // write into the existing file from its start (missing: fails)
    Append,     // write into the existing file from its end (missing: fails)
};

// The file for reading, positioned at 0, with a shared lock.
std::unique_ptr<TFileStream> OpenForDownload(const std::string& path);

// The file for writing (created with mode 0666 less the umask), with an
// exclusive lock.
std::unique_ptr<TFileStream> OpenForUpload(const std::string& path, TUploadMode mode);

}  // namespace pellorin
