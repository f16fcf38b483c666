/*
 * Builds and runs the dialog for the parts of an open NF-e that hang on its header. The
 * constructor creates the editors and ties most of them to the engine's datasets through one
 * binder, so typing goes to the dataset and dataset changes come back to the screen. The seller
 * and carrier pop-ups and the address combo stay outside the binder: their handlers write several
 * fields per choice, and mostrarTextos brings the stored values back. Two lists, payment forms and
 * addresses, are loaded when the dialog is shown, not when it is built. The referenced-document
 * page shows a different group for each reference type and follows the data source of the
 * references.
 */
#include "nfe/screens/Nfe.Detalhe.h"
#include "host/connection/Conexao.h"
#include "host/data/DataSource.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/Navegador.h"
#include "host/forms/Popup.h"
#include "host/forms/Repositorio.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Nfe.Data.h"
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const char* const cUfs[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                            "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO", "EX"};

// The text is what the user sees and the QVariant beside it is the item's data, which stands for
// the stored value. Reordering the items is harmless, but changing a value changes the meaning of
// rows already saved.
QComboBox* combo(const char* nome, std::initializer_list<std::pair<QString, QVariant>> itens)
{
    auto* c = new QComboBox();
    c->setObjectName(nome);
    for (const auto& [texto, valor] : itens)
        c->addItem(texto, valor);
    return c;
}

QComboBox* comboUf(const char* nome)
{
    auto* c = new QComboBox();
    c->setObjectName(nome);
    // The two-letter code serves as both the label and the item data, so findData on "SP" and the
    // visible text agree.
    for (const char* uf : cUfs)
        c->addItem(uf, QString::fromLatin1(uf));
    return c;
}

QComboBox* comboSimNao(const char* nome)
{
    auto* c = new QComboBox();
    c->setObjectName(nome);
    // The items come from the shared repository entry, so this combo depends on that entry being
    // registered under exactly this name.
    TdtmdlRepositorioPadrao::GetInstance().Item("cxdtrpstrySimNao").Preencher(c);
    return c;
}

QLineEdit* texto(const char* nome)
{
    auto* e = new QLineEdit();
    e->setObjectName(nome);
    return e;
}

// Builds a numeric editor with Brazilian formatting: with casas = 2, the value 1234.5 is shown as
// 1.234,50.
QDoubleSpinBox* decimal(const char* nome, int casas)
{
    auto* e = new QDoubleSpinBox();
    e->setObjectName(nome);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    e->setGroupSeparatorShown(true);
    e->setDecimals(casas);
    // Negative numbers are refused. The range has to be set, because a QDoubleSpinBox stops at
    // 99.99 by default and would not take larger weights or amounts.
    e->setRange(0, 1e12);
    return e;
}

// The group gets its QFormLayout here, and form() depends on that. A group made any other way must
// not be passed to form().
QGroupBox* grupo(const char* nome, const QString& titulo, QWidget* pai)
{
    auto* g = new QGroupBox(titulo, pai);
    g->setObjectName(nome);
    new QFormLayout(g);
    return g;
}

// The cast is unchecked, so it holds just for widgets whose layout is a QFormLayout, as grupo()
// installs.
QFormLayout* form(QWidget* w) { return static_cast<QFormLayout*>(w->layout()); }

} // namespace

