#pragma once

/// The suffixes of the localization files, one per language, in the order their folders decide a
/// packed file's extension ("INT" before "DEU"). With "ini" they are the files an unpacked folder
/// is recognised by.
inline constexpr const char *localizationSuffixes[] = {"int", "jpn", "deu", "esn", "fra", "ita", "kor",
                                                      "pol", "rus", "cze", "hun", "esm", "ptb"};
