// The informational commands: SYST, NOOP, HELP, HELP SITE, ALLO and STAT.
#include <initializer_list>

#include "core/ftp/FTPProcessor.h"

namespace pellorin {

void TFTPProcessor::DoSyst(const std::string&) {
    SendReply(FUnixListing != 0 ? "215 UNIX Type: L8" : "215 Windows_NT");
}

void TFTPProcessor::DoNoop(const std::string&) { SendReply("200 OK"); }

void TFTPProcessor::DoAllo(const std::string&) { SendReply("501 ALLO command not supported"); }

void TFTPProcessor::DoStat(const std::string&) { SendReply("502 Command not implemented"); }

void TFTPProcessor::DoHelp(const std::string&) {
    // The columns are part of the reply as clients have always seen it
    // ("CWD    *STAT": the asterisk takes a blank's place).
    for (const char* line : {
             "214- The following commands are recognized (* => unimplemented).",
             "214-     USER    PORT    RETR    ALLO    DELE    SITE    XMKD    CDUP",
             "214-     PASS    PASV    STOR    REST    CWD    *STAT    RMD     XCUP",
             "214-     ACCT    TYPE    APPE    RNFR    XCWD    HELP    XRMD    STOU",
             "214-     REIN    STRU    SMNT    RNTO    LIST    NOOP    PWD     SIZE",
             "214-     QUIT    MODE    SYST    ABOR    NLST    MKD     MDTM   *XPWD",
             "214- Please report problems to the server's administrator.",
             "214 end",
         })
        SendReply(line);
}

void TFTPProcessor::DoHelpSite(const std::string&) {
    for (const char* line : {"214- The following SITE commands are recognized", "214-     ZIP", "214-     UNZIP",
                             "214-     COPY", "214-     PASS", "214-     STAMP", "214-     DOSSHELL", "214-     EXEC",
                             "214-     RIGHTS", "214 end"})
        SendReply(line);
}

}  // namespace pellorin
