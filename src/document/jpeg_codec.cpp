/*
 * Decodes and encodes JPEG with libjpeg, reading a whole file from memory and writing into a
 * buffer that grows, with BGRA rows passing straight between the library and the picture's rows.
 * Every call into the library runs inside a small function that sets a jump point first. The error
 * handler records each message in a list the caller owns, and it unwinds a fatal error to that
 * jump point, which makes the function return false. JpegReader is used in order: readHeader
 * creates the decoder and collects the comment, Exif and ICC segments; size and handlesColours
 * then judge the file; decode fills a surface and turns it upright from the Exif orientation.
 * EncodeJpeg turns the picture's texts into comment segments before it encodes.
 */
#include "document/jpeg_codec.h"

#include <QColorSpace>
#include <QMap>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace velumbra {

bool JpegViaToolkit() { return qEnvironmentVariableIsSet("VELUMBRA_JPEG_VIA_QT"); }

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the setjmp of the function that called into the library.
// Those functions hold only plain values, so nothing is left undestroyed.
struct ErrorManager {
    // Must stay the first member, so the callbacks can cast the library's error-manager pointer
    // back to the whole ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    QStringList* messages;
};

QString MessageOf(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    return QString::fromLocal8Bit(text);
}

extern "C" void KeepMessage(j_common_ptr info)
{
    // The library's emit_message calls this for the first warning only, as it
    // did for the toolkit's plugin, whose reports the reader judged the same way.
    reinterpret_cast<ErrorManager*>(info->err)->messages->append(MessageOf(info));
}

extern "C" void StopOnError(j_common_ptr info)
{
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    err->messages->append(MessageOf(info));
    // Lands at the setjmp of the guarded function that is running, which then returns false; the
    // library call that failed never returns.
    std::longjmp(err->jump, 1);
}

void InstallErrorManager(ErrorManager& err, QStringList* messages)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = StopOnError;
    err.pub.output_message = KeepMessage;
    err.messages = messages;
}

// The whole file is in memory. Past its end the decoder is fed end markers,
// silently, like the toolkit's plugin: the structure check has already
// refused files that stop short.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

extern "C" void InitSource(j_decompress_ptr) {}
extern "C" boolean FillInput(j_decompress_ptr info)
{
    // Each call offers the same two bytes, so a decoder that reads past the data sees end markers
    // for as long as it asks.
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = 2;
    return TRUE;
}
extern "C" void SkipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = info->src;
    // Skipping 5 with 2 bytes left: the count drops to 3, then to 1, with a refill each time, and
    // then one of the two end-marker bytes is passed, leaving 1.
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        FillInput(info);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}
extern "C" void TermSource(j_decompress_ptr) {}

//! Reads an Exif block as QDataStream would: past the end, values read as 0
//! and the reader is no longer ok.
struct ExifStream {
    const uchar* data;
    qsizetype size;
    qsizetype pos = 0;
    bool little = false;
    bool ok = true;

    quint32 read(int bytes)
    {
        // A read that would cross the end moves to the end and fails, so every later read also
        // gives 0.
        if (size - pos < bytes) {
            pos = size;
            ok = false;
            return 0;
        }
        quint32 v = 0;
        for (int i = 0; i < bytes; ++i) {
            const quint32 b = data[pos + i];
            // The bytes 2A 00 read little-endian and 00 2A read big-endian both give 0x2A.
            v |= little ? b << (8 * i) : b << (8 * (bytes - 1 - i));
        }
        pos += bytes;
        return v;
    }
};

} // namespace