// Builds the pages in tab order, then connects the data sources, then calls both refresh methods
// by hand. That order matters: the handlers touch the groups, pop-ups and combos directly, so
// these must exist before the first signal can arrive. The engine is held by reference and has to
// outlive the dialog.
TfrmDetalheNfe::TfrmDetalheNfe(TdtmdlNFe& aMotor, QWidget* parent)
    : TfrmDialogPadrao(parent), m_motor(aMotor), m_binder(new TBinder(this))
{
    setObjectName("frmDetalheNfe");
    SetTitulo("Detalhe NF-e");
    setSizeGripEnabled(true);
    // The editors work straight on the engine's datasets, so there is no separate confirmation
    // step and a single closing button is enough.
    cxbtnOK->hide();
    cxbtnCancelar->setText("&Fechar");
    TClientDataSet& nfe = m_motor.clntdtstNfe;
    TClientDataSet& cad = m_motor.clntdtstCadastro;

    // ---- outside the pages
    auto* topo = new QFormLayout();
    auto* chave = texto("cxdbtxtdtChave");
    chave->setReadOnly(true);
    topo->addRow(QString::fromUtf8("Identificação NF-e"), vincular(chave, nfe, "CHV_NFE"));
    auto* obs = new QPlainTextEdit();
    obs->setObjectName("cxdbmmObservacao");
    obs->setMaximumHeight(70);
    // The observation lives on the NF-e row; the header carries it where the row does not.
    topo->addRow(QString::fromUtf8("Observação"),
                 vincular(obs, nfe.FindField("DES_OBSERVACAO") ? static_cast<TDataSet&>(nfe) : cad, "DES_OBSERVACAO"));
    topo->addRow(QString::fromUtf8("Incluir IPI a Base de Cálculo  de ICMS"),
                 vincular(comboSimNao("cxdblkpcmbxIncluirIpi"), nfe, "INCLUIR_IPI_BASE_CALCULO"));
    // A choice here sets both a code and a name on the header, which a one-field link cannot do.
    // It is therefore not passed to vincular: cxdbpplstVendedorEditValues writes the pair and
    // mostrarTextos shows the name.
    cxdbpplstVendedor = new TListaPopup();
    cxdbpplstVendedor->setObjectName("cxdbpplstVendedor");
    cxdbpplstVendedor->SetFonte(FontePopup(plFuncionario, m_motor.Conexao().adcnctnConexao()));
    cxdbpplstVendedor->OnEditValues = [this](const QVariantList& v) { Guarded([&] { cxdbpplstVendedorEditValues(v); }); };
    topo->addRow("Vendedor", cxdbpplstVendedor);
    // 9 (off-line contingency) exists for the NFC-e only; an NF-e with it is always refused.
    cxdblkpcmbxTpEmissao = combo("cxdblkpcmbxTpEmissao", {{"Normal", 0},
                                                          {QString::fromUtf8("Contingência"), 1},
                                                          {QString::fromUtf8("Contingência FS-DA"), 4}});
    topo->addRow("Forma de Emissao", vincular(cxdblkpcmbxTpEmissao, nfe, "TP_EMISSAO"));
    topo->addRow(QString::fromUtf8("Ignorar Observação Padrão"),
                 vincular(comboSimNao("cxdblkpcmbxIgnorarObs"), nfe, "IGNORAR_OBS_PADRAO"));
    Corpo()->addLayout(topo);

    pgcntrlDetalhe = new QTabWidget(cxgrpbxDialogPadrao);
    pgcntrlDetalhe->setObjectName("pgcntrlDetalhe");
    // The stretch of 1 gives the tabs the spare height, while the form above keeps its natural
    // size.
    Corpo()->addWidget(pgcntrlDetalhe, 1);

    // ---- Pagamento
    TClientDataSet& fin = m_motor.clntdtstMovFinanceiro;
    auto* pagamento = new QWidget();
    pagamento->setObjectName("tbshtPagamento");
    auto* lp = new QVBoxLayout(pagamento);
    cxgrdPagamento = new TGrade(pagamento);
    cxgrdPagamento->setObjectName("cxgrdPagamento");
    cxgrdPagamento->SetDataSet(&fin);
    cxgrdPagamento->SetColunas({{"DES_DOCUMENTO", "Documento"},
                                {"DES_MEIO_PAGAMENTO", "Forma de Pagamento"},
                                {"DATA_PREVISAO", QString::fromUtf8("Previsão")},
                                {"VALOR_NOMINAL", "Valor Nominal"},
                                {"VALOR", "Valor"},
                                {"COD_MOVIMENTO_FINANCEIRO", {}, false},
                                {"COD_MOVIMENTO", {}, false}});
    // The footer adds up VALOR and counts the documents, so the total of the instalments can be
    // compared while they are edited below.
    cxgrdPagamento->Rodape()->SetRodape("VALOR", trSoma, " ,0.00");
    cxgrdPagamento->Rodape()->SetRodape("DES_DOCUMENTO", trContagem);
    lp->addWidget(cxgrdPagamento, 1);
    auto* edicao = new QFormLayout();
    edicao->addRow("Documento", vincular(texto("cxdbtxtdtDocumento"), fin, "DES_DOCUMENTO"));
    auto* previsao = new QDateEdit();
    previsao->setObjectName("cxdbdtdtPrevisao");
    previsao->setCalendarPopup(true);
    edicao->addRow("Vencimento", vincular(previsao, fin, "DATA_PREVISAO"));
    // Left empty on purpose: FormShow fills it from the database each time the dialog opens and
    // then refreshes its link.
    cxdblkpcmbxFormaPagamento = new QComboBox();
    cxdblkpcmbxFormaPagamento->setObjectName("cxdblkpcmbxFormaPagamento");
    edicao->addRow("Forma de Pagamento", vincular(cxdblkpcmbxFormaPagamento, fin, "COD_FORMA_PAGAMENTO"));
    auto* valor = decimal("cxdbspndtValor", 2);
    valor->setStyleSheet("background-color: palette(tool-tip-base);");
    edicao->addRow("Valor", vincular(valor, fin, "VALOR"));
    lp->addLayout(edicao);
    dbnvgPagamento = new TNavegador(pagamento, true);
    dbnvgPagamento->setObjectName("dbnvgPagamento");
    dbnvgPagamento->SetDataSet(&fin);
    // Rows are picked in the grid above, so the four movement buttons would only repeat it. The
    // editing actions stay.
    for (auto b : {TNavegador::nbPrimeiro, TNavegador::nbAnterior, TNavegador::nbProximo, TNavegador::nbUltimo})
        dbnvgPagamento->Acao(b)->setVisible(false);
    lp->addWidget(dbnvgPagamento);
    pgcntrlDetalhe->addTab(pagamento, "Pagamento");

    // ---- Endereço
    TClientDataSet& end = m_motor.clntdtstClienteEndereco;
    auto* endereco = new QWidget();
    endereco->setObjectName("tbshtEndereco");
    auto* le = new QFormLayout(endereco);
    cxdblkpcmbxEndereco = new QComboBox();
    cxdblkpcmbxEndereco->setObjectName("cxdblkpcmbxEndereco");
    // The activated signal comes from a choice made by the user and not from setCurrentIndex. This
    // lets mostrarTextos select the stored address without writing it back to the header.
    connect(cxdblkpcmbxEndereco, &QComboBox::activated, this, GuardedSlot([this](int i) {
                cxdblkpcmbxEnderecoEditValues(cxdblkpcmbxEndereco->itemData(i));
            }));
    le->addRow(QString::fromUtf8("Endereço"), cxdblkpcmbxEndereco);
    // Makes a read-only editor for one column of the address dataset. These fields follow the
    // current row of that dataset, so whatever moves its cursor also changes the address shown
    // here. The lambda captures by reference and is used only while the constructor runs.
    auto mostrado = [&](const char* nome, const char* campo, bool maiusculas) {
        auto* e = texto(nome);
        e->setReadOnly(true);
        if (maiusculas) {
            QFont f = e->font();
            // The capitalisation belongs to the font, so the text is drawn in upper case while the
            // field keeps its original letters.
            f.setCapitalization(QFont::AllUppercase);
            e->setFont(f);
        }
        return vincular(e, end, campo);
    };
    le->addRow(QString::fromUtf8("Endereço"), mostrado("cxdbtxtdtDesEndereco", "DES_ENDERECO", true));
    le->addRow(QString::fromUtf8("Nº"), mostrado("cxdbtxtdtDesNumero", "DES_NUMERO", true));
    le->addRow("Bairro", mostrado("cxdbtxtdtDesBairro", "DES_BAIRRO", true));
    le->addRow("Cidade", mostrado("cxdbtxtdtDesCidade", "DES_CIDADE", false));
    le->addRow("UF", mostrado("cxdbtxtdtUF", "UF", false));
    pgcntrlDetalhe->addTab(endereco, QString::fromUtf8("Endereço"));

    // ---- Transportadora
    auto* transp = new QWidget();
    transp->setObjectName("tbshtTransportadora");
    auto* lt = new QVBoxLayout(transp);
    auto* ft = new QFormLayout();
    // Works like the seller pop-up, with the difference that the code and the name go to the NF-e
    // row instead of the header.
    cxdbplstTransportadora = new TListaPopup();
    cxdbplstTransportadora->setObjectName("cxdbplstTransportadora");
    cxdbplstTransportadora->SetFonte(FontePopup(plPessoa, m_motor.Conexao().adcnctnConexao()));
    cxdbplstTransportadora->OnEditValues = [this](const QVariantList& v) {
        Guarded([&] { cxdbplstTransportadoraEditValues(v); });
    };
    ft->addRow("Transportadora", cxdbplstTransportadora);
    ft->addRow("Tipo Frete", vincular(combo("cxdblkpcmbxIndFrete", {{"Emitente", 0},
                                                                      {QString::fromUtf8("Destinatário"), 1},
                                                                      {"Terceiro", 2},
                                                                      {"Sem Frete", 3}}),
                                      nfe, "IND_FRT"));
    lt->addLayout(ft);
    auto* veiculo = grupo("grpVeiculo", QString::fromUtf8("Veículo"), transp);
    auto* placa = texto("cxdbtxtdtPlaca");
    // Old (AAA-9999) and Mercosul (AAA9A99) plates.
    placa->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z]{0,3}-?[0-9]?[0-9A-Za-z]?[0-9]{0,2}"), placa));
    form(veiculo)->addRow("Placa", vincular(placa, nfe, "DES_PLACA"));
    form(veiculo)->addRow("UF", vincular(comboUf("cxdblkpcmbxUfTrans"), nfe, "DES_UF_TRANS"));
    form(veiculo)->addRow("RNTC", vincular(texto("cxdbtxtdtRNTC"), nfe, "DES_RNTC"));
    lt->addWidget(veiculo);
    auto* peso = grupo("grpPeso", "Peso", transp);
    form(peso)->addRow(QString::fromUtf8("Peso Líquido"), vincular(decimal("cxdbspndtPesoLiq", 3), nfe, "PESO_LIQ"));
    form(peso)->addRow("Peso Bruto", vincular(decimal("cxdbspndtPesoBruto", 3), nfe, "PESO_BRUTO"));
    lt->addWidget(peso);
    auto* volumes = grupo("grpVolumes", "Volumes", transp);
    form(volumes)->addRow("Quantidade", vincular(texto("cxdbtxtdtQtdeVolume"), nfe, "QTDE_VOLUME"));
    form(volumes)->addRow(QString::fromUtf8("Espécie"), vincular(texto("cxdbtxtdtVolEsp"), nfe, "VOL_ESP"));
    form(volumes)->addRow("Marca", vincular(texto("cxdbtxtdtVolMarca"), nfe, "VOL_MARCA"));
    form(volumes)->addRow(QString::fromUtf8("Numeração"), vincular(texto("cxdbtxtdtVolNumero"), nfe, "VOL_NUMERO"));
    lt->addWidget(volumes);
    pgcntrlDetalhe->addTab(transp, "Transportadora");

    // ---- Referenciado
    TClientDataSet& ref = m_motor.clntdtstNfeRef;
    auto* referencia = new QWidget();
    referencia->setObjectName("tbshtReferenciado");
    auto* lr = new QVBoxLayout(referencia);
    auto* navs = new QHBoxLayout();
    // Both navigators share one dataset and therefore one cursor: this one moves and the next one
    // edits the row it stands on.
    dbnvgReferencia = new TNavegador(referencia, false);
    dbnvgReferencia->setObjectName("dbnvgReferencia");
    dbnvgReferencia->SetDataSet(&ref);
    dbnvgReferenciaEdicao = new TNavegador(referencia, true);
    dbnvgReferenciaEdicao->setObjectName("dbnvgReferenciaEdicao");
    dbnvgReferenciaEdicao->SetDataSet(&ref);
    for (auto b : {TNavegador::nbPrimeiro, TNavegador::nbAnterior, TNavegador::nbProximo, TNavegador::nbUltimo})
        dbnvgReferenciaEdicao->Acao(b)->setVisible(false);
    navs->addWidget(dbnvgReferencia);
    navs->addWidget(dbnvgReferenciaEdicao);
    navs->addStretch();
    lr->addLayout(navs);
    auto* ftipo = new QFormLayout();
    // TIPO decides which of the groups below is visible. The switch itself is made in
    // dtsrcNFeRefDataChange, whose array order must match these numbers.
    ftipo->addRow("Tipo", vincular(combo("cxdblkpcmbxTipoRef", {{"NF-e / NFC-e", 1},
                                                                 {"Cupom Fiscal", 2},
                                                                 {"Nota Fiscal", 3},
                                                                 {"CT-e", 4}}),
                                   ref, "TIPO"));
    lr->addLayout(ftipo);
    grpRefNFe = grupo("grpRefNFe", "NFe / NFCe", referencia);
    form(grpRefNFe)->addRow("Chave", vincular(texto("cxdbtxtdtChaveNFe"), ref, "CHV_NFE"));
    grpRefCupom = grupo("grpRefCupom", "Cupom Fiscal", referencia);
    form(grpRefCupom)->addRow(QString::fromUtf8("Número ECF"), vincular(texto("cxdbtxtdtNumeroEcf"), ref, "NUMERO_ECF"));
    form(grpRefCupom)->addRow("COO", vincular(texto("cxdbtxtdtCoo"), ref, "COO"));
    form(grpRefCupom)->addRow("Modelo", vincular(combo("cxdblkpcmbxModelo", {{"Vazio", 0}, {"2B", 1}, {"2C", 2}, {"2D", 3}}),
                                                 ref, "MODELO"));
    grpRefNotaFiscal = grupo("grpRefNotaFiscal", "Nota Fiscal", referencia);
    auto* emissao = new QDateEdit();
    emissao->setObjectName("cxdbdtdtEmissao");
    emissao->setCalendarPopup(true);
    auto* cnpj = texto("cxdbtxtdtCnpj");
    // Eighteen characters are the length of a fully punctuated CNPJ: 14 digits plus two dots, one
    // slash and one hyphen. Digits alone pass too.
    cnpj->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9./-]{0,18}"), cnpj));
    form(grpRefNotaFiscal)->addRow("UF", vincular(comboUf("cxdblkpcmbxUfRef"), ref, "UF"));
    form(grpRefNotaFiscal)->addRow(QString::fromUtf8("Data de Emissão"), vincular(emissao, ref, "DATA_EMISSAO"));
    form(grpRefNotaFiscal)->addRow(QString::fromUtf8("Série"), vincular(texto("cxdbtxtdtSerie"), ref, "SERIE"));
    form(grpRefNotaFiscal)->addRow(QString::fromUtf8("Número da Nota"), vincular(texto("cxdbtxtdtNumNota"), ref, "NUM_NOTA"));
    form(grpRefNotaFiscal)->addRow("CNPJ", vincular(cnpj, ref, "CPF_CNPJ"));
    grpRefCTe = grupo("grpRefCTe", "CT-e", referencia);
    // The CT-e key uses the same CHV_NFE column as the NF-e group. The two editors do not compete
    // on screen because at most one group is shown at a time.
    form(grpRefCTe)->addRow("Chave", vincular(texto("cxdbtxtdtChaveCTe"), ref, "CHV_NFE"));
    grpRefProdutor = grupo("grpRefProdutor", "NF de produtor", referencia);
    // The groups are stacked one below another, and hidden ones take no room, so the visible one
    // moves to the top.
    for (QGroupBox* g : {grpRefNFe, grpRefCupom, grpRefNotaFiscal, grpRefCTe, grpRefProdutor})
        lr->addWidget(g);
    lr->addStretch();
    pgcntrlDetalhe->addTab(referencia, "Referenciado");

    // Passing this as the context ends the connections when the dialog is destroyed. Without it
    // the engine's sources would go on calling into a deleted dialog.
    connect(&m_motor.dtsrcNfeRef, &TDataSource::dataChanged, this, GuardedSlot([this] { dtsrcNFeRefDataChange(); }));
    connect(&m_motor.dtsrcCadastro, &TDataSource::dataChanged, this, [this] { mostrarTextos(); });
    connect(&m_motor.dtsrcNfe, &TDataSource::dataChanged, this, [this] { mostrarTextos(); });
    // No signal has arrived yet at this point, so the first state of the groups and texts has to
    // be drawn by hand.
    dtsrcNFeRefDataChange();
    mostrarTextos();
}

