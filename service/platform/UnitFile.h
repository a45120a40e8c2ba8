#pragma once
// The systemd unit file of a registered service, as text; once its
// description is set it reads:
//
//   [Unit]
//   Description=Kestrova FTP Server
//   Wants=network-online.target
//   After=network-online.target
//   X-Description=Provides File Transfer Protocol Service
//
//   [Service]
//   Type=notify
//   ExecStart="/opt/pellorin/pellorinnt"
//
//   [Install]
//   WantedBy=multi-user.target
//
// The display name is the unit's Description (what systemctl shows); the
// longer description has no place of its own in a unit and is kept as an
// extension field, which systemd ignores. The service waits for the network
// to be up because it may listen on configured addresses.
#include <string>
#include <string_view>

namespace pellorin {

inline constexpr const char* UnitDescriptionKey = "Description";
inline constexpr const char* UnitLongDescriptionKey = "X-Description";
inline constexpr const char* UnitExecStartKey = "ExecStart";

// The file as a new registration writes it (no description yet).
std::string UnitFileText(std::string_view displayName, std::string_view programPath);

// A text as the value of a plain field: "%" doubled (systemd would read a
// specifier), backslashes at the end dropped (they would continue the line).
std::string UnitText(std::string_view text);
// A program path as ExecStart wants it: in double quotes, with backslash and
// double quote escaped, "%" and "$" doubled.
std::string UnitQuotedPath(std::string_view path);

// The text with key set to value in the section: the first line of that key
// is replaced, or a line is added at the end of the section (the section is
// added when missing).
std::string SetUnitValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value);

}  // namespace pellorin
