#pragma once
// One-shot HTTP/1.1 endpoints on 127.0.0.1 for loopcopy: the benchmark's own
// client (curl) moves the same bytes as over FTP, with nothing in between but
// one request header. Each prints "port=<n>" on standard output as soon as it
// listens, serves exactly one request, and returns.
#include <string>

namespace pellorin::bench {

// Answers one GET with the whole file (sendfile(), blocking).
void ServeOneDownload(const std::string& file);

// Takes one PUT (with Content-Length) and writes its body to outFile.
void TakeOneUpload(const std::string& outFile);

}  // namespace pellorin::bench
