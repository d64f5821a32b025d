#pragma once

#include <QString>

class CoalescedFile;

/// Prints "Error: Usage: inibale <arguments>".
void printUsage(const char *arguments);
/// Loads the archive at path into archive; on failure prints its message and returns false.
/// A damaged archive loads with the entries read and a warning saying so.
bool loadArchive(CoalescedFile &archive, const QString &path);
