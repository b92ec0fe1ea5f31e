#include <QtTest>

#include "platform/StrictReader.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace StrictReader = platform::StrictReader;
using StrictReader::Sign;

Q_DECLARE_METATYPE(platform::StrictReader::Sign)

namespace {
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
}

class TestStrictReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A locale that writes "1,5" and groups with "." must change nothing.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void integer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Sign>("sign");
        QTest::addColumn<qint64>("min");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("value");
        const auto row = [](const char* name, const QString& text, Sign sign, std::optional<qint64> value,
                            qint64 min = kMin, qint64 max = kMax) {
            QTest::newRow(name) << text << sign << min << max << value.has_value() << value.value_or(0);
        };
        row("digits", "443", Sign::minus, 443);
        row("leading zeros", "00443", Sign::none, 443);
        row("trailing line feed", "443\n", Sign::plusOrMinus, std::nullopt);
        row("trailing carriage return", "443\r", Sign::plusOrMinus, std::nullopt);
        row("leading blank", " 443", Sign::plusOrMinus, std::nullopt);
        row("trailing blank", "443 ", Sign::plusOrMinus, std::nullopt);
        row("leading tab", "\t443", Sign::plusOrMinus, std::nullopt);
        row("blank inside", "4 43", Sign::plusOrMinus, std::nullopt);
        row("plus refused", "+443", Sign::minus, std::nullopt);
        row("plus allowed", "+443", Sign::plusOrMinus, 443);
        row("minus", "-443", Sign::minus, -443);
        row("minus refused", "-443", Sign::none, std::nullopt);
        row("minus zero", "-0", Sign::minus, 0);
        row("sign alone", "-", Sign::plusOrMinus, std::nullopt);
        row("two signs", "+-1", Sign::plusOrMinus, std::nullopt);
        row("empty", "", Sign::plusOrMinus, std::nullopt);
        row("hexadecimal", "0x1BB", Sign::plusOrMinus, std::nullopt);
        row("exponent", "1e3", Sign::plusOrMinus, std::nullopt);
        row("fraction", "443.0", Sign::plusOrMinus, std::nullopt);
        row("grouping comma", "1,000", Sign::plusOrMinus, std::nullopt);
        row("grouping dot", "1.000", Sign::plusOrMinus, std::nullopt);
        row("arabic-indic digits", QString::fromUtf8("\u0664\u0664\u0663"), Sign::plusOrMinus, std::nullopt);
        row("full-width digits", QString::fromUtf8("\uFF14\uFF14\uFF13"), Sign::plusOrMinus, std::nullopt);
        row("nul after digits", QString::fromUtf16(u"443\0", 4), Sign::plusOrMinus, std::nullopt);
        row("largest", "9223372036854775807", Sign::minus, kMax);
        row("overflow", "9223372036854775808", Sign::minus, std::nullopt);
        row("smallest", "-9223372036854775808", Sign::minus, kMin);
        row("underflow", "-9223372036854775809", Sign::minus, std::nullopt);
        row("many digits", "123456789012345678901234567890", Sign::minus, std::nullopt);
        row("top of range", "65535", Sign::none, 65535, 0, 65535);
        row("above range", "65536", Sign::none, std::nullopt, 0, 65535);
        row("below range", "-1", Sign::minus, std::nullopt, 0, 65535);
    }

    void integer()
    {
        QFETCH(QString, text);
        QFETCH(Sign, sign);
        QFETCH(qint64, min);
        QFETCH(qint64, max);
        QFETCH(bool, read);
        QFETCH(qint64, value);
        const std::optional<qint64> fromText = StrictReader::integer(text, sign, min, max);
        QCOMPARE(fromText.has_value(), read);
        if (read)
            QCOMPARE(*fromText, value);
        // The bytes of the same text read alike.
        const QByteArray utf8 = text.toUtf8();
        QCOMPARE(StrictReader::integer(utf8, sign, min, max), fromText);
    }

    void decimal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Sign>("sign");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        const auto row = [](const char* name, const char* text, Sign sign, std::optional<double> value) {
            QTest::newRow(name) << QString::fromUtf8(text) << sign << value.has_value() << value.value_or(0);
        };
        row("fraction", "48.85", Sign::minus, 48.85);
        row("whole", "7", Sign::minus, 7);
        row("point last", "5.", Sign::minus, 5);
        row("point first", ".5", Sign::minus, 0.5);
        row("exponent", "1e3", Sign::minus, 1000);
        row("signed exponent", "1.5E-2", Sign::minus, 0.015);
        row("plus refused", "+1.5", Sign::minus, std::nullopt);
        row("plus allowed", "+1.5", Sign::plusOrMinus, 1.5);
        row("minus zero", "-0", Sign::minus, 0);
        row("trailing line feed", "1.5\n", Sign::plusOrMinus, std::nullopt);
        row("leading blank", " 1.5", Sign::plusOrMinus, std::nullopt);
        row("decimal comma", "1,5", Sign::plusOrMinus, std::nullopt);
        row("grouped", "1.000,5", Sign::plusOrMinus, std::nullopt);
        row("two points", "1.2.3", Sign::plusOrMinus, std::nullopt);
        row("point alone", ".", Sign::plusOrMinus, std::nullopt);
        row("exponent alone", "e5", Sign::plusOrMinus, std::nullopt);
        row("exponent without digits", "1e", Sign::plusOrMinus, std::nullopt);
        row("exponent sign without digits", "1e+", Sign::plusOrMinus, std::nullopt);
        row("nan", "nan", Sign::plusOrMinus, std::nullopt);
        row("NaN", "NaN", Sign::plusOrMinus, std::nullopt);
        row("inf", "inf", Sign::plusOrMinus, std::nullopt);
        row("minus infinity", "-Infinity", Sign::plusOrMinus, std::nullopt);
        row("hexadecimal", "0x1p3", Sign::plusOrMinus, std::nullopt);
        row("too large", "1e400", Sign::plusOrMinus, std::nullopt);
        row("too small", "1e-400", Sign::plusOrMinus, 0);
        row("empty", "", Sign::plusOrMinus, std::nullopt);
    }

    void decimal()
    {
        QFETCH(QString, text);
        QFETCH(Sign, sign);
        QFETCH(bool, read);
        QFETCH(double, value);
        const std::optional<double> fromText = StrictReader::decimal(text, sign);
        QCOMPARE(fromText.has_value(), read);
        if (read)
            QCOMPARE(*fromText, value);
        QCOMPARE(StrictReader::decimal(text.toUtf8(), sign), fromText);
    }

    void fullDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("day") << "2026-05-01" << QDate(2026, 5, 1);
        QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29);
        QTest::newRow("no leap day") << "2026-02-29" << QDate();
        QTest::newRow("thirteenth month") << "2026-13-01" << QDate();
        QTest::newRow("day zero") << "2026-05-00" << QDate();
        QTest::newRow("year zero") << "0000-01-01" << QDate();
        QTest::newRow("trailing line feed") << "2026-05-01\n" << QDate();
        QTest::newRow("leading blank") << " 2026-05-01" << QDate();
        QTest::newRow("short fields") << "2026-5-1" << QDate();
        QTest::newRow("no dashes") << "20260501" << QDate();
        QTest::newRow("slashes") << "2026/05/01" << QDate();
        QTest::newRow("with time") << "2026-05-01T00:00:00Z" << QDate();
        QTest::newRow("signed year") << "+2026-05-01" << QDate();
    }

    void fullDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(StrictReader::fullDate(text).value_or(QDate()), date);
    }

    void dateTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fraction");
        QTest::addColumn<bool>("zone");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QDateTime>("moment");
        const QChar t = QLatin1Char('T');
        const auto row = [t](const char* name, const char* text, QDateTime moment, bool fraction = false) {
            QTest::newRow(name) << QString::fromUtf8(text) << fraction << true << t << moment;
        };
        const QDateTime noon = utc(2026, 5, 1, 12, 0, 0);
        row("utc", "2026-05-01T12:00:00Z", noon);
        row("trailing line feed", "2026-05-01T12:00:00Z\n", {});
        row("trailing carriage return", "2026-05-01T12:00:00Z\r", {});
        row("leading blank", " 2026-05-01T12:00:00Z", {});
        row("trailing blank", "2026-05-01T12:00:00Z ", {});
        row("lower-case t", "2026-05-01t12:00:00Z", {});
        row("lower-case z", "2026-05-01T12:00:00z", {});
        row("blank for T", "2026-05-01 12:00:00Z", {});
        row("no zone", "2026-05-01T12:00:00", {});
        row("no seconds", "2026-05-01T12:00Z", {});
        row("positive offset", "2026-05-01T14:00:00+02:00", noon);
        row("negative offset", "2026-05-01T06:30:00-05:30", noon);
        row("largest offset", "2026-05-02T11:59:00+23:59", noon);
        row("zero offset", "2026-05-01T12:00:00-00:00", noon);
        row("offset hours 24", "2026-05-01T12:00:00+24:00", {});
        row("offset minutes 60", "2026-05-01T12:00:00+02:60", {});
        row("offset without colon", "2026-05-01T12:00:00+0200", {});
        row("offset hours only", "2026-05-01T12:00:00+02", {});
        row("offset and Z", "2026-05-01T12:00:00Z+02:00", {});
        row("fraction refused", "2026-05-01T12:00:00.5Z", {});
        row("fraction", "2026-05-01T12:00:00.5Z", utc(2026, 5, 1, 12, 0, 0, 500), true);
        row("fraction cut to ms", "2026-05-01T12:00:00.123987Z", utc(2026, 5, 1, 12, 0, 0, 123), true);
        row("fraction and offset", "2026-05-01T14:00:00.25+02:00", utc(2026, 5, 1, 12, 0, 0, 250), true);
        row("fraction optional", "2026-05-01T12:00:00Z", noon, true);
        row("point without digits", "2026-05-01T12:00:00.Z", {}, true);
        row("fraction with comma", "2026-05-01T12:00:00,5Z", {}, true);
        row("leap second", "2026-12-31T23:59:60Z", {});
        row("hour 24", "2026-05-01T24:00:00Z", {});
        row("minute 60", "2026-05-01T12:60:00Z", {});
        row("day that does not exist", "2026-04-31T12:00:00Z", {});
        row("leap day", "2024-02-29T12:00:00Z", utc(2024, 2, 29, 12, 0, 0));
        row("no leap day", "2026-02-29T12:00:00Z", {});
        row("short hour", "2026-05-01T2:00:00Z", {});
        row("arabic-indic digit", "2026-05-01T1\u0662:00:00Z", {});
        row("empty", "", {});
        QTest::newRow("fixed form with a blank") << QStringLiteral("2026-05-01 12:00:00") << false << false
                                                 << QChar(QLatin1Char(' ')) << noon;
        QTest::newRow("fixed form with T") << QStringLiteral("2026-05-01T12:00:00") << false << false << t << noon;
        QTest::newRow("fixed form given a zone") << QStringLiteral("2026-05-01T12:00:00Z") << false << false << t << QDateTime();
    }

    void dateTime()
    {
        QFETCH(QString, text);
        QFETCH(bool, fraction);
        QFETCH(bool, zone);
        QFETCH(QChar, separator);
        QFETCH(QDateTime, moment);
        const StrictReader::DateTimeForm form {.separator = separator.unicode(), .fraction = fraction, .zone = zone};
        const std::optional<QDateTime> read = StrictReader::dateTime(text, form);
        QCOMPARE(read.has_value(), moment.isValid());
        if (read) {
            QCOMPARE(*read, moment);
            QCOMPARE(read->timeSpec(), Qt::UTC);
        }
    }
};

QTEST_GUILESS_MAIN(TestStrictReader)
#include "tst_strictreader.moc"