// Ties an editor to a column and returns the same editor, so that calls can be nested in addRow. A
// column the dataset lacks leaves the editor visible but disabled. The test is made once, when the
// dialog is built, so the datasets should already have their fields by then.
QWidget* TfrmDetalheNfe::vincular(QWidget* aEditor, TDataSet& aDataSet, const QString& aCampo, bool aPostaImediatamente)
{
    if (aDataSet.FindField(aCampo))
        m_binder->Vincular(aEditor, aDataSet, aCampo, aPostaImediatamente);
    else
        aEditor->setEnabled(false);
    return aEditor;
}

// Finds just what vincular has linked. The two pop-ups and the address combo are not known to the
// binder.
QWidget* TfrmDetalheNfe::Editor(const TDataSet& aDataSet, const QString& aCampo) const
{
    return m_binder->Editor(aDataSet, aCampo);
}

// Refreshes the three controls that have no link. It runs whenever the header or NF-e source
// reports a change, so it must only read the datasets. A closed or empty dataset yields an empty
// name.
void TfrmDetalheNfe::mostrarTextos()
{
    const TDataSet& cad = m_motor.clntdtstCadastro;
    const TDataSet& nfe = m_motor.clntdtstNfe;
    cxdbpplstVendedor->SetTexto(cad.Active() && !cad.IsEmpty() ? Dbutil::getString(cad, "DES_FUNCIONARIO") : QString());
    cxdbplstTransportadora->SetTexto(nfe.Active() && !nfe.IsEmpty() ? Dbutil::getString(nfe, "DES_NOME") : QString());
    if (cad.Active() && !cad.IsEmpty()) {
        const int i = cxdblkpcmbxEndereco->findData(cad.FieldByName("COD_CLIENTE_ENDERECO")->Value());
        // A stored key missing from the list leaves the combo blank (-1). When the header has no
        // key and the search finds nothing, row 0 is selected, the place where the main address is
        // expected.
        cxdblkpcmbxEndereco->setCurrentIndex(i >= 0 ? i : (cad.FieldByName("COD_CLIENTE_ENDERECO")->IsNull() ? 0 : -1));
    }
}

