#pragma once
// TmsVersionInfo: the version strings of a program file.
//
// Every program of the suite carries its version data in a section of its
// own, ".pellorin_version", written at build time (pellorin_version_resource
// in CMake): the translation list and, per translation, a string table. The
// data are read from the file's section headers; the file is never loaded or
// run, so any program file can be read, also one of another machine.
//
// Values come from the string table of the first translation listed: its
// language and code page as four upper-case hexadecimal digits each name the
// table, "\StringFileInfo\<8 digits>\<value name>". A missing value stays empty.
//
//   TmsVersionInfo info;
//   info.Read(programPath + "pellorinnt");
//   text = VersionText(info);   // "Kestrova FTP Server, Version 1.0 (1.0.0.0)"
//
// Read raises EOSError: the system's error when the file cannot be read, and
// code 1813 "The specified resource type cannot be found in the image file."
// when the file holds no version data. One object belongs to one thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin {

// The section that holds the data, and the text its block starts with.
inline constexpr std::string_view VersionSectionName = ".pellorin_version";
inline constexpr std::string_view VersionBlockMagic = "PellorinVersion1";
inline constexpr int ErrorResourceTypeNotFound = 1813;

class TmsVersionInfo {
public:
    // The ten values, in the order the class keeps them.
    static constexpr std::array<std::string_view, 10> ValueNames = {
        "CompanyName",      "FileDescription", "FileVersion", "InternalName",   "LegalCopyright",
        "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

    // Reads the values of the file unless its name equals, ignoring case, the
    // name last read successfully; then the values are kept.
    void Read(const std::string& fileName);

    const std::string& FileName() const { return FFileName; }
    const std::string& CompanyName() const { return FValues[0]; }
    const std::string& FileDescription() const { return FValues[1]; }
    const std::string& FileVersion() const { return FValues[2]; }
    const std::string& InternalName() const { return FValues[3]; }
    const std::string& LegalCopyright() const { return FValues[4]; }
    const std::string& LegalTrademarks() const { return FValues[5]; }
    const std::string& OriginalFilename() const { return FValues[6]; }
    const std::string& ProductName() const { return FValues[7]; }
    const std::string& ProductVersion() const { return FValues[8]; }
    const std::string& Comments() const { return FValues[9]; }
    // The value of one of ValueNames (any case); empty for other names.
    std::string Value(std::string_view name) const;

    // Reads the values from a version block as the section holds it; false
    // when it is not one. For data that did not come from a file.
    bool ReadBlock(std::string_view block);

private:
    std::string FFileName;
    std::array<std::string, 10> FValues;
};

// The server's identification: product name, ", Version ", product version,
// " (", file version and ")", cut to 255 characters.
std::string VersionText(const TmsVersionInfo& info);

}  // namespace pellorin
