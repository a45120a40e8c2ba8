// LIST and NLST: directory listings over the data connection.
#include "core/ftp/FTPProcessor.h"

namespace pellorin {

// Not served yet.
void TFTPProcessor::DoList(const std::string&) { SendReply("502 Unknown command"); }

void TFTPProcessor::DoNlst(const std::string&) { SendReply("502 Unknown command"); }

}  // namespace pellorin
