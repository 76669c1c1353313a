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

#include "engine/catalogue.h"

namespace velumbra {

//! Files larger than this are not parameter files.
constexpr qint64 kMaxParametersFileBytes = 1024 * 1024;

//! The whole file for a table.
QByteArray ParametersFileContent(const ParameterTable& params);

//! Writes the table to fileName in one go (through a temporary file).
//! Returns an empty string on success, else "Error saving parameters: " + reason.
QString SaveParameters(const QString& fileName, const ParameterTable& params);

//! Reads a parameter file into the table: entries and fields the file does not
//! mention keep their contents; values are clamped to 0 … 100. A missing file
//! changes nothing and is not an error. Returns an empty string on success,
//! else "Error loading parameters: " + reason (the table is then unchanged).
QString LoadParameters(const QString& fileName, ParameterTable& params);

//! The parsing half of LoadParameters, for text already in memory. Returns an
//! empty string, or the reason the bytes are not a parameter file.
QString ApplyParameters(const QByteArray& content, ParameterTable& params);

} // namespace velumbra
