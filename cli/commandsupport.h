#pragma once

#include <QString>

class CoalescedFile;

/// Prints "Error: Usage: inibale <arguments>".
void printUsage(const char *arguments);
/// Loads the archive at path into archive; on failure prints its message and returns false.
bool loadArchive(CoalescedFile &archive, const QString &path);
