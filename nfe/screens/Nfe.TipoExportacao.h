#pragma once
#include "nfe/screens/Nfe.DialogoOpcoes.h"

// How the archived answers are exported: 0 separate files in a folder, 1 one compressed archive.
class TfrmTipoExportacao : public TfrmDialogoOpcoes {
    Q_OBJECT
public:
    explicit TfrmTipoExportacao(QWidget* parent = nullptr);

    int GetTipoExportacao() const { return Indice(); }
    int TipoExportacao() const { return GetTipoExportacao(); }
};
