// Checks every edit test makes on a project: undo gives back the text from before the edit and
// redo the text after it, and the project stays consistent.
#pragma once

#include <string>

class TProject;

// Sorted clips, unique identifiers, every clip's media in the pool, no negative start, no empty
// clip.
void ExpectConsistent(const TProject& project);
// Undo gives back `before` exactly and redo gives back `after`; consistent afterwards.
void ExpectUndoRedoTexts(TProject& project, const std::string& before, const std::string& after);