// Rebuilds the address combo, with the full address as text and its code as data. Clearing comes
// before the Active test, so a closed dataset leaves an empty list rather than the addresses of an
// earlier client.
void TfrmDetalheNfe::carregarEnderecos()
{
    const QSignalBlocker b(cxdblkpcmbxEndereco);
    cxdblkpcmbxEndereco->clear();
    TClientDataSet& end = m_motor.clntdtstClienteEndereco;
    if (!end.Active())
        return;
    // The loop below moves the very cursor that the read-only address fields follow. The bookmark
    // puts it back, so that filling the list does not change the address on the page.
    const TBookmark marca = end.GetBookmark();
    for (end.First(); !end.Eof(); end.Next())
        cxdblkpcmbxEndereco->addItem(Dbutil::getString(end, "DES_END_COMPLETO"),
                                     end.FieldByName("COD_CLIENTE_ENDERECO")->Value());
    if (end.BookmarkValid(marca))
        end.GotoBookmark(marca);
}

// Reloads the lists that depend on the database. carregarEnderecos must run before mostrarTextos,
// which searches the address combo for the stored code and would find nothing in an empty list.
void TfrmDetalheNfe::FormShow()
{
    TfrmDialogPadrao::FormShow();
    // New payment forms appear in the instalments at once.
    const QSignalBlocker b(cxdblkpcmbxFormaPagamento);
    cxdblkpcmbxFormaPagamento->clear();
    // An empty filter asks for the whole list. Column 0 is the code kept as item data and column 1
    // the label; value() gives an empty QVariant when a column is missing, where at() would
    // assert.
    for (const QVariantList& v : FontePopup(plFormaPagamento, m_motor.Conexao().adcnctnConexao()).Buscar(QString()))
        cxdblkpcmbxFormaPagamento->addItem(v.value(1).toString(), v.value(0));
    // The refill lost the selection, so the link of this combo has to read the stored code from
    // the dataset again.
    for (TFieldLink* l : m_binder->Links())
        if (l->Editor() == cxdblkpcmbxFormaPagamento)
            l->Atualizar();
    carregarEnderecos();
    mostrarTextos();
}

