#pragma once

#include <QString>

/// Where the help text lists a thing the tool does: among its commands, or among its options
/// (help and version).
enum class HelpSection { Commands, Options };

/// How the help text and the usage errors show one thing the tool does, and the words that
/// select it.
struct CommandUsage
{
    HelpSection section;
    /// The first is its name, by which dispatch and the handlers know it; nullptr after the last.
    const char *words[3];
    const char *synopsis;
    const char *description;
};

/// The row of the thing the tool does that word (lower case) selects; nullptr when word selects
/// none.
const CommandUsage *findCommandUsage(const QString &word);
/// Writes the help text to standard output.
void printHelp();
/// Writes the help of one command ("<command> --help") to standard output: its usage and what it
/// does.
void printCommandHelp(const CommandUsage &command);
/// Prints the usage error of the command named name; returns 1.
int printUsageError(const QString &name);
/// Prints what is wrong, `Error: <problem>`, then the usage error of the command named name;
/// returns 1.
int printUsageError(const QString &name, const QString &problem);
