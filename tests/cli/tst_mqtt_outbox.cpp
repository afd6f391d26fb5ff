#include "cli/ca_file.h"
#include "cli/mqtt_outbox.h"
#include "cli/mqtt_retry.h"
#include "cli/mqtt_session.h"

#include "support/planted_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

// The pure parts of the bridge's MQTT connection: what its outbox keeps, holds and sends again,
// the wait before each attempt, when a connection may go online, and the CA file's check.

using namespace std::chrono_literals;

namespace {

// Runs a script on an outbox: "+rT=P" adds a retained P on T, "+nT=P" one not retained,
// "hN" hands the next over as message N, "aN" acknowledges N, "lost" loses the connection.
// Returns what waits then, "T=P" each in order.
QStringList run(cli::MqttOutbox& outbox, const QStringList& script)
{
    for (const QString& step : script) {
        if (step.startsWith(u'+')) {
            const QStringList parts = step.mid(2).split(u'=');
            outbox.add({ parts.at(0), parts.at(1).toUtf8(), 1, step.at(1) == u'r' });
        } else if (step.startsWith(u'h')) {
            outbox.handed(step.mid(1).toInt());
        } else if (step.startsWith(u'a')) {
            outbox.acknowledged(step.mid(1).toInt());
        } else if (step == "lost") {
            outbox.connectionLost();
        }
    }
    QStringList waiting;
    for (int mid = 1000; const cli::Publication* p = outbox.next(); ++mid) {
        waiting << p->topic + u'=' + QString::fromUtf8(p->payload);
        outbox.handed(mid);
    }
    return waiting;
}

} // namespace

