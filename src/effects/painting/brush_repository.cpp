/*
 * Serves the program's embedded pictures, decoded lazily and cached by name, and keeps the mutable
 * repository state behind a single mutex: active brush sheet, tip count, custom-brush switch,
 * frame, and added frames and textures. Custom brushes come from PNG files or zip archives. Each
 * picture's declared size is checked before decoding and charged against a budget shared by the
 * whole load, and the picture is scaled into a square cell. The cells are then packed row by row
 * into a sheet that replaces the active one. SelectBrushSheet installs a built-in sheet unless
 * custom brushes are on. CutBrushTips cuts the active sheet back into cells in the same order and
 * can measure each tip's orientation from its alpha moments. StateLock may be held while
 * PictureLock is taken, but never the reverse.
 */
#include "effects/painting/brush_repository.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <cmath>
#include <map>
#include <mutex>
#include <zip.h>

#include "document/image_files.h"
#include "engine/picture_limits.h"

namespace velumbra {

namespace {

// Where each embedded picture lives in the program's resources.
struct PictureResource {
    const char* Name;
    const char* Path;
};

// Lookup is by exact, case-sensitive name, spaces included, so "Frame 4" must be written exactly
// as here.
constexpr PictureResource PictureResources[] = {
    {"DefaultBrushes", ":/velumbra/brushes/DefaultBrushes.png"},
    {"WatercolorBrushes", ":/velumbra/brushes/WatercolorBrushes.png"},
    {"PastelBrushes", ":/velumbra/brushes/PastelBrushes.png"},
    {"TemplateMatchingBrushes", ":/velumbra/brushes/TemplateMatchingBrushes.png"},
    {"WatercolorTexture", ":/velumbra/textures/WatercolorTexture.jpg"},
    {"PencilTexture", ":/velumbra/textures/PencilTexture.png"},
    {"DefaultImage", ":/velumbra/DefaultImage.jpg"},
    {"Frame", ":/velumbra/frames/Frame.png"},
    {"Frame1", ":/velumbra/frames/Frame1.png"},
    {"Frame2", ":/velumbra/frames/Frame2.png"},
    {"Frame3", ":/velumbra/frames/Frame3.png"},
    {"Frame 4", ":/velumbra/frames/Frame4.png"},
    {"Frame 5", ":/velumbra/frames/Frame5.png"},
    {"Frame 6", ":/velumbra/frames/Frame6.png"},
    {"Canvas", ":/velumbra/textures/Canvas.jpg"},
    {"Paper", ":/velumbra/textures/Paper.jpg"},
    {"Impasto", ":/velumbra/textures/Impasto.jpg"},
    {"watercolor", ":/velumbra/textures/watercolor.jpg"},
    {"cardboard", ":/velumbra/textures/cardboard.jpg"},
    {"fabric", ":/velumbra/textures/fabric.jpg"},
};

// These orders are the orders in which FrameList and TextureList show the built-in entries; each
// name must also appear in PictureResources or its entry carries a null image.
const char* const BuiltInFrames[] = {"Frame1", "Frame2", "Frame3", "Frame 4", "Frame 5", "Frame 6"};
const char* const BuiltInTextures[] = {"Canvas", "Paper", "Impasto", "watercolor", "cardboard", "fabric"};

// Decoded embedded pictures, by name (decoded once; never replaced).
std::mutex PictureLock;
std::map<QString, Image> DecodedPictures;

// The mutable slots of the repository.
struct RepositoryState {
    // Lets the active sheet default to DefaultBrushes on first use rather than at start-up.
    bool Initialised = false;
    Image Brushes;
    bool CustomBrushesOn = false;
    // The tip count used when CutBrushTips is given none.
    int GlobalBrushCount = DefaultBrushCount;
    Image Frame;  //!< null: the built-in frame
    std::vector<NamedPicture> CustomFrames;
    std::vector<NamedPicture> CustomTextures;
    std::shared_ptr<const IntGrid> WatercolorTexturePixels;
    // Set once loading has been tried, even if it failed, so a failing texture is not decoded
    // again on every call.
    bool TexturesLoaded = false;
};
std::mutex StateLock;
RepositoryState State;

Image DecodeResource(const char* path)
{
    QImageReader reader(QString::fromLatin1(path));
    // EXIF orientation is not applied, so pixels are used as stored.
    reader.setAutoTransform(false);
    return Image::FromQImage(reader.read());
}

// Decoding happens while PictureLock is held, so concurrent callers asking for the same name wait
// instead of decoding twice. Names not in PictureResources return a null image and are not cached.
Image EmbeddedPicture(const QString& name)
{
    std::lock_guard lock(PictureLock);
    auto it = DecodedPictures.find(name);
    if (it != DecodedPictures.end())
        return it->second;
    for (const auto& r : PictureResources) {
        if (name == QLatin1String(r.Name)) {
            Image img = DecodeResource(r.Path);
            // The result is cached even when the decode fails, so a broken resource is read only
            // once.
            DecodedPictures[name] = img;
            return img;
        }
    }
    return {};
}

//! Fills the slots with their start values on first use (caller holds StateLock).
void EnsureInitialised()
{
    // Stays set until ResetRepositoryForTesting clears it.
    if (State.Initialised)
        return;
    State.Initialised = true;
    State.Brushes = EmbeddedPicture(QStringLiteral("DefaultBrushes"));
}

// Luminance uses the 0.299/0.587/0.114 weights on unpremultiplied colour, so alpha does not darken
// it. Pure red 255 gives Round(76.245) = 76. The grid is indexed [y][x].
std::shared_ptr<const IntGrid> LuminanceGrid(const Image& texture)
{
    if (texture.isNull() || texture.width() <= 0 || texture.height() <= 0)
        return nullptr;
    const int w = texture.width(), h = texture.height();
    const PixelBuffer px = texture.readAll(AlphaType::Unpremultiplied);
    // Guards the indexing below against a buffer whose size differs from width × height.
    if (px.size() != size_t(w) * size_t(h))
        return nullptr;
    auto grid = std::make_shared<IntGrid>(h, std::vector<int>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Argb c = px[size_t(y) * w + x];
            (*grid)[y][x] = Round(0.299 * RedOf(c) + 0.587 * GreenOf(c) + 0.114 * BlueOf(c));
        }
    }
    return grid;
}

// --- Custom brush loading ------------------------------------------------------

bool HasExtension(const QString& name, const char* ext)
{
    // Case-insensitive, so "TIP.PNG" matches ".png".
    return name.toLower().endsWith(QLatin1String(ext));
}

//! Decodes one PNG held in memory, refusing pictures whose declared size
//! exceeds the limits before any pixel memory is allocated.
QImage DecodeBrushPicture(const QByteArray& bytes, qint64& budget)
{
    // The format is sniffed from the first 32 bytes, not from the entry name, so a ".png" name
    // holding other data is rejected.
    if (PictureFormatOfContent(bytes.left(32)) != "png")
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(false);
    // size() reads only the header, so oversized pictures are refused without allocating pixels.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() <= 0 || declared.height() <= 0 ||
        declared.width() > MaxBrushPictureSide || declared.height() > MaxBrushPictureSide ||
        qint64(declared.width()) * declared.height() > MaxBrushPicturePixels)
        return {};
    // Decoding time and memory grow with the pixels, however small the file.
    budget -= qint64(declared.width()) * declared.height();
    // The budget is shared by every file of one load. Running out throws and aborts the whole
    // load, and LoadCustomBrushes turns the throw into a message. The charge happens before the
    // completeness check, so a cut picture still uses up budget.
    if (budget < 0)
        throw BrushLoadError(QStringLiteral("The brush pictures hold more than %1 megapixels in all; tips are drawn "
                                            "at %2 × %2 pixels, so smaller pictures paint the same")
                                 .arg(MaxBrushLoadPixels / (1024 * 1024))
                                 .arg(BrushCellSize)
                                 .toStdString());
    // A cut or corrupt file is skipped before the decoder sees it (and
    // writes its complaint to the terminal, once for every such tip).
    if (!CheckPictureComplete("png", bytes))
        return {};
    RaiseDecoderAllocationLimit();
    QImage img = reader.read();
    // The decoded size is checked again because it need not match the declared header.
    if (img.isNull() || img.width() > MaxBrushPictureSide || img.height() > MaxBrushPictureSide)
        return {};
    return img;
}

