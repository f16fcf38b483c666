#pragma once
#include "host/data/Currency.h"
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The NF-e document model, layout 3.10 (namespace http://www.portalfiscal.inf.br/nfe).
// Field names are the layout's tag names. Money, rates and quantities are Currency; the
// writer formats each with the decimals its schema type asks for. Texts are kept as given;
// the writer trims them, turns line breaks into "|" and strips punctuation from the
// document numbers (CNPJ, CPF, IE, CEP, fone). Optional groups are std::optional or lists:
// an absent or empty group is left out of the XML. Date-times carry their UTC offset.

inline const char* const kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";
inline const char* const kNFeVersao = "3.10";
inline const char* const kEventoVersao = "1.00";

// ---------- addresses -------------------------------------------------------------------

struct NFeEndereco {                    // enderEmit / enderDest
    QString xLgr, nro, xCpl, xBairro;
    int cMun = 0;
    QString xMun, UF;
    int CEP = 0;                        // digits as an integer; written zero-padded to 8 (0 = none, dest only)
    int cPais = 1058;                   // 0 = none
    QString xPais = "BRASIL";
    QString fone;
    bool operator==(const NFeEndereco&) const = default;
};

struct NFeLocal {                       // retirada / entrega
    QString CNPJCPF;                    // 14 digits CNPJ, 11 digits CPF
    QString xLgr, nro, xCpl, xBairro;
    int cMun = 0;
    QString xMun, UF;
    bool operator==(const NFeLocal&) const = default;
};

// ---------- ide ---------------------------------------------------------------------------

struct NFeRef {
    enum Tipo { Nenhum, RefNFe, RefNF, RefNFP, RefCTe, RefECF };
    Tipo tipo = Nenhum;
    QString chave;                      // refNFe / refCTe: 44 digits
    // refNF / refNFP
    int cUF = 0;
    QString AAMM;                       // "yymm"
    QString CNPJCPF;                    // refNF: CNPJ; refNFP: CNPJ or CPF
    QString IE;                         // refNFP
    QString mod;                        // refNF "01"; refNFP "01"/"04"; refECF "2B"/"2C"/"2D"
    int serie = 0;
    qint64 nNF = 0;
    // refECF
    QString nECF, nCOO;
    bool operator==(const NFeRef&) const = default;
};

struct NFeIde {
    int cUF = 0;
    qint64 cNF = 0;                     // 8 digits
    QString natOp;
    int indPag = 0;                     // 0 à vista, 1 a prazo, 2 outros
    int mod = 55;
    int serie = 1;
    qint64 nNF = 0;
    QDateTime dhEmi;
    QDateTime dhSaiEnt;                 // null = left out
    int tpNF = 1;
    int idDest = 1;
    int cMunFG = 0;
    int tpImp = 1;
    int tpEmis = 1;
    int cDV = 0;                        // computed with the access key by the writer
    int tpAmb = 2;
    int finNFe = 1;
    int indFinal = 0;
    int indPres = 0;
    int procEmi = 0;
    QString verProc;
    QDateTime dhCont;                   // contingency only: dhCont and xJust go together
    QString xJust;
    QList<NFeRef> NFref;
    bool operator==(const NFeIde&) const = default;
};

// ---------- emit / dest -------------------------------------------------------------------

struct NFeEmit {
    QString CNPJCPF;                    // 14 digits CNPJ, 11 digits CPF
    QString xNome, xFant;
    NFeEndereco enderEmit;
    QString IE;                         // digits or "ISENTO"
    QString IEST, IM, CNAE;
    int CRT = 3;                        // 1 Simples Nacional, 2 excesso de sublimite, 3 regime normal; 0 = unset (refused)
    bool operator==(const NFeEmit&) const = default;
};

struct NFeDest {
    QString CNPJCPF;                    // 14 digits CNPJ, 11 digits CPF
    QString idEstrangeiro;              // written in place of CNPJ/CPF when idDest is 3 (abroad)
    QString xNome;
    std::optional<NFeEndereco> enderDest;
    int indIEDest = 9;                  // 1 contribuinte, 2 isento, 9 não contribuinte
    QString IE;                         // digits only ("ISENTO" is not admitted for dest in 3.10)
    QString ISUF, IM, email;
    bool operator==(const NFeDest&) const = default;
};

// ---------- items -------------------------------------------------------------------------

struct NFeAdi {
    int nAdicao = 1;
    int nSeqAdic = 1;
    QString cFabricante;
    Currency vDescDI;                   // 0 = left out
    QString nDraw;
    bool operator==(const NFeAdi&) const = default;
};

struct NFeDI {
    QString nDI;
    QDate dDI;
    QString xLocDesemb, UFDesemb;
    QDate dDesemb;
    int tpViaTransp = 1;                // 1 marítima (not filled by the build: default)
    Currency vAFRMM;                    // 0 = left out
    int tpIntermedio = 1;               // 1 importação por conta própria (default)
    QString CNPJ, UFTerceiro;
    QString cExportador;
    QList<NFeAdi> adi;
    bool operator==(const NFeDI&) const = default;
};

struct NFeComb {
    qint64 cProdANP = 0;                // written as 9 digits
    Currency pMixGN;                    // 0 = left out
    QString CODIF;
    Currency qTemp;                     // 0 = left out
    QString UFCons;
    bool operator==(const NFeComb&) const = default;
};

struct NFeProd {
    QString cProd, cEAN, xProd, NCM, CEST, EXTIPI, CFOP;
    QString uCom;
    Currency qCom, vUnCom, vProd;
    QString cEANTrib, uTrib;
    Currency qTrib, vUnTrib;
    Currency vFrete, vSeg, vDesc, vOutro;   // 0 = left out
    int indTot = 1;
    QList<NFeDI> DI;
    QString xPed, nItemPed;
    std::optional<NFeComb> comb;
    bool operator==(const NFeProd&) const = default;
};

// One flat ICMS record: the writer picks the group (ICMS00 … ICMS90, ICMSPart, ICMSST,
// ICMSSN101 … ICMSSN900) from CST or CSOSN and writes the fields that group has.
struct NFeICMS {
    int orig = 0;
    QString CST;                        // regime normal: "00" "10" "20" "30" "40" "41" "50" "51" "60" "70" "90"
    QString CSOSN;                      // Simples Nacional: "101" "102" "103" "201" "202" "203" "300" "400" "500" "900"
    int modBC = 3;
    Currency pRedBC, vBC, pICMS, vICMS;
    int modBCST = 4;
    Currency pMVAST, pRedBCST, vBCST, pICMSST, vICMSST;
    Currency vICMSDeson;
    int motDesICMS = 0;                 // 0 = no relief (vICMSDeson/motDesICMS left out)
    Currency vICMSOp, pDif, vICMSDif;   // ICMS51 deferral, 0 = left out
    Currency vBCSTRet, vICMSSTRet;      // ICMS60 / ICMSSN500 / ICMSST
    Currency pCredSN, vCredICMSSN;
    bool partilha = false;              // CST 10/90 between states: ICMSPart
    Currency pBCOp;
    QString UFST;
    bool repasseST = false;             // CST 41 with ST passed on: ICMSST
    Currency vBCSTDest, vICMSSTDest;
    bool operator==(const NFeICMS&) const = default;
};

struct NFeICMSUFDest {
    Currency vBCUFDest, pFCPUFDest, pICMSUFDest;
    Currency pICMSInter;                // 4.00, 7.00 or 12.00
    Currency pICMSInterPart;            // 40.00, 60.00, 80.00, 100.00
    Currency vFCPUFDest, vICMSUFDest, vICMSUFRemet;
    bool operator==(const NFeICMSUFDest&) const = default;
};

struct NFeIPI {                         // written when CST is not empty
    QString clEnq, CNPJProd, cSelo;
    qint64 qSelo = 0;
    QString cEnq = "999";
    QString CST;                        // 00/49/50/99 IPITrib, 01-05/51-55 IPINT
    Currency vBC, pIPI;                 // by value …
    Currency qUnid, vUnid;              // … or by unit when qUnid is not 0
    Currency vIPI;
    bool operator==(const NFeIPI&) const = default;
};

struct NFeII {
    Currency vBC, vDespAdu, vII, vIOF;
    bool operator==(const NFeII&) const = default;
};

struct NFePISCOFINS {                   // PIS or COFINS: written when CST is not empty
    QString CST;                        // 01/02 Aliq, 03 Qtde, 04-09 NT, 49-99 Outr
    Currency vBC, p;                    // p = pPIS / pCOFINS
    Currency qBCProd, vAliqProd;        // by quantity (Qtde, or Outr when qBCProd is not 0)
    Currency v;                         // v = vPIS / vCOFINS
    bool operator==(const NFePISCOFINS&) const = default;
};

struct NFeImposto {
    std::optional<Currency> vTotTrib;
    NFeICMS ICMS;
    NFeIPI IPI;
    std::optional<NFeII> II;
    NFePISCOFINS PIS;
    NFePISCOFINS COFINS;
    std::optional<NFeICMSUFDest> ICMSUFDest;
    bool operator==(const NFeImposto&) const = default;
};

struct NFeDet {
    int nItem = 0;
    NFeProd prod;
    NFeImposto imposto;
    QString infAdProd;
    bool operator==(const NFeDet&) const = default;
};

// ---------- totals, transport, billing, additional information ---------------------------

struct NFeICMSTot {
    Currency vBC, vICMS, vICMSDeson;
    std::optional<Currency> vFCPUFDest, vICMSUFDest, vICMSUFRemet;  // interstate DIFAL share
    Currency vBCST, vST, vProd, vFrete, vSeg, vDesc, vII, vIPI, vPIS, vCOFINS, vOutro, vNF;
    std::optional<Currency> vTotTrib;
    bool operator==(const NFeICMSTot&) const = default;
};

struct NFeTransporta {
    QString CNPJCPF, xNome, IE, xEnder, xMun, UF;
    bool operator==(const NFeTransporta&) const = default;
};

struct NFeVeiculo {
    QString placa, UF, RNTC;
    bool operator==(const NFeVeiculo&) const = default;
};

struct NFeVol {
    qint64 qVol = 0;                    // 0 = left out
    QString esp, marca, nVol;
    Currency pesoL, pesoB;              // 0 = left out
    QStringList lacres;
    bool operator==(const NFeVol&) const = default;
};

struct NFeTransp {
    int modFrete = 9;                   // 0 emitente, 1 destinatário, 2 terceiros, 9 sem frete
    std::optional<NFeTransporta> transporta;
    std::optional<NFeVeiculo> veicTransp;
    QList<NFeVeiculo> reboque;
    QList<NFeVol> vol;
    bool operator==(const NFeTransp&) const = default;
};

struct NFeFat {
    QString nFat;
    Currency vOrig, vDesc, vLiq;        // 0 = left out
    bool operator==(const NFeFat&) const = default;
};

struct NFeDup {
    QString nDup;
    QDate dVenc;
    Currency vDup;
    bool operator==(const NFeDup&) const = default;
};

struct NFeCobr {
    std::optional<NFeFat> fat;
    QList<NFeDup> dup;
    bool operator==(const NFeCobr&) const = default;
};

struct NFeObs {                         // obsCont / obsFisco
    QString xCampo, xTexto;
    bool operator==(const NFeObs&) const = default;
};

struct NFeInfAdic {
    QString infAdFisco, infCpl;
    QList<NFeObs> obsCont, obsFisco;
    bool operator==(const NFeInfAdic&) const = default;
};

// ---------- protocol ----------------------------------------------------------------------

struct NFeProtocolo {                   // protNFe/infProt
    QString versao = kNFeVersao;
    QString Id;
    int tpAmb = 0;
    QString verAplic, chNFe;
    QDateTime dhRecbto;
    QString nProt, digVal;
    int cStat = 0;
    QString xMotivo;
    bool operator==(const NFeProtocolo&) const = default;
};

// ---------- the NF-e ----------------------------------------------------------------------

// The issuer group keeps the layout's name "emit", which Qt reserves as a keyword: code that
// links the fiscal library is built with QT_NO_EMIT (signals are raised with Q_EMIT there).
#pragma push_macro("emit")
#undef emit
struct NFe {
    QString versao = kNFeVersao;
    NFeIde ide;
    NFeEmit emit;
    NFeDest dest;
    std::optional<NFeLocal> retirada, entrega;
    QList<NFeDet> det;
    NFeICMSTot ICMSTot;
    NFeTransp transp;
    NFeCobr cobr;
    NFeInfAdic infAdic;

    // Filled by the reader (not compared: a document read back keeps its own XML).
    QString Id;                         // "NFe" + key, as read
    std::optional<NFeProtocolo> protNFe;
    QByteArray xmlNFe;                  // the NFe element as read (signed), unchanged
    QByteArray xmlProtNFe;              // the protNFe element as read

    // Authorised (100) or authorised late (150) by its protocol.
    bool autorizada() const { return protNFe && (protNFe->cStat == 100 || protNFe->cStat == 150); }
    // The 44 digits of Id (read) or of the key the writer computes from the fields.
    QString chave() const;

    bool operator==(const NFe& o) const {
        return versao == o.versao && ide == o.ide && emit == o.emit && dest == o.dest
            && retirada == o.retirada && entrega == o.entrega && det == o.det
            && ICMSTot == o.ICMSTot && transp == o.transp && cobr == o.cobr && infAdic == o.infAdic;
    }
};
#pragma pop_macro("emit")

// ---------- events (cancellation 110111, CC-e 110110) -------------------------------------

inline constexpr int kEventoCancelamento = 110111;
inline constexpr int kEventoCartaCorrecao = 110110;

// The condition of use that every CC-e carries, as the standard fixes it.
extern const char* const kCCeCondicaoUso;

struct NFeEvento {                      // evento/infEvento
    QString versao = kEventoVersao;
    int cOrgao = 0;
    int tpAmb = 2;
    QString CNPJCPF;                    // author: 14 digits CNPJ, 11 digits CPF
    QString chNFe;
    QDateTime dhEvento;
    int tpEvento = kEventoCancelamento;
    int nSeqEvento = 1;
    QString verEvento = kEventoVersao;
    QString descEvento;                 // empty: "Cancelamento" / "Carta de Correcao" by type
    QString nProt, xJust;               // cancellation
    QString xCorrecao;                  // CC-e
    QString xCondUso;                   // CC-e; empty: kCCeCondicaoUso

    QByteArray xml;                     // the signed evento as read (reader only)

    // "ID" + tpEvento + chNFe + nSeqEvento (2 digits).
    QString Id() const;
    bool operator==(const NFeEvento& o) const {
        return versao == o.versao && cOrgao == o.cOrgao && tpAmb == o.tpAmb && CNPJCPF == o.CNPJCPF
            && chNFe == o.chNFe && dhEvento == o.dhEvento && tpEvento == o.tpEvento
            && nSeqEvento == o.nSeqEvento && verEvento == o.verEvento && descEvento == o.descEvento
            && nProt == o.nProt && xJust == o.xJust && xCorrecao == o.xCorrecao && xCondUso == o.xCondUso;
    }
};

struct NFeRetEvento {                   // retEvento/infEvento
    QString versao = kEventoVersao;
    QString Id;
    int tpAmb = 0;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo, chNFe;
    int tpEvento = 0;
    QString xEvento;
    int nSeqEvento = 0;
    QString CNPJDest, CPFDest, emailDest;
    QDateTime dhRegEvento;
    QString nProt;
    QByteArray xml;                     // the retEvento element as read
    // 135 registered and linked, 136 registered not linked, 155 cancellation out of time.
    bool registrado() const { return cStat == 135 || cStat == 136 || cStat == 155; }
    bool operator==(const NFeRetEvento& o) const {
        return versao == o.versao && Id == o.Id && tpAmb == o.tpAmb && verAplic == o.verAplic
            && cOrgao == o.cOrgao && cStat == o.cStat && xMotivo == o.xMotivo && chNFe == o.chNFe
            && tpEvento == o.tpEvento && xEvento == o.xEvento && nSeqEvento == o.nSeqEvento
            && CNPJDest == o.CNPJDest && CPFDest == o.CPFDest && emailDest == o.emailDest
            && dhRegEvento == o.dhRegEvento && nProt == o.nProt;
    }
};

struct NFeRetEnvEvento {                // retEnvEvento
    QString versao = kEventoVersao;
    qint64 idLote = 0;
    int tpAmb = 0;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;                      // 128 batch processed
    QString xMotivo;
    QList<NFeRetEvento> retEvento;
};

struct NFeProcEvento {                  // procEventoNFe
    QString versao = kEventoVersao;
    NFeEvento evento;
    NFeRetEvento retEvento;
    QByteArray xml;                     // the procEventoNFe element as read
};

// ---------- voiding ----------------------------------------------------------------------

struct NFeInut {                        // inutNFe/infInut
    QString versao = kNFeVersao;
    int tpAmb = 2;
    int cUF = 0;
    int ano = 0;                        // two digits
    QString CNPJ;
    int mod = 55;
    int serie = 1;
    qint64 nNFIni = 0, nNFFin = 0;
    QString xJust;
    QByteArray xml;                     // the signed inutNFe as read (reader only)

    // "ID" + cUF(2) + ano(2) + CNPJ(14) + mod(2) + serie(3) + nNFIni(9) + nNFFin(9).
    QString Id() const;
    bool operator==(const NFeInut& o) const {
        return versao == o.versao && tpAmb == o.tpAmb && cUF == o.cUF && ano == o.ano && CNPJ == o.CNPJ
            && mod == o.mod && serie == o.serie && nNFIni == o.nNFIni && nNFFin == o.nNFFin && xJust == o.xJust;
    }
};

struct NFeRetInut {                     // retInutNFe/infInut
    QString versao = kNFeVersao;
    QString Id;
    int tpAmb = 0;
    QString verAplic;
    int cStat = 0;                      // 102 voiding homologated
    QString xMotivo;
    int cUF = 0;
    int ano = 0;
    QString CNPJ;
    int mod = 0;
    int serie = 0;
    qint64 nNFIni = 0, nNFFin = 0;
    QDateTime dhRecbto;
    QString nProt;
    QByteArray xml;                     // the retInutNFe element as read
    bool homologada() const { return cStat == 102; }
};

struct NFeProcInut {                    // procInutNFe
    QString versao = kNFeVersao;
    NFeInut inutNFe;
    NFeRetInut retInutNFe;
    QByteArray xml;
};

// ---------- situation query ---------------------------------------------------------------

struct NFeRetConsSit {                  // retConsSitNFe
    QString versao = kNFeVersao;
    int tpAmb = 0;
    QString verAplic;
    int cStat = 0;                      // 100 authorised, 101 cancelled, 110 denied, 217 unknown …
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    QString chNFe;
    std::optional<NFeProtocolo> protNFe;
    QByteArray xmlProtNFe;              // the protNFe element as read, for nfeProc assembly
    QList<NFeProcEvento> procEventoNFe;
};
