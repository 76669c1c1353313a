#pragma once
// The repository of embedded pictures: brush sheets, textures, frames and the
// sample photograph, plus the active brush sheet `Brushes` that the brush
// effects cut their tips from, and the custom sheet the user can load.
//
// Brush sheets are 2048 pixels wide: 8 columns of 256 × 256 cells, cell i in
// column i mod 8 and row i div 8, filled row by row. A tip is black; its shape
// and density are in its alpha. Unused cells are fully transparent.
//
// Thread safety: every routine may be called from any thread. Pictures are
// immutable Image handles, so a caller keeps what it was handed even when the
// active sheet is replaced afterwards; the mutable slots (`Brushes`,
// `CustomBrushesOn`, `GlobalBrushCount`, `Frame`, the frame and texture lists)
// are guarded by one lock.

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/image.h"
#include "engine/pixel.h"

namespace velumbra {

constexpr int BrushCellSize = 256;
constexpr int BrushSheetColumns = 8;
constexpr int BrushSheetWidth = BrushCellSize * BrushSheetColumns;  // 2048
//! Tips in the built-in default sheet, the count the impasto effect cuts.
constexpr int DefaultBrushCount = 40;

// --- Embedded pictures (decoded once, on first use) -------------------------

Image DefaultBrushes();           //!< 2048 × 1536, 40 tips
Image WatercolorBrushes();        //!< 2048 × 768, 21 tips
Image PastelBrushes();            //!< 2048 × 512, 13 tips
//! 1250 × 2000 opaque: dark strokes on white in 5 × 8 areas of 250 × 250
//! (38 strokes, the last two areas blank). Read directly, never via Brushes.
Image TemplateMatchingBrushes();
Image WatercolorTexture();        //!< 1024 × 1024 grey, seamless
Image PencilTexture();            //!< 512 × 166 pencil grain, dark left, light right
Image DefaultImage();             //!< 960 × 1440 sample photograph

//! A named picture of the frame or texture list.
struct NamedPicture {
    QString Name;
    Image Picture;
};

//! The frame chosen last (starts with the built-in 2244 × 2424 frame).
Image Frame();
void SetFrame(const Image& frame);
//! "Frame1", "Frame2", "Frame3", "Frame 4", "Frame 5", "Frame 6", then any
//! custom frames added during the session.
std::vector<NamedPicture> FrameList();
void AddToFrameList(const QString& name, const Image& picture);
//! "Canvas", "Paper", "Impasto", "watercolor", "cardboard", "fabric"
//! (1024 × 1024, seamless), then any custom textures.
std::vector<NamedPicture> TextureList();
void AddToTextureList(const QString& name, const Image& picture);

//! The embedded picture with this resource name (as above: "DefaultBrushes",
//! "Frame 4", "Canvas", …); null when there is none.
Image RepositoryPicture(const QString& name);
//! Resource path of the interface font "Inter-Regular.ttf".
QString InterfaceFontResource();

// --- Watercolour texture luminance ------------------------------------------

//! Fills WatercolorTexturePixels from WatercolorTexture: Round(0.299 R +
//! 0.587 G + 0.114 B) of the unpremultiplied pixels. A missing or empty
//! picture leaves the grid as it was. Runs once on first use by itself.
void LoadTextures();
//! The luminance grid [y][x] of WatercolorTexture (shared, never modified).
std::shared_ptr<const IntGrid> WatercolorTexturePixels();

// --- The active brush sheet -------------------------------------------------

//! The active sheet `Brushes` (the default sheet at start).
Image Brushes();
void SetBrushes(const Image& sheet);
bool CustomBrushesOn();
void SetCustomBrushesOn(bool on);
int GlobalBrushCount();
void SetGlobalBrushCount(int count);

//! The built-in sheet an effect paints with (a column of the effect table).
enum class BrushSheet {
    None,            //!< paints without the brush sheet; Brushes is left alone
    Pastel,          //!< PastelBrushes
    Watercolor,      //!< WatercolorBrushes
    Default,         //!< DefaultBrushes, GlobalBrushCount unchanged
    DefaultAllTips,  //!< DefaultBrushes, GlobalBrushCount set to its 40 tips
};

//! Before an effect that paints with a sheet runs: puts the sheet into Brushes
//! unless CustomBrushesOn.
void SelectBrushSheet(BrushSheet sheet);

// --- Custom brushes -----------------------------------------------------------

//! A brush file that cannot be read at all (an archive that does not open).
class BrushLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! Limits against hostile brush files.
constexpr int MaxCustomBrushes = 256;                     //!< pictures placed at most
constexpr qint64 MaxBrushEntryBytes = 64LL * 1024 * 1024; //!< per file or archive entry
constexpr int MaxBrushPictureSide = 16384;                //!< declared width or height
constexpr qint64 MaxBrushPicturePixels = 16384LL * 4096;  //!< declared width × height (256 MiB decoded)
//! Declared pixels of all the pictures of one load together: decoding stays
//! within seconds (a picture past the budget fails the whole load).
constexpr qint64 MaxBrushLoadPixels = 512LL * 1024 * 1024;

//! Builds a custom sheet into Brushes from PNG files and ZIP archives of PNG
//! files (other files are ignored, undecodable or oversized pictures skipped)
//! and returns the number of tips placed; 0 leaves Brushes unchanged. Each
//! picture is centred in its cell, scaled to fit with its aspect kept, nearest
//! neighbour. Throws BrushLoadError, before changing anything, when an archive
//! cannot be opened or the pictures exceed MaxBrushLoadPixels.
int LoadBrushesToRepository(const QStringList& FileNames);

//! What the "Load custom brushes" button does with chosen files: loads them
//! and, when some tips were placed, sets GlobalBrushCount to their number and
//! turns CustomBrushesOn on. Returns an empty string on success, otherwise the
//! message to show ("Error loading custom brushes", or the archive's error);
//! a failed load changes nothing, GlobalBrushCount included, because the
//! previous sheet stays in use.
QString LoadCustomBrushes(const QStringList& FileNames);
//! "Reset brushes": CustomBrushesOn := false; the built-in sheet returns with
//! the next brush effect.
void ResetCustomBrushes();

// --- Brush tips ---------------------------------------------------------------

enum class BrushCutMode {
    //! All cells; keep a tip only if one of the points (128, 64), (128, 96),
    //! (128, 128), (128, 160), (128, 192) has alpha above 10.
    Filtered,
    //! Cells 0 … GlobalBrushCount − 1, every tip kept.
    Counted,
};

//! Cuts a sheet into 256 × 256 tip images in cell order. The cut ends early at
//! the first cell that does not fit the sheet. When Angles is given it receives
//! BrushTipAngle of every returned tip, in the same order.
std::vector<Image> CutBrushTips(const Image& Sheet, BrushCutMode Mode, std::vector<float>* Angles = nullptr);
//! Same, with an explicit count for the counted mode.
std::vector<Image> CutBrushTips(const Image& Sheet, BrushCutMode Mode, int Count, std::vector<float>* Angles);

//! Direction of the tip's long axis from the second moments of its alpha, in
//! radians, image coordinates (y down): ½ atan2(2 μ11, μ20 − μ02). 0 for a
//! null or fully transparent tip.
float BrushTipAngle(const Image& Tip);
//! The long-axis direction (radians) of the tip's paint from its second
//! moments, over pixels with alpha of at least MinAlpha; 0 when their alpha
//! sums to less than MinMass. BrushTipAngle is this over all painted pixels.
float TipMomentAngle(const Image& Tip, int MinAlpha, double MinMass);

//! Tests: restores the start state (default sheet, no custom brushes,
//! GlobalBrushCount 40, built-in frame and lists).
void ResetRepositoryForTesting();

} // namespace velumbra
