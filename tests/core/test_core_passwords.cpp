// Operator passwords: one-way digests, and the clear passwords of older data.

#include "operators/core/Passwords.h"

#include <QTest>

using namespace tw;

// Data-driven checks of passwordDigest, isPasswordDigest and verifyPassword, against fresh digests
// and against clear texts kept by older data.
class TestPasswords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digestVerifies_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("wrong");
        // Each wrong text is near the password: another case, a trailing blank, a prefix, the
        // empty text, a trailing newline. All must fail, so verification neither trims nor folds
        // case.
        QTest::newRow("latin") << "boss" << QStringList{"Boss", "boss ", "bos", "", "boss\n"};
        // The full-width digits in "老板１２３" must not match the ASCII "123", so no Unicode folding
        // makes the two equal.
        QTest::newRow("chinese") << "老板123" << QStringList{"老板12", "老板１２３", "123"};
    }
    void digestVerifies()
    {
        QFETCH(QString, password);
        QFETCH(QStringList, wrong);
        const QString digest = passwordDigest(password);
        QVERIFY(isPasswordDigest(digest));
        QVERIFY(digest != password);
        // The digest must not embed the clear text anywhere, not just differ from it.
        QVERIFY(!digest.contains(password));
        QVERIFY(verifyPassword(password, digest));
        for (const QString& w : wrong)
            QVERIFY2(!verifyPassword(w, digest), qPrintable(w));
        // salted: the same password gives another digest each time
        const QString again = passwordDigest(password);
        // Two digests of one password differ, yet each verifies, so each digest carries what
        // verifyPassword needs to check it.
        QVERIFY(again != digest);
        QVERIFY(verifyPassword(password, again));
    }

    void legacyClearPassword_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same text") << "1234"
                                   << "1234" << true;
        QTest::newRow("other text") << "1234"
                                    << "12345" << false;
        QTest::newRow("case matters") << "abc"
                                      << "ABC" << false;
        QTest::newRow("no trimming") << "abc"
                                     << "abc " << false;
        QTest::newRow("chinese") << "密码"
                                 << "密码" << true;
        // a stored text that only looks like a digest is no password anybody can type
        QTest::newRow("broken digest") << "$argon2id$v=19$garbage"
                                       << "$argon2id$v=19$garbage" << false;
        // A text with the digest prefix and 300 letters after it must be refused for the typed
        // "x".
        QTest::newRow("overlong digest") << "$argon2id$" + QString(300, 'a') << "x" << false;
    }
    void legacyClearPassword()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        // The stored text here is a clear text or a malformed digest; a clear text is accepted
        // only on an exact match.
        QCOMPARE(verifyPassword(typed, stored), accepted);
    }
};

QTEST_GUILESS_MAIN(TestPasswords)
#include "test_core_passwords.moc"
