#include "evyrstampsign.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

QVector<QStringList> EVyrStampSign::commands(const QString &bundle, const QString &identity)
{
    QStringList signing {QStringLiteral("--force"), QStringLiteral("--sign"), identity,
                         QStringLiteral("--preserve-metadata=identifier,entitlements,"
                                        "requirements,flags,runtime")};
    if (identity != adHoc())
        signing << QStringLiteral("--timestamp");
    signing << bundle;
    return {
        signing,
        {QStringLiteral("--verify"), QStringLiteral("--strict"), QStringLiteral("--deep"), bundle}};
}

QStringList EVyrStampSign::commandLines(const QString &bundle, const QString &identity)
{
    QStringList lines;
    for (const QStringList &arguments : commands(bundle, identity)) {
        QStringList words {QStringLiteral("codesign")};
        for (const QString &argument : arguments)
            words << shellQuoted(argument);
        lines << words.join(QLatin1Char(' '));
    }
    return lines;
}

bool EVyrStampSign::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("codesign")).isEmpty();
}

bool EVyrStampSign::sign(const QString &bundle, const QString &identity, QTextStream &out,
                         QString *error)
{
    const QVector<QStringList> steps = commands(bundle, identity);
    const QStringList lines = commandLines(bundle, identity);
    for (int i = 0; i < steps.size(); ++i) {
        out << "sign: " << lines.at(i) << '\n';
        out.flush();
        QProcess codesign;
        codesign.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        codesign.setStandardOutputFile(QProcess::nullDevice());
        codesign.start(QStringLiteral("codesign"), steps.at(i));
        const bool ran = codesign.waitForFinished(-1);
        if (!ran || codesign.exitStatus() != QProcess::NormalExit || codesign.exitCode() != 0) {
            *error = lines.at(i)
                + (ran && codesign.exitStatus() == QProcess::NormalExit
                       ? QLatin1String(" failed with exit status ")
                           + QString::number(codesign.exitCode())
                       : QLatin1String(" could not run: ") + codesign.errorString());
            return false;
        }
    }
    return true;
}

QString EVyrStampSign::shellQuoted(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("'\\''"))
        + QLatin1Char('\'');
}
