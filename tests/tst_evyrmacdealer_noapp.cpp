// A dealer built before the application object exists, as a plugin loaded early might be.
#include "evyrmacdealer.h"

#include "moduletest.h"

#include <QCoreApplication>
#include <QTest>

class TestMacDealerNoApp : public ModuleTest
{
    Q_OBJECT

private Q_SLOTS:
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