int JpegExifOrientation(QByteArrayView app1)
{
    constexpr qsizetype kHeader = 6;  // "Exif\0\0"
    if (app1.size() < kHeader || std::memcmp(app1.data(), "Exif\0\0", kHeader) != 0)
        return 1;
    ExifStream in{reinterpret_cast<const uchar*>(app1.data()), app1.size(), kHeader};
    // The TIFF byte-order mark, II for little-endian or MM for big-endian; Exif offsets count from
    // here, hence the kHeader added to each.
    const quint32 order = in.read(2);
    if (order == 0x4949)
        in.little = true;
    else if (order != 0x4D4D)
        return 1;
    // The TIFF marker 42 must follow; ok also catches a block too short to hold it.
    if (in.read(2) != 0x2A || !in.ok)
        return 1;
    quint32 offset = in.read(4);
    // At most ten directories, each after the one before.
    for (int n = 0; n < 10; ++n) {
        // A negative skip means the directory would begin before the current read position, and an
        // offset at or past the end leaves nothing to read; both give 1.
        const qint64 skip = qint64(offset) - (in.pos - kHeader);
        if (skip < 0 || qint64(offset) + kHeader >= app1.size())
            return 1;
        in.pos = qsizetype(offset) + kHeader;
        // Each entry is twelve bytes. The little-endian entry 12 01 03 00 01 00 00 00 06 00 00 00
        // is tag 0x0112, type 3, count 1 and value 6, and gives 6.
        for (quint32 entries = in.read(2); entries > 0 && in.ok; --entries) {
            // The initialisers of one declaration run in order. value is the first two bytes of
            // the four-byte value field, and the read after it drops the other two.
            const quint32 tag = in.read(2), type = in.read(2), count = in.read(4), value = in.read(2);
            in.read(2);
            // The first Orientation tag decides: a single SHORT (type 3) from 1 to 8 is returned,
            // and anything else gives 1.
            if (tag == 0x0112)
                return count == 1 && type == 3 && value >= 1 && value <= 8 ? int(value) : 1;
        }
        offset = in.read(4);
        if (!in.ok || offset == 0)
            return 1;
    }
    return 1;
}

Image TurnUpright(const Image& stored, int orientation)
{
    if (orientation <= 1 || orientation > 8 || stored.isNull())
        return stored;
    const int w = stored.width(), h = stored.height();
    const bool turned = orientation >= 5;
    const int ow = turned ? h : w, oh = turned ? w : h;
    // The stored pixel shown at (x, y) is at (ax·x + bx·y + cx, ay·x + by·y + cy).
    int ax = 1, bx = 0, cx = 0, ay = 0, by = 1, cy = 0;
    // Take orientation 6 with w 4 and h 3: the output is 3 × 4, and shown (x, y) reads stored (y,
    // 2 − x), so the bottom-left stored pixel lands at the top left.
    switch (orientation) {
    case 2: ax = -1; cx = w - 1; break;                                  // mirrored
    case 3: ax = -1; cx = w - 1; by = -1; cy = h - 1; break;             // upside down
    case 4: by = -1; cy = h - 1; break;                                  // flipped
    case 5: ax = 0; bx = 1; ay = 1; by = 0; break;                       // transposed
    case 6: ax = 0; bx = 1; ay = -1; by = 0; cy = h - 1; break;          // turn clockwise
    case 7: ax = 0; bx = -1; cx = w - 1; ay = -1; by = 0; cy = h - 1; break;  // transversed
    case 8: ax = 0; bx = -1; cx = w - 1; ay = 1; by = 0; break;          // turn anticlockwise
    }
    Surface out(ow, oh);
    if (out.isNull())
        return {};
    qsizetype rowBytes = 0;
    const Argb* src = stored.peekPixels(&rowBytes);
    const qsizetype stride = rowBytes / qsizetype(sizeof(Argb));
    // One step right in the output moves the source by ax columns and ay rows, so a tile row costs
    // one add per pixel; for orientation 6 each step is one stored row up.
    const qsizetype step = ax + qsizetype(ay) * stride;
    // Tiles keep the scattered reads of a quarter turn within the cache.
    constexpr int kTile = 64;
    for (int ty = 0; ty < oh; ty += kTile)
        for (int tx = 0; tx < ow; tx += kTile) {
            const int yEnd = std::min(oh, ty + kTile), xEnd = std::min(ow, tx + kTile);
            for (int y = ty; y < yEnd; ++y) {
                Argb* dst = out.row(y);
                const Argb* p = src + (qsizetype(ax) * tx + qsizetype(bx) * y + cx)
                              + (qsizetype(ay) * tx + qsizetype(by) * y + cy) * stride;
                for (int x = tx; x < xEnd; ++x, p += step)
                    dst[x] = *p;
            }
        }
    QImage& q = out.qimage();
    const QImage& from = stored.qimage();
    q.setDotsPerMeterX(from.dotsPerMeterX());
    q.setDotsPerMeterY(from.dotsPerMeterY());
    for (const QString& key : from.textKeys())
        q.setText(key, from.text(key));
    return std::move(out).intoImage();
}

