/*
    The language table as the module documents it, written down here and never asked of the
    module: each language code a host passes and the folder ("<folder>.lproj") it names, in the
    table's order. Any other code (another letter case, blanks, a folder's name) names "en".
*/
#ifndef REFERENCELANGUAGES_H
#define REFERENCELANGUAGES_H

namespace ReferenceLanguages {

/// A row of the table: a host's code and its folder.
struct Language
{
    const char *code;
    const char *folder;
};

inline constexpr Language languages[] = {
    {"cn", "zh-Hans"}, {"tw", "zh-Hant"}, {"en", "en"}, {"ar", "ar"}, {"fr", "fr"}, {"es", "es"},
    {"br", "pt"},      {"kr", "ko"},      {"it", "it"}, {"ru", "ru"}, {"jp", "ja"}, {"de", "de"},
    {"tr", "tr"},      {"nl", "nl"},      {"id", "id"}, {"hi", "hi"}, {"th", "th"}, {"my", "my"},
    {"se", "se"},      {"cz", "cz"},      {"vi", "vi"},
};

} // namespace ReferenceLanguages

#endif // REFERENCELANGUAGES_H
