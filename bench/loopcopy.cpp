// loopcopy: the limits of a single transfer on this machine, without FTP.
//
//   loopcopy copy FILE [OUTFILE]
//       the file's bytes over a loopback TCP connection between two threads of
//       this tool: sendfile() on one side; on the other the bytes dropped, or
//       written to OUTFILE. Prints bytes=, seconds=, mb_per_s= (10^6 B/s).
//   loopcopy serve FILE
//       one HTTP GET answered with the file, for curl -o /dev/null
//   loopcopy take OUTFILE
//       one HTTP PUT written to OUTFILE, for curl -T
// serve and take print port=<n> once they listen; the client is the same curl
// as in the FTP runs, so the difference is what FTP and the server add.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "bench/HttpEndpoint.h"
#include "bench/LoopTools.h"

using namespace pellorin::bench;

namespace {

void Copy(const std::string& file, const char* outFile) {
    TFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC), "open " + file);
    const int64_t size = FileSize(in.Fd());
    TLoopbackListener listener;
    auto start = std::chrono::steady_clock::now();
    std::string sendError;
    std::thread sender([&] {
        try {
            TFd socket(ConnectLoopback(listener.Port));
            SendWholeFile(socket.Fd(), in.Fd(), size);
        } catch (const std::exception& error) {
            sendError = error.what();
        }
    });
    int64_t bytes = 0;
    {
        TFd socket(listener.Accept());
        int out = outFile ? ::open(outFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
        if (outFile && out < 0) FailErrno(std::string("open ") + outFile);
        bytes = ReceiveInto(socket.Fd(), out);
        if (out >= 0 && ::close(out) != 0) FailErrno("close");
    }
    sender.join();
    if (!sendError.empty()) throw std::runtime_error(sendError);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("bytes=%lld\nseconds=%.4f\nmb_per_s=%.1f\n", static_cast<long long>(bytes), seconds,
                static_cast<double>(bytes) / seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "copy" && (argc == 3 || argc == 4))
            Copy(argv[2], argc == 4 ? argv[3] : nullptr);
        else if (mode == "serve" && argc == 3)
            ServeOneDownload(argv[2]);
        else if (mode == "take" && argc == 3)
            TakeOneUpload(argv[2]);
        else {
            std::fprintf(stderr, "usage: loopcopy copy FILE [OUTFILE] | serve FILE | take OUTFILE\n");
            return 2;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "loopcopy: %s\n", error.what());
        return 1;
    }
}
