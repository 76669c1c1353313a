// Parameter files: the written format line for line, the reading rules on a
// table of small files, the round trip, and the files that are refused.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "document/parameter_files.h"

using namespace velumbra;

namespace {

// Each test compares against a fresh table from InitializeParameters, so expected and actual
// tables start from the same values and only the edits under test can differ.
ParameterTable Defaults()
{
    ParameterTable t;
    InitializeParameters(t);
    return t;
}

// Every entry and field that differs, as readable text ("3_0.Value4: 40 -> 55").
std::vector<std::string> Differences(const ParameterTable& a, const ParameterTable& b)
{
    // Walks all 10 × 20 entries and, for k = 1 … 5, compares value(k) and name(k); an empty result
    // means the tables match, and a failing EXPECT_EQ against an empty vector prints each
    // differing field by name.
    std::vector<std::string> out;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 20; ++j)
            for (int k = 1; k <= 5; ++k) {
                const std::string at = std::to_string(i) + "_" + std::to_string(j);
                if (a[i][j].value(k) != b[i][j].value(k))
                    out.push_back(at + ".Value" + std::to_string(k) + ": " + std::to_string(a[i][j].value(k)) + " -> "
                                  + std::to_string(b[i][j].value(k)));
                if (a[i][j].name(k) != b[i][j].name(k))
                    out.push_back(at + ".Name" + std::to_string(k) + ": " + a[i][j].name(k).toStdString() + " -> "
                                  + b[i][j].name(k).toStdString());
            }
    return out;
}

// Creates or truncates the file and writes the bytes as given, with no encoding or line-ending
// change, so each test controls every byte the loader sees.
void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The file has 2403 lines: two comment lines and a blank, then 200 sections of 12 lines each
// (header, Name1 … Name5, Value1 … Value5, blank), 3 + 200 × 12 = 2403.
TEST(ParameterFiles, WrittenFileHasTheFixedShape)
{
    ParameterTable table = Defaults();
    table[1][0].Value1 = -5;  // a negative value is written with its sign
    const QByteArray content = ParametersFileContent(table);
    ASSERT_TRUE(content.startsWith("\xEF\xBB\xBF"));
    ASSERT_TRUE(content.endsWith("\r\n"));
    // mid(3) drops the three-byte UTF-8 byte-order mark checked above, so the counts cover the
    // text only.
    const QByteArray body = content.mid(3);
    // Equal counts of CR LF, LF and CR mean every LF has a CR before it and every CR an LF after
    // it.
    EXPECT_EQ(body.count("\r\n"), 2403);
    EXPECT_EQ(body.count('\n'), 2403);  // no bare LF
    EXPECT_EQ(body.count('\r'), 2403);  // no bare CR
    // Dropping the last CR LF before splitting avoids an empty final element; each remaining
    // element still ends in CR, which line() chops off.
    const QList<QByteArray> lines = body.left(body.size() - 2).split('\n');
    ASSERT_EQ(lines.size(), 2403);
    auto line = [&](int n) { return lines[n].chopped(1); };  // without the CR
    EXPECT_EQ(line(0), "# Velumbra Parameters File");
    EXPECT_EQ(line(1), "# Format: [Effect_Category_Index]");
    EXPECT_EQ(line(2), "");
    EXPECT_EQ(line(3), "[Effect_0_0]");
    EXPECT_EQ(line(4), "Name1=");
    EXPECT_EQ(line(14), "");
    // Row 1, column 0 is effect 100: section 20 of the file.
    const int s = 3 + 20 * 12;
    // Sections run row by row, 20 to a row, so entry [1][0] is section 1 × 20 + 0 = 20 and starts
    // at 3 + 20 × 12 = 243.
    EXPECT_EQ(line(s), "[Effect_1_0]");
    EXPECT_EQ(line(s + 1), "Name1=edge threshold");
    EXPECT_EQ(line(s + 5), "Name5=color intensity");
    // Writing keeps -5 as set; only reading clamps to 0 … 100.
    EXPECT_EQ(line(s + 6), "Value1=-5");
    EXPECT_EQ(line(s + 7), "Value2=50");
    EXPECT_EQ(line(s + 10), "Value5=80");
    // The last section, [9][19], is number 199 and starts at 3 + 199 × 12 = 2391 = 2402 − 11.
    EXPECT_EQ(line(2402 - 11), "[Effect_9_19]");
}

