#pragma once
// The effect table: one row per effect holds everything the program knows
// about it (number, name, list item, slider labels and defaults, procedure,
// brush sheet, whether it honours "Erase background", whether it paints with
// custom brushes). The window's lists, the parameter files, the command line,
// the runner's preparations and the benchmarks all read it; nothing else lists
// effects.
//
// Adding an effect: write its procedure in a file of its own under src/effects
// (the signature is EffectProc, engine/runner.h: it gets its inputs in one
// EffectInput and leaves ending the run to the runner), add one row to the
// table in effect_table.cpp, and add a test. Its number says where it is
// listed: the hundreds are the list (1 pencil, 2 drawing, 3 painting, 4 photo
// lab), and within a list rows appear in number order.

#include <QString>
#include <array>
#include <vector>

#include "effects/painting/brush_repository.h"
#include "engine/runner.h"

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

//! The lists that offer effects: the hundreds of an effect's number.
enum EffectFamily : int { PencilFamily = 1, DrawingFamily = 2, PaintingFamily = 3, PhotoLabFamily = 4 };

//! One row of the effect table.
struct EffectInfo {
    int number;
    const char* name;                   //!< as GetEffectName returns it
    const char* listItem;               //!< text of its list item without the marker; nullptr when no list offers it
    std::array<const char*, 5> labels;  //!< the five sliders' labels
    std::array<int, 5> defaults;        //!< the five sliders' defaults, 0 … 100
    EffectProc procedure = nullptr;
    BrushSheet brushSheet = BrushSheet::None;  //!< the sheet selected before it runs
    bool honoursEraseBackground = false;       //!< paints over the picture when "Erase background" is off
    bool customBrushes = false;                //!< paints with the user's brushes when some are loaded

    //! The list that offers it (an EffectFamily).
    int family() const { return number / 100; }
};

//! Every effect, in number order.
const std::vector<EffectInfo>& EffectCatalogue();
//! Row of effect n, or nullptr.
const EffectInfo* FindEffectInfo(int effectNumber);
//! The rows a family's list shows, in list order (their listItem is set).
std::vector<const EffectInfo*> EffectsOfFamily(int family);
//! Looks an effect up by number or by name (case-insensitive); -1 when unknown.
int EffectNumberFromText(const QString& text);
//! The numbers of the rows that satisfy pred, as "a, b and c" (lastSeparator
//! ", " gives "a, b, c").
QString EffectNumberList(bool (*pred)(const EffectInfo&), const QString& lastSeparator = QStringLiteral(" and "));

//! The effect's display name; "Unknown Effect" for any other number.
QString GetEffectName(int effectNumber);
//! The procedure of effect n, or nullptr.
EffectProc FindEffectProc(int effectNumber);

//! Writes the default values and labels of every row into params.
void InitializeParameters(ParameterTable& params);

//! Entry of effect n in a table; nullptr when n is outside the table.
EffectParameters* ParamsEntry(ParameterTable& params, int effectNumber);
const EffectParameters* ParamsEntry(const ParameterTable& params, int effectNumber);

//! True for the effects that honour the "Erase background" switch.
bool HonoursEraseBackground(int effectNumber);
//! True for the effects whose brush sheet is selected before they run.
bool UsesBrushSheet(int effectNumber);
//! True for the effects that paint with custom brushes when some are loaded.
bool AcceptsCustomBrushes(int effectNumber);

constexpr int BrushstrokesFrameEffectNumber = 900;

// --- Running effects by number ----------------------------------------------

//! The runner's view of effect n: its row's procedure (or the test override),
//! name and brush-sheet preparation. The procedure is null for unknown numbers.
RunnableEffect RunnableEffectFor(int effectNumber);

//! Starts effect n through the runner (user-interface thread).
void ProcessEffect(int effectNumber, const EffectParams& params, bool preview);
//! Runs effect n synchronously on the calling thread onto dest, as a full run
//! (nothing for an unknown number). EffectInput::FullRun makes the usual input.
void ProcessEffectOnSurface(int effectNumber, const EffectInput& input, Surface& dest);

//! Tests run their own procedures under a number: overrides the table for n
//! (nullptr removes the override).
void SetEffectProcForTesting(int effectNumber, EffectProc proc);

} // namespace velumbra
