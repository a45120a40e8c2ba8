#include "core/ftp/AsciiConversion.h"

#include <vector>

#include "core/base/Exception.h"
#include "core/ftp/platform/TempStream.h"

namespace pellorin {

namespace {

constexpr size_t kBlockSize = 65536;
constexpr std::string_view kCrLf = "\r\n";

int64_t SizeOrUnknown(TStream& file) {
    try {
        return file.Size();
    } catch (const Exception&) {
        return -1;
    }
}

}  // namespace

void TCrLfConverter::Convert(std::string_view bytes, std::string& out) {
    size_t pos = 0;
    if (FAfterCR && !bytes.empty()) {
        FAfterCR = false;
        if (bytes[0] == '\n') pos = 1;  // the LF of a CR LF: its line end is out already
    }
    while (pos < bytes.size()) {
        size_t end = bytes.find_first_of(kCrLf, pos);
        if (end == std::string_view::npos) {
            out.append(bytes.substr(pos));
            FInLine = true;
            return;
        }
        out.append(bytes.substr(pos, end - pos));
        out.append(kCrLf);
        FInLine = false;
        pos = end + 1;
        if (bytes[end] == '\r') {
            if (pos == bytes.size())
                FAfterCR = true;
            else if (bytes[pos] == '\n')
                ++pos;
        }
    }
}

void TCrLfConverter::Finish(std::string& out) {
    if (FInLine) out.append(kCrLf);
    FInLine = false;
    FAfterCR = false;
}

void ConvertToCrLf(TStream& source, TStream& target) {
    TCrLfConverter converter;
    std::vector<char> block(kBlockSize);
    std::string out;
    out.reserve(2 * kBlockSize);
    size_t read;
    while ((read = source.Read(block.data(), block.size())) > 0) {
        out.clear();
        converter.Convert(std::string_view(block.data(), read), out);
        target.Write(out.data(), out.size());
    }
    out.clear();
    converter.Finish(out);
    target.Write(out.data(), out.size());
}

std::unique_ptr<TStream> CrLfTextOf(TStream& file) {
    std::unique_ptr<TStream> text;
    if (SizeOrUnknown(file) > kAsciiInMemoryLimit)
        text = std::make_unique<TmsStream>();
    else
        text = std::make_unique<TMemoryStream>();
    file.SetPosition(0);
    ConvertToCrLf(file, *text);
    text->SetPosition(0);
    return text;
}

}  // namespace pellorin
