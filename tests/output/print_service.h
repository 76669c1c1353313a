#pragma once
// Printing tests against a real print service: a private CUPS scheduler with
// a PDF queue (tests/output/print_service_session.sh), and measurements of
// the pages it printed (rendered with poppler's pdftoppm).
//
// Set CUPS_SERVER with PrintServiceSession::socketFor() before the program's
// first use of the print service: the CUPS library reads it only once.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRectF>
#include <QString>
#include <QThread>

namespace velumbra::test {

class PrintServiceSession {
public:
    PrintServiceSession() = default;
    PrintServiceSession(const PrintServiceSession&) = delete;
    ~PrintServiceSession() { stop(); }

    //! The socket the scheduler started in `dir` listens on.
    static QString socketFor(const QString& dir) { return QDir(dir).filePath(QStringLiteral("cups/cups.sock")); }

    //! Starts the scheduler in `dir` with a PDF queue `queue`, the default
    //! printer; false with error() saying why.
    bool start(const QString& dir, const QString& queue)
    {
        process_.setProgram(QStringLiteral("bash"));
        process_.setArguments({QStringLiteral(VELUMBRA_SOURCE_DIR "/tests/output/print_service_session.sh"),
                               QDir(dir).filePath(QStringLiteral("cups")), queue});
        process_.start();
        const QString answer = readLine(30000);
        if (!answer.startsWith(QLatin1String("ready "))) {
            error_ = answer + QLatin1Char('\n') + QString::fromLocal8Bit(process_.readAllStandardError());
            return false;
        }
        return true;
    }

    //! Waits for the queue to finish and moves the PDF it wrote to `target`.
    bool takePdf(const QString& target) { return ask(QStringLiteral("take ") + target, 70000) == QLatin1String("ok"); }
    int jobs() { return ask(QStringLiteral("jobs"), 15000).toInt(); }
    bool removeQueue() { return ask(QStringLiteral("remove-queue"), 15000) == QLatin1String("ok"); }

    QString error() const { return error_; }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.write("stop\n");
        process_.closeWriteChannel();
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QString ask(const QString& command, int timeoutMs)
    {
        process_.write((command + QLatin1Char('\n')).toLocal8Bit());
        const QString answer = readLine(timeoutMs);
        if (answer.startsWith(QLatin1String("error")) || answer.isEmpty())
            error_ = answer + QLatin1Char('\n') + QString::fromLocal8Bit(process_.readAllStandardError());
        return answer;
    }

    QString readLine(int timeoutMs)
    {
        while (!process_.canReadLine()) {
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(timeoutMs))
                return process_.canReadLine() ? QString::fromLocal8Bit(process_.readLine()).trimmed() : QString();
        }
        return QString::fromLocal8Bit(process_.readLine()).trimmed();
    }

    QProcess process_;
    QString error_;
};

//! A printed page rendered at `dpi`, or a null image with `error` set.
inline QImage RenderPrintedPage(const QString& pdf, double dpi, QString* error)
{
    const QString stem = pdf + QStringLiteral("-page");
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-singlefile"),
                                              QStringLiteral("-png"), pdf, stem});
    if (!render.waitForFinished(60000) || render.exitCode() != 0) {
        *error = QStringLiteral("pdftoppm failed: ") + QString::fromLocal8Bit(render.readAllStandardError());
        return QImage();
    }
    QImage page(stem + QStringLiteral(".png"));
    if (page.isNull())
        *error = QStringLiteral("pdftoppm wrote no picture");
    return page.convertToFormat(QImage::Format_RGB32);
}

