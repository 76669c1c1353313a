// The effect table: its rows are consistent, and the lists and checks the
// program derives from it (lists per family, capability checks, the number
// lists of the command line's help, the runner's view of an effect) agree
// with the rows.

#include <gtest/gtest.h>

#include <set>

#include "effects/effect_table.h"
#include "effects/painting/brush_repository.h"

using namespace velumbra;

TEST(EffectTable, RowsAreCompleteAndInNumberOrder)
{
    std::set<QString> names;
    int previous = -1;
    for (const EffectInfo& e : EffectCatalogue()) {
        SCOPED_TRACE(e.number);
        EXPECT_GT(e.number, previous);
        previous = e.number;
        EXPECT_GE(e.family(), PencilFamily);
        EXPECT_LE(e.family(), PhotoLabFamily);
        EXPECT_NE(e.procedure, nullptr);
        EXPECT_TRUE(names.insert(QString::fromUtf8(e.name).toLower()).second) << "name used twice: " << e.name;
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_NE(e.labels[i], nullptr);
            EXPECT_GE(e.defaults[i], 0);
            EXPECT_LE(e.defaults[i], 100);
        }
        // Custom brushes replace the brush sheet, so only sheet effects take them.
        if (e.customBrushes)
            EXPECT_NE(e.brushSheet, BrushSheet::None);
        // Every row fits the parameter table the program stores values in.
        ParameterTable params;
        EXPECT_NE(ParamsEntry(params, e.number), nullptr);
    }
}

TEST(EffectTable, DerivedListsAndChecksFollowTheRows)
{
    // Each family's list holds its rows with a list item, in number order; the
    // window's "family × 100 + row" numbering relies on that.
    for (int family : {PencilFamily, DrawingFamily, PaintingFamily, PhotoLabFamily}) {
        const auto list = EffectsOfFamily(family);
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]->family(), family);
            EXPECT_NE(list[i]->listItem, nullptr);
            EXPECT_EQ(list[i]->number, family * 100 + int(i));
        }
    }
    for (const EffectInfo& e : EffectCatalogue()) {
        EXPECT_EQ(HonoursEraseBackground(e.number), e.honoursEraseBackground) << e.number;
        EXPECT_EQ(UsesBrushSheet(e.number), e.brushSheet != BrushSheet::None) << e.number;
        EXPECT_EQ(AcceptsCustomBrushes(e.number), e.customBrushes) << e.number;
        EXPECT_EQ(FindEffectProc(e.number), e.procedure) << e.number;
        EXPECT_EQ(GetEffectName(e.number), QString::fromUtf8(e.name));
        EXPECT_EQ(EffectNumberFromText(QString::fromUtf8(e.name).toUpper()), e.number);
    }
    for (int unknown : {-1, 0, 99, 403, 999}) {
        EXPECT_FALSE(HonoursEraseBackground(unknown));
        EXPECT_FALSE(UsesBrushSheet(unknown));
        EXPECT_EQ(FindEffectProc(unknown), nullptr);
        EXPECT_EQ(RunnableEffectFor(unknown).procedure, nullptr);
    }
    EXPECT_EQ(GetEffectName(999), "Unknown Effect");
    EXPECT_EQ(GetEffectName(BrushstrokesFrameEffectNumber), "Brushstrokes Frame");
}

TEST(EffectTable, NumberListsReadAsTheHelpTextsWriteThem)
{
    EXPECT_EQ(EffectNumberList([](const EffectInfo& e) { return e.customBrushes; }), "301, 302 and 303");
    EXPECT_EQ(EffectNumberList([](const EffectInfo& e) { return e.honoursEraseBackground; }, QStringLiteral(", ")),
              "202, 300, 301, 302, 303, 305");
    EXPECT_EQ(EffectNumberList([](const EffectInfo& e) { return e.number == 201; }), "201");
    EXPECT_EQ(EffectNumberList([](const EffectInfo&) { return false; }), "");
}

TEST(EffectTable, RunnerViewCarriesTheRowsProcedureNameAndSheet)
{
    const RunnableEffect impasto = RunnableEffectFor(303);
    EXPECT_EQ(impasto.number, 303);
    EXPECT_EQ(impasto.name, "Impasto brushstrokes");
    EXPECT_EQ(impasto.procedure, FindEffectProc(303));
    EXPECT_TRUE(bool(impasto.prepare));
    EXPECT_FALSE(bool(RunnableEffectFor(100).prepare));  // no brush sheet to select

    // A test override replaces the procedure only.
    auto stand_in = [](const EffectInput&, Surface&) {};
    SetEffectProcForTesting(303, stand_in);
    const RunnableEffect overridden = RunnableEffectFor(303);
    SetEffectProcForTesting(303, nullptr);
    EXPECT_EQ(overridden.procedure, EffectProc(stand_in));
    EXPECT_EQ(overridden.name, "Impasto brushstrokes");
    EXPECT_TRUE(bool(overridden.prepare));
    EXPECT_EQ(RunnableEffectFor(303).procedure, FindEffectProc(303));
}
