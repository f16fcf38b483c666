#pragma once
#include "fiscal/ChaveAcesso.h"
#include "fiscal/NFeDocument.h"
#include <QByteArray>
#include <QList>

// ---------- writers -----------------------------------------------------------------------
// Every writer gives one UTF-8 document with the XML declaration, in the standard's element
// order, without whitespace, decimals with "." and the decimals of each field's schema type,
// texts trimmed, line breaks turned into "|" and escaped, empty optional groups left out.
// A value the layout cannot hold (a text longer than its field, an unknown group code) raises
// EFiscalError naming the field, rather than being cut or guessed.

// The access key of a document, from ide and the issuer's CNPJ/CPF (cDV computed).
ChaveAcesso NFeChaveAcesso(const NFe& nfe);

// The unsigned NFe (root element NFe with infNFe Id "NFe"+key and ide/cDV computed);
// sign it with SignXml(xml, "infNFe", certificate).
QByteArray WriteNFe(const NFe& nfe);

// One unsigned evento (root element evento, Id computed); sign it with
// SignXml(xml, "infEvento", certificate).
QByteArray WriteEvento(const NFeEvento& evento);
// The envEvento batch around signed evento documents (their declarations dropped).
QByteArray WriteEnvEvento(qint64 idLote, const QList<QByteArray>& signedEventos);

// The unsigned voiding request (root element inutNFe, Id computed); sign it with
// SignXml(xml, "infInut", certificate).
QByteArray WriteInutNFe(const NFeInut& inut);

// Answers, as SEFAZ (or the simulator) writes them; the Id of the protocol is optional.
QByteArray WriteProtNFe(const NFeProtocolo& prot);
QByteArray WriteRetEvento(const NFeRetEvento& ret);
QByteArray WriteRetInutNFe(const NFeRetInut& ret);

// ---------- assembly of the documents kept after an answer -------------------------------
// Each takes the signed request and the answer (the answer's element may sit anywhere inside
// the given text, e.g. a whole retEnvEvento or retConsReciNFe) and copies both unchanged.
// The answer must belong to the document: same access key (and event type and sequence, or
// voiding range), else EFiscalError.
QByteArray MontarNfeProc(const QByteArray& signedNFe, const QByteArray& protNFe);
QByteArray MontarProcEventoNFe(const QByteArray& signedEvento, const QByteArray& retEvento);
QByteArray MontarProcInutNFe(const QByteArray& signedInut, const QByteArray& retInutNFe);

// ---------- readers -----------------------------------------------------------------------
// All parse with ParseXmlSafe and raise EFiscalError for a document of another kind.

// NFe or nfeProc (then protNFe is filled). The signed NFe element is kept in xmlNFe.
NFe ReadNFe(const QByteArray& xml);
// evento alone, or the first evento of an envEvento or procEventoNFe.
NFeEvento ReadEvento(const QByteArray& xml);
NFeRetEnvEvento ReadRetEnvEvento(const QByteArray& xml);
NFeProcEvento ReadProcEventoNFe(const QByteArray& xml);
// inutNFe alone or inside procInutNFe.
NFeInut ReadInutNFe(const QByteArray& xml);
// retInutNFe alone or inside procInutNFe.
NFeRetInut ReadRetInutNFe(const QByteArray& xml);
NFeProcInut ReadProcInutNFe(const QByteArray& xml);
NFeRetConsSit ReadRetConsSitNFe(const QByteArray& xml);
// protNFe alone or the first one inside another answer (retConsReciNFe, retEnviNFe, nfeProc).
NFeProtocolo ReadProtNFe(const QByteArray& xml);

// ---------- formats shared with the callers ------------------------------------------------
// "AAAA-MM-DDThh:mm:ss±hh:mm" in the date-time's own offset (local time: the station's zone).
QString FormatNFeDateTime(const QDateTime& dt);
QDateTime ParseNFeDateTime(const QString& text);
// Text without anything but digits.
QString SomenteDigitos(const QString& text);
