/*
 * Checks by table that TextoSefaz turns CRLF into one blank and other breaks and tabs into one
 * each, keeps inner runs and trims the ends.
 */
#include "fiscal/TextoSefaz.h"
#include <gtest/gtest.h>

TEST(TextoSefaz, QuebrasETabulacoesViramBrancosEAsPontasSaem)
{
    const struct {
        const char* entrada;
        const char* esperado;
    } casos[] = {
        {" linha um\r\nlinha\tdois  \n", "linha um linha dois"},
        {"a\r\rb\n\nc", "a  b  c"},
        {"dois  brancos dentro", "dois  brancos dentro"},
        {"\t\r\n", ""},
        {"acentuação é mantida", "acentuação é mantida"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TextoSefaz(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.esperado)) << c.entrada;
}
