/*
    evyr-stamp's options, and which command takes which: an option of another command is a
    mistake to say, never one to ignore.
*/
#ifndef EVYRSTAMPOPTIONS_H
#define EVYRSTAMPOPTIONS_H

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

namespace EVyrStampOptions {

/// Every option but --help and --version.
QList<QCommandLineOption> all();
/// The first of given (option names) that command does not take; empty when none.
QString misplaced(const QString &command, const QStringList &given);
/// arguments with --require-signed=adhoc given as --require-signed, allowAdHoc set then.
QStringList withAdHocAllowed(const QStringList &arguments, bool *allowAdHoc);
/// The --format that arguments give (its last), read without the parser (for arguments it
/// refuses); "text" when none is given.
QString formatOf(const QStringList &arguments);

} // namespace EVyrStampOptions

#endif // EVYRSTAMPOPTIONS_H
