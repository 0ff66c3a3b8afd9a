// The temporary folder of one export run: made fresh beside the output for this run alone,
// so that two assemblies at once (even into the same output) never see each other's pieces,
// and removed with everything in it when the run ends without keeping its pieces.
#pragma once

#include <string>

// Creates the output's folder when needed, then a new private folder in it (mode 0700, a
// short name whatever the output is called). False with the message of the export.
bool MakeExportTempFolder(const std::string& output, std::string& folder, std::string& error);
