// Feldrin's string table: texts by resource id.
#pragma once

#include <QString>

namespace feldrin {

enum TStringId : int {
  sidChecksumError = 65296,
  sidFileExists = 65297,
  sidNoSerialPort = 65298,
  sidConnected = 65299,
  sidPortNotOpened = 65300,
  sidBoxNotConnected = 65301,
  sidUnsupportedFirmware = 65302,
  sidLibraryMissing = 65303,
  sidDataProgrammed = 65304,
  sidProgrammingFailed = 65305,
  sidDataRead = 65306,
  sidReadingFailed = 65307,
  sidErased = 65308,
  sidErasingFailed = 65309,
  sidPublisherSite = 65323,
  sidProjectPage = 65324,
  sidFile = 65325,
  sidReadError = 65326,
  sidFileEmpty = 65327,
};

// The text of string resource Id; empty for an id the table does not hold.
QString LoadStr(int Id);

// Texts of our own that the windows show.
extern const char* const CreditLine;
extern const char* const AuthorMail;

}  // namespace feldrin
