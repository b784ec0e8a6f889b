// The dealer's read of agent files against the reference read (QTextStream, the entry
// scanner, hashes): every field, link and extra key must be equal. Most inputs go through
// memory (the reader against the stream over the same bytes), which is fast; one in
// sixteen (by its size) is written to files and read by language switches of one dealer that
// lives from input to input, against the stream over the files, the channel carried over.
//
// The first byte of the input chooses how the rest becomes agent files: how many files (the
// rest is cut at the byte 0x1E), a byte-order mark or another encoding put on the bytes as they are
// (so UTF-16 of odd length and lone surrogates come up), CR LF line ends, and whether the
// bytes start just before the 16 KiB boundary at which the stream decodes the next piece
// (the second byte says how far before), so that sequences cut in two there come up often.
// Under Qt 5 it may also switch the locale's codec away from UTF-8.
#include "fuzztarget.h"
#include "referenceread.h"

#include "evyragentreader.h"
#include "evyrmacdealer.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtGlobal>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

#include <cstdint>

namespace {

QTemporaryDir *bundle = nullptr;
QString resources;
const QStringList languages {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de")};

enum Form { Raw, RawAgain, Utf8Mark, CrLf, Utf16LeMark, Utf16BeMark, Utf16LeText, Utf32LeMark };

QByteArray markOf(Form form)
{
    switch (form) {
    case Utf8Mark:
        return QByteArray("\xEF\xBB\xBF");
    case Utf16LeMark:
    case Utf16LeText:
        return QByteArray("\xFF\xFE");
    case Utf16BeMark:
        return QByteArray("\xFE\xFF");
    case Utf32LeMark:
        return QByteArray("\xFF\xFE\0\0", 4);
    default:
        return QByteArray();
    }
}

int unitWidth(Form form)
{
    switch (form) {
    case Utf16LeMark:
    case Utf16LeText:
    case Utf16BeMark:
        return 2;
    case Utf32LeMark:
        return 4;
    default:
        return 1;
    }
}

// ASCII text in the code units of a form.
QByteArray encodeAscii(const QByteArray &ascii, Form form)
{
    const int width = unitWidth(form);
    QByteArray out(ascii.size() * width, '\0');
    const int at = form == Utf16BeMark ? 1 : 0;
    for (int i = 0; i < ascii.size(); ++i)
        out[i * width + at] = ascii.at(i);
    return out;
}

// Blank lines in a form, from the mark up to where a body must start.
const QByteArray &fillerOf(Form form, int padTo)
{
    static QHash<int, QByteArray> made;
    const int key = padTo * 8 + int(form);
    auto it = made.find(key);
    if (it == made.end()) {
        QByteArray filler;
        const QByteArray line = QByteArray(63, ' ') + '\n';
        const int units = (padTo - int(markOf(form).size())) / unitWidth(form);
        while (filler.size() + line.size() <= units)
            filler += line;
        filler += QByteArray(units - filler.size(), ' ');
        it = made.insert(key, encodeAscii(filler, form));
    }
    return *it;
}

QByteArray fileOf(const QByteArray &piece, Form form, int padTo)
{
    QByteArray body = piece;
    if (form == CrLf)
        body.replace('\n', "\r\n");
    if (form == Utf16LeText) {
        const QString text = QString::fromUtf8(piece);
        body = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
            for (int i = 0; i + 1 < body.size(); i += 2) {
                const char low = body.at(i);
                body[i] = body.at(i + 1);
                body[i + 1] = low;
            }
    }
    QByteArray file = markOf(form);
    if (padTo > 0)
        file += fillerOf(form, padTo);
    return file + body;
}

EVyrMacDealer *switching = nullptr; // lives from input to input, as in a host
AgentState switched;

void check(const AgentState &actual, const AgentState &expected, const QString &what)
{
    if (actual != expected) {
        std::fprintf(stderr, "%s differs: %s\n", qPrintable(what),
                     qPrintable(actual.differenceFrom(expected)));
        FuzzTarget::fail("the dealer's read differs from the reference");
    }
}

void compareSwitch(const QString &language)
{
    const QString path = switching->agentFilePath(language);
    const bool opened = switching->setLanguageChange(language);
    switched = ReferenceRead::change(switched, path);
    check(ReferenceRead::stateOf(*switching, opened), switched, language);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    bundle = FuzzTarget::runFolder();
    resources = bundle->path() + QStringLiteral("/Resources");
    for (const QString &language : languages) {
        if (!QDir().mkpath(resources + QLatin1Char('/') + language + QStringLiteral(".lproj")))
            FuzzTarget::fail("cannot make the bundle");
    }
    switching = new EVyrMacDealer(resources);
    FuzzTarget::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned flags = data[0];
    const int files = qMin(3, int(flags & 3) + 1);
    const Form form = Form((flags >> 3) & 7);
    const bool pad = flags & 4;
    const int padTo = pad ? ((flags & 0x80) ? 32768 : 16384) - int(data[1] & 63) : 0;
    const QByteArray input(reinterpret_cast<const char *>(data) + 2, int(size) - 2);
    QList<QByteArray> pieces = input.split('\x1e');
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTextCodec *const utf8 = QTextCodec::codecForLocale();
    if (flags & 0x40)
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
#endif
    QList<QByteArray> contents;
    for (int i = 0; i < files; ++i)
        contents.append(fileOf(i < pieces.size() ? pieces.at(i) : QByteArray(), form, padTo));

    if (size % 16 != 0) {
        // Through memory: one dealer adds the files' entries up, as the reference does.
        const std::unique_ptr<EVyrAgentData> data = EVyrAgentReader::read(QByteArray());
        AgentState expected;
        expected.read = true;
        for (const QByteArray &content : std::as_const(contents)) {
            EVyrAgentReader::readBytes(*data, content);
            expected = ReferenceRead::add(expected, ReferenceRead::streamText(content));
            check(ReferenceRead::stateOf(*data), expected, QStringLiteral("bytes"));
        }
    } else {
        for (int i = 0; i < languages.size(); ++i) {
            const QString path = resources + QLatin1Char('/') + languages.at(i)
                + QStringLiteral(".lproj/InfoPlist.strings");
            if (i >= files) {
                QFile::remove(path);
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(contents.at(i)) != contents.at(i).size())
                FuzzTarget::fail("cannot write an agent file");
        }
        for (const QString &language : languages)
            compareSwitch(language);
        compareSwitch(QStringLiteral("jp")); // no file: reset, the channel kept
        compareSwitch(QStringLiteral("xx")); // not a code: the "en" folder
    }
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTextCodec::setCodecForLocale(utf8);
#endif
    return 0;
}
