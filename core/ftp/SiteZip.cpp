// SITE ZIP and SITE UNZIP: pack files of the tree into a zip archive, or
// unpack one, on the server, with a progress line per archive item.
#include "core/ftp/FTPProcessor.h"
#include "core/ftp/Mask.h"
#include "core/ftp/PathResolver.h"
#include "core/ftp/SiteArguments.h"
#include "core/ftp/UnZipper.h"
#include "core/ftp/Zipper.h"

namespace pellorin {

namespace {

// What ZIP and UNZIP work on, resolved from their arguments.
struct TZipRequest {
    std::string Archive;        // local path of the archive
    std::string BaseDirectory;  // stored names are relative to it
    std::vector<std::string> Masks;
};

// Empty Archive when no archive name was given. Raises the ".." error of
// ZipArchiveName and "Error setting the directory" for an archive or a base
// directory outside the tree.
TZipRequest ZipRequestOf(TFTPDirMapper& mapper, const std::string& text) {
    TZipRequest request;
    const std::string name = ZipArchiveName(HasOption(text, 'z') ? OptionOf(text, 'z') : WordOf(text, 1));
    if (name.empty()) return request;
    request.Archive = ResolvePath(mapper, name);
    if (request.Archive.empty()) throw Exception(kErrorSettingDirectory);
    const std::string base = OptionOf(text, 'd');
    request.BaseDirectory = base.empty() ? mapper.CurrentDir() : mapper.LocalDirOf(base);
    if (request.BaseDirectory.empty()) throw Exception(kErrorSettingDirectory);
    request.Masks = SplitMaskList(FileListOption(text, 'f'));
    return request;
}

// "250- Adding a.txt" and the like, one line per archive item.
TAbConfirmProcessItemEvent ProgressLines(const std::function<void(const std::string&)>& send) {
    return [send](TAbProcessType type, const std::string& name) {
        send("250- " + std::string(ProcessTypeWord(type)) + " " + name);
    };
}

}  // namespace

void TFTPProcessor::SiteZip(const std::string& text) {
    TZipRequest request = ZipRequestOf(*FDirMapper, text);
    if (request.Archive.empty()) return SendReply("550 Zip file name not specified");
    ZipFiles(request.Archive, request.BaseDirectory, request.Masks,
             ProgressLines([this](const std::string& line) { SendReply(line); }));
    SendReply("250 Done");
    FDirMapper->Refresh();
}

void TFTPProcessor::SiteUnzip(const std::string& text) {
    TZipRequest request = ZipRequestOf(*FDirMapper, text);
    if (request.Archive.empty()) return SendReply("550 Zip file name not specified");
    std::vector<std::string> skipped = UnzipFiles(request.Archive, request.BaseDirectory, request.Masks,
                                                  ProgressLines([this](const std::string& line) { SendReply(line); }));
    // Items that would lead out of the base directory, links and shortcut
    // files are never made; the client learns which.
    for (const std::string& name : skipped) SendReply("250- Skipping " + name);
    SendReply("250 Done");
    FDirMapper->Refresh();
}

}  // namespace pellorin