// Takes the chosen row as code, then name. Fewer than two values, or a read-only NF-e, changes
// nothing. The row is left in edit state, to be posted or cancelled elsewhere.
void TfrmDetalheNfe::cxdbplstTransportadoraEditValues(const QVariantList& aValores)
{
    TDataSet& nfe = m_motor.clntdtstNfe;
    if (nfe.ReadOnly() || aValores.size() < 2)
        return;
    nfe.Edit();
    nfe.FieldByName("COD_TRANSPORTADORA")->SetAsInteger(aValores.at(0).toInt());
    nfe.FieldByName("DES_NOME")->SetAsString(aValores.at(1).toString());
}

// The same contract as for the carrier, applied to the header row: code first, name second, no
// post here. Writing the name as well keeps mostrarTextos from showing the previous seller.
void TfrmDetalheNfe::cxdbpplstVendedorEditValues(const QVariantList& aValores)
{
    TDataSet& cad = m_motor.clntdtstCadastro;
    if (cad.ReadOnly() || aValores.size() < 2)
        return;
    cad.Edit();
    cad.FieldByName("COD_FUNCIONARIO")->SetAsInteger(aValores.at(0).toInt());
    cad.FieldByName("DES_FUNCIONARIO")->SetAsString(aValores.at(1).toString());
}

