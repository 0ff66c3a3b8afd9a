/*
 * Picks the output's own directory as the home of a run's temporary folder and words the failure
 * for the user.
 */
#include "assembly/uExportTemp.h"

#include "platform/uPaths.h"
#include "platform/uSafeFiles.h"

namespace {

// Hidden, and recognisable when a killed run left one behind.
constexpr const char* kTempPrefix = ".ruko-temp-";

}  // namespace

bool MakeExportTempFolder(const std::string& output, std::string& folder, std::string& error) {
  const std::string parent = ExtractFileDir(ExpandFileName(output));
  std::string system_error = "нет каталога";
  // When the parent cannot be created, the preset text remains as the reason.
  if (ForceDirectories(parent) && MakePrivateFolder(parent, kTempPrefix, folder, system_error))
    return true;
  error = "Не удалось создать каталог для временных кусков: " + IncludeTrailingDelimiter(parent) +
          kTempPrefix + "XXXXXX (" + system_error + ")";
  return false;
}
