/*
 * Passes on the action list of the single settings controller.
 */
#include "settings/Ajustes.Modulo.h"
#include "settings/Ajustes.Controlador.h"

QList<QAction*> TAjustesModulo::Acoes() { return TAjustes::GetInstance()->Acoes(); }
