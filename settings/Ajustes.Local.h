#pragma once
// The station's printer settings: one row kept in "AjusteLocal.txt" (NAME=value lines, CRLF)
// in the user's profile, and the older form "AjusteLocal.xml" (a client-dataset data packet),
// converted once and deleted.
#include "host/data/ClientDataSet.h"
#include <QString>

namespace AjusteLocal {

// "<application-data>/Vistro/<application>/", ending with a separator.
QString GetDiretorioVistro();
QString GetAjusteLocal();      // the folder + "AjusteLocal.txt"
QString GetAjusteLocalXml();   // the folder + "AjusteLocal.xml"

// Declares the station row's fields on an in-memory dataset, in the file's line order.
void DeclararCampos(TClientDataSet& aDataSet);
// Defaults of a new station row.
void NovoRegistro(TDataSet& aDataSet);

// Reads the file into the dataset's one row (emptied first). A missing file gives the defaults
// and writes them. A name's first line counts, names compare without case, unknown lines are
// ignored, an empty integer keeps the default and a non-numeric one raises (file unchanged).
void Ler(TClientDataSet& aDataSet, const QString& aArquivo);
// Writes the current row, one line per field, creating the folder; replaces the file.
void Salvar(TDataSet& aDataSet, const QString& aArquivo);
// When the XML file exists: loads its row, writes the text file and deletes the XML. A packet
// that cannot be read raises and stays in place. True when a file was converted.
bool CorrigirXml(TClientDataSet& aDataSet, const QString& aXml, const QString& aArquivo);

} // namespace AjusteLocal
