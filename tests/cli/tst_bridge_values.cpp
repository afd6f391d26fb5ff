#include "cli/bridge_discovery.h"
#include "cli/bridge_request.h"
#include "cli/bridge_topics.h"
#include "cli/broker_address.h"

#include "device/parameter_value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// The bridge's values: the broker's address, its topics, the command messages it takes and
// refuses, and the discovery configs it makes from the parameter table.
class TestBridgeValues : public QObject {
    Q_OBJECT

private slots:
    void brokerAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // "tls|user|host|port" or the error
        QTest::newRow("plain, default port") << "mqtt://broker.plant"
                                             << "plain||broker.plant|1883";
        QTest::newRow("TLS, default port") << "mqtts://broker.plant"
                                           << "tls||broker.plant|8883";
        QTest::newRow("user and port") << "mqtt://pwm5@10.0.0.2:1884"
                                       << "plain|pwm5|10.0.0.2|1884";
        QTest::newRow("IPv6") << "mqtts://[::1]:8884/"
                              << "tls||::1|8884";
        QTest::newRow("a password is refused")
            << "mqtt://pwm5:secret@broker"
            << "broker: no password in the address; give --password-file";
        QTest::newRow("another scheme")
            << "tcp://broker"
            << "broker: \"tcp://broker\" is not mqtt://[USER@]HOST[:PORT] "
               "or mqtts://...";
        QTest::newRow("no host") << "mqtt://pwm5@"
                                 << "broker: no host";
        QTest::newRow("port 0") << "mqtt://broker:0"
                                << "broker: port \"0\" is not 1 to 65535";
        QTest::newRow("a path") << "mqtt://broker/pwm5"
                                << "broker: an address takes no path";
    }

    void brokerAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const auto broker = cli::brokerAddress(text);
        const QString said = broker
            ? QStringLiteral("%1|%2|%3|%4")
                  .arg(broker->tls ? "tls" : "plain", broker->user, broker->host)
                  .arg(broker->port)
            : broker.error();
        QCOMPARE(said, parsed);
    }

    void topicPrefix_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("COMn") << "COM1"
                              << "pwm5/COM1";
        QTest::newRow("a device") << "/dev/ttyUSB0"
                                  << "pwm5/ttyUSB0";
        QTest::newRow("a device server") << "tcp:10.0.0.5:4001"
                                         << "pwm5/tcp_10_0_0_5_4001";
        QTest::newRow("a by-id link") << "/dev/serial/by-id/usb-FTDI_FT232R_A1.b-if00"
                                      << "pwm5/usb-FTDI_FT232R_A1_b-if00";
        QTest::newRow("wildcards and blanks") << "my port+#"
                                              << "pwm5/my_port__";
    }

    void topicPrefix()
    {
        QFETCH(QString, port);
        QFETCH(QString, prefix);
        QCOMPARE(cli::defaultTopicPrefix(port), prefix);
        QCOMPARE(cli::topicPrefixRefusal(prefix), std::nullopt);
    }

    void prefixRefused_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("why");
        QTest::newRow("a + level") << "plant/+/pwm5"
                                   << "holds a wildcard, + or #";
        QTest::newRow("a #") << "plant/#"
                             << "holds a wildcard, + or #";
        QTest::newRow("an empty level") << "plant//pwm5"
                                        << "has an empty level";
        QTest::newRow("a trailing /") << "plant/"
                                      << "has an empty level";
        QTest::newRow("a leading /") << "/plant"
                                     << "starts with /";
        QTest::newRow("nothing") << ""
                                 << "is empty";
    }

    void prefixRefused()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, why);
        QCOMPARE(cli::topicPrefixRefusal(prefix), std::optional(why));
    }

    void commandTopic_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("command"); // "A NAME", "A", or empty: none
        QTest::newRow("the JSON form") << "plant/line1/3/set"
                                       << "3";
        QTest::newRow("one parameter") << "plant/line1/17/set/ch1.duty"
                                       << "17 ch1.duty";
        QTest::newRow("a state is no command") << "plant/line1/3/state" << QString();
        QTest::newRow("another prefix") << "plant/line2/3/set" << QString();
        QTest::newRow("address 0") << "plant/line1/0/set" << QString();
        QTest::newRow("address 248") << "plant/line1/248/set" << QString();
        QTest::newRow("a leading zero") << "plant/line1/03/set" << QString();
        QTest::newRow("too deep") << "plant/line1/3/set/ch1/duty" << QString();
    }

    void commandTopic()
    {
        QFETCH(QString, topic);
        QFETCH(QString, command);
        const auto parsed = cli::commandTopic({ "plant/line1" }, topic);
        const QString said = parsed ? (QString::number(parsed->address)
                                 + (parsed->name.isEmpty() ? "" : " " + parsed->name))
                                    : QString();
        QCOMPARE(said, command);
    }

    // Every form a command takes, and every reason one is refused before anything is sent.
    void commandProfile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("outcome"); // "name=units ..." or the refusal
        QTest::newRow("a duty") << "ch1.duty" << QByteArray("25.5") << "ch1.duty=255";
        QTest::newRow("a duty rounded") << "ch1.duty" << QByteArray("25.55") << "ch1.duty=256";
        QTest::newRow("a frequency")
            << "ch3.frequency" << QByteArray("2000") << "ch3.frequency=2000";
        QTest::newRow("ON") << "ch2.output" << QByteArray("ON") << "ch2.output=1";
        QTest::newRow("off") << "key_lock" << QByteArray("off") << "key_lock=0";
        QTest::newRow("true") << "ch5.output" << QByteArray("true") << "ch5.output=1";
        QTest::newRow("the nested form")
            << "" << QByteArray(R"({"channels":[{"duty":10}],"pwm_voltage":12})")
            << "ch1.duty=100 pwm_voltage=120";
        QTest::newRow("script names")
            << "" << QByteArray(R"({"ch4.frequency":5})") << "ch4.frequency=5";
        QTest::newRow("the changed object")
            << "" << QByteArray(R"({"changed":{"channel":2},"ok":true})") << "channel=2";
        QTest::newRow("beyond its range, never clamped")
            << "ch1.duty" << QByteArray("100.1") << "ch1.duty: 100.1 is outside 0.0 to 100.0 %";
        QTest::newRow("a fraction of a whole number")
            << "channel" << QByteArray("2.5")
            << "channel: 2.5 has a fraction; channel takes whole numbers";
        QTest::newRow("an unknown name")
            << "ch6.duty" << QByteArray("1") << "unknown parameter \"ch6.duty\"";
        QTest::newRow("the baud rate")
            << "baud_rate" << QByteArray("9600")
            << "baud_rate is changed with the baud command, never over MQTT";
        QTest::newRow("the supply voltage")
            << "supply_voltage" << QByteArray("12")
            << "supply_voltage is measured by the module; it is not set";
        QTest::newRow("an address in the JSON form")
            << "" << QByteArray(R"({"address":4,"ch1.duty":5})")
            << "address is not set over MQTT: the address command changes it";
        QTest::newRow("a baud rate in the JSON form")
            << "" << QByteArray(R"({"baud_rate":19200})")
            << "baud_rate is not set over MQTT: the baud command changes it";
        QTest::newRow("not JSON") << "" << QByteArray("duty=5")
                                  << "not a JSON object as read --json prints (illegal value)";
        QTest::newRow("nothing to set")
            << "" << QByteArray("{}") << "the message sets no parameter";
        QTest::newRow("more than 64 KiB")
            << "" << QByteArray(64 * 1024 + 1, ' ') << "the message is larger than 64 KiB";
    }

    void commandProfile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, payload);
        QFETCH(QString, outcome);
        const auto profile = cli::commandProfile(name, payload);
        QStringList said;
        if (profile)
            for (const cli::Assignment& a : profile->assignments)
                said << QStringLiteral("%1=%2").arg(device::latin1(a.parameter->name)).arg(a.units);
        QCOMPARE(profile ? said.join(' ') : profile.error(), outcome);
    }

    // One config per entity, of the kind and with the range the parameter table gives.
    void discovery()
    {
        const auto configs = cli::discoveryConfigs(
            { { "plant/line1" }, "homeassistant", 3, "/dev/ttyUSB0", "0.1.0" });
        QCOMPARE(configs.size(), std::size_t(19));
        QMap<QString, QJsonObject> byName;
        for (const cli::DiscoveryConfig& c : configs)
            byName.insert(c.config.value("name").toString(), c.config);
        const QJsonObject duty = byName.value("ch2.duty");
        QCOMPARE(duty.value("min").toDouble(), 0.0);
        QCOMPARE(duty.value("max").toDouble(), 100.0);
        QCOMPARE(duty.value("step").toDouble(), 0.1);
        QCOMPARE(duty.value("unit_of_measurement").toString(), QString("%"));
        QCOMPARE(
            duty.value("value_template").toString(), QString("{{ value_json.channels[1].duty }}"));
        QCOMPARE(duty.value("command_topic").toString(), QString("plant/line1/3/set/ch2.duty"));
        QCOMPARE(duty.value("availability_mode").toString(), QString("all"));
        QCOMPARE(duty.value("availability").toArray().size(), 2);
        QCOMPARE(byName.value("ch1.frequency").value("max").toDouble(), 150000.0);
        QCOMPARE(byName.value("key_lock").value("payload_on").toString(), QString("on"));
        QCOMPARE(
            byName.value("supply_voltage").value("device_class").toString(), QString("voltage"));
        QVERIFY(!byName.contains("baud_rate"));
        QMap<QString, int> components;
        QSet<QString> ids;
        for (const cli::DiscoveryConfig& c : configs) {
            ++components[c.topic.section('/', 1, 1)];
            ids.insert(c.config.value("unique_id").toString());
            QVERIFY(c.topic.startsWith("homeassistant/") && c.topic.endsWith("/config"));
            QCOMPARE(c.config.value("device").toObject().value("name").toString(),
                QString("PWM5 module 3 on /dev/ttyUSB0"));
        }
        QCOMPARE(components.value("sensor"), 1);
        QCOMPARE(components.value("number"), 12);
        QCOMPARE(components.value("switch"), 6);
        QCOMPARE(ids.size(), 19);
    }
};

QTEST_GUILESS_MAIN(TestBridgeValues)
#include "tst_bridge_values.moc"
