/*
 * Checks password hashing against a known vector, then the comparison and the making of salts.
 * Hash and salt travel as hex text.
 */
#include "host/data/Exceptions.h"
#include "host/util/Senha.h"
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Util;

TEST(Senha, HashConhecidoEConferencia)
{
    const QString salt = "00112233445566778899aabbccddeeff";
    // Computed independently: PBKDF2-HMAC-SHA256, UTF-8 password, 100000 iterations.
    const QString esperado = "3e621bc222fb944579bf307d0d2cc0f84a21e3358138b3cf3ca85ed0b91a7c61";
    EXPECT_EQ(HashSenha(QString::fromUtf8("senha çá"), salt), esperado);
    // Upper-case hex still matches, so case in the stored hash does not matter.
    EXPECT_TRUE(ConferirSenha(QString::fromUtf8("senha çá"), salt, esperado.toUpper()));
    EXPECT_FALSE(ConferirSenha(QString::fromUtf8("senha ca"), salt, esperado));
    // Only the last salt digit differs.
    EXPECT_FALSE(ConferirSenha(QString::fromUtf8("senha çá"), "00112233445566778899aabbccddeefe", esperado));
    EXPECT_FALSE(ConferirSenha(QString::fromUtf8("senha çá"), salt, ""));
    // Salts that are not hex, or have an odd number of digits, raise.
    EXPECT_THROW(HashSenha("x", "zz"), EVistroError);
    EXPECT_THROW(HashSenha("x", "abc"), EVistroError);
}

TEST(Senha, SaltNovoACadaVez)
{
    const QString a = NovoSalt(), b = NovoSalt();
    EXPECT_NE(a, b);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(a).hasMatch()) << a.toStdString();
}
