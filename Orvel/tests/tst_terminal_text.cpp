// What the command-line tool prints of a service-provided name: text that shows as itself, and
// everything that would drive the terminal, turn the line around or hide in it written out.
#include "cli/TerminalText.h"

#include <QTest>

class TestTerminalText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void printable_data()
    {
        // QFETCH looks these columns up by name and type, so both must match the fetches in
        // printable().
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // For text that must come through untouched: input and expected output are one string.
        const auto same = [](const QString& text) { return std::make_pair(text, text); };
        // The mark rows depend on what comes before the mark. After Z the first four marks stay
        // and the fifth and sixth, U+0304 and U+0305, are written out; with no visible base, as at
        // the start or after a space, even the first one is.
        const std::pair<const char*, std::pair<QString, QString>> rows[] = {
            {"plain", same(QStringLiteral("Germany, Berlin"))},
            {"letters with their marks", same(QStringLiteral("Vie\u0323\u0302t Nam, Ha\u0300 No\u0323\u0302i"))},
            {"scripts that join", same(QStringLiteral("\u0915\u094D\u0937\u093F \u0645\u0635\u0631 \u65E5\u672C \uD55C\uAD6D"))},
            {"a flag", same(QStringLiteral("\U0001F1E9\U0001F1EA Germany"))},
            {"escape sequence", {QStringLiteral("Ghost\x1b]0;owned\x07"), QStringLiteral("Ghost\\u{1B}]0;owned\\u{7}")}},
            {"line break", {QStringLiteral("Berlin\nParis\u2028"), QStringLiteral("Berlin\\u{A}Paris\\u{2028}")}},
            {"turned around", {QStringLiteral("\u202Etxt.exe\u2066"), QStringLiteral("\\u{202E}txt.exe\\u{2066}")}},
            {"filler letters", {QStringLiteral("Vienna\u3164\u115F\uFFA0"), QStringLiteral("Vienna\\u{3164}\\u{115F}\\u{FFA0}")}},
            {"only fillers", {QStringLiteral("\u3164\u3164"), QStringLiteral("\\u{3164}\\u{3164}")}},
            {"joiners and blanks", {QStringLiteral("A\u200B\u2060B\u2800"), QStringLiteral("A\\u{200B}\\u{2060}B\\u{2800}")}},
            {"tags", {QStringLiteral("A\U000E0041"), QStringLiteral("A\\u{E0041}")}},
            {"private and unassigned", {QStringLiteral("A\uE000\u0378"), QStringLiteral("A\\u{E000}\\u{378}")}},
            {"a mark at the start", {QStringLiteral("\u0301Oslo"), QStringLiteral("\\u{301}Oslo")}},
            {"a mark after a space", {QStringLiteral("Oslo \u20DD"), QStringLiteral("Oslo \\u{20DD}")}},
            {"a mark on a written-out character", {QStringLiteral("A\u3164\u0301"), QStringLiteral("A\\u{3164}\\u{301}")}},
            {"marks piled up", {QStringLiteral("Z\u0300\u0301\u0302\u0303\u0304\u0305"), QStringLiteral("Z\u0300\u0301\u0302\u0303\\u{304}\\u{305}")}},
        };
        for (const auto& [row, texts] : rows)
            QTest::newRow(row) << texts.first << texts.second;
    }
    void printable()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(TerminalText::printable(name), shown);
    }
};

// No application object is created, so code under test here must not need one.
QTEST_APPLESS_MAIN(TestTerminalText)
#include "tst_terminal_text.moc"
