// REST, RETR, STOR, APPE and STOU: file transfers.
#include "core/ftp/FTPProcessor.h"

namespace pellorin {

// Not served yet.
void TFTPProcessor::DoRest(const std::string&) { SendReply("502 Unknown command"); }

void TFTPProcessor::DoRetr(const std::string&) { SendReply("502 Unknown command"); }

void TFTPProcessor::DoStore(const std::string&) { SendReply("502 Unknown command"); }

}  // namespace pellorin