// ---------------------------------------------------------------------------
// Reading

struct JpegReader::State {
    // Held on the heap, so the addresses of err and source that the decoder keeps stay put.
    jpeg_decompress_struct info{};
    ErrorManager err{};
    jpeg_source_mgr source{};
    bool created = false;
};

JpegReader::JpegReader(QByteArrayView file) : s_(std::make_unique<State>())
{
    InstallErrorManager(s_->err, &messages_);
    s_->info.err = &s_->err.pub;
    s_->source.init_source = InitSource;
    s_->source.fill_input_buffer = FillInput;
    s_->source.skip_input_data = SkipInput;
    s_->source.resync_to_restart = jpeg_resync_to_restart;
    s_->source.term_source = TermSource;
    s_->source.next_input_byte = reinterpret_cast<const JOCTET*>(file.data());
    s_->source.bytes_in_buffer = size_t(file.size());
}

JpegReader::~JpegReader()
{
    if (s_->created)
        jpeg_destroy_decompress(&s_->info);
}

namespace {

bool ReadHeaderGuarded(jpeg_decompress_struct* info, ErrorManager* err, jpeg_source_mgr* source, bool* created)
{
    if (setjmp(err->jump))
        return false;
    *created = true;
    jpeg_create_decompress(info);
    // Attached after creation, which clears the struct apart from its error manager.
    info->err = &err->pub;
    info->src = source;
    jpeg_save_markers(info, JPEG_COM, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);  // Exif
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);  // ICC profile
    jpeg_read_header(info, TRUE);
    // Sets output_width and output_height now, so size() can report them before any pixel is
    // allocated.
    jpeg_calc_output_dimensions(info);
    return true;
}

bool DecodeGuarded(jpeg_decompress_struct* info, ErrorManager* err, uchar* bits, qsizetype rowBytes)
{
    if (setjmp(err->jump))
        return false;
    // The bytes come out as B, G, R, A with A at 0xFF, which is the memory layout of 32-bit ARGB
    // on little-endian machines.
    info->out_color_space = JCS_EXT_BGRA;  // opaque, so already premultiplied
    jpeg_start_decompress(info);
    constexpr int kRows = 16;
    JSAMPROW rows[kRows];
    // jpeg_read_scanlines may return fewer rows than asked, so each batch restarts from
    // output_scanline; the row pointers lead straight into the surface.
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        const int count = int(std::min<JDIMENSION>(kRows, info->output_height - first));
        for (int i = 0; i < count; ++i)
            rows[i] = bits + qsizetype(first + JDIMENSION(i)) * rowBytes;
        jpeg_read_scanlines(info, rows, JDIMENSION(count));
    }
    jpeg_finish_decompress(info);
    return true;
}

} // namespace

bool JpegReader::readHeader()
{
    jpeg_decompress_struct& info = s_->info;
    if (!ReadHeaderGuarded(&info, &s_->err, &s_->source, &s_->created))
        return false;
    QByteArray exif;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        const auto* data = reinterpret_cast<const char*>(m->data);
        if (m->marker == JPEG_COM) {
            // "Key: value", or the whole comment as the description.
            const QString s = QString::fromUtf8(data, qsizetype(m->data_length));
            const qsizetype colon = s.indexOf(QLatin1String(": "));
            // A space before the colon means there is no key: 'Title: Dawn' gives the key Title
            // and the value Dawn, while 'Seen at 5: dusk' becomes one description.
            if (colon == -1 || s.indexOf(u' ') < colon)
                texts_.append({QStringLiteral("Description"), s});
            else
                texts_.append({s.left(colon), s.mid(colon + 2)});
        } else if (m->marker == JPEG_APP0 + 1) {
            // All APP1 payloads are joined in file order before the orientation is looked up.
            exif.append(data, qsizetype(m->data_length));
        } else if (m->marker == JPEG_APP0 + 2 && m->data_length > 128 + 4 + 14
                   && std::strcmp(data, "ICC_PROFILE") == 0) {
            // Drops the 14-byte chunk header, which is the name with its terminator and two chunk
            // counters; the length test asks for more than an ICC header (128) and a tag count (4)
            // after it.
            profile_.append(data + 14, qsizetype(m->data_length) - 14);
        }
    }
    orientation_ = exif.isEmpty() ? 1 : JpegExifOrientation(exif);
    return true;
}

