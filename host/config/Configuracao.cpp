/*
 * Creates the configuration singleton on the first GetInstance call and hashes text with Qt's MD5.
 */
#include "host/config/Configuracao.h"
#include <QCryptographicHash>

TConfiguracao& TConfiguracao::GetInstance()
{
    static TConfiguracao instancia;
    return instancia;
}

QString TConfiguracao::GetMD5(const QString& aTexto)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(aTexto.toUtf8(), QCryptographicHash::Md5).toHex());
}
