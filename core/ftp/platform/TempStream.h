#pragma once
// TmsStream: a file stream on a temporary file that exists only as long as
// the stream, for data too large to keep in memory.
//
// The file is made with mkstemp in $TMPDIR (/tmp when unset or empty) with
// the prefix "ms" and removed from the folder at once: it lives on only
// through the stream's descriptor, so nothing is left behind on any path,
// not even when the process dies. Raises EInOutError "Cannot create a
// temporary file in "<folder>". <system text>".
#include <string>

#include "core/base/Stream.h"

namespace pellorin {

class TmsStream : public TFileStream {
public:
    TmsStream();

    // The name the file was created under (no longer in the folder).
    const std::string& FileName() const { return FFileName; }

private:
    explicit TmsStream(std::string fileName);
    // Creates the file; fileName receives its name.
    static int CreateFile(std::string& fileName);

    std::string FFileName;
};

}  // namespace pellorin