QSize JpegReader::size() const
{
    if (!s_->created)
        return {};
    return QSize(int(s_->info.output_width), int(s_->info.output_height));
}

bool JpegReader::handlesColours() const
{
    const J_COLOR_SPACE model = s_->info.jpeg_color_space;
    if (model != JCS_YCbCr && model != JCS_GRAYSCALE && model != JCS_RGB)
        return false;
    if (profile_.isEmpty())
        return true;
    const QColorSpace profile = QColorSpace::fromIccProfile(profile_);
    // An unreadable profile counts as none and is handled here like sRGB.
    return !profile.isValid() || profile == QColorSpace(QColorSpace::SRgb);
}

Image JpegReader::decode()
{
    const QSize stored = size();
    if (stored.isEmpty())
        return {};
    Surface pixels(stored.width(), stored.height());
    if (pixels.isNull())
        return {};
    if (!DecodeGuarded(&s_->info, &s_->err, pixels.qimage().bits(), pixels.rowBytes()))
        return {};
    QImage& q = pixels.qimage();
    const jpeg_decompress_struct& info = s_->info;
    // Unit 1 is dots per inch: 72 becomes 100 × 72 / 2.54 = 2834.6, truncated to 2834 per metre.
    // Unit 2 is dots per centimetre, multiplied by 100; unit 0 gives only an aspect ratio and
    // leaves the surface's own resolution.
    if (info.density_unit == 1) {
        q.setDotsPerMeterX(int(100. * info.X_density / 2.54));
        q.setDotsPerMeterY(int(100. * info.Y_density / 2.54));
    } else if (info.density_unit == 2) {
        q.setDotsPerMeterX(int(100. * info.X_density));
        q.setDotsPerMeterY(int(100. * info.Y_density));
    }
    for (const auto& [key, value] : texts_)
        q.setText(key, value);
    return TurnUpright(std::move(pixels).intoImage(), orientation_);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

//! The encoded stream, in memory the encoder grows as it goes; it stays owned
//! here whatever happens, so a failed encoding frees it like a finished one.
struct Destination {
    // First member, so the library's destination pointer can be cast back to the Destination.
    jpeg_destination_mgr pub;
    unsigned char* data = nullptr;
    size_t capacity = 0;
    size_t size = 0;
};

[[noreturn]] void OutOfMemory(j_compress_ptr info)
{
    // Raises the library's out-of-memory error, so StopOnError records it and jumps back into
    // EncodeGuarded.
    info->err->msg_code = JERR_OUT_OF_MEMORY;
    (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    std::abort();  // error_exit never returns
}

extern "C" void StartDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    // Room for a photograph at the program's quality, which is seldom more than
    // 3 bits a pixel; pages past what is written are never touched.
    dest->capacity = std::max<size_t>(size_t(1) << 16, size_t(info->image_width) * info->image_height / 2);
    dest->data = static_cast<unsigned char*>(std::malloc(dest->capacity));
    if (!dest->data)
        OutOfMemory(info);
    dest->pub.next_output_byte = dest->data;
    dest->pub.free_in_buffer = dest->capacity;
}

extern "C" boolean GrowDestination(j_compress_ptr info)
{
    // Called when the whole buffer is full.
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    // The data so far stays in place and writing resumes after it: from 65,536 bytes the buffer
    // grows to 131,072, and the next byte goes to offset 65,536.
    const size_t grown = dest->capacity * 2;
    auto* data = static_cast<unsigned char*>(std::realloc(dest->data, grown));
    if (!data)
        OutOfMemory(info);
    dest->data = data;
    dest->pub.next_output_byte = data + dest->capacity;
    dest->pub.free_in_buffer = grown - dest->capacity;
    dest->capacity = grown;
    return TRUE;
}

extern "C" void FinishDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    dest->size = dest->capacity - dest->pub.free_in_buffer;
}

