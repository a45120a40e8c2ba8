// pellorinnt-demo-folder DIR: fills DIR as the program folder of a demo run
// of pellorinnt (scripts/run-demo.sh): "users.dat" with one read-only
// anonymous account whose home is DIR/pub (a few files to list and fetch),
// the log folder "_logs", and "Log to File" on in the machine settings
// (which PELLORIN_REGISTRY_DIR moves out of /etc for the demo).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/accounts/UserList.h"
#include "core/config/ServerRegistry.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw pellorin::Exception("Cannot write " + file.string());
}

void MakeDemoFiles(const fs::path& home) {
    fs::create_directories(home / "docs");
    WriteText(home / "readme.txt", "Welcome to the Kestrova FTP Server demo.\r\nThis account can list and download.\r\n");
    WriteText(home / "hello.txt", "Hello from pellorinnt.\n");
    WriteText(home / "docs" / "notes.txt", "Files in folders below the home can be fetched too.\n");
}

void MakeUsersFile(const fs::path& folder, const fs::path& home) {
    pellorin::TUser anonymous;
    anonymous.UserName = "anonymous";
    anonymous.HomeDirectory = home.string();
    anonymous.ReadAccess = true;
    anonymous.ListAccess = true;
    pellorin::TUserList users;
    users.Add(anonymous);
    users.SaveToFile((folder / "users.dat").string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pellorinnt-demo-folder DIR\n";
        return 2;
    }
    try {
        const fs::path folder = fs::absolute(argv[1]);
        fs::create_directories(folder / "_logs");
        MakeDemoFiles(folder / "pub");
        MakeUsersFile(folder, folder / "pub");
        pellorin::TServerRegistry(pellorin::TRegistryHost::Applet).SetLogToFile(true);
        std::cout << "demo program folder: " << folder.string() << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "pellorinnt-demo-folder: " << error.what() << "\n";
        return 1;
    }
}
