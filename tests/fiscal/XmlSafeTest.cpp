/*
 * Checks that the XML parser refuses DTD entities and malformed input, yet still reads ordinary
 * references and serializes an element with its namespace.
 */
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/XmlSafe.h"

#include <gtest/gtest.h>

TEST(fiscal_xmlsafe, HostileDocumentsAreRefused)
{
    struct Case {
        const char* name;
        QByteArray xml;
    };
    // The first entry would expand to just 8 x 10 = 80 characters, so its refusal can't depend on
    // size.
    const Case cases[] = {
        {"internal entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe>&b;</infNFe></NFe>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe>&x;</infNFe></NFe>"},
        {"external DTD", "<?xml version=\"1.0\"?><!DOCTYPE NFe SYSTEM \"http://127.0.0.1:9/nfe.dtd\"><NFe/>"},
        {"parameter entity",
         "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/p.dtd\"> %p;]><NFe/>"},
        {"undeclared entity", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe>&x;</infNFe></NFe>"},
        {"not well-formed", "<NFe><infNFe></NFe>"},
        {"empty", "   "},
        {"text only", "nada de XML aqui"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(ParseXmlSafe(c.xml), EFiscalError) << c.name;
        // ReadNFe takes raw bytes itself, so it has to refuse the same input on its own.
        EXPECT_THROW(ReadNFe(c.xml), EFiscalError) << c.name;
    }
}

TEST(fiscal_xmlsafe, PredefinedAndCharacterReferencesStillRead)
{
    // Covers a decimal reference (231, ç) and a hexadecimal one (E3, ã).
    const XmlDoc doc = ParseXmlSafe("<a><b>x &amp; y &lt; z &#231;&#xE3;o</b></a>");
    EXPECT_EQ(XmlChildText(doc.root(), "b"), QString::fromUtf8("x & y < z ção"));
}

TEST(fiscal_xmlsafe, SerializedElementKeepsItsNamespace)
{
    const XmlDoc doc = ParseXmlSafe("<r xmlns=\"urn:x\"><a><b>1</b></a></r>");
    // The namespace is declared on r, not on a, so the serialized fragment must carry the
    // declaration to keep its meaning when parsed alone.
    const QByteArray a = XmlSerializeNode(XmlFindElement(doc.root(), "a"));
    const XmlDoc again = ParseXmlSafe(a);
    // Stops the test before a null namespace is dereferenced below.
    ASSERT_TRUE(again.root()->ns);
    EXPECT_STREQ(reinterpret_cast<const char*>(again.root()->ns->href), "urn:x");
    EXPECT_EQ(XmlChildText(again.root(), "b"), "1");
}
