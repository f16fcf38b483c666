/*
 * Takes the fiscal documents through their whole life: write from the model, sign, validate
 * against the schema, verify the signature, join with the authority's answer and read back equal
 * to the start. Invoices, events and voiding requests follow the same path, each with its own
 * signed element and schemas. The samples are valid models; a table test changes one aspect of a
 * fresh copy and looks at the XML or at the field the error names. Expected failures arrive as
 * EFiscalError, and the authority's answers are built here, so nothing is sent.
 */
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/XmlSafe.h"
#include "fiscal/XmlSigner.h"
#include "tests/fiscal/FiscalFixture.h"
#include "tests/fiscal/SampleNFe.h"

#include <gtest/gtest.h>
#include <functional>

using namespace fiscaltest;

namespace {

// The signature covers the infNFe element as written, so a change to the model needs a new call,
// not an edit of the returned bytes.
QByteArray signedSample(const NFe& nfe)
{
    return SignXml(WriteNFe(nfe), "infNFe", TestCertificate());
}

// Group by group, so a failure says where the copies part.
void expectSameModel(const NFe& read, const NFe& expected)
{
    EXPECT_TRUE(read.ide == expected.ide);
    EXPECT_TRUE(read.emit == expected.emit);
    EXPECT_TRUE(read.dest == expected.dest);
    EXPECT_TRUE(read.entrega == expected.entrega);
    // Stops this helper when the counts differ, because the loop indexes both lists with the same
    // i. An ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(read.det.size(), expected.det.size());
    for (int i = 0; i < read.det.size(); ++i) {
        EXPECT_TRUE(read.det[i].prod == expected.det[i].prod) << "prod do item " << i + 1;
        EXPECT_TRUE(read.det[i].imposto.ICMS == expected.det[i].imposto.ICMS) << "ICMS do item " << i + 1;
        EXPECT_TRUE(read.det[i] == expected.det[i]) << "item " << i + 1;
    }
    EXPECT_TRUE(read.ICMSTot == expected.ICMSTot);
    EXPECT_TRUE(read.transp == expected.transp);
    EXPECT_TRUE(read.cobr == expected.cobr);
    EXPECT_TRUE(read.infAdic == expected.infAdic);
    // Catches a difference in a field that belongs to none of the groups above.
    EXPECT_TRUE(read == expected);
}

// The writer computes the check digit itself and puts it in the XML, so a model read back carries
// it. The expected model needs the same digit or the ide groups would differ.
NFe withComputedDigit(NFe nfe)
{
    nfe.ide.cDV = NFeChaveAcesso(nfe).cDV;
    return nfe;
}

NFeProtocolo protocolFor(const QByteArray& signedNFe, const QString& chave)
{
    NFeProtocolo p;
    p.Id = "ID135240000012345";
    p.tpAmb = 2;
    p.verAplic = "SP_NFE_PL_008i2";
    p.chNFe = chave;
    p.dhRecbto = SampleDate().addSecs(60);
    p.nProt = "135240000012345";
    // Taken from the signed bytes, so the protocol belongs to this very document and not just to
    // its key.
    p.digVal = SignatureDigestValue(signedNFe, "infNFe");
    p.cStat = 100;
    p.xMotivo = "Autorizado o uso da NF-e";
    return p;
}

// Drops the XML declaration, which is allowed only at the very start of a document, so that the
// rest can be placed inside another element. The input must have a declaration: without one
// indexOf gives -1 and the first byte would be cut off.
QByteArray body(const QByteArray& xml)
{
    return xml.mid(xml.indexOf("?>") + 2);
}

} // namespace

TEST(fiscal_nfe, FullDocumentValidatesSignsVerifiesAndReadsBackEqual)
{
    const NFe nfe = SampleNFe();
    const QByteArray xml = signedSample(nfe);

    // Validate reports a problem by throwing, so the absence of an exception is the result being
    // tested.
    EXPECT_NO_THROW(Schemas().Validate(xml, "nfe_v3.10.xsd"));
    QString why;
    EXPECT_TRUE(VerifyXmlSignature(xml, "infNFe", &why)) << why.toStdString();
    // A second, independent verifier: an error made alike in the program's signing and verifying
    // code would pass the check above but not this one.
    EXPECT_TRUE(Xmlsec1Verify(xml, "infNFe", &why)) << why.toStdString();
    // No formatting characters between the tags.
    EXPECT_FALSE(xml.contains(">\n")) ;
    EXPECT_FALSE(xml.contains("> <"));

    const NFe read = ReadNFe(xml);
    expectSameModel(read, withComputedDigit(nfe));
    EXPECT_EQ(read.Id, "NFe" + NFeChaveAcesso(nfe).chave());
    EXPECT_EQ(read.chave(), NFeChaveAcesso(nfe).chave());
    // A signature alone does not authorise the document; there is no protocol yet.
    EXPECT_FALSE(read.autorizada());
    // The signed element kept by the reader still verifies on its own.
    EXPECT_TRUE(VerifyXmlSignature(read.xmlNFe, "infNFe", &why)) << why.toStdString();
}