//! A picture scaled to fit a 256 × 256 cell with its aspect kept and centred,
//! nearest neighbour, on transparent: exactly what it contributes to the sheet.
QImage PlaceInCell(const QImage& picture)
{
    // The transparent fill keeps the parts of the cell outside the scaled picture empty.
    QImage cell(BrushCellSize, BrushCellSize, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    const double w = picture.width(), h = picture.height();
    // Small pictures are scaled up and large ones down, with no smoothing. In a 256 cell, 512 ×
    // 256 gives s = 0.5 and is drawn 256 × 128 at a y offset of 64; 64 × 32 gives s = 4 with the
    // same result.
    const double s = std::min(BrushCellSize / w, BrushCellSize / h);
    const double dw = w * s, dh = h * s;
    QPainter p(&cell);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QRectF((BrushCellSize - dw) / 2, (BrushCellSize - dh) / 2, dw, dh), picture);
    p.end();
    return cell;
}

//! Reads at most limit + 1 bytes of the open archive entry; false when the
//! entry turns out longer than the limit or cannot be read.
bool ReadZipEntry(zip_t* archive, zip_uint64_t index, QByteArray* out)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0)
        return false;
    // A declared size over the limit is refused before inflating anything.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(MaxBrushEntryBytes))
        return false;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        return false;
    QByteArray data;
    char chunk[64 * 1024];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
        // A read error discards the whole entry.
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Declared sizes may lie: cap what is actually inflated.
        if (data.size() + n > MaxBrushEntryBytes) {
            ok = false;
            break;
        }
        data.append(chunk, qsizetype(n));
    }
    // Every exit from the loop passes here, so the entry is always closed.
    zip_fclose(file);
    // On failure out is left untouched.
    if (ok)
        *out = std::move(data);
    return ok;
}

