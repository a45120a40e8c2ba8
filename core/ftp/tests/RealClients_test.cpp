// Transfers with real clients: curl, lftp and Python's ftplib against a test
// host, passive and active, binary and ASCII, with resumed downloads. What
// arrives is compared byte for byte with what was sent.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ftp/TestFolder.h"
#include "core/ftp/tests/ClientTools.h"
#include "core/ftp/tests/TestHost.h"

namespace pellorin::test {
namespace {

// Temporary files of the server (ASCII downloads above 4 MiB) go to a folder
// of this test program, set before any thread starts.
class TTempDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("TMPDIR", Folder().Path().c_str(), 1); }
    static TTestFolder& Folder() {
        static TTestFolder folder;
        return folder;
    }
};
[[maybe_unused]] ::testing::Environment* const kTempDir = ::testing::AddGlobalTestEnvironment(new TTempDirEnvironment);

// What curl makes of an ASCII download on Linux: every CR LF the server sent
// becomes LF (a lone CR or LF would pass unchanged). The server ends every
// line with CR LF, whatever ended it in the file, and the last line too.
std::string AsciiAsCurlSavesIt(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += '\n';
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') out += '\n';
    return out;
}

enum class TMode { Passive, Active };

class RealClients : public ::testing::Test {
protected:
    void SetUp() override {
        home = host.AddAccountWithHome("alice", "pw");
        host.Registry().SetLogFTPCommands(true);
    }

    // How many logged command lines contain text (the log lines of the
    // connections that have ended and of those still running).
    int Logged(const std::string& text) {
        int count = 0;
        for (const std::string& line : host.LogLines()) count += line.find(text) != std::string::npos;
        return count;
    }

    std::string Url(const std::string& name) const {
        return "ftp://alice:pw@127.0.0.1:" + std::to_string(host.Port()) + "/" + name;
    }
    std::string Curl(TMode mode, const std::string& args) const {
        return std::string("curl -sS --max-time 100 ") + (mode == TMode::Active ? "-P 127.0.0.1 " : "") + args;
    }
    std::string Lftp(TMode mode, const std::string& commands) const {
        std::string settings = "set cmd:fail-exit yes; set net:max-retries 1; set net:timeout 30; "
                               "set ftp:ssl-allow no; set xfer:clobber on; set ftp:passive-mode ";
        settings += mode == TMode::Active ? "off; " : "on; ";
        return "lftp -c " + ShellQuoted(settings + "open -u alice,pw -p " + std::to_string(host.Port()) +
                                        " 127.0.0.1; " + commands);
    }
    std::string Local(const std::string& name) const { return (local / name).string(); }

    // Uploads a pattern file of each size with upload, downloads it again
    // with download, and compares both copies with the original.
    template <typename Upload, typename Download>
    void RoundTrips(Upload upload, Download download) {
        for (TMode mode : {TMode::Passive, TMode::Active}) {
            for (size_t size : {size_t{0}, size_t{1}, size_t{3 << 20} + 17}) {
                const std::string name = "f" + std::to_string(size) + (mode == TMode::Active ? "a" : "p");
                SCOPED_TRACE(name);
                WritePatternFile(local / name, size, static_cast<unsigned>(size));
                const int before = Logged(mode == TMode::Active ? ") PORT " : ") PASV");
                TRunResult put = RunCommand(upload(mode, name));
                ASSERT_EQ(put.ExitCode, 0) << put.Output;
                EXPECT_EQ(ReadTextFile(home / name), ReadTextFile(local / name));
                TRunResult get = RunCommand(download(mode, name, Local(name + ".back")));
                ASSERT_EQ(get.ExitCode, 0) << get.Output;
                EXPECT_EQ(ReadTextFile(local / (name + ".back")), ReadTextFile(local / name));
                EXPECT_GE(Logged(mode == TMode::Active ? ") PORT " : ") PASV"), before + 2);
            }
        }
    }

    TTestHost host;
    std::filesystem::path home;
    TTestFolder local;
};

