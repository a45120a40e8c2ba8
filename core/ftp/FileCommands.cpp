// File and directory commands without a data connection (DELE, MKD, RMD,
// RNFR, RNTO, SIZE, MDTM) and the informational ones (SYST, NOOP, HELP,
// HELP SITE, ALLO, STAT).
#include "core/ftp/FTPProcessor.h"

namespace pellorin {

// Not served yet.
void TFTPProcessor::DoRmd(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoMkd(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoRnfr(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoRnto(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoDele(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoSize(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoMdtm(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoSyst(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoNoop(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoHelpSite(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoHelp(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoAllo(const std::string&) { SendReply("502 Unknown command"); }
void TFTPProcessor::DoStat(const std::string&) { SendReply("502 Unknown command"); }

}  // namespace pellorin