//! The number of pages of a PDF (pdfinfo), 0 when it cannot be read.
inline int PdfPageCount(const QString& pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    if (!info.waitForFinished(30000))
        return 0;
    for (const QString& line : QString::fromLocal8Bit(info.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return 0;
}

//! The bounding box, in millimetres, of what is printed on the page: every
//! pixel that is not paper white.
inline QRectF InkBoxMm(const QImage& page, double dpi)
{
    QRect box;
    for (int y = 0; y < page.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            if (qRed(row[x]) < 235 || qGreen(row[x]) < 235 || qBlue(row[x]) < 235)
                box |= QRect(x, y, 1, 1);
    }
    const double mm = 25.4 / dpi;
    return QRectF(box.left() * mm, box.top() * mm, box.width() * mm, box.height() * mm);
}

inline QRgb ColourAtMm(const QImage& page, double dpi, QPointF mm)
{
    return page.pixel(int(mm.x() / 25.4 * dpi), int(mm.y() / 25.4 * dpi));
}

//! The test picture, 600 × 300: an opaque blue frame 20 pixels wide around a
//! green left half and a fully transparent right half.
inline QImage MakePrintPicture()
{
    QImage img(600, 300, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x20, 0x40, 0x80));
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(20, 20, 280, 260, QColor(0x20, 0xA0, 0x40));
    p.fillRect(300, 20, 280, 260, Qt::transparent);
    return img;
}

inline bool IsPrintedGreen(QRgb c) { return qRed(c) < 80 && qGreen(c) > 120 && qBlue(c) < 110; }
inline bool IsPaperWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

//! Checks a PDF the queue printed MakePrintPicture() into: one page of
//! `pageMm`, the picture at `pictureMm` on it within 1 mm, its green half
//! green and its transparent half white. A landscape page may also come out
//! as a printer prints it: turned a quarter counter-clockwise onto a portrait
//! sheet, its top along the sheet's left edge. Returns what is wrong, or
//! nothing.
inline QString CheckPrintedPicture(const QString& pdf, QSizeF pageMm, QRectF pictureMm)
{
    constexpr double dpi = 100;
    if (const int pages = PdfPageCount(pdf); pages != 1)
        return QStringLiteral("%1 pages, not one").arg(pages);
    QString error;
    const QImage page = RenderPrintedPage(pdf, dpi, &error);
    if (page.isNull())
        return error;
    const QSizeF sheetMm(page.width() * 25.4 / dpi, page.height() * 25.4 / dpi);
    QPointF greenMm(pictureMm.left() + pictureMm.width() * 0.25, pictureMm.center().y());
    QPointF clearMm(pictureMm.left() + pictureMm.width() * 0.75, pictureMm.center().y());
    if (pageMm.width() > pageMm.height() && sheetMm.width() < sheetMm.height()) {
        // (x, y) on the landscape page lies at (y, page width - x) on the sheet.
        const auto turn = [&](QPointF p) { return QPointF(p.y(), pageMm.width() - p.x()); };
        pictureMm = QRectF(turn(pictureMm.topRight()), turn(pictureMm.bottomLeft()));
        greenMm = turn(greenMm);
        clearMm = turn(clearMm);
        pageMm.transpose();
    }
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1.0; };
    if (!near(sheetMm.width(), pageMm.width()) || !near(sheetMm.height(), pageMm.height()))
        return QStringLiteral("the page is %1 × %2 mm, not %3 × %4 mm")
            .arg(sheetMm.width())
            .arg(sheetMm.height())
            .arg(pageMm.width())
            .arg(pageMm.height());
    const QRectF ink = InkBoxMm(page, dpi);
    if (!near(ink.left(), pictureMm.left()) || !near(ink.top(), pictureMm.top()) ||
        !near(ink.right(), pictureMm.right()) || !near(ink.bottom(), pictureMm.bottom()))
        return QStringLiteral("the picture is at %1, %2 mm, %3 × %4 mm, not at %5, %6 mm, %7 × %8 mm")
            .arg(ink.left())
            .arg(ink.top())
            .arg(ink.width())
            .arg(ink.height())
            .arg(pictureMm.left())
            .arg(pictureMm.top())
            .arg(pictureMm.width())
            .arg(pictureMm.height());
    if (!IsPrintedGreen(ColourAtMm(page, dpi, greenMm)))
        return QStringLiteral("the green half is not green");
    if (!IsPaperWhite(ColourAtMm(page, dpi, clearMm)))
        return QStringLiteral("the transparent half is not white");
    return QString();
}

} // namespace velumbra::test
