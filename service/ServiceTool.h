#pragma once
// pellorinsvc, the administrator's tool for the FTP service:
//
//   pellorinsvc register [PROGRAM]       register the service (default program:
//                                        "pellorinnt" in the "Program Path" folder of
//                                        the machine settings, else beside this tool)
//   pellorinsvc unregister               remove the registration
//   pellorinsvc start [--no-wait]        start it and wait (30 s at most) until it runs
//   pellorinsvc stop [--timeout SECONDS] stop it; kill it when it has not stopped
//                                        after SECONDS (default 30)
//   pellorinsvc status                   show its state
//
// Messages go to out, errors (the operations' "System Error.  Code: ..."
// texts) to err. Exit status: 0 done (status: running), 1 failed, 2 wrong
// usage; status gives 3 when the service does not run and 4 when it is not
// registered.
#include <iosfwd>
#include <string>
#include <vector>

namespace pellorin {

struct TServiceToolOptions {
    // Where the tool itself lies, for the default program; "" asks the system.
    std::string ToolFolder;
};

int RunServiceTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const TServiceToolOptions& options = {});

}  // namespace pellorin
