#pragma once
// The Validacao document: the validation report that whatever serves the request queue stores
// with its answer. Root "Validacao" (no namespace) with CodMovimento and repeated Aviso
// (Codigo, Ordem, Campo, Categoria, Descricao, Solucao). Children are read by name when asked
// for: an absent text reads "", an absent or non-numeric integer raises.
#include <QByteArray>
#include <QString>
#include <memory>

struct _xmlNode;
class XmlDoc;

class TXMLAvisoType {
public:
    explicit TXMLAvisoType(_xmlNode* aNo) : m_no(aNo) {}

    int Codigo() const;
    int Ordem() const;
    QString Campo() const;
    QString Categoria() const;
    QString Descricao() const;
    QString Solucao() const;

    void SetCodigo(int aValor);
    void SetOrdem(int aValor);
    void SetCampo(const QString& aValor);
    void SetCategoria(const QString& aValor);
    void SetDescricao(const QString& aValor);
    void SetSolucao(const QString& aValor);

private:
    _xmlNode* m_no;
};

class TXMLAvisoTypeList {
public:
    explicit TXMLAvisoTypeList(_xmlNode* aRaiz) : m_raiz(aRaiz) {}

    int Count() const;
    TXMLAvisoType Items(int aIndice) const;
    // A new Aviso at the end, or before the one at aIndice.
    TXMLAvisoType Add();
    TXMLAvisoType Insert(int aIndice);

private:
    _xmlNode* m_raiz;
};

class TXMLValidacaoType {
public:
    explicit TXMLValidacaoType(std::shared_ptr<XmlDoc> aDocumento);

    int CodMovimento() const;
    void SetCodMovimento(int aValor);
    TXMLAvisoTypeList Aviso() const { return TXMLAvisoTypeList(m_raiz); }

    // The document as UTF-8 text with its declaration.
    QByteArray XML() const;

private:
    std::shared_ptr<XmlDoc> m_documento;
    _xmlNode* m_raiz;
};

// Binds a Validacao text (parsed with no DTD, entities or network); raises EVistroError when it
// is not well-formed or its root is not "Validacao".
TXMLValidacaoType GetValidacao(const QByteArray& aXml);
TXMLValidacaoType LoadValidacao(const QString& aArquivo);
// A new empty document (XML version "1.0") with its "Validacao" root.
TXMLValidacaoType NewValidacao();
