#include "cli/bridge_discovery.h"
#include "cli/bridge_request.h"
#include "cli/bridge_topics.h"
#include "cli/broker_address.h"
#include "cli/invocation.h"
#include "text/quoted_text.h"

#include "device/parameter_value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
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
        // A mistyped address is quoted without what may be a password: between :// and the
        // last @, or before the last @ where there is no ://.
        const QString notOne = "broker: \"%1\" is not mqtt://[USER@]HOST[:PORT] or mqtts://...";
        QTest::newRow("a scheme in capitals")
            << "MQTT://u:secret@host" << notOne.arg("MQTT://***@host");
        QTest::newRow("another scheme, a login")
            << "tcp://u:secret@host:1883" << notOne.arg("tcp://***@host:1883");
        QTest::newRow("an @ in the password")
            << "tcp://u:se@cret@host" << notOne.arg("tcp://***@host");
        QTest::newRow("no colon after the scheme")
            << "mqtt//u:secret@host" << notOne.arg("***@host");
        QTest::newRow("one slash") << "mqtt:/u:secret@host" << notOne.arg("***@host");
        QTest::newRow("no slashes") << "mqtt:u:secret@host" << notOne.arg("***@host");
        QTest::newRow("no scheme") << "u:secret@host" << notOne.arg("***@host");
        QTest::newRow("a scheme after the login")
            << "u:secret@tcp://host" << notOne.arg("***@tcp://host");
        QTest::newRow("mqtt:/") << "mqtt:/" << notOne.arg("mqtt:/");
        QTest::newRow("tcp://") << "tcp://" << notOne.arg("tcp://");
        QTest::newRow("mqtts:") << "mqtts:" << notOne.arg("mqtts:");
        QTest::newRow("mqtt//") << "mqtt//" << notOne.arg("mqtt//");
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

    // The broker as a line on stderr names it: nothing in its user or host reaches the terminal
    // raw.
    void brokerLabel_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << false << ""
                               << "broker.plant" << 1883 << "mqtt://broker.plant:1883";
        QTest::newRow("TLS and a user") << true << "pwm5"
                                        << "10.0.0.2" << 8883 << "mqtts://pwm5@10.0.0.2:8883";
        QTest::newRow("IPv6") << false << ""
                              << "::1" << 1884 << "mqtt://[::1]:1884";
        QTest::newRow("an ESC sequence in the user")
            << false << "\x1b[31mred"
            << "broker" << 1883 << "mqtt://\\x1b[31mred@broker:1883";
        QTest::newRow("a newline in the host")
            << false << ""
            << "broker\npwm5ctl forged" << 1883 << "mqtt://broker\\x0apwm5ctl forged:1883";
        QTest::newRow("a CR and DEL") << false << "u\r"
                                      << "b\x7f" << 1883 << "mqtt://u\\x0d@b\\x7f:1883";
        QTest::newRow("a C1 control")
            << false << "" << QString(QChar(0x9b)) + "2J" << 1883 << "mqtt://\\x9b2J:1883";
    }

    void brokerLabel()
    {
        QFETCH(bool, tls);
        QFETCH(QString, user);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, label);
        QCOMPARE(cli::brokerLabel({ tls, user, host, static_cast<quint16>(port) }), label);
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
        // What the broker cannot take: MQTT topics are UTF-8 without control characters or
        // noncharacters, and $ topics are the broker's own.
        const QString control = "holds the control character %1";
        QTest::newRow("a CR from a CRLF file") << "plant/line1\r" << control.arg("U+000D");
        QTest::newRow("a tab") << "plant/\tline1" << control.arg("U+0009");
        QTest::newRow("NUL") << QString("plant/") + QChar(0) << control.arg("U+0000");
        QTest::newRow("ESC") << "plant/\x1b[31m" << control.arg("U+001B");
        QTest::newRow("US, the last C0") << "plant/\x1f" << control.arg("U+001F");
        QTest::newRow("DEL") << "plant/line\x7f" << control.arg("U+007F");
        QTest::newRow("NEL, a C1 control")
            << "plant/" + QString(QChar(0x85)) << control.arg("U+0085");
        QTest::newRow("APC, the last C1")
            << "plant/" + QString(QChar(0x9f)) << control.arg("U+009F");
        const QString nonCharacter = "holds the noncharacter %1";
        QTest::newRow("U+FFFE") << "plant/" + QString(QChar(0xfffe)) << nonCharacter.arg("U+FFFE");
        QTest::newRow("U+FFFF") << "plant/" + QString(QChar(0xffff)) << nonCharacter.arg("U+FFFF");
        QTest::newRow("U+FDD0") << QString(QChar(0xfdd0)) + "/x" << nonCharacter.arg("U+FDD0");
        QTest::newRow("U+FDEF") << "x/" + QString(QChar(0xfdef)) << nonCharacter.arg("U+FDEF");
        QTest::newRow("U+1FFFE, beyond the basic plane")
            << "plant/" + QString::fromUcs4(U"\U0001FFFE") << nonCharacter.arg("U+1FFFE");
        QTest::newRow("U+10FFFF, the last")
            << "plant/" + QString::fromUcs4(U"\U0010FFFF") << nonCharacter.arg("U+10FFFF");
        const QString half = "holds half a surrogate pair, which UTF-8 cannot carry";
        QTest::newRow("a high surrogate alone") << "plant/" + QString(QChar(0xd83c)) << half;
        QTest::newRow("a low surrogate alone") << QString(QChar(0xdc00)) + "/x" << half;
        QTest::newRow("a pair the wrong way round")
            << "plant/" + QString(QChar(0xdc00)) + QChar(0xd83c) << half;
        const QString dollar = "starts with $, which the broker keeps for its own topics";
        QTest::newRow("$SYS") << "$SYS/broker" << dollar;
        QTest::newRow("a $ level first") << "$plant/line1" << dollar;
    }

    void prefixRefused()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, why);
        QCOMPARE(cli::topicPrefixRefusal(prefix), std::optional(why));
    }

    // Prefixes that look odd and that the broker takes all the same.
    void prefixAccepted_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("a $ inside") << "plant/$line1";
        QTest::newRow("Chinese") << "车间/一号线";
        QTest::newRow("beyond the basic plane") << "plant/" + QString::fromUcs4(U"\U0001F3ED");
        QTest::newRow("a no-break space") << "plant/" + QString(QChar(0xa0)) + "1";
        QTest::newRow("U+FDCF, before the noncharacters") << "plant/" + QString(QChar(0xfdcf));
        QTest::newRow("U+FFFD, the replacement character") << "plant/" + QString(QChar(0xfffd));
        QTest::newRow("blanks") << "plant/line 1";
    }

    void prefixAccepted()
    {
        QFETCH(QString, prefix);
        QCOMPARE(cli::topicPrefixRefusal(prefix), std::nullopt);
    }

    // The longest topic the bridge makes: P/247/set/ch1.frequency (22 bytes after P), and with
    // discovery D/sensor/NODE/supply_voltage/config (30 bytes beside D and NODE, NODE being
    // the prefix's plain form and _247, or with __ and 8 hex digits of a hash before _247).
    void longestTopic_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("discoveryPrefix"); // empty: no discovery
        QTest::addColumn<int>("bytes");
        QTest::newRow("ASCII") << QString(100, u'a') << QString() << 122;
        QTest::newRow("ASCII with discovery") << QString(100, u'a') << "homeassistant" << 147;
        QTest::newRow("a hashed node") << QString(100, u'.') << "homeassistant" << 157;
        QTest::newRow("three bytes a character") << QString(100, QChar(0x8f66)) << QString() << 322;
        QTest::newRow("three bytes, with discovery")
            << QString(100, QChar(0x8f66)) << "homeassistant" << 322;
        QTest::newRow("four bytes a character")
            << QString::fromUcs4(U"\U0001F3ED").repeated(10) << QString() << 62;
        QTest::newRow("a long discovery prefix") << "a" << QString(1000, u'd') << 1035;
    }

    void longestTopic()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, discoveryPrefix);
        QFETCH(int, bytes);
        const auto discovery = discoveryPrefix.isEmpty()
            ? std::nullopt
            : std::optional<QStringView>(discoveryPrefix);
        QCOMPARE(cli::longestTopicBytes({ prefix }, discovery), bytes);
    }

    // The bridge's options as the command line gives them: refused with one line, exit 2.
    void bridgeCall_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("wrong"); // empty: taken
        const QString a40 = QString(40, u'a') + u'…';
        const QString tooLong = "--topic \"%1\" makes topics of up to %2 bytes of UTF-8; MQTT "
                                "takes at most 65535";
        const QString tooLongWith = "--topic \"%1\" and --discovery-prefix \"homeassistant\" "
                                    "make topics of up to 65536 bytes of UTF-8; MQTT takes at most "
                                    "65535";
        QTest::newRow("the longest prefix")
            << QStringList { "--topic", QString(65535 - 22, u'a') } << QString();
        QTest::newRow("a byte more")
            << QStringList { "--topic", QString(65535 - 21, u'a') } << tooLong.arg(a40).arg(65536);
        QTest::newRow("the longest prefix with discovery")
            << QStringList { "--discovery", "--topic", QString(65535 - 47, u'a') } << QString();
        QTest::newRow("a byte more with discovery") << QStringList { "--discovery", "--topic",
            QString(65535 - 46, u'a') } << tooLongWith.arg(a40);
        QTest::newRow("the most characters of three bytes")
            << QStringList { "--topic", QString(21837, QChar(0x8f66)) } << QString();
        QTest::newRow("one character more")
            << QStringList { "--topic", QString(21838, QChar(0x8f66)) }
            << tooLong.arg(QString(40, QChar(0x8f66)) + u'…').arg(65536);
        QTest::newRow("a CR in the prefix") << QStringList { "--topic",
            "plant/line1\r" } << "--topic \"plant/line1\\x0d\" holds the control character U+000D";
        QTest::newRow("DEL in the discovery prefix") << QStringList { "--discovery-prefix",
            "home\x7f" } << "--discovery-prefix \"home\\x7f\" holds the control character U+007F";
        QTest::newRow("$SYS") << QStringList { "--topic", "$SYS/pwm5" }
                              << "--topic \"$SYS/pwm5\" starts with $, which the broker keeps "
                                 "for its own topics";
        QTest::newRow("an empty port") << QStringList { "-p", "" } << "no port: -p is empty";
        QTest::newRow("an empty port and a topic")
            << QStringList { "-p", "", "--topic", "plant/line1" } << "no port: -p is empty";
    }

    void bridgeCall()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, wrong);
        const cli::Parsed parsed
            = cli::parsedInvocation(QStringList { "pwm5ctl", "-p", "/nonexistent/pwm5-test/COM1",
                                        "-b", "9600", "bridge", "mqtt://broker" }
                + args);
        QCOMPARE(parsed.text, wrong);
        QCOMPARE(parsed.outcome,
            wrong.isEmpty() ? cli::Parsed::Outcome::Run : cli::Parsed::Outcome::Wrong);
    }

    // The client id is the prefix's hash and the instance: prefixes that share their start, or
    // differ only where / stood, never knock each other off the broker.
    void clientId_data()
    {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::newRow("/ and - swapped") << "plant/line-1"
                                         << "plant-line/1";
        QTest::newRow("the same first 49 characters")
            << QString(49, u'x') + "/line1" << QString(49, u'x') + "/line2";
        QTest::newRow("the same first 64 characters")
            << QString(64, u'x') + "/line1" << QString(64, u'x') + "/line2";
        QTest::newRow("Chinese lines") << "车间/一号线"
                                       << "车间/二号线";
        QTest::newRow("case") << "plant/Line1"
                              << "plant/line1";
    }

    void clientId()
    {
        QFETCH(QString, one);
        QFETCH(QString, other);
        const QString id = cli::clientIdOf(one, 4242);
        QVERIFY(id != cli::clientIdOf(other, 4242));
        QVERIFY(QRegularExpression("pwm5-[0-9a-f]{12}-4242").match(id).hasMatch());
        QCOMPARE(id.size(), 22);
        QVERIFY(id != cli::clientIdOf(one, 4243));
    }

    // SHA-256("pwm5/COM1") begins 8abfe4d7d839 (Python's hashlib).
    void clientIdOfADefaultPrefix()
    {
        QCOMPARE(cli::clientIdOf(u"pwm5/COM1", 4242), QString("pwm5-8abfe4d7d839-4242"));
    }

    // Each topic of a module, with a prefix that holds what QString::arg would take for its own.
    void moduleTopics_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain") << "plant/line1";
        QTest::newRow("%1") << "plant%1/line";
        QTest::newRow("%2") << "plant/%2";
        QTest::newRow("%L1 and %99") << "%L1/%99";
    }

    void moduleTopics()
    {
        QFETCH(QString, prefix);
        const cli::Topics topics { prefix };
        QCOMPARE(topics.availability(3), prefix + "/3/availability");
        QCOMPARE(topics.state(3), prefix + "/3/state");
        QCOMPARE(topics.set(3), prefix + "/3/set");
        QCOMPARE(topics.setName(3, u"ch1.duty"), prefix + "/3/set/ch1.duty");
        QCOMPARE(topics.result(3), prefix + "/3/result");
        QCOMPARE(topics.result(u"x"), prefix + "/x/result");
        QCOMPARE(topics.bridge(), prefix + "/bridge");
        const auto command = cli::commandTopic(topics, prefix + "/3/set/ch1.duty");
        QVERIFY(command && command->address == 3 && command->name == "ch1.duty");
    }

    void commandTopic_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("command"); // "LEVEL|A|NAME" (A empty: no address), or empty
        QTest::newRow("the JSON form") << "plant/line1/3/set"
                                       << "3|3|";
        QTest::newRow("one parameter") << "plant/line1/17/set/ch1.duty"
                                       << "17|17|ch1.duty";
        QTest::newRow("the lowest address") << "plant/line1/1/set"
                                            << "1|1|";
        QTest::newRow("the highest address") << "plant/line1/247/set"
                                             << "247|247|";
        QTest::newRow("a state is no command") << "plant/line1/3/state" << QString();
        QTest::newRow("another prefix") << "plant/line2/3/set" << QString();
        QTest::newRow("too deep") << "plant/line1/3/set/ch1/duty" << QString();
        // Every message on a set topic gets its result, on P/LEVEL/result as given.
        QTest::newRow("address 0") << "plant/line1/0/set"
                                   << "0||";
        QTest::newRow("address 248") << "plant/line1/248/set"
                                     << "248||";
        QTest::newRow("the broadcast address") << "plant/line1/255/set/ch1.duty"
                                               << "255||ch1.duty";
        QTest::newRow("a leading zero") << "plant/line1/03/set"
                                        << "03||";
        QTest::newRow("a leading zero, one digit") << "plant/line1/01/set"
                                                   << "01||";
        QTest::newRow("a word") << "plant/line1/x/set"
                                << "x||";
        QTest::newRow("a sign") << "plant/line1/-1/set"
                                << "-1||";
        QTest::newRow("a plus sign") << "plant/line1/+1/set"
                                     << "+1||";
        QTest::newRow("a leading blank") << "plant/line1/ 1/set"
                                         << " 1||";
        QTest::newRow("a trailing blank") << "plant/line1/1 /set"
                                          << "1 ||";
        QTest::newRow("an empty level") << "plant/line1//set"
                                        << "||";
        QTest::newRow("a page of digits") << "plant/line1/00000000000000000001/set"
                                          << "00000000000000000001||";
    }

    void commandTopic()
    {
        QFETCH(QString, topic);
        QFETCH(QString, command);
        const cli::Topics topics { "plant/line1" };
        const auto parsed = cli::commandTopic(topics, topic);
        const QString said = parsed
            ? QStringLiteral("%1|%2|%3")
                  .arg(parsed->level,
                      parsed->address ? QString::number(*parsed->address) : QString(), parsed->name)
            : QString();
        QCOMPARE(said, command);
        if (parsed)
            QCOMPARE(topics.result(parsed->level),
                QStringLiteral("plant/line1/%1/result").arg(command.section(u'|', 0, 0)));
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
                said
                    << QStringLiteral("%1=%2").arg(quoting::latin1(a.parameter->name)).arg(a.units);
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

    // Ids kept where the plain form names one prefix alone; a hash (SHA-256 by Python's
    // hashlib) where it could name another.
    void discoveryNode_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("node");
        QTest::newRow("two levels") << "test/line" << 2 << "test_line_2";
        QTest::newRow("a default prefix") << "pwm5/COM1" << 1 << "pwm5_COM1_1";
        QTest::newRow("a by-id default")
            << "pwm5/usb-FTDI_FT232R_A1-if00-port0" << 3 << "pwm5_usb-FTDI_FT232R_A1-if00-port0_3";
        QTest::newRow("a device server's default")
            << "pwm5/tcp_10_0_0_5_4001" << 247 << "pwm5_tcp_10_0_0_5_4001_247";
        QTest::newRow("three levels and a -")
            << "plant/hall-2/line1" << 17 << "plant_hall-2_line1_17";
        QTest::newRow("one level") << "line1" << 1 << "line1_1";
        QTest::newRow("pwm5 alone") << "pwm5" << 1 << "pwm5_1";
        QTest::newRow("an _ outside pwm5/") << "plant/line_1" << 1 << "plant_line_1__3b1a9930_1";
        QTest::newRow("a .") << "plant/line.1" << 1 << "plant_line_1__304dec60_1";
        QTest::newRow("Chinese") << "车间/一号线" << 1 << "________1ed6c603_1";
        QTest::newRow("one level with _") << "test_line" << 2 << "test_line__e657cf20_2";
        QTest::newRow("three levels under pwm5") << "pwm5/a/b" << 1 << "pwm5_a_b__972acef1_1";
        QTest::newRow("pwm5/ and _ at the end")
            << "pwm5/my_port__" << 1 << "pwm5_my_port____4c503bd5_1";
        QTest::newRow("pwm5/ and one level with _") << "pwm5/a_b" << 1 << "pwm5_a_b_1";
    }

    void discoveryNode()
    {
        QFETCH(QString, prefix);
        QFETCH(int, address);
        QFETCH(QString, node);
        QCOMPARE(cli::discoveryNode(prefix, address), node);
    }

    // Two lines whose prefixes differ get no unique_id in common, so Home Assistant keeps both.
    void discoveryIdsDistinct_data()
    {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::newRow("Chinese lines") << "车间/一号线"
                                       << "车间/二号线";
        QTest::newRow(". and _") << "plant/line.1"
                                 << "plant/line_1";
        QTest::newRow("_ and /") << "plant/line_1"
                                 << "plant/line/1";
        QTest::newRow(". and /") << "plant/line.1"
                                 << "plant/line/1";
        QTest::newRow("one level and two") << "test_line"
                                           << "test/line";
        QTest::newRow("pwm5/, _ and /") << "pwm5/a_b"
                                        << "pwm5/a/b";
        QTest::newRow("a blank and _") << "plant/line 1"
                                       << "plant/line_1";
        QTest::newRow("- and / swapped") << "plant/line-1"
                                         << "plant-line/1";
    }

    void discoveryIdsDistinct()
    {
        QFETCH(QString, one);
        QFETCH(QString, other);
        QSet<QString> ids;
        for (const QString& prefix : { one, other })
            for (const cli::DiscoveryConfig& c :
                cli::discoveryConfigs({ { prefix }, "homeassistant", 1, "COM1", "0.1.0" })) {
                ids.insert(c.config.value("unique_id").toString());
                ids.insert(c.config.value("object_id").toString());
            }
        QCOMPARE(ids.size(), 2 * 19);
    }
};

QTEST_GUILESS_MAIN(TestBridgeValues)
#include "tst_bridge_values.moc"
