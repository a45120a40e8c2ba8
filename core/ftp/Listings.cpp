// LIST and NLST: directory listings over the data connection.
//
// A listing is built whole in memory before the data connection is used.
// LIST with a directory argument moves the file system view there to read
// it (shortcut entries included) and always moves it back, so the current
// directory is unchanged afterwards.
#include <chrono>
#include <string_view>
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

// The listing of the view's current directory, read afresh.
std::string ListingOf(TFTPDirMapper& mapper, std::string_view mask, bool unixStyle) {
    mapper.Refresh();
    std::vector<TListingEntry> entries = ListingEntriesOf(mapper);
    std::string text;
    if (unixStyle)
        BuildUnixListing(text, entries, mask, ListingTimeOf(std::chrono::system_clock::now()));
    else
        BuildWindowsListing(text, entries, mask);
    return text;
}

// The listing a LIST argument asks for (empty when its directory is not in
// the tree); the view ends where it started.
std::string ListingFor(TFTPDirMapper& mapper, std::string_view arg, bool unixStyle) {
    TListTarget target = ParseListArgument(arg, [&](const std::string& path) { return mapper.ProbeDir(path); });
    if (!target.Send) return {};
    if (target.Directory.empty()) return ListingOf(mapper, target.Mask, unixStyle);

    const std::string before = mapper.VirtualPath();
    std::string text;
    try {
        // The tree may change between the probe and the walk: no listing then.
        if (mapper.TryChangeDir(target.Directory)) text = ListingOf(mapper, target.Mask, unixStyle);
    } catch (...) {
        mapper.TryChangeDir(before);
        throw;
    }
    mapper.TryChangeDir(before);
    return text;
}

// NLST: every entry of the view as last read, whatever the argument.
std::string NameListOf(const TFTPDirMapper& mapper) {
    std::string text;
    BuildNameList(text, ListingEntriesOf(mapper));
    return text;
}

}  // namespace

void TFTPProcessor::DoList(const std::string& line) {
    if (!FUserRecord.ListAccess) {
        SendReply("550 Access denied");
        return;
    }
    if (RefusedAsNotPassive()) return;
    SendReply("150 Opening " + TypeName() + " data connection");
    try {
        TMemoryStream listing(ListingFor(*FDirMapper, ArgumentOf(line), FUnixListing != 0));
        SendData(listing);
        SendReply("226 Transfer complete");
    } catch (const Exception& error) {
        TransferFailed(error);
    }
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