TEST(ParameterFiles, DefaultsSurviveARoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.vlb");
    ASSERT_EQ(SaveParameters(file, Defaults()), QString());
    // Scrambling a field in every entry first means that a load which set nothing, or only some
    // sections, would show up as differences.
    ParameterTable scrambled = Defaults();
    for (auto& row : scrambled)
        for (EffectParameters& p : row) {
            p.Value1 = 77;
            p.Name3 = "changed";
        }
    ASSERT_EQ(LoadParameters(file, scrambled), QString());
    EXPECT_EQ(Differences(Defaults(), scrambled), std::vector<std::string>{});

    // Names with blanks inside, "=" and non-ASCII letters come back too.
    ParameterTable named = Defaults();
    // Blanks, an '=' and non-ASCII letters check that names are written as UTF-8 and are read back
    // split at the first '=' only.
    named[3][0].Name2 = QString::fromUtf8("taille du pinceau = grand, « épais »");
    // 0 is the lower end of the range the reader clamps to, so it must survive unchanged.
    named[4][1].Value5 = 0;
    ASSERT_EQ(SaveParameters(file, named), QString());
    ParameterTable back = Defaults();
    ASSERT_EQ(LoadParameters(file, back), QString());
    EXPECT_EQ(Differences(named, back), std::vector<std::string>{});
}

