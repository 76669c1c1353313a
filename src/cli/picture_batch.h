#pragma once
// The inputs and outputs every picture-producing subcommand shares (apply,
// and the retouching commands): INPUT... and --sample, -o OUTPUT or
// --out-dir DIR with --format, one picture at a time, results written
// atomically, one failing picture reported while the others go on.
//
// A subcommand adds its own options to the parser, calls addOptions(), parses,
// calls read(), then run() with the work to do on each picture.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "cli/cli.h"

namespace velumbra::cli {

//! One picture to process and where its result goes.
struct BatchItem {
    QString inputPath;   //!< empty for the sample picture
    QString label;       //!< shown in messages and the progress bar
    QString outputPath;
};

class PictureBatch {
public:
    //! Adds INPUT..., --sample, -o/--output, --out-dir, --format and
    //! --strip-metadata to the parser.
    static void addOptions(QCommandLineParser& parser);
    //! The part of a usage line these options take.
    static QString usageTail() { return QStringLiteral("INPUT... (-o OUTPUT | --out-dir DIR)"); }

    //! Reads the options after parsing; throws CliError on a usage error
    //! (also when one of these options is repeated, or --format comes with -o).
    void read(const QCommandLineParser& parser);
    //! A file the command reads besides the inputs (brushes, a parameter file,
    //! a picture to blend): never to be written as an output, under whatever
    //! name or link it is reached.
    void protectFile(const QString& path) { protectedFiles_ << path; }

    //! Where each result goes; throws CliError when the outputs are wrong.
    std::vector<BatchItem> plan() const;

    //! The work done on one picture: returns the result, or nothing when the
    //! run was cancelled (nothing is written then). Throws CliError to report
    //! a failure of this picture.
    using Process = std::function<std::optional<Image>(const Image& picture, const BatchItem& item)>;
    //! Plans the outputs, makes the output folder and checks that the outputs
    //! can be written (before any work), then reads, processes and writes each
    //! picture in turn, keeping its camera record unless --strip-metadata. A
    //! picture that fails is reported on stderr and the others are still
    //! processed. Returns the exit status: the worst
    //! code met, or ExitInterrupted after Ctrl+C (when `interrupt` is given).
    int run(const Process& process, InterruptWatch* interrupt = nullptr) const;

    bool usesSample() const { return sample_; }
    const QStringList& inputs() const { return inputs_; }

private:
    QStringList inputs_;
    bool sample_ = false;
    QString output_;   //!< -o
    QString outDir_;   //!< --out-dir
    QString format_ = QStringLiteral("png");  //!< extension of files written into --out-dir
    bool stripMetadata_ = false;
    QStringList protectedFiles_;
};

} // namespace velumbra::cli
