// A sparse file over 4 GiB through real clients on the loopback: downloaded
// (sendfile), resumed beyond 4 GiB, and uploaded. What arrives is checked in
// one streaming pass against what the file holds: zeros, with marks at a
// few offsets around 2 GiB and 4 GiB. Slow (label "slow"): several passes
// over 4 GiB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "core/ftp/TestFolder.h"
#include "core/ftp/tests/ClientTools.h"
#include "core/ftp/tests/TestHost.h"

namespace pellorin::test {
namespace {

constexpr int64_t kSize = (int64_t{4} << 30) + 4099;

struct TMark {
    int64_t Offset;
    std::string Text;
};

const std::vector<TMark>& Marks() {
    static const std::vector<TMark> marks = {
        {0, "first"},
        {(int64_t{2} << 30) - 3, "across 2 GiB"},
        {(int64_t{4} << 30) - 5, "across 4 GiB"},
        {kSize - 4, "last"},
    };
    return marks;
}

void WriteSparseFile(const std::filesystem::path& path) {
    { std::ofstream create(path, std::ios::binary); }
    ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const TMark& mark : Marks()) {
        file.seekp(mark.Offset);
        file.write(mark.Text.data(), static_cast<std::streamsize>(mark.Text.size()));
    }
    ASSERT_TRUE(file.good());
}

// Checks a stream of bytes, piece by piece, against the sparse file from
// offset start on.
class TSparseChecker {
public:
    explicit TSparseChecker(int64_t start) : FPosition(start) {}

    void operator()(std::string_view piece) {
        const int64_t end = FPosition + static_cast<int64_t>(piece.size());
        int64_t zerosFrom = FPosition;  // marks come in offset order
        for (const TMark& mark : Marks()) {
            int64_t markEnd = mark.Offset + static_cast<int64_t>(mark.Text.size());
            if (markEnd <= FPosition || mark.Offset >= end) continue;
            int64_t from = std::max(mark.Offset, FPosition), to = std::min(markEnd, end);
            CheckZeros(piece, zerosFrom, from);
            if (piece.substr(static_cast<size_t>(from - FPosition), static_cast<size_t>(to - from)) !=
                std::string_view(mark.Text).substr(static_cast<size_t>(from - mark.Offset), static_cast<size_t>(to - from)))
                ++FWrong;
            zerosFrom = to;
        }
        CheckZeros(piece, zerosFrom, end);
        FPosition = end;
    }
    // True when exactly the bytes up to the end of the file came.
    bool Complete() const { return FWrong == 0 && FPosition == kSize; }
    int64_t Position() const { return FPosition; }

private:
    // Bytes from..to (file offsets) of piece must be zero.
    void CheckZeros(std::string_view piece, int64_t from, int64_t to) {
        static const std::vector<char> zeros(1 << 20, '\0');
        for (int64_t at = from; at < to;) {
            size_t n = static_cast<size_t>(std::min<int64_t>(to - at, static_cast<int64_t>(zeros.size())));
            if (std::memcmp(piece.data() + (at - FPosition), zeros.data(), n) != 0) ++FWrong;
            at += static_cast<int64_t>(n);
        }
    }

    int64_t FPosition;
    int FWrong = 0;
};

class BigFile : public ::testing::Test {
protected:
    void SetUp() override {
        home = host.AddAccountWithHome("alice", "pw");
        WriteSparseFile(home / "sparse.bin");
    }
    std::string Url(const std::string& name) const {
        return "ftp://alice:pw@127.0.0.1:" + std::to_string(host.Port()) + "/" + name;
    }
    // Runs the command with its standard output checked from offset start;
    // reports the rate.
    void ExpectSparseStream(const std::string& command, int64_t start, const std::string& what) {
        TSparseChecker checker(start);
        auto begin = std::chrono::steady_clock::now();
        int exitCode = StreamCommand(command, [&](std::string_view piece) { checker(piece); });
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(exitCode, 0) << command;
        EXPECT_TRUE(checker.Complete()) << what << ": " << checker.Position() << " of " << kSize << " bytes";
        std::cout << what << ": " << (checker.Position() - start) / 1048576 << " MiB in " << took.count() << " s ("
                  << static_cast<int>(static_cast<double>(checker.Position() - start) / 1048576 / took.count())
                  << " MiB/s)\n";
    }

    TTestHost host;
    std::filesystem::path home;
    TTestFolder local;
};

TEST_F(BigFile, DownloadResumeAndUploadBeyondFourGiB) {
    const std::string curl = "curl -sS --max-time 280 ";
    ExpectSparseStream(curl + Url("sparse.bin"), 0, "curl download, passive");

    const int64_t restart = (int64_t{4} << 30) - 2;
    ExpectSparseStream(curl + "-r " + std::to_string(restart) + "- " + Url("sparse.bin"), restart,
                       "curl download from beyond 4 GiB");

    WriteSparseFile(local / "up.bin");
    auto begin = std::chrono::steady_clock::now();
    TRunResult up = RunCommand(
        "lftp -c " + ShellQuoted("set cmd:fail-exit yes; set net:max-retries 1; set ftp:ssl-allow no; "
                                 "set ftp:passive-mode off; open -u alice,pw -p " +
                                 std::to_string(host.Port()) + " 127.0.0.1; put " + (local / "up.bin").string() +
                                 " -o up.bin"),
        280);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(up.ExitCode, 0) << up.Output;
    std::cout << "lftp upload, active: " << kSize / 1048576 << " MiB in " << took.count() << " s\n";
    ExpectSparseStream("cat " + ShellQuoted((home / "up.bin").string()), 0, "uploaded file on disk");
    std::filesystem::remove(home / "up.bin");
}

}  // namespace
}  // namespace pellorin::test