TEST_F(RealClients, CurlUploadsAndDownloads) {
    RoundTrips([&](TMode mode, const std::string& name) { return Curl(mode, "-T " + Local(name) + " " + Url(name)); },
               [&](TMode mode, const std::string& name, const std::string& target) {
                   return Curl(mode, "-o " + target + " " + Url(name));
               });
}

TEST_F(RealClients, LftpUploadsAndDownloads) {
    RoundTrips([&](TMode mode, const std::string& name) { return Lftp(mode, "put " + Local(name) + " -o " + name); },
               [&](TMode mode, const std::string& name, const std::string& target) {
                   return Lftp(mode, "get " + name + " -o " + target);
               });
}

TEST_F(RealClients, ResumedDownloads) {
    WritePatternFile(home / "big.bin", (3 << 20) + 5, 7);
    const std::string whole = ReadTextFile(home / "big.bin");
    for (TMode mode : {TMode::Passive, TMode::Active}) {
        WriteTextFile(local / "curl.bin", whole.substr(0, 1000000));
        TRunResult curl = RunCommand(Curl(mode, "-C - -o " + Local("curl.bin") + " " + Url("big.bin")));
        ASSERT_EQ(curl.ExitCode, 0) << curl.Output;
        EXPECT_TRUE(ReadTextFile(local / "curl.bin") == whole);

        WriteTextFile(local / "lftp.bin", whole.substr(0, 2000001));
        TRunResult lftp = RunCommand(Lftp(mode, "get -c big.bin -o " + Local("lftp.bin")));
        ASSERT_EQ(lftp.ExitCode, 0) << lftp.Output;
        EXPECT_TRUE(ReadTextFile(local / "lftp.bin") == whole);
    }
    // Both went on from where their copies ended.
    EXPECT_EQ(Logged(") REST 1000000"), 2);
    EXPECT_EQ(Logged(") REST 2000001"), 2);
}

TEST_F(RealClients, AsciiAndBinaryType) {
    const std::string text = "line one\nline two\r\nline three\rlast line";
    WriteTextFile(home / "t.txt", text);
    std::string big;
    for (int i = 0; big.size() <= (5u << 20); ++i) big += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    WriteTextFile(home / "big.txt", big);
    for (TMode mode : {TMode::Passive, TMode::Active}) {
        struct Case {
            std::string Args, Name, Expected;
        } cases[] = {
            {"--use-ascii", "t.txt", AsciiAsCurlSavesIt(text)},
            {"-B", "big.txt", AsciiAsCurlSavesIt(big)},
            {"", "t.txt;type=a", AsciiAsCurlSavesIt(text)},
            {"", "t.txt", text},
            {"", "t.txt;type=i", text},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Args + " " + c.Name);
            TRunResult run = RunCommand(Curl(mode, c.Args + " -o " + Local("out") + " " + ShellQuoted(Url(c.Name))));
            ASSERT_EQ(run.ExitCode, 0) << run.Output;
            EXPECT_TRUE(ReadTextFile(local / "out") == c.Expected);
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(TTempDirEnvironment::Folder().Path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("ms")) << entry.path();
}

TEST_F(RealClients, PythonFtplibWalksTheTree) {
    WritePatternFile(home / "top.bin", 100000, 1);
    WriteTextFile(home / "readme.txt", "hello\nworld\n");
    WritePatternFile(home / "docs/a.bin", 12345, 2);
    WriteTextFile(home / "docs/empty", "");
    WritePatternFile(home / "docs/deeper/still/b.bin", 1 << 20, 3);
    std::filesystem::create_directories(home / "hollow");
    TRunResult run = RunCommand("python3 " + ShellQuoted(FTPLIB_WALK_SCRIPT) + " 127.0.0.1 " +
                                std::to_string(host.Port()) + " alice pw " + ShellQuoted(home.string()));
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("walked 5 files in 5 folders"), std::string::npos) << run.Output;
}

}  // namespace
}  // namespace pellorin::test
