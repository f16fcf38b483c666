#pragma once
#include "host/forms/Grade.h"

// A column of the queue windows' grids; a hidden one is not offered in the column chooser.
inline TColunaGrade ColunaFila(const QString& aCampo, const QString& aTitulo, bool aVisivel = true)
{
    TColunaGrade c;
    c.Campo = aCampo;
    c.Titulo = aTitulo;
    c.Visivel = aVisivel;
    c.Personalizavel = aVisivel;
    return c;
}
