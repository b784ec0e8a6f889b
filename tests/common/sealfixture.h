/*
    Writes a bundle's signature seal (Contents/_CodeSignature/CodeResources) as codesign lays
    it out, for tests that set agent files against it on any system.
*/
#ifndef SEALFIXTURE_H
#define SEALFIXTURE_H

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace SealFixture {

/// One file's entry: files2's dict with the SHA-256 (and "optional" where asked), or the
/// older files form, the SHA-1 itself. path is relative to Contents.
inline QByteArray entry(const QString &path, const QByteArray &content, bool files2 = true,
                        bool optional = false)
{
    const QByteArray hash = QCryptographicHash::hash(
        content, files2 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
    const QByteArray key = "<key>" + path.toUtf8() + "</key>";
    if (!files2)
        return key + "<data>" + hash.toBase64() + "</data>";
    return key + "<dict><key>hash2</key><data>" + hash.toBase64() + "</data>"
        + (optional ? "<key>optional</key><true/>" : "") + "</dict>";
}

/// Writes the seal of the bundle whose Contents folder is contents, listing entries under
/// files2 (or files) with codesign's rules for Resources.
inline bool write(const QString &contents, const QByteArray &entries, bool files2 = true)
{
    if (!QDir().mkpath(contents + QLatin1String("/_CodeSignature")))
        return false;
    const QByteArray seal =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>"
        + QByteArray(files2 ? "files2" : "files") + "</key><dict>" + entries
        + "</dict><key>rules2</key><dict><key>^Resources/</key><true/>"
          "<key>^Resources/.*\\.lproj/locversion.plist$</key>"
          "<dict><key>omit</key><true/><key>weight</key><real>1100</real></dict></dict>"
          "</dict></plist>\n";
    QFile file(contents + QLatin1String("/_CodeSignature/CodeResources"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(seal) == seal.size();
}

/// A link's entry in files2, with its target.
inline QByteArray linkEntry(const QString &path, const QString &target)
{
    return "<key>" + path.toUtf8() + "</key><dict><key>symlink</key><string>" + target.toUtf8()
        + "</string></dict>";
}

/// Nested code's entry in files2 (a framework, a helper), by its code directory hash.
inline QByteArray nestedEntry(const QString &path)
{
    return "<key>" + path.toUtf8() + "</key><dict><key>cdhash</key><data>"
        + QByteArray(20, '\x5a').toBase64()
        + "</data><key>requirement</key><string>cdhash H\"5a5a\"</string></dict>";
}

/// Writes a seal as codesign makes one for an app: files2 under its rules2 (everything but
/// Info.plist, PkgInfo and .DS_Store sealed, code folders nested, language folders optional)
/// and, where given, the older files under rules (Resources only).
inline bool writeAppSeal(const QString &contents, const QByteArray &files2,
                         const QByteArray &files = QByteArray())
{
    if (!QDir().mkpath(contents + QLatin1String("/_CodeSignature")))
        return false;
    const QByteArray lproj = "<key>^Resources/.*\\.lproj/</key><dict><key>optional</key><true/>"
                             "<key>weight</key><real>1000</real></dict>"
                             "<key>^Resources/.*\\.lproj/locversion.plist$</key><dict><key>omit"
                             "</key><true/><key>weight</key><real>1100</real></dict>";
    QByteArray seal = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    if (!files.isNull())
        seal += "<key>files</key><dict>" + files
            + "</dict><key>rules</key><dict><key>^Resources/</key><true/>" + lproj + "</dict>";
    seal += "<key>files2</key><dict>" + files2
        + "</dict><key>rules2</key><dict><key>^.*</key><true/>"
          "<key>^(Frameworks|SharedFrameworks|PlugIns|Plug-ins|XPCServices|Helpers|MacOS|"
          "Library/(Automator|Spotlight|LoginItems))/</key><dict><key>nested</key><true/>"
          "<key>weight</key><real>10</real></dict>"
          "<key>^Info\\.plist$</key><dict><key>omit</key><true/><key>weight</key><real>20</real>"
          "</dict><key>^PkgInfo$</key><dict><key>omit</key><true/><key>weight</key><real>20</real>"
          "</dict><key>^Resources/</key><dict><key>weight</key><real>20</real></dict>"
        + lproj
        + "<key>^(.*/)?\\.DS_Store$</key><dict><key>omit</key><true/><key>weight</key>"
          "<real>2000</real></dict></dict></dict></plist>\n";
    QFile file(contents + QLatin1String("/_CodeSignature/CodeResources"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(seal) == seal.size();
}

/// Seals the agent files of the given language folders ("en", "de") as they are now.
inline bool sealAgentFiles(const QString &contents, const QStringList &folders,
                           bool optional = false)
{
    QByteArray entries;
    for (const QString &folder : folders) {
        const QString relative =
            QLatin1String("Resources/") + folder + QLatin1String(".lproj/InfoPlist.strings");
        QFile file(contents + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        entries += entry(relative, file.readAll(), true, optional);
    }
    return write(contents, entries);
}

} // namespace SealFixture

#endif // SEALFIXTURE_H
