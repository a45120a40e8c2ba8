// The session's view of its directory tree: PWD, CWD and CDUP, and the
// resolution of names and paths given in commands (PathResolver.h).
#include <algorithm>

#include "core/ftp/FTPProcessor.h"
#include "core/ftp/PathResolver.h"

namespace pellorin {

void TFTPProcessor::DoPwd(const std::string&) {
    SendReply("257 \"" + FDirMapper->VirtualPath() + "\" is working directory");
}

void TFTPProcessor::DoCwd(const std::string& line) {
    std::string arg = ArgumentOf(line);
    std::replace(arg.begin(), arg.end(), '\\', '/');
    if (arg.empty()) {
        SendReply("501 Syntax error in parameters or arguments");
        return;
    }
    // Any "..", wherever it stands, means one level up and nothing else.
    if (arg.find("..") != std::string::npos) {
        DoCdup(line);
        return;
    }
    // Names created since the directory was last read (by other sessions or
    // programs) must be found.
    FDirMapper->Refresh();
    // Probing first leaves the view untouched when the walk fails half-way.
    const std::string before = FDirMapper->VirtualPath();
    if (FDirMapper->ProbeDir(arg)) {
        if (FDirMapper->TryChangeDir(arg)) {
            FDirMapper->Refresh();
            SendReply("250 Requested file action OK, completed");
            return;
        }
        FDirMapper->TryChangeDir(before);  // the tree changed between the two walks
    }
    SendReply("550 Requested directory not found");
}

void TFTPProcessor::DoCdup(const std::string&) {
    FDirMapper->GoUp();
    FDirMapper->Refresh();
    SendReply("250 Requrested file action OK, completed");
}

std::string TFTPProcessor::ResolveName(const std::string& name) {
    TResolvedName resolved = pellorin::ResolveName(*FDirMapper, name);
    FLastWasLink = resolved.IsLink;
    return resolved.Path;
}

std::string TFTPProcessor::ResolvePath(const std::string& path) { return pellorin::ResolvePath(*FDirMapper, path); }

std::string TFTPProcessor::ResolveDirArgument(const std::string& path, bool forCreate) {
    return pellorin::ResolveDirArgument(*FDirMapper, path, forCreate);
}

}  // namespace pellorin