// Applies an address picked in the combo to the header. It first moves the address dataset to the
// chosen row, which also updates the read-only fields of the page, and gives up without touching
// the header when that row is not there.
void TfrmDetalheNfe::cxdblkpcmbxEnderecoEditValues(const QVariant& aCodEndereco)
{
    TDataSet& cad = m_motor.clntdtstCadastro;
    TClientDataSet& end = m_motor.clntdtstClienteEndereco;
    if (cad.ReadOnly() || !end.Active())
        return;
    // The main address has no code: an empty key is a choice too.
    const bool achou = aCodEndereco.isNull() ? (end.First(), !end.IsEmpty() && end.FieldByName("COD_CLIENTE_ENDERECO")->IsNull())
                                             : end.Locate("COD_CLIENTE_ENDERECO", aCodEndereco);
    if (!achou)
        return;
    // Street and state are copied before the header is edited, so rules that run on the header
    // cannot alter them by moving the address cursor.
    const QString rua = Dbutil::getString(end, "DES_ENDERECO");
    const QString uf = Dbutil::getString(end, "UF");
    // As the editor's own pop-up does: the code, the street and the state, so their rules run
    // (the destination follows the delivery state).
    cad.Edit();
    // With the main address all three fields are cleared together. Clearing the code alone would
    // leave the street and state of the former address on the header.
    cad.FieldByName("COD_CLIENTE_ENDERECO")->SetValue(aCodEndereco.isNull() ? QVariant() : aCodEndereco);
    cad.FieldByName("DES_ENDERECO")->SetValue(aCodEndereco.isNull() ? QVariant() : QVariant(rua));
    cad.FieldByName("UF_ENDERECO")->SetValue(aCodEndereco.isNull() ? QVariant() : QVariant(uf));
    // Unlike the seller and carrier choices, this one is posted at once.
    cad.Post();
}

// Hides the five groups and then shows the one for the current reference, so no group from the
// previous row stays behind. Without a row, or with a type outside 1 to 5, none is shown.
void TfrmDetalheNfe::dtsrcNFeRefDataChange()
{
    if (!m_motor.dtsrcNfeRef.DataSet())
        return;
    QGroupBox* grupos[] = {grpRefNFe, grpRefCupom, grpRefNotaFiscal, grpRefCTe, grpRefProdutor};
    for (QGroupBox* g : grupos)
        g->hide();
    const TDataSet& ref = m_motor.clntdtstNfeRef;
    // While the first reference is being inserted the dataset may still count as empty, so the
    // insert state is accepted as a row.
    if (!ref.Active() || (ref.IsEmpty() && ref.State() != dsInsert))
        return;
    const int tipo = Dbutil::getInt(ref, "TIPO");
    // Types start at 1 and the array at 0: type 4 shows grupos[3], the CT-e group. The range test
    // keeps an unset type from indexing before the array.
    if (tipo >= 1 && tipo <= 5)
        grupos[tipo - 1]->show();
}
