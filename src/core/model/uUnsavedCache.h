// The cache folders of unsaved projects. Each unsaved project has a folder of its own under
// "unsaved.ruko-cache" beside the program, named by the editor's process id and a number
// ("<pid>-<n>"), so that two new projects one after the other, or two editors at once, never
// take each other's derived files. The folder goes when its project is saved (what it holds
// moves into the project's own cache) or replaced, and with the editor; the folders of editors
// that no longer run are removed when the next one starts.
#pragma once

#include <string>

class TProject;

// The shared folder the unsaved projects' folders live in, with its trailing delimiter.
std::string UnsavedCacheRoot();
// A folder no unsaved project of this process has had yet (not created), with its trailing
// delimiter.
std::string NewUnsavedCacheDir();

// Removes one unsaved project's folder; a folder outside the root is never touched.
void RemoveUnsavedCache(const std::string& dir);
// Removes the folders of processes that no longer run (an editor that crashed).
void RemoveStaleUnsavedCaches();

// After a project that was unsaved has been saved: moves what unsaved_dir holds into the
// project's own cache (what is there already stays), points normalised copies at their new
// place and removes unsaved_dir. True when a normalised path changed (the project is modified
// and wants saving again). A file that could not be moved keeps the old folder and its path.
bool AdoptUnsavedCache(TProject& project, const std::string& unsaved_dir);