TEST(ParameterFiles, ReadingRules)
{
    using Edit = std::function<void(ParameterTable&)>;
    // Each case feeds its text straight to ApplyParameters; expected edits the defaults, and an
    // empty function means the text must change nothing.
    struct Case {
        const char* what;
        QByteArray text;
        Edit expected;  // applied to the defaults
    };
    const std::vector<Case> cases = {
        {"two lines set Watercolor's fourth value", "[Effect_3_0]\r\nValue4=55",
         [](ParameterTable& t) { t[3][0].Value4 = 55; }},
        {"row 12 and the lines after it ignored", "[Effect_12_0]\r\nValue1=7\r\n[Effect_1_0]\r\nValue1=9\r\n",
         [](ParameterTable& t) { t[1][0].Value1 = 9; }},
        {"column 20, negative row ignored", "[Effect_3_20]\nValue1=7\n[Effect_-1_0]\nValue2=7\n", {}},
        {"lines before the first header ignored", "Value1=7\r\nName1=x\r\n[Effect_1_0]\r\nValue2=8\r\n",
         [](ParameterTable& t) { t[1][0].Value2 = 8; }},
        {"values that are not numbers store 0",
         "[Effect_3_0]\nValue1=abc\nValue2=12abc\nValue3=\nValue4=0x10\nValue5=4 5",
         [](ParameterTable& t) { t[3][0].Value1 = t[3][0].Value2 = t[3][0].Value3 = t[3][0].Value4 = t[3][0].Value5 = 0; }},
        {"values clamped to 0 … 100", "[Effect_3_0]\nValue1=150\nValue2=-5\nValue3=+42\nValue4=007\nValue5=99999999999",
         [](ParameterTable& t) {
             t[3][0].Value1 = 100;
             t[3][0].Value2 = 0;
             // A leading plus sign and leading zeros are accepted: +42 reads as 42 and 007 as 7.
             t[3][0].Value3 = 42;
             t[3][0].Value4 = 7;
             // 99999999999 stores 0 rather than being clamped to 100, the same as text that is not
             // a number.
             t[3][0].Value5 = 0;
         }},
        {"blanks around key, equals sign and value", "[Effect_3_0]\r\n   Name1   =   wide brush  \t\r\n\t Value2 = 12 ",
         [](ParameterTable& t) {
             // Blanks and tabs are trimmed from both sides of the key and of the value, but the
             // blank inside "wide brush" is kept.
             t[3][0].Name1 = "wide brush";
             t[3][0].Value2 = 12;
         }},
        {"an equals sign inside a name", "[Effect_3_0]\nName2=a=b\nName3=\n",
         [](ParameterTable& t) {
             // The line splits at the first '=', so Name2 keeps the rest, a=b; an empty Name3
             // really stores an empty name.
             t[3][0].Name2 = "a=b";
             t[3][0].Name3 = "";
         }},
        {"comment lines anywhere", "# header\n[Effect_3_0]\n# Value1=1\n   #Value2=2\nValue3=3\n#[Effect_1_0]\nValue4=4",
         [](ParameterTable& t) {
             // A '#' after leading blanks still starts a comment, and #[Effect_1_0] is a comment,
             // not a header, so Value4 still lands in 3_0.
             t[3][0].Value3 = 3;
             t[3][0].Value4 = 4;
         }},
        {"keys are exact and case-sensitive", "[Effect_3_0]\nvalue1=5\nVALUE2=5\nValue6=5\nValue0=5\nValue=5\nName=x\nName12=x\n", {}},
        {"lines without a key skipped", "[Effect_3_0]\n=5\nValue1\n  = 7\n", {}},
        {"CR, LF and CR LF all end lines", "[Effect_3_0]\rValue1=1\nValue2=2\r\nValue3=3\r\rValue4=4",
         [](ParameterTable& t) {
             // A lone CR ends a line just as LF and CR LF do; the CR CR before Value4 makes one
             // empty line in between.
             t[3][0].Value1 = 1;
             t[3][0].Value2 = 2;
             t[3][0].Value3 = 3;
             t[3][0].Value4 = 4;
         }},
        {"a byte-order mark is skipped", "\xEF\xBB\xBF[Effect_2_1]\r\nValue1=3\r\n",
         [](ParameterTable& t) { t[2][1].Value1 = 3; }},
        {"any order, the last line wins", "[Effect_4_0]\nValue2=9\n[Effect_1_0]\nValue1=1\n[Effect_4_0]\nValue1=8\nValue2=10",
         [](ParameterTable& t) {
             // Sections may repeat and come in any order; each later line overwrites, so 4_0 ends
             // with Value2 = 10, and the 1_0 section between them is unaffected.
             t[4][0].Value1 = 8;
             t[4][0].Value2 = 10;
             t[1][0].Value1 = 1;
         }},
        {"other bracketed lines keep the section",
         "[Effect_3_0]\n[Other]\nValue1=1\n[Effect_3]\nValue2=2\n[Effect_3_0_1]\nValue3=3\n[Effect_x_1]\nValue4=4\n[ Effect_1_0 ]\nValue5=5",
         [](ParameterTable& t) {
             // Bracketed lines that are not exactly Effect_row_col, including one with blanks
             // inside the brackets, leave the current section open, so every value goes to 3_0; a
             // well-formed header whose index is out of range, as in the next case, ends the
             // section instead.
             t[3][0].Value1 = 1;
             t[3][0].Value2 = 2;
             t[3][0].Value3 = 3;
             t[3][0].Value4 = 4;
             t[3][0].Value5 = 5;
         }},
        {"an out-of-range header ends the section", "[Effect_3_0]\nValue1=1\n[Effect_3_99]\nValue2=2\n",
         [](ParameterTable& t) { t[3][0].Value1 = 1; }},
        {"unused entries can be filled", "[Effect_0_0]\nName1=mine\nValue1=12\n[Effect_9_19]\nValue5=100",
         [](ParameterTable& t) {
             // Entries [0][0] and [9][19], the first and the last, accept values like any other
             // entry.
             t[0][0].Name1 = "mine";
             t[0][0].Value1 = 12;
             t[9][19].Value5 = 100;
         }},
        {"header with blanks and control characters around", "\t[Effect_3_0]  \x01\n\x02Value1=6\x01",
         [](ParameterTable& t) { t[3][0].Value1 = 6; }},
        {"leading zeros in the header", "[Effect_03_05]\nValue1=6", [](ParameterTable& t) { t[3][5].Value1 = 6; }},
        {"empty file", "", {}},
    };
    // SCOPED_TRACE tags every failure below with the case text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterTable expected = Defaults();
        // Without an edit, the expected table stays at the defaults.
        if (c.expected)
            c.expected(expected);
        ParameterTable table = Defaults();
        // Ignored lines, bad numbers and an empty text still give an empty message for every case
        // here.
        EXPECT_EQ(ApplyParameters(c.text, table), QString());
        EXPECT_EQ(Differences(expected, table), std::vector<std::string>{});
    }
}

