#pragma once
// Shared set-up of the fuzz targets: an application object for Qt's picture
// plugins, and a scratch file for the routines that read files by name.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>
#include <unistd.h>

namespace velumbra::fuzz {

inline void StartApplication()
{
    static int argc = 1;
    static char name[] = "velumbra-fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Decoder complaints about every hostile input would drown the fuzzer's own output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QGuiApplication app(argc, argv);
}

//! A file in a private scratch folder holding the bytes; its name ends in `suffix`.
inline QString ScratchFile(const uint8_t* data, size_t size, const char* suffix)
{
    static const QString folder = [] {
        const QString path = QDir::tempPath() + QStringLiteral("/velumbra-fuzz-%1").arg(::getpid());
        QDir().mkpath(path);
        return path;
    }();
    const QString name = folder + QStringLiteral("/input") + QLatin1String(suffix);
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    return name;
}

} // namespace velumbra::fuzz
