// evyr-qdoc-tags INDEX TAGS: writes a Doxygen tag file of the classes and their functions that
// a Qt documentation index (qdoc's <module>.index, as Debian's qtbase5-doc-html installs it)
// lists, so that the API reference links Qt's classes where Qt ships no tag files. Built and
// run by the docs target only (cmake/EVyrDocs.cmake).
#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>

namespace {

// Takes what follows the first '#', so "qstring.html#arg" gives "arg". A link without '#' and one
// that ends in it both come out empty, which main() takes as no anchor to link to.
QString anchorOf(const QString &href)
{
    const int hash = href.indexOf(QLatin1Char('#'));
    return hash < 0 ? QString() : href.mid(hash + 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: evyr-qdoc-tags INDEX TAGS\n", stderr);
        return 2;
    }
    QFile index(arguments.at(1));
    QFile tags(arguments.at(2));
    // INDEX is opened first: when that fails, || stops before TAGS is opened, so an existing tag
    // file is not truncated.
    if (!index.open(QIODevice::ReadOnly)
        || !tags.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "evyr-qdoc-tags: cannot read %s or write %s\n",
                     qPrintable(arguments.at(1)), qPrintable(arguments.at(2)));
        return 2;
    }
    QXmlStreamReader in(&index);
    QXmlStreamWriter out(&tags);
    out.setAutoFormatting(true);
    out.writeStartDocument();
    out.writeStartElement(QStringLiteral("tagfile"));
    int classDepth = -1; // the element depth of the open class; -1 outside one
    int depth = 0;
    while (!in.atEnd()) {
        const QXmlStreamReader::TokenType token = in.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // A class whose start tag took depth from 2 to 3 set classDepth to 2. Its children go
            // to 4 and back to 3, which does not match; the class's own end tag gives 2, and the
            // compound is closed there.
            if (--depth == classDepth) {
                out.writeEndElement();
                classDepth = -1;
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Counted before an element can be skipped below, since the end tag of a skipped one
        // lowers depth too; otherwise the compound would be closed at the wrong tag.
        ++depth;
        const QXmlStreamAttributes attributes = in.attributes();
        if (attributes.value(QLatin1String("status")) != QLatin1String("active")
            || attributes.value(QLatin1String("access")) == QLatin1String("private"))
            continue;
        const QString name = attributes.value(QLatin1String("name")).toString();
        const QString href = attributes.value(QLatin1String("href")).toString();
        // A class inside an open one starts no compound, so a single classDepth is enough.
        if (in.name() == QLatin1String("class") && classDepth < 0
            && !href.contains(QLatin1Char('#'))) {
            classDepth = depth - 1;
            out.writeStartElement(QStringLiteral("compound"));
            out.writeAttribute(QStringLiteral("kind"), QStringLiteral("class"));
            out.writeTextElement(QStringLiteral("name"), name);
            out.writeTextElement(QStringLiteral("filename"), href);
        } else if (in.name() == QLatin1String("function") && classDepth >= 0
                   && !anchorOf(href).isEmpty()
                   // The class's own functions: no macros or other related non-members.
                   && attributes.value(QLatin1String("related")) != QLatin1String("true")
                   && !attributes.value(QLatin1String("meta")).startsWith(QLatin1String("macro"))) {
            out.writeStartElement(QStringLiteral("member"));
            out.writeAttribute(QStringLiteral("kind"), QStringLiteral("function"));
            out.writeTextElement(QStringLiteral("type"), QString());
            out.writeTextElement(QStringLiteral("name"), name);
            // The '#' is sure to be there, as a non-empty anchor was required above:
            // "qstring.html#arg" is split into "qstring.html" and "arg".
            out.writeTextElement(QStringLiteral("anchorfile"),
                                 href.left(href.indexOf(QLatin1Char('#'))));
            out.writeTextElement(QStringLiteral("anchor"), anchorOf(href));
            out.writeTextElement(QStringLiteral("arglist"), QString());
            out.writeEndElement();
        }
    }
    // After a parse error inside a class this closes the compound instead, and writeEndDocument()
    // closes the tagfile element still open.
    out.writeEndElement();
    out.writeEndDocument();
    if (in.hasError()) {
        std::fprintf(stderr, "evyr-qdoc-tags: %s: %s\n", qPrintable(arguments.at(1)),
                     qPrintable(in.errorString()));
        return 2;
    }
    // QFile buffers what it is given, so a full disk may show only at this flush; the exit code
    // then tells the caller.
    return tags.flush() ? 0 : 2;
}
