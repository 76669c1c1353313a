/*
 * Holds the fixed list of effects with their numbers, names, five slider labels and five defaults,
 * and turns it into lookups. Text and numbers resolve to catalogue entries, and an effect number
 * is mapped to a cell of the two-level parameter table. InitializeParameters uses both to fill
 * each effect's cell with its labels and defaults. It must run on a table large enough for every
 * listed number.
 */
#include "engine/catalogue.h"

namespace velumbra {

// Sliders are numbered 1 … 5. Any other index reads as 0, is ignored by setValue and names as an
// empty string.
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
    // Built once, on the first call. The pointers FindEffectInfo returns point into this vector
    // and stay valid for the rest of the run.
    static const std::vector<EffectInfo> catalogue = {
        {100, "Pencil Sketch 1", "Pencil Sketch 1",
         {"edge threshold", "edge darkness", "brightness", "contrast", "color intensity"}, {20, 50, 65, 5, 80}},
        {101, "Pencil Sketch 2", "Pencil Sketch 2",
         {"min stroke size", "max stroke size", "number of strokes", "color intensity", "quality"}, {10, 40, 30, 0, 30}},
        {102, "Pencil Sketch 3", "Pencil Sketch 3",
         {"iterations", "stroke length", "blending", "contrast", "color intensity"}, {20, 80, 30, 25, 0}},
        {200, "Black & White", "Black & white",
         {"level of details", "lighten/darken", "simplification", "unused", "unused"}, {50, 50, 0, 0, 0}},
        {201, "Stippling", "Stippling", {"darkening", "unused", "unused", "unused", "unused"}, {50, 0, 0, 0, 0}},
        {202, "Felt-tip pen", "Felt-tip pen",
         {"stroke density", "stroke opacity", "stroke length", "stroke width", "edge intensity"}, {65, 70, 30, 5, 40}},
        {300, "Watercolor", "Watercolor",
         {"iterations", "brush complexity", "brush size", "opacity", "edge intensity"}, {30, 40, 40, 100, 20}},
        {301, "Oil Pastel", "Oil pastel",
         {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 70, 30, 30, 100}},
        {302, "Watercolor splashes", "Watercolor splashes",
         {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 70, 50, 50, 80}},
        {303, "Impasto brushstrokes", "Impasto brushstrokes",
         {"min brush size", "max brush size", "iterations", "quality", "opacity"}, {10, 50, 50, 50, 100}},
        {304, "Smooth painting", "Smooth painting",
         {"max brush size", "iterations", "unused", "unused", "unused"}, {35, 0, 0, 0, 0}},
        {305, "Stochastic Painting", "Stochastic painting",
         {"min brush size", "max brush size", "iterations", "precision", "opacity"}, {10, 50, 20, 50, 90}},
        {400, "Dream glow", "Dream glow",
         {"glow radius", "exposure", "strength of effect", "vibrance", "darken/lighten"}, {40, 25, 50, 50, 40}},
        {401, "Adjustments", "Adjustments",
         {"luminosity", "contrast", "vibrance", "structure", "blur/sharpen"}, {52, 52, 55, 15, 52}},
        {402, "Color Palette Transfer", nullptr,
         {"number of colors", "dithering", "diversity", "luminance", "strength"}, {10, 55, 60, 0, 100}},
    };
    return catalogue;
}

const EffectInfo* FindEffectInfo(int effectNumber)
{
    for (const EffectInfo& e : EffectCatalogue())
        if (e.number == effectNumber)
            return &e;
    return nullptr;
}

// Text that parses as a number is never matched by name: " 400 " gives 400, while "999" gives -1
// even if some name were "999". Otherwise the trimmed text is compared to each name ignoring case,
// so "dream GLOW" gives 400.
int EffectNumberFromText(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (ok)
        return FindEffectInfo(n) ? n : -1;
    for (const EffectInfo& e : EffectCatalogue())
        if (text.trimmed().compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.number;
    return -1;
}

QString GetEffectName(int effectNumber)
{
    // Checked before the catalogue, so this number is named even though it has no entry in the
    // list.
    if (effectNumber == BrushstrokesFrameEffectNumber)
        return QStringLiteral("Brushstrokes Frame");
    if (const EffectInfo* e = FindEffectInfo(effectNumber))
        return QString::fromUtf8(e->name);
    return QStringLiteral("Unknown Effect");
}

EffectParameters* ParamsEntry(ParameterTable& params, int n)
{
    // The hundreds pick the row and the rest picks the column, so 402 is [4][2]. Every row is
    // assumed to be as wide as row 0. An empty table fails the first test, so params[0] is never
    // read then.
    if (n < 0 || n / 100 >= int(params.size()) || n % 100 >= int(params[0].size()))
        return nullptr;
    return &params[size_t(n / 100)][size_t(n % 100)];
}

const EffectParameters* ParamsEntry(const ParameterTable& params, int n)
{
    // Shares the bounds checks of the non-const overload and only hands back a const pointer.
    return ParamsEntry(const_cast<ParameterTable&>(params), n);
}

void InitializeParameters(ParameterTable& params)
{
    for (const EffectInfo& e : EffectCatalogue()) {
        // Dereferenced without a check: the table needs at least 5 rows (402 → row 4) and 6
        // columns (305 → column 5).
        EffectParameters& p = *ParamsEntry(params, e.number);
        p.Name1 = QString::fromUtf8(e.labels[0]);
        p.Name2 = QString::fromUtf8(e.labels[1]);
        p.Name3 = QString::fromUtf8(e.labels[2]);
        p.Name4 = QString::fromUtf8(e.labels[3]);
        p.Name5 = QString::fromUtf8(e.labels[4]);
        // Slider i takes defaults[i - 1], matching labels[0] going to Name1.
        for (int i = 1; i <= 5; ++i)
            p.setValue(i, e.defaults[size_t(i - 1)]);
    }
}

bool HonoursEraseBackground(int n)
{
    return n == 202 || n == 300 || n == 301 || n == 302 || n == 303 || n == 305;
}

// Each number here also honours the erase-background switch.
bool UsesBrushSheet(int n) { return n == 301 || n == 302 || n == 303 || n == 305; }

} // namespace velumbra
