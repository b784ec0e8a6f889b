/*
    The base of the module's test classes: every test function gets a fresh temporary folder
    (resources names <folder>/Resources, not yet made), and fails when Qt printed a message
    while it ran.
*/
#ifndef MODULETEST_H
#define MODULETEST_H

#include "messageguard.h"

#include <QFile>
#include <QObject>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

class ModuleTest : public QObject
{
    Q_OBJECT

protected:
    QScopedPointer<QTemporaryDir> dir;
    QString resources;

    /// Writes content to a file of the test's folder; returns its path, or an empty string
    /// when it could not be written whole.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    // Not test functions (those are private slots); QTest finds them by name.
protected Q_SLOTS:
    void initTestCase() { MessageGuard::install(); }
    void cleanupTestCase() { MessageGuard::uninstall(); }
    void init()
    {
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
        resources = dir->filePath(QStringLiteral("Resources"));
    }
    void cleanup() { EVYR_VERIFY_NO_MESSAGES(); }
};

#endif // MODULETEST_H
