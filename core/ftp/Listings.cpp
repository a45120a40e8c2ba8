// LIST and NLST: directory listings over the data connection.
//
// A listing is built whole in memory before the data connection is used.
// LIST with a directory argument moves the file system view there for the
// listing (shortcut entries included) and always moves it back, so the
// current directory is unchanged afterwards.
#include <chrono>
#include <vector>

#include "core/ftp/FTPProcessor.h"
#include "core/ftp/ListArgument.h"
#include "core/ftp/ListingFormat.h"
#include "core/net/Errors.h"

namespace pellorin {

namespace {

std::vector<TListingEntry> ListingEntriesOf(const TFTPDirMapper& mapper) {
    std::vector<TListingEntry> entries;
    entries.reserve(mapper.Entries().size());
    for (const TLinkRec& rec : mapper.Entries())
        entries.push_back({rec.Name, rec.IsDirectory, rec.Size, ListingTimeOf(rec.Date)});
    return entries;
}

// NLST: every entry of the view as last read, whatever the argument.
std::string NameListOf(const TFTPDirMapper& mapper) {
    std::string text;
    BuildNameList(text, ListingEntriesOf(mapper));
    return text;
}

// Walks the view back to virtualPath when a listing moved it.
void ReturnTo(TFTPDirMapper& mapper, const std::string& virtualPath) {
    if (mapper.VirtualPath() != virtualPath) mapper.TryChangeDir(virtualPath);
}

}  // namespace

void TFTPProcessor::SendListing(const std::string& mask) {
    FDirMapper->Refresh();
    std::vector<TListingEntry> entries = ListingEntriesOf(*FDirMapper);
    std::string text;
    if (FUnixListing != 0)
        BuildUnixListing(text, entries, mask, ListingTimeOf(std::chrono::system_clock::now()));
    else
        BuildWindowsListing(text, entries, mask);
    TMemoryStream listing(text);
    SendData(listing);
}

void TFTPProcessor::DoList(const std::string& line) {
    if (!FUserRecord.ListAccess) {
        SendReply("550 Access denied");
        return;
    }
    if (RefusedAsNotPassive()) return;
    SendReply("150 Opening " + TypeName() + " data connection");
    TFTPDirMapper& mapper = *FDirMapper;
    const std::string before = mapper.VirtualPath();
    try {
        TListTarget target =
            ParseListArgument(ArgumentOf(line), [&](const std::string& path) { return mapper.ProbeDir(path); });
        if (target.Directory.empty()) {
            SendListing(target.Mask);
        } else if (target.Send && mapper.TryChangeDir(target.Directory)) {
            SendListing(target.Mask);
        } else {
            // No such directory (or it went away since the probe): the data
            // connection carries nothing.
            ReturnTo(mapper, before);
            TMemoryStream nothing;
            SendData(nothing);
        }
    } catch (const Exception& error) {
        ReturnTo(mapper, before);
        TransferFailed(error);
        return;
    }
    ReturnTo(mapper, before);
    SendReply("226 Transfer complete");
}

void TFTPProcessor::DoNlst(const std::string&) {
    if (!FUserRecord.ListAccess) {
        SendReply("550 Access denied");
        return;
    }
    if (RefusedAsNotPassive()) return;
    SendReply("150 Opening " + TypeName() + " data connection");
    TMemoryStream names(NameListOf(*FDirMapper));
    try {
        SendData(names);
    } catch (const EmsCanceledError&) {
        // Only an abort is answered; any other failure ends the session.
        SendReply("426 File transfer aborted");
        return;
    }
    SendReply("226 Transfer complete");
}

}  // namespace pellorin
