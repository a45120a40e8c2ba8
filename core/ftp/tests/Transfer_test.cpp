// REST, RETR, STOR, APPE and STOU against a real session: order of checks,
// replies, restart offsets (also beyond 4 GiB), ASCII downloads, upload
// modes, locks between sessions, aborts and broken uploads.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/ftp/tests/TransferFixture.h"

namespace pellorin::test {
namespace {

const std::string kSyntaxError = "501 Syntax error in parameters or arguments";

std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Waits (bounded) until the file has at least size bytes.
bool WaitForSize(const std::filesystem::path& path, uintmax_t size) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code error;
    while (std::filesystem::file_size(path, error) < size || error) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using TransferCommands = TransferSession;

TEST_F(TransferCommands, RestReplies) {
    TRawClient client = LoggedIn();
    EXPECT_EQ(client.Command("REST 100"), "350 Restarting from 100 bytes");
    EXPECT_EQ(client.Command("REST 0"), "350 Restarting from 0 bytes");
    EXPECT_EQ(client.Command("REST 5000000000"), "350 Restarting from 5000000000 bytes");
    EXPECT_EQ(client.Command("REST 9223372036854775807"), "350 Restarting from 9223372036854775807 bytes");
    for (const char* line : {"REST -5", "REST abc", "REST", "REST 9223372036854775808", "REST 1x"})
        EXPECT_EQ(client.Command(line), kSyntaxError) << line;
}

TEST_F(TransferCommands, RetrSendsTheFileFromTheRestartOffset) {
    const std::string bytes = Bytes(1000);
    WriteTextFile(home / "f.bin", bytes);
    TRawClient client = LoggedIn();
    TTransfer whole = Download(client, "RETR f.bin");
    EXPECT_EQ(whole.Opening, "150 Opening binary data connection");
    EXPECT_EQ(whole.Data, bytes);
    EXPECT_EQ(whole.Closing, "226 Transfer complete");

    client.Command("REST 100");
    EXPECT_EQ(Download(client, "RETR f.bin").Data, bytes.substr(100));
    EXPECT_EQ(Download(client, "RETR F.BIN").Data, bytes);  // served once; names without case
    client.Command("REST 0");
    EXPECT_EQ(Download(client, "RETR f.bin").Data, bytes);
    for (const char* line : {"REST -5", "REST abc"}) {
        client.Command(line);
        EXPECT_EQ(Download(client, "RETR f.bin").Data, bytes) << line;
    }
    client.Command("REST 5000");
    TTransfer beyond = Download(client, "RETR f.bin");
    EXPECT_EQ(beyond.Data, "");
    EXPECT_EQ(beyond.Closing, "226 Transfer complete");
    WriteTextFile(home / "empty", "");
    EXPECT_EQ(Download(client, "RETR empty").Closing, "226 Transfer complete");
}

TEST_F(TransferCommands, RestartBeyondFourGiB) {
    const std::string path = PathOf("sparse.bin");
    WriteTextFile(path, "");
    const off_t size = (5LL << 30) + 10;
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
    {
        std::FILE* file = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fseeko(file, size - 10, SEEK_SET), 0);
        std::fputs("0123456789", file);
        std::fclose(file);
    }
    TRawClient client = LoggedIn();
    EXPECT_EQ(client.Command("REST " + std::to_string(size - 12)), "350 Restarting from 5368709118 bytes");
    TTransfer tail = Download(client, "RETR sparse.bin");
    EXPECT_EQ(tail.Data, std::string(2, '\0') + "0123456789");
    EXPECT_EQ(tail.Closing, "226 Transfer complete");
}

TEST_F(TransferCommands, RetrChecksInOrder) {
    WriteTextFile(home / "f.txt", "x");
    std::filesystem::create_directory(home / "dir");
    AddAccount("noread", [](TUser& user) { user.ReadAccess = false; });
    TRawClient noRead = LoggedIn("noread");
    EXPECT_EQ(noRead.Command("RETR"), "550 Access denied");

    TRawClient client = LoggedIn();
    EXPECT_EQ(client.Command("RETR"), kSyntaxError);
    for (const char* line : {"RETR missing", "RETR dir", "RETR ..", "RETR .", "RETR c:/f.txt"})
        EXPECT_EQ(client.Command(line), "550 Requested file not found") << line;
    host.Registry().SetPassiveOnly(true);
    EXPECT_EQ(client.Command("RETR missing"), "425 This server accepts only passive connections");
    EXPECT_EQ(Download(client, "RETR f.txt").Data, "x");
}

TEST_F(TransferCommands, AsciiDownloadsEndEveryLineWithCrLf) {
    WriteTextFile(home / "t.txt", "one\ntwo\r\nthree\rfour");
    WriteTextFile(home / "bin", std::string("a\0\n", 3));
    TRawClient client = LoggedIn();
    EXPECT_EQ(client.Command("TYPE A"), "200 Type set to ASCII");
    TTransfer text = Download(client, "RETR t.txt");
    EXPECT_EQ(text.Opening, "150 Opening ASCII data connection");
    EXPECT_EQ(text.Data, "one\r\ntwo\r\nthree\r\nfour\r\n");
    EXPECT_EQ(Download(client, "RETR bin").Data, std::string("a\0\r\n", 4));
    client.Command("REST 5");  // counts in the converted text
    EXPECT_EQ(Download(client, "RETR t.txt").Data, "two\r\nthree\r\nfour\r\n");
    // A file above the in-memory limit goes through a temporary file.
    std::string big(4194304 + 100, 'x');
    for (size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
    WriteTextFile(home / "big.txt", big);
    TTransfer large = Download(client, "RETR big.txt");
    EXPECT_EQ(large.Closing, "226 Transfer complete");
    ASSERT_EQ(large.Data.size(), big.size() + big.size() / 100 + 2);  // and the last line's end
    EXPECT_EQ(large.Data.substr(0, 204), std::string(99, 'x') + "\r\n" + std::string(99, 'x') + "\r\n" + "xx");
}

TEST_F(TransferCommands, StoreChecksInOrder) {
    WriteTextFile(home / "old.txt", "old");
    AddAccount("nowrite", [](TUser& user) { user.WriteAccess = false; });
    TRawClient noWrite = LoggedIn("nowrite");
    for (const char* line : {"STOR x", "APPE x", "STOU", "STOR"}) EXPECT_EQ(noWrite.Command(line), "550 Access denied");

    std::filesystem::create_directory(home / "dir");
    TRawClient client = LoggedIn();
    for (const char* line : {"STOR", "APPE", "STOR nosuch/x", "STOR ..", "STOR c:x", "STOR sub/../x", "STOR /", "STOR dir/"})
        EXPECT_EQ(client.Command(line), kSyntaxError) << line;
    for (const char* line : {"STOR x.lnk", "STOR X.LNK", "APPE a.Lnk"})
        EXPECT_EQ(client.Command(line), "501 Upload of .lnk files not allowed") << line;
    EXPECT_EQ(Upload(client, "STOR x.lnk.txt", "ok").Closing, "226 Transfer complete");
    EXPECT_EQ(ReadTextFile(home / "x.lnk.txt"), "ok");

    host.Registry().SetPassiveOnly(true);
    EXPECT_EQ(client.Command("STOR new"), "425 This server accepts only passive connections");
    EXPECT_EQ(client.Command("STOU"), "425 This server accepts only passive connections");
}

TEST_F(TransferCommands, ReplacingNeedsTheDeleteRightUnlessRestarting) {
    std::filesystem::path folder = AddAccount("nodelete", [](TUser& user) { user.DeleteAccess = false; });
    WriteTextFile(folder / "old.txt", "0123456789");
    TRawClient client = LoggedIn("nodelete");
    EXPECT_EQ(client.Command("STOR old.txt"), "550 Delete access not authorized");
    EXPECT_EQ(client.Command("APPE OLD.TXT"), "550 Delete access not authorized");
    EXPECT_EQ(Upload(client, "STOR new.txt", "new").Closing, "226 Transfer complete");
    EXPECT_EQ(ReadTextFile(folder / "new.txt"), "new");
    client.Command("REST 4");
    EXPECT_EQ(Upload(client, "STOR old.txt", "ab").Closing, "226 Transfer complete");
    EXPECT_EQ(ReadTextFile(folder / "old.txt"), "0123ab6789");  // the rest stays
}

TEST_F(TransferCommands, UploadModes) {
    TRawClient client = LoggedIn();
    const std::string bytes = Bytes(100000);
    TTransfer stor = Upload(client, "STOR f.bin", bytes);
    EXPECT_EQ(stor.Opening, "150 Opening binary data connection");
    EXPECT_EQ(stor.Closing, "226 Transfer complete");
    EXPECT_EQ(ReadTextFile(home / "f.bin"), bytes);

    EXPECT_EQ(Upload(client, "STOR f.bin", "short").Closing, "226 Transfer complete");
    EXPECT_EQ(ReadTextFile(home / "f.bin"), "short");  // replaced, not overwritten in place
    Upload(client, "APPE f.bin", "+more");
    EXPECT_EQ(ReadTextFile(home / "f.bin"), "short+more");
    Upload(client, "APPE fresh", "first");
    EXPECT_EQ(ReadTextFile(home / "fresh"), "first");
    client.Command("REST 2");
    Upload(client, "APPE f.bin", "XY");  // the restart offset wins over appending
    EXPECT_EQ(ReadTextFile(home / "f.bin"), "shXYt+more");

    // Uploads are never converted.
    EXPECT_EQ(client.Command("TYPE A"), "200 Type set to ASCII");
    TTransfer ascii = Upload(client, "STOR t.txt", "a\nb\rc");
    EXPECT_EQ(ascii.Opening, "150 Opening ASCII data connection");
    EXPECT_EQ(ReadTextFile(home / "t.txt"), "a\nb\rc");
    Upload(client, "STOR empty", "");
    EXPECT_TRUE(std::filesystem::exists(home / "empty"));
    EXPECT_EQ(std::filesystem::file_size(home / "empty"), 0u);

    // The new names are found at once.
    EXPECT_EQ(Download(client, "RETR FRESH").Data, "first\r\n");
}

TEST_F(TransferCommands, StouNamesANewFileInTheCurrentDirectory) {
    std::filesystem::create_directory(home / "sub");
    TRawClient client = LoggedIn();
    client.Command("CWD sub");
    TTransfer stou = Upload(client, "STOU", "unique");
    const std::regex opening("150 Opening binary data connection for file \"" + (home / "sub").string() +
                             "/([a-z0-9]{12})\"");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(stou.Opening, match, opening)) << stou.Opening;
    EXPECT_EQ(stou.Closing, "226 Transfer complete");
    EXPECT_EQ(ReadTextFile(home / "sub" / match[1].str()), "unique");
    TTransfer second = Upload(client, "STOU", "other");
    EXPECT_NE(second.Opening, stou.Opening);
}

TEST_F(TransferCommands, FileErrorsAfterTheOpeningReplyKeepPassiveModeAndOffset) {
    TRawClient client = LoggedIn();
    TRawSocket data = client.OpenPassive();
    client.Command("REST 3");
    EXPECT_EQ(client.Command("STOR missing"), "150 Opening binary data connection");
    EXPECT_EQ(client.Reply(), "426 File transfer aborted. Cannot open file \"" + PathOf("missing") +
                                  "\". No such file or directory");
    // Still passive, still at offset 3: the data connection made before is used.
    WriteTextFile(home / "missing", "abcdef");
    EXPECT_EQ(client.Command("STOR missing"), "150 Opening binary data connection");
    data.Send("XY");
    data.Close();
    EXPECT_EQ(client.Reply(), "226 Transfer complete");
    EXPECT_EQ(ReadTextFile(home / "missing"), "abcXYf");
}

TEST_F(TransferCommands, SecondUploadOfAFileFailsAtOnce) {
    TRawClient first = LoggedIn();
    TRawSocket firstData = first.OpenPassive();
    EXPECT_EQ(first.Command("STOR shared.bin"), "150 Opening binary data connection");
    firstData.Send("first part ");
    ASSERT_TRUE(WaitForSize(home / "shared.bin", 11));

    TRawClient second = LoggedIn();
    const std::string inUse = "426 File transfer aborted. Cannot open file \"" + PathOf("shared.bin") +
                              "\". The file is being uploaded by another session";
    for (const char* command : {"STOR shared.bin", "APPE shared.bin", "RETR shared.bin"}) {
        TTransfer refused = FailsAfterOpening(second, command);
        EXPECT_EQ(refused.Opening, "150 Opening binary data connection") << command;
        EXPECT_EQ(refused.Closing, inUse) << command;
    }

    firstData.Send("and the rest");
    firstData.Close();
    EXPECT_EQ(first.Reply(), "226 Transfer complete");
    EXPECT_EQ(ReadTextFile(home / "shared.bin"), "first part and the rest");
    EXPECT_EQ(Download(second, "RETR shared.bin").Data, "first part and the rest");
}

TEST_F(TransferCommands, AbortedUploadKeepsWhatArrived) {
    TRawClient client = LoggedIn();
    TRawSocket data = client.OpenPassive();
    EXPECT_EQ(client.Command("STOR part.bin"), "150 Opening binary data connection");
    const std::string bytes = Bytes(70000);
    data.Send(bytes);
    ASSERT_TRUE(WaitForSize(home / "part.bin", bytes.size()));
    client.SendUrgent("ABOR");
    EXPECT_EQ(client.Reply(), "226 Abort command successful. Closing data connection");
    EXPECT_EQ(client.Reply(), "426 File transfer aborted. Operation has been canceled");
    EXPECT_EQ(ReadTextFile(home / "part.bin"), bytes);
    // The lock went with the aborted transfer.
    EXPECT_EQ(Upload(client, "APPE part.bin", "!").Closing, "226 Transfer complete");
}

TEST_F(TransferCommands, AbortedDownload) {
    const std::string path = PathOf("large.bin");
    WriteTextFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), 256LL << 20), 0);
    TRawClient client = LoggedIn();
    TRawSocket data = client.OpenPassive();
    EXPECT_EQ(client.Command("RETR large.bin"), "150 Opening binary data connection");
    char first;
    ASSERT_EQ(::recv(data.Fd(), &first, 1, 0), 1);  // the file is open

    // Others may read the file meanwhile, but not write it.
    TRawClient other = LoggedIn();
    EXPECT_EQ(FailsAfterOpening(other, "STOR large.bin").Closing,
              "426 File transfer aborted. Cannot open file \"" + path +
                  "\". The file is being downloaded by another session");
    other.Command("REST " + std::to_string((256LL << 20) - 3));
    EXPECT_EQ(Download(other, "RETR large.bin").Data, std::string(3, '\0'));

    // Nobody reads the data connection any more: the server blocks once the
    // buffers are full, and the abort cancels it.
    client.SendUrgent("ABOR");
    EXPECT_EQ(client.Reply(), "226 Abort command successful. Closing data connection");
    EXPECT_EQ(client.Reply(), "426 File transfer aborted. Operation has been canceled");
    EXPECT_EQ(client.Command("NOOP ABOR"), "226 Abort command successful");
}

}  // namespace
}  // namespace pellorin::test
