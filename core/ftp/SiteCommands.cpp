// SITE: the server's own extensions.
#include "core/ftp/FTPProcessor.h"

namespace pellorin {

// Not served yet.
void TFTPProcessor::DoSite(const std::string&) { SendReply("502 Unknown command"); }

}  // namespace pellorin
