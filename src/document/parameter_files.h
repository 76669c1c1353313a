#pragma once
// Parameter files (.vlb): the captions and values of every entry of the
// parameter table, as UTF-8 text with a byte-order mark and CR LF line ends:
//
//   # Velumbra Parameters File
//   # Format: [Effect_Category_Index]
//
//   [Effect_0_0]
//   Name1=…   (five names)
//   Value1=…  (five values)
//   <empty line>
//   … one section for each of the 10 × 20 entries, 2403 lines in all.

#include <QByteArray>
#include <QString>

#include <QStringList>

#include "engine/catalogue.h"
#include "engine/result.h"

namespace velumbra {

//! Files larger than this are not parameter files.
constexpr qint64 kMaxParametersFileBytes = 1024 * 1024;

//! The whole file for a table.
QByteArray ParametersFileContent(const ParameterTable& params);

//! Writes the table to fileName in one go (through a temporary file); only an
//! ordinary file is written or replaced.
Status WriteParameterFile(const QString& fileName, const ParameterTable& params);
//! WriteParameterFile with the window's message.
//! Returns an empty string on success, else "Error saving parameters: " + reason.
QString SaveParameters(const QString& fileName, const ParameterTable& params);

//! Reads a parameter file into the table: entries and fields the file does not
//! mention keep their contents; values are clamped to 0 … 100. A missing file
//! changes nothing and is not an error. Returns an empty string on success,
//! else "Error loading parameters: " + reason (the table is then unchanged).
QString LoadParameters(const QString& fileName, ParameterTable& params);

//! What reading a parameter file found besides the values.
struct ParameterFileReport {
    int sections = 0;      //!< [Effect_i_j] sections of the table that were read
    QStringList warnings;  //!< "line N: Value3 \"70.5\" is not a whole number; it is read as 0"
};

//! Reads a parameter file into the table, as LoadParameters does, except that
//! a missing file is a failure too. The report, when asked for, says which
//! values were read as 0 and how many sections there were.
Status ReadParameterFile(const QString& fileName, ParameterTable& params, ParameterFileReport* report = nullptr);

//! The parsing half, for text already in memory: the reason when the bytes
//! are not a parameter file (the table is then unchanged).
Status ParseParameters(const QByteArray& content, ParameterTable& params, ParameterFileReport* report = nullptr);
//! ParseParameters' reason, empty on success.
QString ApplyParameters(const QByteArray& content, ParameterTable& params);

} // namespace velumbra