TEST(fiscal_nfe, EachItemGetsTheIcmsGroupOfItsCode)
{
    const QByteArray xml = WriteNFe(SampleNFe());
    const QStringList groups = SampleIcmsGroups();
    const XmlDoc doc = ParseXmlSafe(xml);
    int n = 0;
    for (xmlNodePtr det = XmlFindElement(doc.root(), "det"); det; det = XmlNextSibling(det), ++n) {
        xmlNodePtr icms = XmlChild(XmlChild(det, "imposto"), "ICMS");
        // Takes the first child node whatever its type, which works because the writer puts no
        // blank text between tags.
        xmlNodePtr group = icms ? icms->children : nullptr;
        ASSERT_TRUE(group) << "item " << n + 1;
        EXPECT_EQ(XmlName(group), groups.at(n)) << "item " << n + 1;
    }
    // The loop checks only the items it meets, so this count is what notices one that is missing.
    EXPECT_EQ(n, groups.size());
}

TEST(fiscal_nfe, WriterFormats)
{
    // One row changes the model and names a piece of XML to be found, or not found, within a
    // segment. The segment keeps a match in another group from counting: pICMS, for example, can
    // occur in many items.
    struct Case {
        const char* name;
        std::function<void(NFe&)> change;
        QByteArray segmentFrom, segmentTo;  // where to look (empty: the whole document)
        QByteArray expected;
        bool present;
    };
    // Rows with an empty change test what the sample already holds. The carriage return and line
    // feed pair counts as one break, so three lines give two bars. The amount 10.125 lies halfway
    // between two cents and goes to the even one, 10.12, where rounding half up would give 10.13.
    // To show that something is left out, some rows expect its neighbours side by side: indTot
    // directly after vUnTrib means there is neither freight nor discount, and email directly after
    // indIEDest means there is no IE.
    const Case cases[] = {
        {"punctuation stripped from CNPJ", [](NFe& n) { n.emit.CNPJCPF = "11.222.333/0001-81"; }, "<emit>", "</emit>",
         "<emit><CNPJ>11222333000181</CNPJ>", true},
        {"CPF by its digit count", [](NFe& n) { n.dest.CNPJCPF = "123.456.789-09"; }, "<dest>", "</dest>",
         "<dest><CPF>12345678909</CPF>", true},
        {"CEP zero-padded", [](NFe&) {}, "<enderEmit>", "</enderEmit>", "<CEP>01310100</CEP>", true},
        {"cNF zero-padded", [](NFe&) {}, "<ide>", "</ide>", "<cNF>00004321</cNF>", true},
        {"date-time with its offset", [](NFe&) {}, "<ide>", "</ide>", "<dhEmi>2024-05-10T10:30:00-03:00</dhEmi>", true},
        {"line breaks become | and text is trimmed",
         [](NFe& n) { n.infAdic.infCpl = "  linha 1\r\nlinha 2\nlinha 3  "; }, "", "",
         "<infCpl>linha 1|linha 2|linha 3</infCpl>", true},
        {"text escaped", [](NFe&) {}, "<det nItem=\"1\">", "</prod>", "<xProd>Produto de teste nº 1 &amp; cia &lt;ação&gt;</xProd>", true},
        {"rate with four decimals", [](NFe&) {}, "<det nItem=\"3\">", "</det>", "<pRedBC>33.3333</pRedBC>", true},
        {"rate with two decimals", [](NFe&) {}, "<det nItem=\"1\">", "</det>", "<pICMS>18.00</pICMS>", true},
        {"amount rounded half to even", [](NFe& n) { n.det[0].imposto.ICMS.vBC = Currency::fromString("10.125"); },
         "<det nItem=\"1\">", "</det>", "<vBC>10.12</vBC>", true},
        {"weights with three decimals", [](NFe&) {}, "<vol>", "</vol>", "<pesoL>12.345</pesoL><pesoB>13.500</pesoB>", true},
        {"zero discount and freight left out of the item",
         [](NFe& n) { n.det[0].prod.vDesc = Currency(); n.det[0].prod.vFrete = Currency(); }, "<det nItem=\"1\">", "</prod>",
         "</vUnTrib><indTot>1</indTot>", true},
        {"dest IE ISENTO left out", [](NFe& n) { n.dest.IE = "ISENTO"; n.dest.indIEDest = 2; }, "<dest>", "</dest>",
         "<indIEDest>2</indIEDest><email>", true},
        {"plate upper-cased without dash", [](NFe& n) { n.transp.veicTransp->placa = "abc-1234"; }, "<veicTransp>",
         "</veicTransp>", "<placa>ABC1234</placa>", true},
        {"foreign recipient by idEstrangeiro",
         [](NFe& n) { n.ide.idDest = 3; n.dest.CNPJCPF.clear(); n.dest.idEstrangeiro = "AR-778899"; }, "<dest>", "</dest>",
         "<dest><idEstrangeiro>AR-778899</idEstrangeiro>", true},
        {"no contingency fields in normal emission", [](NFe&) {}, "<ide>", "</ide>", "<dhCont>", false},
        {"contingency fields together",
         [](NFe& n) { n.ide.tpEmis = 9; n.ide.dhCont = n.ide.dhEmi; n.ide.xJust = "NF-E EMITIDA SEM COMUNICACAO COM A INTERNET"; },
         "<ide>", "</ide>", "<dhCont>2024-05-10T10:30:00-03:00</dhCont><xJust>NF-E EMITIDA SEM COMUNICACAO COM A INTERNET</xJust>", true},
        {"empty billing left out", [](NFe& n) { n.cobr.dup.clear(); }, "", "", "<cobr>", false},
    };
    for (const Case& c : cases) {
        // A fresh sample for each row, so that one change cannot leak into the next.
        NFe nfe = SampleNFe();
        c.change(nfe);
        const QByteArray xml = WriteNFe(nfe);
        const QByteArray where = c.segmentFrom.isEmpty() ? xml : Segment(xml, c.segmentFrom, c.segmentTo);
        EXPECT_EQ(where.contains(c.expected), c.present) << c.name << "\n" << where.constData();
        // Every variant is still a valid document.
        EXPECT_NO_THROW(Schemas().Validate(signedSample(nfe), "nfe_v3.10.xsd")) << c.name;
    }
}

