#pragma once
// The table of server settings: value name, section, type, default and which
// hosts may read and write each. TServerRegistry's accessors and anything
// else that walks the settings (dialogs, tests) use this one table.
#include <array>
#include <cstdint>

namespace pellorin {

enum class TSettingType {
    Flag,       // "0" or "1"; any integer other than 0 reads as true
    Int,        // signed decimal text, 32 bits
    Int16,      // signed decimal text read into 16 bits
    Text,
    List,       // comma text
    Scrambled,  // text kept in the password scrambler's form
};

// Sets of hosts (bits of THostBit).
using THostSet = uint8_t;
enum THostBit : THostSet { hbDesktop = 1, hbService = 2, hbApplet = 4, hbComLibrary = 8 };

struct TSettingDef {
    const char* Section;
    const char* Name;
    TSettingType Type;
    int32_t IntDefault;       // Flag (0/1), Int and Int16
    const char* TextDefault;  // Text; lists and scrambled texts default to empty
    THostSet Readers;
    THostSet Writers;  // 0: no setter
};

// The address the dynamic DNS updates go to when "URL" is absent.
inline constexpr const char* DefaultTZOURL = "https://cgi.tzo.com/webclient/tzoperl.html";

namespace ServerSetting {

using enum TSettingType;
inline constexpr THostSet DSA = hbDesktop | hbService | hbApplet;
inline constexpr THostSet DA = hbDesktop | hbApplet;
inline constexpr THostSet SA = hbService | hbApplet;
inline constexpr THostSet DS = hbDesktop | hbService;

// clang-format off
//                                            section  value name                 type       default   readers  writers
inline constexpr TSettingDef AutoStart          {"Setup", "Auto Start",              Flag,      1,  "",   hbDesktop, hbDesktop};
inline constexpr TSettingDef FTPPort            {"Setup", "FTP Port",                Int16,     21, "",   DSA, DA};
inline constexpr TSettingDef LogFTPCommands     {"Setup", "Log FTP Commands",        Flag,      0,  "",   DSA, DA};
inline constexpr TSettingDef SystemType         {"Setup", "System Type",             Int,       1,  "",   DSA, DA};
inline constexpr TSettingDef LogToFile          {"Setup", "Log to File",             Flag,      0,  "",   DSA, DA};
inline constexpr TSettingDef Greeting           {"Setup", "Greeting",                List,      0,  "",   DSA, DA};
inline constexpr TSettingDef IPHomes            {"Setup", "IP Homes",                List,      0,  "",   DSA, DA};
inline constexpr TSettingDef IdleTimeout        {"Setup", "Idle Timeout",            Int,       10, "",   DSA, DA};
inline constexpr TSettingDef MaximumConnections {"Setup", "Maximum Connections",     Int,       10, "",   DSA, DA};
inline constexpr TSettingDef ReceiveBufferSize  {"Setup", "Receive Buffer Size",     Int,       14, "",   DSA, DA};
inline constexpr TSettingDef SendBufferSize     {"Setup", "Send Buffer Size",        Int,       14, "",   DSA, DA};
inline constexpr TSettingDef IPRules            {"Setup", "IP Rules",                Int,       1,  "",   DSA, DA};
inline constexpr TSettingDef IPRulesToUsers     {"Setup", "IP Rules to Users",       Int,       1,  "",   DSA, DA};
inline constexpr TSettingDef AllowDOSCommands   {"Setup", "Allow DOS Commands",      Flag,      0,  "",   DSA, DA};
inline constexpr TSettingDef ProgramPath        {"Setup", "Program Path",            Text,      0,  "",   DSA | hbComLibrary, hbDesktop};
inline constexpr TSettingDef ZeroWinsockBuffer  {"Setup", "Zero Winsock Buffer",     Flag,      0,  "",   DS,  0};
inline constexpr TSettingDef PortHi             {"Setup", "Port Hi",                 Int16,     0,  "",   DSA, DA};
inline constexpr TSettingDef PortLo             {"Setup", "Port Lo",                 Int16,     0,  "",   DSA, DA};
inline constexpr TSettingDef UsePortRanges      {"Setup", "Use Port Ranges",         Flag,      0,  "",   DSA, DA};
inline constexpr TSettingDef HidePasswords      {"Setup", "Hide Passwords",          Flag,      0,  "",   DSA, DA};
inline constexpr TSettingDef RouterAddress      {"Setup", "Router Address",          Text,      0,  "",   DSA, DA};
inline constexpr TSettingDef PassiveOnly        {"Setup", "Passive Only",            Flag,      0,  "",   DSA, DA};
inline constexpr TSettingDef BlockingServerSockets {"Setup", "Blocking Server Sockets", Flag,   1,  "",   DSA, DA};
inline constexpr TSettingDef EnableWindowsLogin {"Setup", "Enable Windows Login",    Flag,      0,  "",   SA,  hbApplet};
inline constexpr TSettingDef WindowsUserName    {"Setup", "Windows UserName",        Text,      0,  "",   SA,  hbApplet};
inline constexpr TSettingDef WindowsDomain      {"Setup", "Windows Domain",          Text,      0,  "",   SA,  hbApplet};
inline constexpr TSettingDef WindowsPassword    {"Setup", "Windows Password",        Scrambled, 0,  "",   SA,  hbApplet};
inline constexpr TSettingDef TZOConnectionType  {"TZO",   "Connection Type",         Int,       0,  "",   DSA, DA};
inline constexpr TSettingDef TZODomainName      {"TZO",   "Domain Name",             Text,      0,  "",   DSA, DA};
inline constexpr TSettingDef TZOEmailAddress    {"TZO",   "Email Address",           Text,      0,  "",   DSA, DA};
inline constexpr TSettingDef TZOKey             {"TZO",   "Key",                     Text,      0,  "",   DSA, DA};
inline constexpr TSettingDef TZOUpdateFrequency {"TZO",   "Update Frequency",        Int,       20, "",   DSA, DA};
inline constexpr TSettingDef TZOEnabled         {"TZO",   "Enabled",                 Flag,      0,  "",   DSA, DSA};
inline constexpr TSettingDef TZOURL             {"TZO",   "URL",                     Text,      0,  DefaultTZOURL, DS, 0};
inline constexpr TSettingDef TZOLastIP          {"TZO",   "Last IP",                 Text,      0,  "",   DSA, DSA};
inline constexpr TSettingDef TZOLastError       {"TZO",   "Last Error",              Text,      0,  "",   DA,  DSA};
// clang-format on

}  // namespace ServerSetting

inline constexpr std::array<const TSettingDef*, 36> AllServerSettings = {
    &ServerSetting::AutoStart,          &ServerSetting::FTPPort,           &ServerSetting::LogFTPCommands,
    &ServerSetting::SystemType,         &ServerSetting::LogToFile,         &ServerSetting::Greeting,
    &ServerSetting::IPHomes,            &ServerSetting::IdleTimeout,       &ServerSetting::MaximumConnections,
    &ServerSetting::ReceiveBufferSize,  &ServerSetting::SendBufferSize,    &ServerSetting::IPRules,
    &ServerSetting::IPRulesToUsers,     &ServerSetting::AllowDOSCommands,  &ServerSetting::ProgramPath,
    &ServerSetting::ZeroWinsockBuffer,  &ServerSetting::PortHi,            &ServerSetting::PortLo,
    &ServerSetting::UsePortRanges,      &ServerSetting::HidePasswords,     &ServerSetting::RouterAddress,
    &ServerSetting::PassiveOnly,        &ServerSetting::BlockingServerSockets, &ServerSetting::EnableWindowsLogin,
    &ServerSetting::WindowsUserName,    &ServerSetting::WindowsDomain,     &ServerSetting::WindowsPassword,
    &ServerSetting::TZOConnectionType,  &ServerSetting::TZODomainName,     &ServerSetting::TZOEmailAddress,
    &ServerSetting::TZOKey,             &ServerSetting::TZOUpdateFrequency, &ServerSetting::TZOEnabled,
    &ServerSetting::TZOURL,             &ServerSetting::TZOLastIP,         &ServerSetting::TZOLastError,
};

}  // namespace pellorin
