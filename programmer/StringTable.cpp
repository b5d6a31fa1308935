/*
 * Maps resource ids to fixed texts through a ten-entry table searched in order. LoadStr returns
 * the text of the first entry whose id matches, converted from UTF-8, and an empty string for any
 * other id.
 */
#include "StringTable.h"

#include <array>
#include <utility>

namespace corvane {

namespace {

constexpr std::array<std::pair<int, const char*>, 10> Table{{
    {65249, "Error programming fuse bits!"},
    {65283, "89S8252 (default)"},
    {65284, "89S8253 (default)"},
    {65285, "Invalid profile information is corrected!"},
    {65286, "Are you sure to delete the profile"},
    {65287, "https://www.pellmark.example/"},
    {65288, "https://corvane.pellmark.example/"},
    {65289, "not available (no connection to Quorvel)"},
    {65290, "ADV_EN"},
    {65291, "https://corvane.pellmark.example/"},
}};

}  // namespace

QString LoadStr(int Id) {
  for (const auto& [Key, Text] : Table)
    if (Key == Id) return QString::fromUtf8(Text);
  return {};
}

}  // namespace corvane
