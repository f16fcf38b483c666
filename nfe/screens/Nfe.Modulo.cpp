/*
 * Hands the host the actions of the TNfe controller unchanged.
 */
#include "nfe/screens/Nfe.Modulo.h"
#include "nfe/screens/Nfe.Controlador.h"

QList<QAction*> TNfeModulo::Acoes() { return TNfe::getInstance()->Acoes(); }
