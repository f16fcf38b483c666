/*
 * Passes the host's request for menu entries to TComissao's single instance.
 */
#include "commission/Comissao.Modulo.h"
#include "commission/Comissao.Controlador.h"

QList<QAction*> TComissaoModulo::Acoes() { return TComissao::GetInstance()->Acoes(); }
