#pragma once
// The effect catalogue: every effect's number, name, family list, slider labels
// and defaults. This table is the single source the sliders, parameter files,
// the command line and the tests read.

#include <QString>
#include <array>
#include <vector>

namespace velumbra {

struct EffectParameters {
    int Value1 = 0, Value2 = 0, Value3 = 0, Value4 = 0, Value5 = 0;
    QString Name1, Name2, Name3, Name4, Name5;

    int value(int i) const;        //!< i = 1 … 5
    void setValue(int i, int v);   //!< i = 1 … 5
    const QString& name(int i) const;
};

//! Params[n div 100][n mod 100] holds the current values of effect n.
using ParameterTable = std::array<std::array<EffectParameters, 20>, 10>;

struct EffectInfo {
    int number;
    const char* name;               //!< as GetEffectName returns it
    const char* listItem;           //!< text of its list item without the marker; nullptr when no list offers it
    std::array<const char*, 5> labels;
    std::array<int, 5> defaults;
};

//! The catalogued effects in the order of the effect table (15 entries).
const std::vector<EffectInfo>& EffectCatalogue();
//! Catalogue entry of n, or nullptr.
const EffectInfo* FindEffectInfo(int effectNumber);
//! Looks an effect up by number or by name (case-insensitive); -1 when unknown.
int EffectNumberFromText(const QString& text);

//! The effect's display name; "Unknown Effect" for any other number.
QString GetEffectName(int effectNumber);

//! Writes the default catalogue into params (names and values of the 15 entries).
void InitializeParameters(ParameterTable& params);

//! Entry of effect n in a table; nullptr when n is outside the table.
EffectParameters* ParamsEntry(ParameterTable& params, int effectNumber);
const EffectParameters* ParamsEntry(const ParameterTable& params, int effectNumber);

//! True for the effects that honour the "Erase background" switch.
bool HonoursEraseBackground(int effectNumber);
//! True for the effects whose brush sheet the runner prepares.
bool UsesBrushSheet(int effectNumber);

constexpr int BrushstrokesFrameEffectNumber = 900;

} // namespace velumbra