TEST(fiscal_nfe, WriterRefusesWhatTheLayoutCannotHold)
{
    // Here field is the name the exception must carry in field(), which lets a caller point at the
    // wrong input without reading the message.
    struct Case {
        const char* name;
        std::function<void(NFe&)> change;
        QString field;
    };
    // Where there is a limit, the value is just past it: 61 characters for 60, 5001 for 5000, and
    // 1000000000, the first number with ten digits. Items are picked by what they hold: index 12
    // is taxed by CSOSN and index 20 has the ICMSUFDest group, so a change in the order of the
    // sample's items must be followed here. The 13-digit value fits neither a CPF, with 11 digits,
    // nor a CNPJ, with 14, and is reported as CNPJ.
    const Case cases[] = {
        {"name over 60 characters", [](NFe& n) { n.emit.xNome = QString(61, 'A'); }, "xNome"},
        {"additional text over 5000", [](NFe& n) { n.infAdic.infCpl = QString(5001, 'x'); }, "infCpl"},
        {"unknown ICMS CST", [](NFe& n) { n.det[0].imposto.ICMS.CST = "99"; }, "CST"},
        {"unknown CSOSN", [](NFe& n) { n.det[12].imposto.ICMS.CSOSN = "999"; }, "CSOSN"},
        {"no CST nor CSOSN", [](NFe& n) { n.det[0].imposto.ICMS.CST.clear(); }, "CST"},
        {"unknown PIS CST", [](NFe& n) { n.det[0].imposto.PIS.CST = "10"; }, "CST"},
        {"reference without a type", [](NFe& n) { n.ide.NFref.append(NFeRef{}); }, "NFref"},
        {"regime not set", [](NFe& n) { n.emit.CRT = 0; }, "CRT"},
        {"negative amount", [](NFe& n) { n.det[0].prod.vProd = Currency(-1); }, "vProd"},
        {"issuer CNPJ with 13 digits", [](NFe& n) { n.emit.CNPJCPF = "1122233300018"; }, "CNPJ"},
        {"number beyond 9 digits", [](NFe& n) { n.ide.nNF = 1000000000; }, "nNF"},
        {"interstate rate not in the list", [](NFe& n) { n.det[20].imposto.ICMSUFDest->pICMSInter = Currency(10); }, "pICMSInter"},
        {"no items", [](NFe& n) { n.det.clear(); }, "det"},
        {"no issue date", [](NFe& n) { n.ide.dhEmi = QDateTime(); }, "dhEmi"},
    };
    for (const Case& c : cases) {
        NFe nfe = SampleNFe();
        c.change(nfe);
        // Written out by hand because EXPECT_THROW would not give access to the exception's field.
        try {
            WriteNFe(nfe);
            // ADD_FAILURE records the error and lets the remaining rows run, where FAIL would end
            // the test.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EFiscalError& e) {
            EXPECT_EQ(e.field(), c.field) << c.name << ": " << e.message().toStdString();
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(fiscal_nfe, SchemaRejectionNamesTheField)
{
    NFe nfe = SampleNFe();
    // An NCM of three digits has a length the schema does not allow.
    nfe.det[0].prod.NCM = "123";
    try {
        Schemas().Validate(signedSample(nfe), "nfe_v3.10.xsd");
        FAIL() << "schema accepted a 3-digit NCM";
    } catch (const EFiscalError& e) {
        // The schema library's error has to be translated into the tag name, the same form that
        // the writer's own errors use.
        EXPECT_EQ(e.field(), "NCM");
        EXPECT_TRUE(e.message().contains("NCM")) << e.message().toStdString();
    }
}

TEST(fiscal_nfe, SchemaFolderMissingOrSchemaAbsentIsAClearError)
{
    // Built outside the try block: a missing folder must not fail here, only when a document is
    // validated.
    const SchemaValidator nowhere("/nonexistent/schemas");
    try {
        nowhere.Validate("<NFe/>", "nfe_v3.10.xsd");
        FAIL();
    } catch (const EFiscalError& e) {
        EXPECT_TRUE(e.message().contains("pasta dos schemas")) << e.message().toStdString();
    }
    EXPECT_THROW(Schemas().Validate("<NFe/>", "naoexiste_v9.99.xsd"), EFiscalError);
    EXPECT_THROW(Schemas().Validate("<NFe/>", "../nfe-3.10/nfe_v3.10.xsd"), EFiscalError);
}

TEST(fiscal_nfe, AuthorisedDocumentWithItsProtocol)
{
    const NFe nfe = SampleNFe();
    const QByteArray signedNFe = signedSample(nfe);
    const QString chave = NFeChaveAcesso(nfe).chave();
    const NFeProtocolo prot = protocolFor(signedNFe, chave);

    // The protocol arrives inside the receipt answer, after another document's protocol.
    NFeProtocolo other = prot;
    // Only the key differs from the right protocol, so the key is all there is to tell the two
    // apart.
    other.chNFe = "35240511222333000181550010000099991000099990";
    // The wrong protocol comes first on purpose: code that took the first protNFe it met would
    // join the document with another one's authorisation. The declarations are cut off by body
    // because both protocols are nested here.
    const QByteArray answer = "<retConsReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\">"
        + body(WriteProtNFe(other)) + body(WriteProtNFe(prot)) + "</retConsReciNFe>";
    const QByteArray proc = MontarNfeProc(signedNFe, answer);

    EXPECT_NO_THROW(Schemas().Validate(proc, "procNFe_v3.10.xsd"));
    QString why;
    // Wrapping must leave the signed element as it was, or its digest would no longer match.
    EXPECT_TRUE(VerifyXmlSignature(proc, "infNFe", &why)) << why.toStdString();
    const NFe read = ReadNFe(proc);
    // Must hold before the next line dereferences the optional.
    ASSERT_TRUE(read.protNFe.has_value());
    EXPECT_TRUE(*read.protNFe == prot);
    EXPECT_TRUE(read.autorizada());
    expectSameModel(read, withComputedDigit(nfe));
    EXPECT_EQ(ReadProtNFe(read.xmlProtNFe).nProt, prot.nProt);

    // With no protocol for this key in the answer, joining has to fail and not produce a document
    // that looks authorised.
    EXPECT_THROW(MontarNfeProc(signedNFe, WriteProtNFe(other)), EFiscalError);
}

TEST(fiscal_nfe, EventsValidateVerifyAndReadBack)
{
    const NFe nfe = SampleNFe();
    const QString chave = NFeChaveAcesso(nfe).chave();
    // Each kind of event has its own pair of schemas, one for the batch that is sent and one for
    // the event joined with its answer.
    struct Case {
        NFeEvento evento;
        const char* envSchema;
        const char* procSchema;
    };
    const Case cases[] = {
        {SampleCancelamento(chave, nfe.emit.CNPJCPF), "envEventoCancNFe_v1.00.xsd", "procEventoCancNFe_v1.00.xsd"},
        {SampleCartaCorrecao(chave, nfe.emit.CNPJCPF), "envCCe_v1.00.xsd", "procCCeNFe_v1.00.xsd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.envSchema);
        const QByteArray signedEvento = SignXml(WriteEvento(c.evento), "infEvento", TestCertificate());
        // The batch number needs 64 bits: 202405101030 is far beyond the 32-bit limit of about
        // 4.29 billion.
        const QByteArray env = WriteEnvEvento(202405101030LL, {signedEvento});
        EXPECT_NO_THROW(Schemas().Validate(env, c.envSchema));
        QString why;
        EXPECT_TRUE(VerifyXmlSignature(env, "infEvento", &why)) << why.toStdString();
        EXPECT_TRUE(Xmlsec1Verify(signedEvento, "infEvento", &why)) << why.toStdString();
        // The reader is given the whole batch and has to find the event inside it.
        EXPECT_TRUE(ReadEvento(env) == c.evento);
        // The Id is made of the type, the key and the sequence padded to two digits, so sequence 1
        // ends in 01.
        EXPECT_EQ(c.evento.Id(), QStringLiteral("ID%1%2%3").arg(c.evento.tpEvento).arg(chave).arg(c.evento.nSeqEvento, 2, 10, QChar('0')));

        // The answer repeats the key, type and sequence of the event; these tie it to the request
        // when the two are joined.
        NFeRetEvento ret;
        ret.Id = "ID135240000099999";
        ret.tpAmb = 2;
        ret.verAplic = "SP_EVENTOS_PL_100";
        ret.cOrgao = 35;
        ret.cStat = 135;
        ret.xMotivo = "Evento registrado e vinculado a NF-e";
        ret.chNFe = chave;
        ret.tpEvento = c.evento.tpEvento;
        ret.xEvento = c.evento.tpEvento == kEventoCancelamento ? "Cancelamento registrado" : "Carta de Correção registrada";
        ret.nSeqEvento = c.evento.nSeqEvento;
        ret.dhRegEvento = SampleDate().addDays(1).addSecs(5);
        ret.nProt = "135240000099999";
        // Two levels of status: 128 says that the batch was processed, while the 135 inside
        // retEvento is the outcome of the event itself. Only the inner one decides registrado().
        const QByteArray retEnv = "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>202405101030</idLote>"
                                  "<tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>128</cStat>"
                                  "<xMotivo>Lote de Evento Processado</xMotivo>" + body(WriteRetEvento(ret)) + "</retEnvEvento>";
        const NFeRetEnvEvento lote = ReadRetEnvEvento(retEnv);
        EXPECT_EQ(lote.cStat, 128);
        EXPECT_EQ(lote.idLote, 202405101030LL);
        ASSERT_EQ(lote.retEvento.size(), 1);
        EXPECT_TRUE(lote.retEvento[0] == ret);
        EXPECT_TRUE(lote.retEvento[0].registrado());

        // Takes the full batch answer, not just the retEvento, and picks out the part that belongs
        // to this event.
        const QByteArray proc = MontarProcEventoNFe(signedEvento, retEnv);
        EXPECT_NO_THROW(Schemas().Validate(proc, c.procSchema));
        EXPECT_TRUE(VerifyXmlSignature(proc, "infEvento", &why)) << why.toStdString();
        const NFeProcEvento read = ReadProcEventoNFe(proc);
        EXPECT_TRUE(read.evento == c.evento);
        EXPECT_TRUE(read.retEvento == ret);

        NFeRetEvento otherSeq = ret;
        // Key and type still match, so this shows that the sequence is compared too: an answer to
        // correction 2 must not be attached to correction 1.
        otherSeq.nSeqEvento = ret.nSeqEvento + 1;
        EXPECT_THROW(MontarProcEventoNFe(signedEvento, WriteRetEvento(otherSeq)), EFiscalError);
    }
}

TEST(fiscal_nfe, EventTextsOutsideTheirLimitsAreRefused)
{
    const QString chave = NFeChaveAcesso(SampleNFe()).chave();
    NFeEvento shortJust = SampleCancelamento(chave, "11222333000181");
    // Twelve characters with the blanks and five without, too short for a justification either
    // way.
    shortJust.xJust = "   curta    ";
    NFeEvento longFix = SampleCartaCorrecao(chave, "11222333000181");
    longFix.xCorrecao = QString(1001, 'c');
    NFeEvento badSeq = SampleCartaCorrecao(chave, "11222333000181");
    // The sequence ends at 20, so 21 is the first value refused.
    badSeq.nSeqEvento = 21;
    NFeEvento badProt = SampleCancelamento(chave, "11222333000181");
    // Protocol numbers have 15 digits, as in the samples above.
    badProt.nProt = "123";
    // Each event has a single defect, so each exception can be put down to one rule.
    for (const NFeEvento& e : {shortJust, longFix, badSeq, badProt})
        EXPECT_THROW(WriteEvento(e), EFiscalError);
}

TEST(fiscal_nfe, VoidingValidatesVerifiesAndReadsBack)
{
    const NFeInut inut = SampleInutilizacao("11222333000181");
    const QByteArray signedInut = SignXml(WriteInutNFe(inut), "infInut", TestCertificate());
    EXPECT_NO_THROW(Schemas().Validate(signedInut, "inutNFe_v3.10.xsd"));
    QString why;
    EXPECT_TRUE(VerifyXmlSignature(signedInut, "infInut", &why)) << why.toStdString();
    EXPECT_TRUE(Xmlsec1Verify(signedInut, "infInut", &why)) << why.toStdString();
    EXPECT_TRUE(ReadInutNFe(signedInut) == inut);
    // Reads as state 35, year 24, the CNPJ, model 55, series 001, then first and last number with
    // nine digits each: 000004400 and 000004410.
    EXPECT_EQ(inut.Id(), "ID35241122233300018155001000004400000004410");

    NFeRetInut ret;
    ret.tpAmb = 2;
    ret.verAplic = "SP_NFE_PL_008i2";
    ret.cStat = 102;
    ret.xMotivo = "Inutilização de número homologado";
    // State, year, CNPJ, model, series and both numbers repeat the request, so that the answer can
    // be matched with it.
    ret.cUF = 35;
    ret.ano = 24;
    ret.CNPJ = "11222333000181";
    ret.mod = 55;
    ret.serie = 1;
    ret.nNFIni = 4400;
    ret.nNFFin = 4410;
    ret.dhRecbto = SampleDate();
    ret.nProt = "135240000077777";
    const QByteArray retXml = WriteRetInutNFe(ret);
    // The answer carries no signature here; the schema accepts it without one.
    EXPECT_NO_THROW(Schemas().Validate(retXml, "retInutNFe_v3.10.xsd"));

    const QByteArray proc = MontarProcInutNFe(signedInut, retXml);
    EXPECT_NO_THROW(Schemas().Validate(proc, "procInutNFe_v3.10.xsd"));
    EXPECT_TRUE(VerifyXmlSignature(proc, "infInut", &why)) << why.toStdString();
    const NFeProcInut read = ReadProcInutNFe(proc);
    EXPECT_TRUE(read.inutNFe == inut);
    EXPECT_TRUE(read.retInutNFe.homologada());
    // The accented letters must survive writing, joining and reading.
    EXPECT_EQ(read.retInutNFe.xMotivo, ret.xMotivo);
    // The answer reader also accepts the joined document and finds its part inside.
    EXPECT_EQ(ReadRetInutNFe(proc).nProt, ret.nProt);

    NFeRetInut otherRange = ret;
    // One number more than the 4410 requested: an answer for another range must not be filed as
    // proof for this one.
    otherRange.nNFFin = 4411;
    EXPECT_THROW(MontarProcInutNFe(signedInut, WriteRetInutNFe(otherRange)), EFiscalError);
}

TEST(fiscal_nfe, SituationQueryWithProtocolAndEvents)
{
    const NFe nfe = SampleNFe();
    const QByteArray signedNFe = signedSample(nfe);
    const QString chave = NFeChaveAcesso(nfe).chave();
    const NFeEvento canc = SampleCancelamento(chave, nfe.emit.CNPJCPF);
    const QByteArray signedEvento = SignXml(WriteEvento(canc), "infEvento", TestCertificate());
    // This cancellation answer has no Id, unlike the one in the event test, and must still compare
    // equal after it is read back.
    NFeRetEvento ret;
    ret.tpAmb = 2;
    ret.verAplic = "SP_EVENTOS_PL_100";
    ret.cOrgao = 35;
    ret.cStat = 135;
    ret.xMotivo = "Evento registrado e vinculado a NF-e";
    ret.chNFe = chave;
    ret.tpEvento = kEventoCancelamento;
    ret.nSeqEvento = 1;
    ret.dhRegEvento = SampleDate().addDays(1);
    ret.nProt = "135240000099999";
    const QByteArray procEvento = MontarProcEventoNFe(signedEvento, WriteRetEvento(ret));

    // A cancelled invoice keeps its authorisation: the query's own status is 101, the protocol
    // inside still says 100, and the cancellation follows as a joined event. The reader must not
    // mix these up.
    const QByteArray answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\">"
                              "<tpAmb>2</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic><cStat>101</cStat>"
                              "<xMotivo>Cancelamento de NF-e homologado</xMotivo><cUF>35</cUF>"
                              "<dhRecbto>2024-05-11T10:31:00-03:00</dhRecbto><chNFe>" + chave.toLatin1() + "</chNFe>"
                              + body(WriteProtNFe(protocolFor(signedNFe, chave))) + body(procEvento) + "</retConsSitNFe>";
    // Checks the text composed here first, so that a later failure points at the reader and not at
    // a malformed answer.
    EXPECT_NO_THROW(Schemas().Validate(answer, "retConsSitNFe_v3.10.xsd"));

    const NFeRetConsSit sit = ReadRetConsSitNFe(answer);
    EXPECT_EQ(sit.cStat, 101);
    EXPECT_EQ(sit.xMotivo, "Cancelamento de NF-e homologado");
    EXPECT_EQ(sit.chNFe, chave);
    ASSERT_TRUE(sit.protNFe.has_value());
    EXPECT_EQ(sit.protNFe->cStat, 100);
    ASSERT_EQ(sit.procEventoNFe.size(), 1);
    EXPECT_TRUE(sit.procEventoNFe[0].evento == canc);
    EXPECT_TRUE(sit.procEventoNFe[0].retEvento == ret);
    // The protocol and event kept from the answer still make valid documents.
    EXPECT_NO_THROW(Schemas().Validate(MontarNfeProc(signedNFe, sit.xmlProtNFe), "procNFe_v3.10.xsd"));
    EXPECT_NO_THROW(Schemas().Validate(sit.procEventoNFe[0].xml, "procEventoCancNFe_v1.00.xsd"));
}

TEST(fiscal_nfe, ReadersRefuseDocumentsOfAnotherKind)
{
    // A well-formed document of the program's own making, so a refusal must come from its kind and
    // not from broken XML.
    const QByteArray evento = WriteEvento(SampleCancelamento(NFeChaveAcesso(SampleNFe()).chave(), "11222333000181"));
    EXPECT_THROW(ReadNFe(evento), EFiscalError);
    // The element names are right here; the missing namespace alone makes it a different document.
    EXPECT_THROW(ReadNFe("<NFe><infNFe/></NFe>"), EFiscalError);  // no namespace
    // The other way round: the event reader gets a voiding request.
    EXPECT_THROW(ReadEvento(WriteInutNFe(SampleInutilizacao("11222333000181"))), EFiscalError);
    EXPECT_THROW(ReadProcInutNFe(evento), EFiscalError);
    EXPECT_THROW(ReadRetConsSitNFe(evento), EFiscalError);
    EXPECT_THROW(ReadProtNFe(evento), EFiscalError);
}