//! Entries of an archive examined at most (a central directory of millions of
//! names is refused outright).
constexpr zip_int64_t MaxArchiveEntries = 65536;

void CollectFromArchive(const QString& path, std::vector<QImage>& cells, qint64& budget)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // An archive that cannot be opened aborts the whole load, whereas an unreadable entry inside
    // it is merely skipped.
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString why = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw BrushLoadError(QStringLiteral("Cannot open the brush archive \"%1\": %2")
                                 .arg(QFileInfo(path).fileName(), why)
                                 .toStdString());
    }
    // Closed however this ends, a refusal for the pixel budget included.
    const std::unique_ptr<zip_t, void (*)(zip_t*)> closer(archive, zip_discard);
    // A negative count, which libzip returns on error, leaves the loop below with nothing to do.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count > MaxArchiveEntries) {
        throw BrushLoadError(QStringLiteral("Cannot open the brush archive \"%1\": it holds %2 entries (at most %3)")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(count)
                                 .arg(MaxArchiveEntries)
                                 .toStdString());
    }
    // cells is shared across all files of the load, so the MaxCustomBrushes cap applies to the
    // load as a whole.
    for (zip_int64_t i = 0; i < count && int(cells.size()) < MaxCustomBrushes; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        if (!name || !HasExtension(QString::fromUtf8(name), ".png"))
            continue;
        QByteArray bytes;
        // Unreadable or oversized entries are skipped without a message.
        if (!ReadZipEntry(archive, zip_uint64_t(i), &bytes))
            continue;
        const QImage img = DecodeBrushPicture(bytes, budget);
        if (!img.isNull())
            cells.push_back(PlaceInCell(img));
    }
}

void CollectFromPng(const QString& path, std::vector<QImage>& cells, qint64& budget)
{
    QFile file(path);
    // Unlike an archive, a PNG that cannot be opened or is too large is skipped without a message.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxBrushEntryBytes)
        return;
    // Reading one byte past the limit catches a file that grew after its size was checked.
    const QByteArray bytes = file.read(MaxBrushEntryBytes + 1);
    if (bytes.size() > MaxBrushEntryBytes)
        return;
    const QImage img = DecodeBrushPicture(bytes, budget);
    if (!img.isNull())
        cells.push_back(PlaceInCell(img));
}

