#pragma once
// velumbra-cli: shared pieces of the command line front end.
//
// Each subcommand is one entry of Subcommands() with a function that takes its
// own arguments. A subcommand reports a problem by throwing CliError; main()
// prints it as one line on stderr and exits with its code.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/image.h"
#include "engine/pixel.h"

namespace velumbra {
struct NamedPicture;
}

class QCommandLineParser;

namespace velumbra::cli {

enum ExitCode {
    ExitOk = 0,
    ExitFailure = 1,      //!< a file could not be read or written, an effect failed
    ExitUsage = 2,        //!< the command line itself is wrong
    ExitInterrupted = 130 //!< Ctrl+C
};

struct CliError {
    int code;
    QString message;
};

[[noreturn]] inline void UsageError(const QString& message) { throw CliError{ExitUsage, message}; }
[[noreturn]] inline void Failure(const QString& message) { throw CliError{ExitFailure, message}; }

//! A usage error when an option that takes a value was given more than once
//! (the last would silently win); options named in `repeatable` may repeat.
void RejectRepeatedOptions(const QCommandLineParser& parser, const QStringList& repeatable = {});
//! A file name as messages show it (bytes the terminal cannot show as U+FFFD).
QString Shown(const QString& fileName);

struct Subcommand {
    const char* name;
    const char* summary;
    //! args[0] is "velumbra-cli <name>", the rest are the subcommand's arguments.
    int (*run)(const QStringList& args);
};
const std::vector<Subcommand>& Subcommands();

int RunList(const QStringList& args);
int RunApply(const QStringList& args);
int RunParams(const QStringList& args);
int RunFrame(const QStringList& args);
int RunTexture(const QStringList& args);
int RunText(const QStringList& args);
int RunCombine(const QStringList& args);
int RunCrop(const QStringList& args);
int RunResize(const QStringList& args);
int RunPrint(const QStringList& args);

// --- Pictures -----------------------------------------------------------------

//! The built-in sample picture (--sample).
Image SamplePicture();
//! Reads a picture file; Failure when it is missing, damaged or cannot be
//! decoded. `exif`, when given, receives the camera's record of the photograph.
Image ReadPicture(const QString& path, QByteArray* exif = nullptr);
//! The lower-case file extensions the command line writes.
bool IsWritableExtension(const QString& suffix);
//! Writes through a temporary file renamed over `path` only once complete,
//! with the camera's record when one is given; Failure when that is not
//! possible (an existing file then stays as it was).
void WritePicture(const Image& image, const QString& path, const QByteArray& exif = {});

// --- Options of the retouching commands --------------------------------------

//! A whole number option within [min, max]; UsageError otherwise.
int ParseIntOption(const QString& text, const QString& option, int min, int max);
//! A decimal number option within [min, max]; UsageError otherwise.
double ParseRealOption(const QString& text, const QString& option, double min, double max);
//! A colour as RRGGBB or AARRGGBB hexadecimal digits, '#' allowed in front.
Argb ParseColourOption(const QString& text, const QString& option);
//! --seed's value, 0 … 4294967295.
std::uint32_t ParseSeedOption(const QString& text);
//! A picture chosen by its number (from 1) or name in an embedded list, or a
//! picture file: `kind` names the list in messages ("frame", "texture").
//! Failure when the file cannot be read, UsageError for an unknown number.
Image ChooseNamedPicture(const std::vector<NamedPicture>& list, const QString& value, const QString& kind);

// --- Terminal -----------------------------------------------------------------

//! A one-line progress bar on stderr, drawn only when stderr is a terminal.
class ProgressBar {
public:
    explicit ProgressBar(QString label);
    ~ProgressBar();
    //! 0 … 100 shows the value; anything else ends the line.
    void update(int value);
    void finish();

private:
    QString label_;
    bool enabled_;
    bool shown_ = false;
    int last_ = -1;
};

//! Turns Ctrl+C into a request the event loop sees: the first SIGINT calls
//! onInterrupt on the thread running the event loop (the handler itself only
//! writes to a pipe); a second one ends the program at once.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    bool interrupted() const;
    //! Called on the event loop's thread when Ctrl+C is pressed.
    void setHandler(std::function<void()> handler);

private:
    struct Impl;
    Impl* d_;
};

} // namespace velumbra::cli