bool EncodeGuarded(jpeg_compress_struct* info, ErrorManager* err, bool* created, Destination* dest,
                   const uchar* bits, qsizetype rowBytes, int width, int height, int quality, int dotsPerInch,
                   const QList<QByteArray>* comments)
{
    if (setjmp(err->jump))
        return false;
    *created = true;
    jpeg_create_compress(info);
    info->err = &err->pub;
    info->dest = &dest->pub;
    info->image_width = JDIMENSION(width);
    info->image_height = JDIMENSION(height);
    // BGRX makes the library skip every fourth byte, so alpha never reaches the file.
    info->input_components = 4;
    info->in_color_space = JCS_EXT_BGRX;
    // Must come before the density and quality lines, since it resets both.
    jpeg_set_defaults(info);
    info->density_unit = 1;
    info->X_density = UINT16(dotsPerInch);
    info->Y_density = UINT16(dotsPerInch);
    jpeg_set_quality(info, quality, TRUE);  // baseline tables, as every reader takes
    jpeg_start_compress(info, TRUE);
    // Comment markers may only be written after jpeg_start_compress and before the first scanline.
    for (const QByteArray& c : *comments)
        jpeg_write_marker(info, JPEG_COM, reinterpret_cast<const JOCTET*>(c.constData()), unsigned(c.size()));
    constexpr int kRows = 16;
    JSAMPROW rows[kRows];
    while (info->next_scanline < info->image_height) {
        const JDIMENSION first = info->next_scanline;
        const int count = int(std::min<JDIMENSION>(kRows, info->image_height - first));
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<uchar*>(bits + qsizetype(first + JDIMENSION(i)) * rowBytes);
        jpeg_write_scanlines(info, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(info);
    return true;
}

} // namespace

QByteArray EncodeJpeg(const QImage& picture, int quality, int dotsPerInch)
{
    const QImage::Format format = picture.format();
    if (picture.isNull() || picture.colorSpace().isValid()
        || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_ARGB32_Premultiplied))
        return {};
    // The picture's texts as comments, "Key: value", in the order of their keys.
    QMap<QString, QString> texts;
    // Texts with an empty key are dropped, and the QMap sorts the rest by key.
    for (const QString& key : picture.textKeys())
        if (!key.isEmpty())
            texts.insert(key, picture.text(key));
    QList<QByteArray> comments;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        QByteArray comment = it.key().toUtf8();
        if (!comment.isEmpty())
            comment += ": ";
        comment += it.value().toUtf8();
        // A marker segment's 16-bit length includes its own two bytes, so 65533 is the longest
        // payload one comment segment holds.
        comments.append(comment.left(65533));
    }

    jpeg_compress_struct info{};
    ErrorManager err{};
    QStringList messages;
    InstallErrorManager(err, &messages);
    info.err = &err.pub;
    bool created = false;
    Destination dest;
    dest.pub.init_destination = StartDestination;
    dest.pub.empty_output_buffer = GrowDestination;
    dest.pub.term_destination = FinishDestination;
    const bool ok = EncodeGuarded(&info, &err, &created, &dest, picture.constBits(), picture.bytesPerLine(),
                                  picture.width(), picture.height(), std::clamp(quality, 0, 100), dotsPerInch,
                                  &comments);
    // Reached whether EncodeGuarded finished or jumped out, so a created compressor is destroyed
    // either way.
    if (created)
        jpeg_destroy_compress(&info);
    QByteArray encoded;
    if (ok && dest.data)
        encoded = QByteArray(reinterpret_cast<const char*>(dest.data), qsizetype(dest.size));
    std::free(dest.data);
    return encoded;
}

} // namespace velumbra