QImage SheetFromCells(const std::vector<QImage>& cells)
{
    const int n = int(cells.size());
    // rows rounds up: n = BrushSheetColumns + 1 gives 2 rows, and the second row holds one cell.
    const int rows = (n + BrushSheetColumns - 1) / BrushSheetColumns;
    QImage sheet(BrushSheetWidth, rows * BrushCellSize, QImage::Format_ARGB32_Premultiplied);
    // A failed allocation yields a null sheet, which makes the load report 0 brushes.
    if (sheet.isNull())
        return {};
    sheet.fill(Qt::transparent);
    QPainter p(&sheet);
    // Source mode copies each cell's alpha unchanged. Cell i lands at column i % columns and row i
    // / columns, which is the order CutBrushTips reads them in.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < n; ++i)
        p.drawImage(BrushCellSize * (i % BrushSheetColumns), BrushCellSize * (i / BrushSheetColumns), cells[i]);
    p.end();
    return sheet;
}

} // namespace

// --- Embedded pictures ---------------------------------------------------------

Image DefaultBrushes() { return EmbeddedPicture(QStringLiteral("DefaultBrushes")); }
Image WatercolorBrushes() { return EmbeddedPicture(QStringLiteral("WatercolorBrushes")); }
Image PastelBrushes() { return EmbeddedPicture(QStringLiteral("PastelBrushes")); }
Image TemplateMatchingBrushes() { return EmbeddedPicture(QStringLiteral("TemplateMatchingBrushes")); }
Image WatercolorTexture() { return EmbeddedPicture(QStringLiteral("WatercolorTexture")); }
Image PencilTexture() { return EmbeddedPicture(QStringLiteral("PencilTexture")); }
Image DefaultImage() { return EmbeddedPicture(QStringLiteral("DefaultImage")); }
// Names missing from PictureResources give a null image.
Image RepositoryPicture(const QString& name) { return EmbeddedPicture(name); }
// Only a resource path is returned; nothing is loaded here.
QString InterfaceFontResource() { return QStringLiteral(":/velumbra/fonts/Inter-Regular.ttf"); }

Image Frame()
{
    {
        std::lock_guard lock(StateLock);
        // A set custom frame wins. The lock is released before the built-in frame is decoded.
        if (!State.Frame.isNull())
            return State.Frame;
    }
    return EmbeddedPicture(QStringLiteral("Frame"));
}

// Setting a null image brings back the built-in frame.
void SetFrame(const Image& frame)
{
    std::lock_guard lock(StateLock);
    State.Frame = frame;
}

// Built-in frames come first, decoded before StateLock is taken, then the added frames in the
// order they were added.
std::vector<NamedPicture> FrameList()
{
    std::vector<NamedPicture> list;
    for (const char* name : BuiltInFrames)
        list.push_back({QString::fromLatin1(name), EmbeddedPicture(QString::fromLatin1(name))});
    std::lock_guard lock(StateLock);
    list.insert(list.end(), State.CustomFrames.begin(), State.CustomFrames.end());
    return list;
}

void AddToFrameList(const QString& name, const Image& picture)
{
    std::lock_guard lock(StateLock);
    // Names are not checked, so duplicates simply append.
    State.CustomFrames.push_back({name, picture});
}

std::vector<NamedPicture> TextureList()
{
    std::vector<NamedPicture> list;
    for (const char* name : BuiltInTextures)
        list.push_back({QString::fromLatin1(name), EmbeddedPicture(QString::fromLatin1(name))});
    std::lock_guard lock(StateLock);
    list.insert(list.end(), State.CustomTextures.begin(), State.CustomTextures.end());
    return list;
}

void AddToTextureList(const QString& name, const Image& picture)
{
    std::lock_guard lock(StateLock);
    State.CustomTextures.push_back({name, picture});
}

// --- Watercolour texture luminance -----------------------------------------------

void LoadTextures()
{
    // The grid is computed outside the lock, so two first callers may both compute it and each
    // stores its result.
    auto grid = LuminanceGrid(WatercolorTexture());
    std::lock_guard lock(StateLock);
    State.TexturesLoaded = true;
    // On failure the pointer keeps its old value, but TexturesLoaded still stops any retry.
    if (grid)
        State.WatercolorTexturePixels = std::move(grid);
}

// Never returns null: when the texture could not be read, callers get an empty grid.
std::shared_ptr<const IntGrid> WatercolorTexturePixels()
{
    {
        std::lock_guard lock(StateLock);
        if (State.TexturesLoaded)
            return State.WatercolorTexturePixels ? State.WatercolorTexturePixels
                                                 : std::make_shared<const IntGrid>();
    }
    LoadTextures();
    std::lock_guard lock(StateLock);
    return State.WatercolorTexturePixels ? State.WatercolorTexturePixels : std::make_shared<const IntGrid>();
}

