/*
 * Maps string ids to English texts by a linear search of a constant table; an id the table does
 * not hold yields an empty QString.
 */
#include "UnitStrings.h"

#include <utility>

namespace feldrin {

namespace {

// Order does not matter: LoadStr scans the entries in turn and returns the first one whose key
// matches.
constexpr std::pair<int, const char*> kStrings[] = {
    {sidChecksumError, "Checksum error"},
    {sidFileExists, "File exists! Overwrite?"},
    {sidNoSerialPort, "No serial port available!"},
    {sidConnected, "Connected to Quorvel (Firmware: "},
    {sidPortNotOpened, "Serial port can't be opened!"},
    {sidBoxNotConnected, "Quorvel not connected!"},
    {sidUnsupportedFirmware, "Unsupported firmware!"},
    {sidLibraryMissing, "Library (Quorvel.dll) not found!"},
    {sidDataProgrammed, "data programmed"},
    {sidProgrammingFailed, "data programming failed!"},
    {sidDataRead, "data read"},
    {sidReadingFailed, "data reading failed!"},
    {sidErased, "EEPROM erased"},
    {sidErasingFailed, "EEPROM erasing failed!"},
    {sidPublisherSite, "https://www.pellmark.example/"},
    {sidProjectPage, "https://www.pellmark.example/quorvel/feldrin/"},
    {sidFile, "File: "},
    {sidReadError, "Error reading file contents!"},
    {sidFileEmpty, "File is empty!"},
};

}  // namespace

const char* const CreditLine = "Feldrin sample program, (c) Pellmark Labs";
const char* const AuthorMail = "feldrin@pellmark.example";

// Example: LoadStr(sidFile) returns "File: ", while LoadStr(0) matches no entry and falls through
// to the empty result.
QString LoadStr(int Id) {
  for (const auto& [Key, Text] : kStrings)
    if (Key == Id) return QString::fromUtf8(Text);
  return {};
}

}  // namespace feldrin
