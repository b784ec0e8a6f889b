/*
 * Maps language codes to folder names and back by scanning one constant table, and builds bundle
 * paths from the result. A code becomes a row, the row a folder name, and that a path; an unknown
 * code takes the fallback row, so this direction has an answer for any input. The way back from a
 * folder name has no fallback and gives an empty string instead. The disk is not touched.
 */
#include "evyrlanguages.h"

#include <QLatin1String>

#include <utility>

namespace {

struct Language
{
    const char *code;
    const char *folder;
};

// In the order getLanguageList answers in.
// clang-format off
constexpr Language table[] = {
    {"cn", "zh-Hans"},
    {"tw", "zh-Hant"},
    {"en", "en"},
    {"ar", "ar"},
    {"fr", "fr"},
    {"es", "es"},
    {"br", "pt"},
    {"kr", "ko"},
    {"it", "it"},
    {"ru", "ru"},
    {"jp", "ja"},
    {"de", "de"},
    {"tr", "tr"},
    {"nl", "nl"},
    {"id", "id"},
    {"hi", "hi"},
    {"th", "th"},
    {"my", "my"},
    {"se", "se"},
    {"cz", "cz"},
    {"vi", "vi"},
};
// clang-format on
constexpr int tableSize = int(sizeof table / sizeof table[0]);

// The code whose folder every code outside the table reads.
constexpr const char *fallbackCode = "en";

constexpr bool sameText(const char *a, const char *b)
{
    // Stops at the first difference or at the end of a, so the characters compared last decide:
    // "en" against "e" stops at 'n' and the terminator, which differ.
    for (; *a && *a == *b; ++a, ++b) { }
    return *a == *b;
}

constexpr int rowOf(const char *code)
{
    for (int i = 0; i < tableSize; ++i) {
        if (sameText(table[i].code, code))
            return i;
    }
    return -1;
}

// Whether each code and each folder is in one row only (the first is the one found).
constexpr bool eachOnce()
{
    for (int i = 0; i < tableSize; ++i) {
        for (int j = i + 1; j < tableSize; ++j) {
            if (sameText(table[i].code, table[j].code)
                || sameText(table[i].folder, table[j].folder))
                return false;
        }
    }
    return true;
}

constexpr int fallbackRow = rowOf(fallbackCode);
static_assert(fallbackRow >= 0, "the fallback code is a row of the table");
static_assert(eachOnce(), "each code and each folder in one row of the table");

QLatin1String codeAt(int row)
{
    return QLatin1String(table[row].code);
}

} // namespace

const QStringList &EVyrLanguages::codes()
{
    // Built once, on the first call, and safe to reach from several threads. Row numbers and list
    // positions are the same, so a result of indexOf can index this list or one built from it.
    static const QStringList list = [] {
        QStringList codes;
        for (int row = 0; row < tableSize; ++row)
            codes.append(codeAt(row));
        return codes;
    }();
    return list;
}

int EVyrLanguages::indexOf(const QString &code)
{
    // The comparison is exact: "br" gives 6, while "BR" and an empty code give the fallback row,
    // 2.
    for (int row = 0; row < tableSize; ++row) {
        if (code == codeAt(row))
            return row;
    }
    return fallbackRow;
}

QString EVyrLanguages::folderOf(const QString &code)
{
    return QLatin1String(table[indexOf(code)].folder);
}

QString EVyrLanguages::codeOfFolder(const QString &folder)
{
    for (const Language &language : table) {
        if (folder == QLatin1String(language.folder))
            return QLatin1String(language.code);
    }
    return QString();
}

QString EVyrLanguages::folderPath(const QString &resources, const QString &code)
{
    return resources + QLatin1Char('/') + folderOf(code) + folderSuffix();
}

QString EVyrLanguages::agentFilePath(const QString &resources, const QString &code)
{
    // Concatenated, so that a "%" sequence in the resources path stays as it is.
    return folderPath(resources, code) + QLatin1Char('/') + agentFileName();
}

QString EVyrLanguages::caseVariantOf(const QString &name)
{
    for (const Language &language : table) {
        const QString folder = QLatin1String(language.folder);
        // Must come before the looser comparison, which would also accept an exact name and report
        // "en" as a variant of itself.
        if (folder == name)
            return QString();
        if (folder.compare(name, Qt::CaseInsensitive) == 0)
            return folder;
    }
    return QString();
}

EVyrLanguages::FolderKind EVyrLanguages::folderKind(const QString &name, QString *tableFolder)
{
    QString found = isTableFolder(name) ? name : caseVariantOf(name);
    // "Base" is matched with its letter case, so "base" is OtherFolder.
    const FolderKind kind = !found.isEmpty() ? (found == name ? TableFolder : CaseVariantFolder)
        : name == QLatin1String("Base")      ? BaseFolder
                                             : OtherFolder;
    // Moved from only after kind is settled, since that compares found with name.
    if (tableFolder)
        *tableFolder = std::move(found);
    return kind;
}
