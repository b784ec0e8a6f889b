/*
    The code nested in a bundle, in the order it is signed for distribution: inside out, each
    item after the code nested in it, as Apple's guidance for distribution asks (frameworks,
    plug-ins and app extensions, helpers, login items, XPC services; the bundle itself last,
    which is not listed). Only the places Apple names for code are looked at, symbolic links
    are passed over, a file counts as code when it starts as a Mach-O file does, and the walk is
    bounded in depth and size.
*/
#ifndef EVYRSTAMPNESTED_H
#define EVYRSTAMPNESTED_H

#include <QString>
#include <QStringList>

class EVyrStampNested
{
public:
    /// How deep bundles and folders may nest inside the bundle, and how many entries the walk
    /// looks at in all.
    static constexpr int maxDepth = 12;
    static constexpr int maxEntries = 20000;

    /// The nested code of bundle (an .app, an .appex, a .framework, ...) into code, deepest
    /// first. False, with the reason, for a bundle beyond the bounds.
    static bool codeInside(const QString &bundle, QStringList *code, QString *error);

    /// Whether the file at path (not followed where it is a link) starts as a Mach-O file.
    static bool isMachO(const QString &path);
};

#endif // EVYRSTAMPNESTED_H
