// A dealer built before the application object exists, as a plugin loaded early might be.
#include "evyrmacdealer.h"

#include "messageguard.h"

#include <QCoreApplication>
#include <QTest>

class TestMacDealerNoApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { MessageGuard::install(); }
    void cleanupTestCase() { MessageGuard::uninstall(); }
    void cleanup() { EVYR_VERIFY_NO_MESSAGES(); }

    void resourcesWithoutApplication()
    {
        QVERIFY(!QCoreApplication::instance());
        EVyrMacDealer dealer;
        QCOMPARE(dealer.resourcesDirectory(), QStringLiteral("/../Resources"));
        QVERIFY(!dealer.setLanguageChange(QStringLiteral("en")));
        QCOMPARE(dealer.getLanguageList(), QStringList());
    }
};

QTEST_APPLESS_MAIN(TestMacDealerNoApp)
#include "tst_evyrmacdealer_noapp.moc"