// --- The active brush sheet ---------------------------------------------------------

Image Brushes()
{
    std::lock_guard lock(StateLock);
    EnsureInitialised();
    return State.Brushes;
}

void SetBrushes(const Image& sheet)
{
    std::lock_guard lock(StateLock);
    // Initialising first stops a later first use from overwriting this sheet with the defaults.
    EnsureInitialised();
    State.Brushes = sheet;
}

bool CustomBrushesOn()
{
    std::lock_guard lock(StateLock);
    return State.CustomBrushesOn;
}

void SetCustomBrushesOn(bool on)
{
    std::lock_guard lock(StateLock);
    State.CustomBrushesOn = on;
}

int GlobalBrushCount()
{
    std::lock_guard lock(StateLock);
    return State.GlobalBrushCount;
}

void SetGlobalBrushCount(int count)
{
    std::lock_guard lock(StateLock);
    State.GlobalBrushCount = count;
}

void SelectBrushSheet(BrushSheet which)
{
    // The sheet is decoded before StateLock is taken.
    Image sheet;
    switch (which) {
    case BrushSheet::Pastel: sheet = PastelBrushes(); break;
    case BrushSheet::Watercolor: sheet = WatercolorBrushes(); break;
    case BrushSheet::Default:
    case BrushSheet::DefaultAllTips: sheet = DefaultBrushes(); break;
    case BrushSheet::None: return;
    }
    std::lock_guard lock(StateLock);
    EnsureInitialised();
    // While custom brushes are on, the custom sheet stays active and the decoded built-in sheet is
    // dropped.
    if (State.CustomBrushesOn)
        return;
    // Only DefaultAllTips resets the tip count; the other sheets keep the current count.
    if (which == BrushSheet::DefaultAllTips)
        State.GlobalBrushCount = DefaultBrushCount;
    State.Brushes = sheet;
}

// --- Custom brushes -----------------------------------------------------------------

int LoadBrushesToRepository(const QStringList& FileNames)
{
    // An empty list returns 0 and changes nothing.
    if (FileNames.isEmpty())
        return 0;
    std::vector<QImage> cells;
    qint64 budget = MaxBrushLoadPixels;
    for (const QString& path : FileNames) {
        if (int(cells.size()) >= MaxCustomBrushes)
            break;
        // The extension alone picks the reader; files with any other extension are skipped.
        if (HasExtension(path, ".zip"))
            CollectFromArchive(path, cells, budget);
        else if (HasExtension(path, ".png"))
            CollectFromPng(path, cells, budget);
    }
    const int n = int(cells.size());
    if (n == 0)
        return 0;
    const Image sheet = Image::FromQImage(SheetFromCells(cells));
    if (sheet.isNull())
        return 0;
    // The new sheet is installed here, while the tip count and the switch are set only by
    // LoadCustomBrushes.
    SetBrushes(sheet);
    return n;
}

// Returns an empty string on success and a message otherwise. A throw happens before SetBrushes,
// so a refused load keeps the previous sheet.
QString LoadCustomBrushes(const QStringList& FileNames)
{
    int count = 0;
    try {
        count = LoadBrushesToRepository(FileNames);
    } catch (const BrushLoadError& e) {
        return QString::fromStdString(e.what());
    }
    if (count <= 0) {
        // The previous sheet stays in use, so its tip count stays too: zeroing it
        // would leave the impasto effect with no tips to cut from a custom sheet.
        return QStringLiteral("Error loading custom brushes");
    }
    std::lock_guard lock(StateLock);
    // The count and the switch change together under one lock, so readers never see one without
    // the other.
    State.GlobalBrushCount = count;
    State.CustomBrushesOn = true;
    return {};
}

// Only the switch changes; the custom sheet stays active until the next SelectBrushSheet replaces
// it.
void ResetCustomBrushes() { SetCustomBrushesOn(false); }

// --- Brush tips -------------------------------------------------------------------------

std::vector<Image> CutBrushTips(const Image& Sheet, BrushCutMode Mode, std::vector<float>* Angles)
{
    return CutBrushTips(Sheet, Mode, GlobalBrushCount(), Angles);
}

