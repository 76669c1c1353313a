// The desktop program: splash, then the main window; a picture named first on
// the command line opens at start-up, otherwise the demonstration image.
//
// Options: --no-splash (straight to the main window), --empty (start without
// a picture, showing the drop zone), --report-startup (print the time to a
// usable window and quit).

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <string_view>

#include "app/main_window.h"
#include "effects/painting/brush_repository.h"
#include "engine/runner.h"
#include "app/splash_window.h"

using namespace velumbra;

namespace {

constexpr const char* kVersion = "4.0";

//! Registers the interface font "Inter-Regular.ttf" (the embedded copy, or
//! the file beside the program) and makes "Inter" the family of every control.
void ApplyInterFont()
{
    QString path = QDir(QCoreApplication::applicationDirPath()).filePath("Inter-Regular.ttf");
    if (!QFileInfo::exists(path))
        path = InterfaceFontResource();
    if (QFileInfo::exists(path) && QFontDatabase::addApplicationFont(path) < 0)
        QMessageBox::warning(nullptr, "Velumbra", "Failed to register font: " + path + " could not be read");
    QFont f("Inter");
    f.setPixelSize(13);
    f.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(f);
}

} // namespace

int main(int argc, char** argv)
{
    // Help and version go to the terminal before any window system is needed.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs("Usage: velumbra [--no-splash] [--empty] [--report-startup] [PICTURE]\n"
                       "\n"
                       "Turns photographs into drawings and paintings.\n"
                       "\n"
                       "  PICTURE            Open this picture at start-up (otherwise the demonstration image).\n"
                       "  --no-splash        Go straight to the main window.\n"
                       "  --empty            Start without a picture, showing the drop zone.\n"
                       "  --report-startup   Print the time to a usable window and quit.\n"
                       "  -h, --help         Show this help.\n"
                       "  -v, --version      Show the version.\n",
                       stdout);
            return 0;
        }
        if (a == "--version" || a == "-v") {
            std::printf("Velumbra %s\n", kVersion);
            return 0;
        }
    }
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velumbra");
    QApplication::setApplicationVersion(kVersion);
    QApplication::setDesktopFileName("app.velumbra.Velumbra");
    QApplication::setWindowIcon(QIcon(":/velumbra/app/icon.svg"));
    try {
        QStringList args = QCoreApplication::arguments().mid(1);
        const bool noSplash = args.removeAll("--no-splash") > 0;
        const bool empty = args.removeAll("--empty") > 0;
        const bool report = args.removeAll("--report-startup") > 0;

        ApplyInterFont();
        SplashWindow splash;
        MainWindow* window = nullptr;
        bool windowGone = false;
        qint64 splashMs = 0;

        auto openMainWindow = [&] {
            splashMs = sinceStart.elapsed();
            window = new MainWindow;
            window->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(window, &QObject::destroyed, [&] { windowGone = true; });
            QObject::connect(window, &MainWindow::aboutBoxRequested, &splash,
                             [&] { splash.showAsAboutBox(window); });
            window->show();
            // The picture opens as the window shows, before its late
            // initialisation maximises it (which then fits the picture).
            if (!window->openFromCommandLine(args) && !empty)
                window->openDefaultImage();
            QCoreApplication::processEvents();
            splash.hide();
            if (report) {
                QTimer::singleShot(0, window, [&] {
                    window->finishStartup();
                    QCoreApplication::processEvents();
                    std::fprintf(stderr, "usable window after %lld ms (excluding splash)\n",
                                 static_cast<long long>(sinceStart.elapsed() - splashMs));
                    QApplication::quit();
                });
            }
        };
        if (noSplash || report) {
            openMainWindow();
        } else {
            splash.show();
            splash.play();
            QTimer::singleShot(5500, &splash, openMainWindow);
        }
        const int code = app.exec();
        // Orderly shutdown however the program ends: the window stops the
        // effects and detaches from the runner; then give cancelled workers a
        // moment to unwind before the process tears down.
        if (window && !windowGone)
            delete window;
        WaitForEffectJobs(3000);
        return code;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Velumbra",
                              QString("Velumbra startup error: ") + QString::fromLocal8Bit(e.what()) +
                                  "\r\n\r\nThe application will now exit.");
        return 1;
    }
}
