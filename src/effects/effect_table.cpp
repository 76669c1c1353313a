/*
 * Keeps the program's only list of effects as a function-local static vector and answers each
 * question about an effect by scanning that list for a number or a name. Slider values live apart
 * from it, in a two-level array indexed by the hundreds and the remainder of the effect number,
 * which InitializeParameters fills from the rows' labels and defaults. To run an effect,
 * RunnableEffectFor pairs the row's procedure, or a test override kept under a mutex, with a
 * preparation step that selects the row's brush sheet. ProcessEffect hands that pairing to
 * StartEffect, and ProcessEffectOnSurface hands it to RunEffectOnSurface.
 */
#include "effects/effect_table.h"

#include <mutex>
#include <utility>

#include "effects/drawing/drawing_effects.h"
#include "effects/painting/painting_effects.h"
#include "effects/photolab/photolab_effects.h"

namespace velumbra {

// Indexes count from 1, and any other index reads as 0 instead of failing, so value(0) and
// value(6) both give 0.
int EffectParameters::value(int i) const
{
    switch (i) {
    case 1: return Value1;
    case 2: return Value2;
    case 3: return Value3;
    case 4: return Value4;
    case 5: return Value5;
    default: return 0;
    }
}

// An index outside 1 … 5 is ignored and leaves every field unchanged.
void EffectParameters::setValue(int i, int v)
{
    switch (i) {
    case 1: Value1 = v; break;
    case 2: Value2 = v; break;
    case 3: Value3 = v; break;
    case 4: Value4 = v; break;
    case 5: Value5 = v; break;
    default: break;
    }
}

const QString& EffectParameters::name(int i) const
{
    // The empty string is static so the reference returned for an out-of-range index stays valid
    // after the call; a local would dangle.
    static const QString empty;
    switch (i) {
    case 1: return Name1;
    case 2: return Name2;
    case 3: return Name3;
    case 4: return Name4;
    case 5: return Name5;
    default: return empty;
    }
}

const std::vector<EffectInfo>& EffectCatalogue()
{
    // Built once on first call. Rows stay in number order because EffectsOfFamily returns them in
    // table order. A row whose listItem is nullptr, such as 402, can still be found by number or
    // name but appears in no list.
    static const std::vector<EffectInfo> table = {
        {.number = 100, .name = "Pencil Sketch 1", .listItem = "Pencil Sketch 1",
         .labels = {"edge threshold", "edge darkness", "brightness", "contrast", "color intensity"},
         .defaults = {20, 50, 65, 5, 80},
         .procedure = PencilSketch1},
        {.number = 101, .name = "Pencil Sketch 2", .listItem = "Pencil Sketch 2",
         .labels = {"min stroke size", "max stroke size", "number of strokes", "color intensity", "quality"},
         .defaults = {10, 40, 30, 0, 30},
         .procedure = PencilSketch2},
        {.number = 102, .name = "Pencil Sketch 3", .listItem = "Pencil Sketch 3",
         .labels = {"iterations", "stroke length", "blending", "contrast", "color intensity"},
         .defaults = {20, 80, 30, 25, 0},
         .procedure = PencilSketch3},
        {.number = 200, .name = "Black & White", .listItem = "Black & white",
         .labels = {"level of details", "lighten/darken", "simplification", "unused", "unused"},
         .defaults = {50, 50, 0, 0, 0},
         .procedure = BlackAndWhite},
        {.number = 201, .name = "Stippling", .listItem = "Stippling",
         .labels = {"darkening", "unused", "unused", "unused", "unused"},
         .defaults = {50, 0, 0, 0, 0},
         .procedure = Stippling},
        {.number = 202, .name = "Felt-tip pen", .listItem = "Felt-tip pen",
         .labels = {"stroke density", "stroke opacity", "stroke length", "stroke width", "edge intensity"},
         .defaults = {65, 70, 30, 5, 40},
         .procedure = FeltTipPen, .honoursEraseBackground = true},
        {.number = 300, .name = "Watercolor", .listItem = "Watercolor",
         .labels = {"iterations", "brush complexity", "brush size", "opacity", "edge intensity"},
         .defaults = {30, 40, 40, 100, 20},
         .procedure = Watercolor, .honoursEraseBackground = true},
        {.number = 301, .name = "Oil Pastel", .listItem = "Oil pastel",
         .labels = {"min brush size", "max brush size", "iterations", "quality", "opacity"},
         .defaults = {10, 70, 30, 30, 100},
         .procedure = OilPastel, .brushSheet = BrushSheet::Pastel, .honoursEraseBackground = true,
         .customBrushes = true},
        {.number = 302, .name = "Watercolor splashes", .listItem = "Watercolor splashes",
         .labels = {"min brush size", "max brush size", "iterations", "quality", "opacity"},
         .defaults = {10, 70, 50, 50, 80},
         .procedure = WatercolorSplashes, .brushSheet = BrushSheet::Watercolor, .honoursEraseBackground = true,
         .customBrushes = true},
        {.number = 303, .name = "Impasto brushstrokes", .listItem = "Impasto brushstrokes",
         .labels = {"min brush size", "max brush size", "iterations", "quality", "opacity"},
         .defaults = {10, 50, 50, 50, 100},
         .procedure = ImpastoBrushstrokes, .brushSheet = BrushSheet::DefaultAllTips, .honoursEraseBackground = true,
         .customBrushes = true},
        {.number = 304, .name = "Smooth painting", .listItem = "Smooth painting",
         .labels = {"max brush size", "iterations", "unused", "unused", "unused"},
         .defaults = {35, 0, 0, 0, 0},
         .procedure = SmoothPainting},
        {.number = 305, .name = "Stochastic Painting", .listItem = "Stochastic painting",
         .labels = {"min brush size", "max brush size", "iterations", "precision", "opacity"},
         .defaults = {10, 50, 20, 50, 90},
         .procedure = StochasticPainting, .brushSheet = BrushSheet::Default, .honoursEraseBackground = true},
        {.number = 400, .name = "Dream glow", .listItem = "Dream glow",
         .labels = {"glow radius", "exposure", "strength of effect", "vibrance", "darken/lighten"},
         .defaults = {40, 25, 50, 50, 40},
         .procedure = DreamGlow},
        {.number = 401, .name = "Adjustments", .listItem = "Adjustments",
         .labels = {"luminosity", "contrast", "vibrance", "structure", "blur/sharpen"},
         .defaults = {52, 52, 55, 15, 52},
         .procedure = Adjustments},
        {.number = 402, .name = "Color Palette Transfer", .listItem = nullptr,
         .labels = {"number of colors", "dithering", "diversity", "luminance", "strength"},
         .defaults = {10, 55, 60, 0, 100},
         .procedure = ColorPaletteTransfer},
    };
    // The vector lives for the whole program, so pointers to its rows from FindEffectInfo and
    // EffectsOfFamily never dangle.
    return table;
}

const EffectInfo* FindEffectInfo(int effectNumber)
{
    // The scan is linear and the first match wins, so a duplicated number would hide every later
    // row that has it.
    for (const EffectInfo& e : EffectCatalogue())
        if (e.number == effectNumber)
            return &e;
    return nullptr;
}

std::vector<const EffectInfo*> EffectsOfFamily(int family)
{
    std::vector<const EffectInfo*> out;
    // family() is number / 100, so 302 gives 3 (painting) and 402 gives 4; rows without a listItem
    // are skipped.
    for (const EffectInfo& e : EffectCatalogue())
        if (e.family() == family && e.listItem)
            out.push_back(&e);
    return out;
}

int EffectNumberFromText(const QString& text)
{
    bool ok = false;
    // Text that parses as an integer is treated only as a number: "302" gives 302 and "999" gives
    // -1, with no fallback to the names.
    const int n = text.trimmed().toInt(&ok);
    if (ok)
        return FindEffectInfo(n) ? n : -1;
    // Names are compared against name, not listItem, ignoring case, so "black & white" finds 200.
    for (const EffectInfo& e : EffectCatalogue())
        if (text.trimmed().compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.number;
    return -1;
}

QString EffectNumberList(bool (*pred)(const EffectInfo&), const QString& lastSeparator)
{
    QStringList numbers;
    for (const EffectInfo& e : EffectCatalogue())
        if (pred(e))
            numbers << QString::number(e.number);
    // With no match this gives an empty string, and with one match it gives that number alone.
    if (numbers.size() < 2)
        return numbers.join(QString());
    // For matches 202, 300 and 301 this builds "202, 300" + " and " + "301".
    const QString last = numbers.takeLast();
    return numbers.join(QStringLiteral(", ")) + lastSeparator + last;
}

QString GetEffectName(int effectNumber)
{
    // 900 has no row, so it is named here, while FindEffectProc gives nullptr for it unless a test
    // override supplies a procedure.
    if (effectNumber == BrushstrokesFrameEffectNumber)
        return QStringLiteral("Brushstrokes Frame");
    if (const EffectInfo* e = FindEffectInfo(effectNumber))
        return QString::fromUtf8(e->name);
    return QStringLiteral("Unknown Effect");
}

EffectProc FindEffectProc(int effectNumber)
{
    const EffectInfo* e = FindEffectInfo(effectNumber);
    return e ? e->procedure : nullptr;
}

EffectParameters* ParamsEntry(ParameterTable& params, int n)
{
    // 305 maps to [3][5]. 1000 fails because 10 ≥ 10 rows, and 120 fails because its remainder 20
    // ≥ 20 columns; the inner size is read from row 0.
    if (n < 0 || n / 100 >= int(params.size()) || n % 100 >= int(params[0].size()))
        return nullptr;
    return &params[size_t(n / 100)][size_t(n % 100)];
}

const EffectParameters* ParamsEntry(const ParameterTable& params, int n)
{
    // The non-const overload only computes an address and writes nothing, so the cast does not
    // modify a const table.
    return ParamsEntry(const_cast<ParameterTable&>(params), n);
}

void InitializeParameters(ParameterTable& params)
{
    for (const EffectInfo& e : EffectCatalogue()) {
        // The pointer is not checked. Every catalogue number must fit the table, which holds for
        // the numbers 100 … 402 shown, whose remainders are all below 20.
        EffectParameters& p = *ParamsEntry(params, e.number);
        p.Name1 = QString::fromUtf8(e.labels[0]);
        p.Name2 = QString::fromUtf8(e.labels[1]);
        p.Name3 = QString::fromUtf8(e.labels[2]);
        p.Name4 = QString::fromUtf8(e.labels[3]);
        p.Name5 = QString::fromUtf8(e.labels[4]);
        // defaults counts from 0 while setValue counts from 1, hence i - 1.
        for (int i = 1; i <= 5; ++i)
            p.setValue(i, e.defaults[size_t(i - 1)]);
    }
}

bool HonoursEraseBackground(int n)
{
    // Unknown numbers answer false here and in the next two queries.
    const EffectInfo* e = FindEffectInfo(n);
    return e && e->honoursEraseBackground;
}

bool UsesBrushSheet(int n)
{
    const EffectInfo* e = FindEffectInfo(n);
    return e && e->brushSheet != BrushSheet::None;
}

bool AcceptsCustomBrushes(int n)
{
    const EffectInfo* e = FindEffectInfo(n);
    return e && e->customBrushes;
}

// --- Running effects by number ----------------------------------------------

namespace {

std::mutex gTestProcsMutex;
// Pairs of effect number and procedure; SetEffectProcForTesting keeps at most one pair per number.
std::vector<std::pair<int, EffectProc>> gTestProcs;  // guarded by gTestProcsMutex

EffectProc TestOverride(int n)
{
    // The procedure is copied out, so the lock is released before anyone calls it.
    std::lock_guard lock(gTestProcsMutex);
    for (const auto& [number, proc] : gTestProcs)
        if (number == n)
            return proc;
    return nullptr;
}

} // namespace

RunnableEffect RunnableEffectFor(int effectNumber)
{
    RunnableEffect effect;
    effect.number = effectNumber;
    // The name is set even for an unknown number, which gets "Unknown Effect".
    effect.name = GetEffectName(effectNumber);
    const EffectInfo* row = FindEffectInfo(effectNumber);
    // An override takes precedence over the row and also works for numbers with no row, such as
    // 900.
    effect.procedure = TestOverride(effectNumber);
    if (!effect.procedure && row)
        effect.procedure = row->procedure;
    // Only rows with a brush sheet get a preparation step. The lambda captures the sheet by value,
    // so it does not refer to the row. At run time, SelectBrushSheet leaves a loaded custom sheet
    // in place, so the input receives whichever sheet and tip count are active then.
    if (row && row->brushSheet != BrushSheet::None)
        effect.prepare = [sheet = row->brushSheet](EffectInput& input) {
            SelectBrushSheet(sheet);
            input.brushSheet = Brushes();
            input.brushCount = GlobalBrushCount();
        };
    return effect;
}

void ProcessEffect(int effectNumber, const EffectParams& params, bool preview)
{
    StartEffect(RunnableEffectFor(effectNumber), params, preview);
}

void ProcessEffectOnSurface(int effectNumber, const EffectInput& input, Surface& dest)
{
    RunEffectOnSurface(RunnableEffectFor(effectNumber), input, dest);
}

void SetEffectProcForTesting(int effectNumber, EffectProc proc)
{
    std::lock_guard lock(gTestProcsMutex);
    // Any earlier override for the number is removed first; a null proc therefore only removes.
    std::erase_if(gTestProcs, [effectNumber](const auto& e) { return e.first == effectNumber; });
    if (proc)
        gTestProcs.emplace_back(effectNumber, proc);
}

} // namespace velumbra