std::vector<Image> CutBrushTips(const Image& Sheet, BrushCutMode Mode, int Count, std::vector<float>* Angles)
{
    std::vector<Image> tips;
    if (Angles)
        Angles->clear();
    if (Sheet.isNull())
        return tips;
    // Filtered mode visits every whole row of the sheet, (height / cell) × columns cells;
    // otherwise Count cells are visited, with negative counts treated as 0.
    const int cells = Mode == BrushCutMode::Filtered ? (Sheet.height() / BrushCellSize) * BrushSheetColumns
                                                       : std::max(0, Count);
    // Five points down the cell's vertical centre line at x = 128. A tip is kept if any of them
    // has alpha above 10, so a tip that is empty along that line is dropped even if it has pixels
    // elsewhere.
    static constexpr int SampleY[] = {64, 96, 128, 160, 192};
    for (int i = 0; i < cells; ++i) {
        const int row = i / BrushSheetColumns, column = i % BrushSheetColumns;
        // Cutting stops at the first cell past the sheet's edge, for instance when Count exceeds
        // what the sheet holds.
        if (Sheet.width() < BrushCellSize * (column + 1) || Sheet.height() < BrushCellSize * (row + 1))
            break;
        const Image tip =
            Sheet.subset(QRect(BrushCellSize * column, BrushCellSize * row, BrushCellSize, BrushCellSize));
        if (tip.isNull())
            break;
        if (Mode == BrushCutMode::Filtered) {
            bool hit = false;
            for (int y : SampleY)
                hit = hit || AlphaOf(tip.constRow(y)[128]) > 10;
            if (!hit)
                continue;
        }
        tips.push_back(tip);
        // Angles stays parallel to tips, because skipped cells add to neither.
        if (Angles)
            Angles->push_back(BrushTipAngle(tip));
    }
    return tips;
}

// Returns the orientation in radians, in (−π/2, π/2], of the alpha-weighted second central
// moments. A horizontal line has mu02 = mu11 = 0, so atan2(0, +) gives 0. A vertical line gives
// atan2(0, −) = π and hence π/2. A round blob gives atan2(0, 0), which is 0. Because y grows
// downward, positive angles turn clockwise on screen.
float TipMomentAngle(const Image& Tip, int MinAlpha, double MinMass)
{
    if (Tip.isNull() || Tip.width() <= 0 || Tip.height() <= 0)
        return 0.0f;
    const int w = Tip.width(), h = Tip.height();
    // MinAlpha is clamped to at least 1, so fully transparent pixels never count.
    const unsigned minAlpha = unsigned(std::max(1, MinAlpha));
    double m = 0, mx = 0, my = 0;
    for (int y = 0; y < h; ++y) {
        const Argb* row = Tip.constRow(y);
        for (int x = 0; x < w; ++x) {
            const unsigned a = AlphaOf(row[x]);
            if (a >= minAlpha) {
                m += a;
                mx += double(a) * x;
                my += double(a) * y;
            }
        }
    }
    // Tips lighter than MinMass, empty ones included, get angle 0.
    if (m < MinMass)
        return 0.0f;
    const double cx = mx / m, cy = my / m;
    double mu20 = 0, mu02 = 0, mu11 = 0;
    for (int y = 0; y < h; ++y) {
        const Argb* row = Tip.constRow(y);
        for (int x = 0; x < w; ++x) {
            const unsigned a = AlphaOf(row[x]);
            if (a >= minAlpha) {
                const double dx = x - cx, dy = y - cy;
                mu20 += a * dx * dx;
                mu02 += a * dy * dy;
                mu11 += a * dx * dy;
            }
        }
    }
    return float(0.5 * std::atan2(2 * mu11, mu20 - mu02));
}

// Every visible pixel counts, and a total alpha of 1 is enough mass.
float BrushTipAngle(const Image& Tip) { return TipMomentAngle(Tip, 1, 1.0); }

// Resets the slots but keeps the decoded picture cache and the watercolour luminance grid.
// EnsureInitialised then restores DefaultBrushes as the active sheet.
void ResetRepositoryForTesting()
{
    std::lock_guard lock(StateLock);
    State.Initialised = false;
    State.CustomBrushesOn = false;
    State.GlobalBrushCount = DefaultBrushCount;
    State.Frame = Image();
    State.CustomFrames.clear();
    State.CustomTextures.clear();
    EnsureInitialised();
}

} // namespace velumbra
