#pragma once
// ASCII-type downloads: every line of the file goes out ended by CR LF.
//
// A line ends at CR LF, at a lone LF or at a lone CR; a last line without an
// ending gets one; every other byte, NUL included, passes unchanged. The
// conversion streams: it holds no more than one block of the file at a time,
// whatever its size or line lengths.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/Stream.h"

namespace pellorin {

// Files up to this size are converted in memory, larger ones into a
// temporary file (TmsStream).
inline constexpr int64_t kAsciiInMemoryLimit = 4194304;

// The converter of one text, fed piece by piece (a CR LF may be split
// between two pieces).
class TCrLfConverter {
public:
    // Appends the converted form of bytes to out.
    void Convert(std::string_view bytes, std::string& out);
    // Appends the line end of a last line that has none.
    void Finish(std::string& out);

private:
    bool FAfterCR = false;  // the last byte was a CR (its CR LF is written)
    bool FInLine = false;   // bytes of an unended line were written
};

// Converts source from its position to its end into target at its position.
void ConvertToCrLf(TStream& source, TStream& target);

// The converted text of file (from its start), rewound: in memory when the
// file's size is at most kAsciiInMemoryLimit or cannot be read, in a
// temporary file beyond.
std::unique_ptr<TStream> CrLfTextOf(TStream& file);

}  // namespace pellorin