TEST(ParameterFiles, RefusedFilesChangeNothing)
{
    QTemporaryDir dir;
    // A valid section is padded with '#' to kMaxParametersFileBytes + 1 bytes; the padding forms
    // one comment line after the last CR LF.
    QByteArray large = "[Effect_3_0]\r\nValue1=1\r\n";
    large += QByteArray(kMaxParametersFileBytes + 1 - large.size(), '#');
    // Dropping the last byte leaves a file exactly at the limit, which must still be read and must
    // set Value1 = 1.
    QByteArray limit = large.left(kMaxParametersFileBytes);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool refused;
    };
    // The explicit sizes keep the embedded NUL bytes that a plain string constructor would stop
    // at; binary has 13 + 9 + 3 = 25 bytes. latin1 holds lone 0xE9 bytes, which are not valid
    // UTF-8, and utf16 starts with the UTF-16 little-endian byte-order mark.
    const std::vector<Case> cases = {
        {"large.vlb", large, true},
        {"limit.vlb", limit, false},  // exactly 1 MiB is still read
        {"binary.vlb", QByteArray("[Effect_3_0]\nValue1=1\n\0\x01\x02", 25), true},
        {"latin1.vlb", QByteArray("[Effect_3_0]\nName1=\xE9t\xE9\nValue1=1\n"), true},
        {"utf16.vlb", QByteArray("\xFF\xFE[\0E\0", 6), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.name);
        WriteFile(file, c.bytes);
        ParameterTable table = Defaults();
        const QString message = LoadParameters(file, table);
        if (c.refused) {
            EXPECT_TRUE(message.startsWith("Error loading parameters: ")) << message.toStdString();
            // The message must carry a reason after the prefix, not the prefix alone.
            EXPECT_GT(message.size(), QString("Error loading parameters: ").size());
            // Every refused file begins with a valid section, so an unchanged table shows that
            // nothing is applied before the refusal.
            EXPECT_EQ(Differences(Defaults(), table), std::vector<std::string>{});
        } else {
            EXPECT_EQ(message, QString());
            EXPECT_EQ(table[3][0].Value1, 1);
        }
    }
    // A missing file is no error and changes nothing.
    ParameterTable table = Defaults();
    // A missing file returns an empty message, the same as a successful load.
    EXPECT_EQ(LoadParameters(dir.filePath("missing.vlb"), table), QString());
    EXPECT_EQ(Differences(Defaults(), table), std::vector<std::string>{});
}

TEST(ParameterFiles, FailedSaveIsReportedAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("mine.vlb");
    WriteFile(file, "old");
    // inside.vlb would sit under mine.vlb, which is a file, so the save cannot create it.
    const QString message = SaveParameters(file + "/inside.vlb", Defaults());
    EXPECT_TRUE(message.startsWith("Error saving parameters: ")) << message.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The existing file must keep its exact bytes after the failed save.
    EXPECT_EQ(f.readAll(), "old");
}

// Values that are not whole numbers are still read as 0, and each is named
// with its line; the sections read are counted, so a file that is no
// parameter file at all can be told from one that sets nothing.
TEST(ParameterFiles, ReportsValuesReadAsZeroAndCountsSections)
{
    // sections counts the headers inside the table, and warnings holds one message per value read
    // as 0.
    struct Case {
        const char* what;
        QByteArray text;
        int sections;
        QStringList warnings;
    };
    const std::vector<Case> cases = {
        {"whole numbers only", "[Effect_3_0]\nValue1=70\nValue2=-5\n", 1, {}},
        {"a fraction and NaN", "# comment\n[Effect_3_0]\nValue1=70.5\r\nValue2=NaN\n[Effect_4_1]\nValue5=\n", 2,
         {"line 3: Value1 \"70.5\" is not a whole number; it is read as 0",
          "line 4: Value2 \"NaN\" is not a whole number; it is read as 0",
          "line 6: Value5 \"\" is not a whole number; it is read as 0"}},
        {"outside the table", "[Effect_10_0]\nValue1=x\n[Effect_0_20]\n", 0, {}},
        {"no sections", "Value1=1\nsomething else\n", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterTable table = Defaults();
        ParameterFileReport report;
        // ParseParameters returns a status whose ok() holds for every case here; the report
        // pointer is optional, as the call below shows.
        ASSERT_TRUE(ParseParameters(c.text, table, &report).ok());
        EXPECT_EQ(report.sections, c.sections);
        EXPECT_EQ(report.warnings, c.warnings);
    }
    ParameterTable table = Defaults();
    ASSERT_TRUE(ParseParameters("[Effect_3_0]\nValue1=70.5\n", table).ok());
    // 70.5 is stored as 0, not truncated to 70.
    EXPECT_EQ(table[3][0].Value1, 0);
}
