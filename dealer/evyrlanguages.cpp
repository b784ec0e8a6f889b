#include "evyrlanguages.h"

#include <QLatin1String>

namespace {

struct Language
{
    QLatin1String code;
    QLatin1String folder;
};

// In the order getLanguageList answers in.
const Language table[] = {
    {QLatin1String("cn"), QLatin1String("zh-Hans")},
    {QLatin1String("tw"), QLatin1String("zh-Hant")},
    {QLatin1String("en"), QLatin1String("en")},
    {QLatin1String("ar"), QLatin1String("ar")},
    {QLatin1String("fr"), QLatin1String("fr")},
    {QLatin1String("es"), QLatin1String("es")},
    {QLatin1String("br"), QLatin1String("pt")},
    {QLatin1String("kr"), QLatin1String("ko")},
    {QLatin1String("it"), QLatin1String("it")},
    {QLatin1String("ru"), QLatin1String("ru")},
    {QLatin1String("jp"), QLatin1String("ja")},
    {QLatin1String("de"), QLatin1String("de")},
    {QLatin1String("tr"), QLatin1String("tr")},
    {QLatin1String("nl"), QLatin1String("nl")},
    {QLatin1String("id"), QLatin1String("id")},
    {QLatin1String("hi"), QLatin1String("hi")},
    {QLatin1String("th"), QLatin1String("th")},
    {QLatin1String("my"), QLatin1String("my")},
    {QLatin1String("se"), QLatin1String("se")},
    {QLatin1String("cz"), QLatin1String("cz")},
    {QLatin1String("vi"), QLatin1String("vi")},
};

} // namespace

const QStringList &EVyrLanguages::codes()
{
    static const QStringList list = [] {
        QStringList codes;
        for (const Language &language : table)
            codes.append(language.code);
        return codes;
    }();
    return list;
}

int EVyrLanguages::indexOf(const QString &code)
{
    for (int i = 0; i < int(sizeof table / sizeof table[0]); ++i) {
        if (code == table[i].code)
            return i;
    }
    return 2; // "en"
}

QString EVyrLanguages::folderOf(const QString &code)
{
    return table[indexOf(code)].folder;
}

QString EVyrLanguages::codeOfFolder(const QString &folder)
{
    for (const Language &language : table) {
        if (folder == language.folder)
            return language.code;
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
