// Project registration: the destination's PROJECTS.ZVT, written from the
// distribution's copy with every directory moved below the destination.
#pragma once

// Writes destinationDir's project-names file from the one in sourceDir,
// unless the destination has one already. Each source line holds a project
// name and a full directory (drive, root backslash, top directory, more);
// the drive and top directory are replaced by destinationDir. Answers 1 when
// the destination file existed or every line was converted, 0 when the file
// cannot be created, the source cannot be opened, or a line is malformed
// (fewer than two words, a directory without a backslash, longer than 79
// characters, or a converted line that would not fit 79 characters).
int RegisterProjects(const char* sourceDir, const char* destinationDir);
