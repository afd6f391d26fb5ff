#include "support/pwm5ctl_runner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// pwm5ctl bridge refusing to start: exit status 2 and one line that names the problem, before
// a port or a broker is touched (the test's folder holds no COM1, and no broker listens).
class TestBridgeStart : public QObject {
    Q_OBJECT

private slots:
    void refused_data()
    {
        QTest::addColumn<QStringList>("args"); // %1: the test's folder
        QTest::addColumn<QByteArray>("password"); // the file %1/password; null: none
        QTest::addColumn<QString>("error"); // %1: the test's folder
        QTest::addColumn<QString>("out"); // stdout
        const QString broker = "mqtt://pwm5@127.0.0.1:1";
        const QString file = "--password-file %1/password: its first line, the password, is empty";
        QTest::newRow("a CR at the end of the prefix")
            << QStringList { "bridge", broker, "--topic", "plant/line1\r" } << QByteArray()
            << "--topic \"plant/line1\\x0d\" holds the control character U+000D" << QString();
        QTest::newRow("a tab in the discovery prefix")
            << QStringList { "bridge", broker, "--discovery", "--discovery-prefix",
                   "home\tassistant" }
            << QByteArray()
            << "--discovery-prefix \"home\\x09assistant\" holds the control character U+0009"
            << QString();
        QTest::newRow("a password and no user")
            << QStringList { "bridge", "mqtt://127.0.0.1:1", "--password-file", "%1/password" }
            << QByteArray("secret\n")
            << "--password-file needs a user in the address: mqtt://USER@HOST" << QString();
        QTest::newRow("an empty password file")
            << QStringList { "bridge", broker, "--password-file", "%1/password" } << QByteArray("")
            << file << QString();
        QTest::newRow("a blank first line")
            << QStringList { "bridge", broker, "--password-file", "%1/password" }
            << QByteArray("  \nsecret\n") << file << QString();
        QTest::newRow("a CRLF first line with nothing on it")
            << QStringList { "bridge", broker, "--password-file", "%1/password" }
            << QByteArray("\r\nsecret\r\n") << file << QString();
        QTest::newRow("an empty PORT= in a service's settings") << QStringList { "-p", "", "bridge",
            broker } << QByteArray() << "no port: -p is empty" << QString();
        const QString mistyped
            = R"(broker: \"MQTT://***@127.0.0.1\" is not mqtt://[USER@]HOST[:PORT] or mqtts://...)";
        QTest::newRow("a mistyped address with a password, --json")
            << QStringList { "--json", "bridge", "MQTT://pwm5:secret@127.0.0.1" } << QByteArray()
            << QString(mistyped).remove(u'\\')
            << QStringLiteral(R"({"error":"%1","failure":"bad_request","ok":false})").arg(mistyped);
    }

    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, password);
        QFETCH(QString, error);
        QFETCH(QString, out);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!password.isNull()) {
            QFile file(dir.filePath("password"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(password), password.size());
        }
        for (QString& arg : args)
            if (arg.contains(u"%1"))
                arg = arg.arg(dir.path());

        const Run run = pwm5ctl(dir.path(), args);

        QCOMPARE(run.error, "pwm5ctl: " + (error.contains(u"%1") ? error.arg(dir.path()) : error));
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out.join(u'\n'), out);
        QVERIFY(!run.error.contains("secret") && !run.out.join(u'\n').contains("secret"));
    }
};

QTEST_GUILESS_MAIN(TestBridgeStart)
#include "tst_bridge_start.moc"