class TestMqttOutbox : public QObject {
    Q_OBJECT

private slots:
    void outbox_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<int>("inFlight"); // before the waiting ones are taken
        QTest::addColumn<int>("unsentResults");
        QTest::newRow("a newer state replaces one not sent") << QStringList { "+rs=1", "+ra=on",
            "+rs=2" } << QStringList { "s=2", "a=on" } << 0 << 0;
        QTest::newRow("a state out is not replaced: the newer follows it")
            << QStringList { "+rs=1", "h1", "+rs=2" } << QStringList { "s=2" } << 1 << 0;
        QTest::newRow("results are all kept, in order, equal or not")
            << QStringList { "+nr=1", "+nr=1", "+nr=2" } << QStringList { "r=1", "r=1", "r=2" } << 0
            << 3;
        QTest::newRow("a retained one does not replace a result on its topic")
            << QStringList { "+nt=1", "+rt=2" } << QStringList { "t=1", "t=2" } << 0 << 1;
        QTest::newRow("an acknowledged one is gone")
            << QStringList { "+na=1", "h1", "a1" } << QStringList {} << 0 << 0;
        QTest::newRow("an unknown acknowledgement changes nothing")
            << QStringList { "+na=1", "h1", "a7" } << QStringList {} << 1 << 1;
        QTest::newRow("lost: what was out goes first again, in its order")
            << QStringList { "+na=1", "+nb=2", "+nc=3", "h1", "h2", "lost" }
            << QStringList { "a=1", "b=2", "c=3" } << 0 << 3;
        QTest::newRow("lost: acknowledged ones do not go again")
            << QStringList { "+na=1", "+nb=2", "h1", "h2", "a1", "lost" } << QStringList { "b=2" }
            << 0 << 1;
        QTest::newRow("lost: a state out that a newer one replaces is not sent again")
            << QStringList { "+rs=1", "h1", "+rs=2", "+nx=1", "lost" }
            << QStringList { "s=2", "x=1" } << 0 << 1;
        QTest::newRow("lost: of two states out, the newer goes again") << QStringList { "+rs=1",
            "h1", "+rs=2", "h2", "lost" } << QStringList { "s=2" } << 0 << 0;
        QTest::newRow("lost twice: nothing doubles")
            << QStringList { "+na=1", "+rb=2", "h1", "h2", "lost", "lost" }
            << QStringList { "a=1", "b=2" } << 0 << 1;
    }

    void outbox()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, waiting);
        QFETCH(int, inFlight);
        QFETCH(int, unsentResults);
        cli::MqttOutbox outbox;
        const QStringList taken = run(outbox, script);
        QCOMPARE(taken, waiting);
        QCOMPARE(outbox.inFlight(), static_cast<std::size_t>(inFlight + waiting.size()));
        QCOMPARE(outbox.unsentResults(), static_cast<std::size_t>(unsentResults));
    }

    // At the bound results are held, not dropped: a PUBACK frees one slot, a lost connection
    // gives every one back in order.
    void boundHoldsResults()
    {
        constexpr int kResults = 250;
        cli::MqttOutbox outbox;
        for (int i = 0; i < kResults; ++i)
            outbox.add({ "r", QByteArray::number(i), 1, false });
        int mid = 0;
        while (outbox.next())
            outbox.handed(++mid);
        QCOMPARE(outbox.inFlight(), cli::MqttOutbox::kMostInFlight);
        QCOMPARE(outbox.unsentResults(), std::size_t(kResults));
        outbox.acknowledged(1);
        QVERIFY(outbox.next());
        QCOMPARE(outbox.next()->payload, QByteArray::number(cli::MqttOutbox::kMostInFlight));
        outbox.connectionLost();
        QCOMPARE(outbox.inFlight(), std::size_t(0));
        QCOMPARE(outbox.waiting(), std::size_t(kResults - 1));
        for (int i = 1; i < kResults; ++i) {
            QCOMPARE(outbox.next()->payload, QByteArray::number(i));
            outbox.handed(i);
            outbox.acknowledged(i);
        }
        QVERIFY(outbox.empty());
    }

    void retry_data()
    {
        QTest::addColumn<int>("previous"); // s
        QTest::addColumn<int>("lasted"); // ms, -1: never accepted
        QTest::addColumn<int>("next"); // s
        QTest::newRow("the first failure") << 0 << -1 << 1;
        QTest::newRow("doubles") << 1 << -1 << 2;
        QTest::newRow("doubles again") << 8 << -1 << 16;
        QTest::newRow("to 30 s") << 16 << -1 << 30;
        QTest::newRow("stays at 30 s") << 30 << -1 << 30;
        QTest::newRow("accepted then dropped at once: doubles") << 4 << 20 << 8;
        QTest::newRow("accepted a moment short of a keep-alive") << 8 << 29999 << 16;
        QTest::newRow("lasted a keep-alive: from 1 s") << 8 << 30000 << 1;
        QTest::newRow("lasted hours: from 1 s") << 30 << 7200000 << 1;
        QTest::newRow("the first attempt dropped at once") << 0 << 5 << 1;
    }

    void retry()
    {
        QFETCH(int, previous);
        QFETCH(int, lasted);
        QFETCH(int, next);
        const auto connected
            = lasted < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(lasted));
        QCOMPARE(cli::nextRetry(std::chrono::seconds(previous), connected).count(), next);
    }

    // Events of a connection's start: "ask N FILTER", "grant N Q[,Q]" (SUBACK), "will PAYLOAD
    // retained|live".
    void session_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("saidOnline");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("filter");
        using V = cli::MqttSession::Verdict;
        const QStringList asked { "ask 1 p/bridge", "ask 2 p/+/set", "ask 3 p/+/set/+" };
        QTest::newRow("answers missing")
            << asked + QStringList { "grant 1 0", "grant 2 1" } << false << int(V::Waiting) << "";
        QTest::newRow("all granted, no bridge online")
            << asked + QStringList { "grant 1 0", "grant 2 1", "grant 3 1" } << false
            << int(V::Ready) << "";
        QTest::newRow("answers in another order")
            << asked + QStringList { "grant 3 1", "grant 1 0", "grant 2 1" } << false
            << int(V::Ready) << "";
        QTest::newRow("one refused") << asked + QStringList { "grant 1 0", "grant 2 128" } << false
                                     << int(V::Refused) << "p/+/set";
        QTest::newRow("refused among several in one answer")
            << QStringList { "ask 5 a", "grant 5 1,128" } << false << int(V::Refused) << "a";
        QTest::newRow("an answer to nothing asked")
            << asked + QStringList { "grant 1 0", "grant 2 1", "grant 9 1" } << false
            << int(V::Waiting) << "";
        QTest::newRow("another bridge online")
            << asked + QStringList { "grant 1 0", "will online retained", "grant 2 1", "grant 3 1" }
            << false << int(V::HeldElsewhere) << "";
        QTest::newRow("online, left by this process")
            << asked + QStringList { "grant 1 0", "will online retained", "grant 2 1", "grant 3 1" }
            << true << int(V::Ready) << "";
        QTest::newRow("the other bridge's will said offline") << asked
                + QStringList { "grant 1 0", "will offline retained", "grant 2 1", "grant 3 1" }
                                                              << false << int(V::Ready) << "";
        QTest::newRow("online live, not retained")
            << asked + QStringList { "grant 1 0", "will online live", "grant 2 1", "grant 3 1" }
            << false << int(V::Ready) << "";
    }

    void session()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, saidOnline);
        QFETCH(int, verdict);
        QFETCH(QString, filter);
        cli::MqttSession session;
        for (const QString& event : events) {
            const QStringList words = event.split(u' ');
            if (words.at(0) == "ask") {
                session.asked(words.at(1).toInt(), words.at(2));
            } else if (words.at(0) == "grant") {
                std::vector<int> granted;
                for (const QString& qos : words.at(2).split(u','))
                    granted.push_back(qos.toInt());
                session.answered(words.at(1).toInt(), granted);
            } else {
                session.willMessage(words.at(1).toUtf8(), words.at(2) == "retained");
            }
        }
        QCOMPARE(int(session.verdict(saidOnline)), verdict);
        QCOMPARE(session.filter(), filter);
    }

    void caFile_data()
    {
        QTest::addColumn<QString>("name"); // in the test's folder
        QTest::addColumn<QByteArray>("content"); // "-" plants a folder, "|" a FIFO
        QTest::addColumn<QString>("fault"); // after "--ca-file PATH: "; empty for none
        const QByteArray cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
        QTest::newRow("missing") << "none.pem" << QByteArray() << "No such file or directory";
        QTest::newRow("a folder") << "dir.pem" << QByteArray("-") << "is a folder";
        QTest::newRow("a FIFO, which would never end a read")
            << "fifo.pem" << QByteArray("|") << "is a FIFO";
        QTest::newRow("empty") << "empty.pem" << QByteArray("\0", 0) << "holds no PEM certificate";
        QTest::newRow("DER, not PEM")
            << "ca.der" << QByteArray::fromHex("3082010a0282010100") << "holds no PEM certificate";
        QTest::newRow("a key only") << "key.pem"
                                    << QByteArray("-----BEGIN PRIVATE KEY-----\nMIG\n"
                                                  "-----END PRIVATE KEY-----\n")
                                    << "holds no PEM certificate";
        QTest::newRow("cut short") << "cut.pem" << cert.left(40) << "holds no PEM certificate";
        QTest::newRow("a certificate") << "ca.pem" << cert << "";
        QTest::newRow("a bundle with words before")
            << "bundle.pem" << QByteArray("# the plant's CA\n") + cert + cert << "";
    }

    void caFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (content == "-" || content == "|") {
            QVERIFY(testsupport::plant(
                content == "-" ? testsupport::Planted::Folder : testsupport::Planted::Fifo, path));
        } else if (name != "none.pem") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const auto found = cli::caFileFault(path);
        QCOMPARE(found.value_or(QString()),
            fault.isEmpty() ? QString() : QStringLiteral("--ca-file %1: %2").arg(path, fault));
    }
};

QTEST_GUILESS_MAIN(TestMqttOutbox)
#include "tst_mqtt_outbox.moc"
