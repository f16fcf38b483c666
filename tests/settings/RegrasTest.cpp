/*
 * Exercises the rules that run while settings rows are edited: values filled in on insert, fields
 * that follow other fields, and checks made on assignment or on Post. The tests change fields in
 * the store's datasets and look at the neighbouring fields, the dataset state, the recorded
 * messages and the field that was asked to take focus. The e-mail, commission band and pharmacy
 * password checks show a message, request focus and raise ESilentAbort, while the document and
 * required-field checks raise EVistroError. Most rows are cancelled or only posted to the dataset,
 * so nothing here depends on saving.
 */
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/util/Segredo.h"
#include "tests/settings/AjustesFixture.h"
#include <optional>

namespace {

class settings_Regras : public AjustesBancos {
protected:
    // The field whose editor a rule asked to focus on the data source.
    QString focoEm(TDataSource& aFonte)
    {
        // The handler runs on later focus requests, so tests call this before the action and read
        // m_foco after it. The returned string is only a copy of the value at connection time. A
        // request with a null field is recorded as an empty name.
        QObject::connect(&aFonte, &TDataSource::focusRequested, &aFonte,
                         [this](TField* f) { m_foco = f ? f->FieldName() : QString(); });
        return m_foco;
    }
    QString m_foco;
};

TEST_P(settings_Regras, PresetsDeEmail)
{
    struct Caso {
        const char* endereco;
        const char* smtp;
        int porta, autenticacao, useTls, versaoSsl;
    };
    // A new account starts with port 25, authentication 1 (so no TLS) and SSL version 0.
    const Caso casos[] = {
        {"loja@hotmail.com", "smtp-mail.outlook.com", 587, 3, 3, 0},
        {"loja@gmail.com", "smtp.gmail.com", 465, 2, 1, 2},
        {"loja@bol.com.br", "smtps.bol.com.br", 587, 1, 0, 0},
        {"loja@yahoo.com.br", "smtp.mail.yahoo.com", 587, 2, 3, 2},
        {"loja@uol.com.br", "smtps.uol.com.br", 587, 1, 0, 0},
        {"Loja@OUTLOOK.com", "smtp-mail.outlook.com", 587, 3, 2, 3},
        {"bol.vendas@gmail.com", "smtp.gmail.com", 465, 2, 1, 2},
        {"symbol@loja.com.br", "", 25, 1, 0, 0},
        {"futebol@uolmail.example", "", 25, 1, 0, 0},
        {"sem-arroba-gmail", "", 25, 1, 0, 0},
    };
    TClientDataSet& ds = store().clntdtstEmail;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.endereco);
        // A new row per case brings back the starting values, so a preset from the previous
        // address cannot hide a missing one. The presets come from assigning the address, before
        // any Post.
        ds.Append();
        ds.FieldByName("DES_EMAIL")->SetAsString(c.endereco);
        EXPECT_EQ(ds.FieldByName("DES_SMTP")->AsString(), c.smtp);
        EXPECT_EQ(ds.FieldByName("PORTA")->AsInteger(), c.porta);
        EXPECT_EQ(ds.FieldByName("AUTENTICACAO")->AsInteger(), c.autenticacao);
        EXPECT_EQ(ds.FieldByName("USE_TLS")->AsInteger(), c.useTls);
        EXPECT_EQ(ds.FieldByName("VERSAO_SSL")->AsInteger(), c.versaoSsl);
        EXPECT_EQ(ds.FieldByName("DES_EMAIL")->AsString(), c.endereco) << "the address is kept as typed";
        ds.Cancel();
    }
}

TEST_P(settings_Regras, AutenticacaoDefineUsoDeTls)
{
    struct Caso { int tlsAntes, autenticacao, tlsDepois; };
    // Authentication 0 or 1 forces TLS to 0. Authentication 2 or 3 turns a TLS of 0 into 3 but
    // keeps a 1 or 2 that was already chosen: {0, 2, 3} is raised, {1, 2, 1} is left alone.
    const Caso casos[] = {{3, 0, 0}, {2, 1, 0}, {0, 2, 3}, {0, 3, 3}, {1, 2, 1}, {2, 3, 2}};
    TClientDataSet& ds = store().clntdtstEmail;
    ds.Append();
    for (const Caso& c : casos) {
        // TLS is set first because the rule runs when the authentication changes. Neighbouring
        // cases never repeat an authentication value, so each assignment is a real change.
        ds.FieldByName("USE_TLS")->SetAsInteger(c.tlsAntes);
        ds.FieldByName("AUTENTICACAO")->SetAsInteger(c.autenticacao);
        EXPECT_EQ(ds.FieldByName("USE_TLS")->AsInteger(), c.tlsDepois) << c.tlsAntes << " " << c.autenticacao;
    }
    ds.Cancel();
}

TEST_P(settings_Regras, NovaContaDeEmailEValidacao)
{
    TdtmdlAjustes& s = store();
    // Must be connected before Append, which itself asks for focus on DESCRICAO.
    focoEm(s.dtsrcEmail);
    TClientDataSet& ds = s.clntdtstEmail;
    ds.Append();
    EXPECT_EQ(m_foco, "DESCRICAO");
    EXPECT_EQ(ds.FieldByName("COD_EMPRESA")->AsInteger(), 1);
    EXPECT_GT(ds.FieldByName("COD_EMPRESA_EMAIL")->AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("PORTA")->AsInteger(), 25);
    ds.FieldByName("DESCRICAO")->SetAsString("Vendas");
    ds.FieldByName("DES_SMTP")->SetAsString("smtp.loja.com.br");
    ds.FieldByName("DES_EMAIL")->SetAsString("vendas@loja");
    EXPECT_THROW(ds.Post(), ESilentAbort);
    // A refused Post keeps the row in insert state, so the address can be corrected and the same
    // row posted again.
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(m_foco, "DES_EMAIL");
    ASSERT_FALSE(m_dialogos->messages().empty());
    EXPECT_EQ(m_dialogos->messages().back().texto, QString::fromUtf8("O e-mail informado é inválido."));
    ds.FieldByName("DES_EMAIL")->SetAsString("vendas@loja.com.br");
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_P(settings_Regras, FaixasDeComissaoDeCobranca)
{
    // Inserted before the store is first used, so that this band is among the loaded rows the new
    // ones are compared with.
    exec("INSERT INTO EMPRESA_COMISSAO_COBRANCA (COD_EMPRESA_COM_COB, COD_EMPRESA, DIA_INICIO, DIA_FIM) "
         "VALUES (1, 1, 15, 30)");
    struct Caso {
        const char* nome;
        int inicio, fim;
        const char* foco;   // null: accepted
        const char* mensagem;
    };
    const char* periodo = "O período de comissão já foi cadastrado.";
    // Measured against the stored band 15 to 30, whose limits are inclusive: 30 to 35 clashes and
    // 31 to 40 does not. The band 1 to 40 has neither end inside 15 to 30 and must still be
    // refused. An end inside the band puts the focus on DIA_FIM, the other overlaps on DIA_INICIO.
    // Equal limits make a one-day band and pass.
    const Caso casos[] = {
        {"invertida", 20, 10, "DIA_FIM", "A valor inicial deve ser menor que o final."},
        {"fim dentro", 10, 20, "DIA_FIM", periodo},
        {"início dentro", 20, 40, "DIA_INICIO", periodo},
        {"nos limites", 30, 35, "DIA_INICIO", periodo},
        {"envolve a existente", 1, 40, "DIA_INICIO", periodo},
        {"depois", 31, 40, nullptr, nullptr},
        {"limites iguais", 5, 5, nullptr, nullptr},
    };
    TdtmdlAjustes& s = store();
    focoEm(s.dtsrcComissaoCobranca);
    TClientDataSet& ds = s.clntdtstComissaoCobranca;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        m_dialogos->clearRecords();
        ds.Append();
        ds.FieldByName("DIA_INICIO")->SetAsInteger(c.inicio);
        ds.FieldByName("DIA_FIM")->SetAsInteger(c.fim);
        // Cleared just before Post, so that a focus request made while the row was being filled is
        // not mistaken for the rule's own.
        m_foco.clear();
        if (c.foco) {
            EXPECT_THROW(ds.Post(), ESilentAbort);
            EXPECT_EQ(m_foco, c.foco);
            ASSERT_EQ(m_dialogos->messages().size(), 1u);
            EXPECT_EQ(m_dialogos->messages()[0].texto, QString::fromUtf8(c.mensagem));
            ds.Cancel();
        } else {
            ds.Post();
            EXPECT_TRUE(m_dialogos->messages().empty());
            // Removing the accepted band leaves only 15 to 30 for the next case to clash with.
            ds.Delete();
        }
    }
    // The band itself does not clash with its own days.
    ASSERT_TRUE(ds.Locate("COD_EMPRESA_COM_COB", 1));
    ds.Edit();
    ds.FieldByName("VAL_NOMINAL")->SetAsCurrency(Currency(2));
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
}

TEST_P(settings_Regras, NovaSerieEPosVenda)
{
    TdtmdlAjustes& s = store();
    TClientDataSet& series = s.clntdtstSerieNfe;
    series.Append();
    EXPECT_EQ(series.FieldByName("SERIE")->AsInteger(), 2) << "no series yet";
    EXPECT_EQ(series.FieldByName("PADRAO")->AsString(), "S") << "the company's first series is its default";
    EXPECT_EQ(series.FieldByName("COD_TDF")->AsInteger(), 30);
    EXPECT_EQ(series.FieldByName("NUMERO_NF")->AsInteger(), 0);
    // The proposed 2 is replaced by 1, and the next numbers follow the highest one posted: after 1
    // and 5 comes 6, and after 10 comes 11. Compared as text, "5" would beat "10" and give 6
    // again.
    series.FieldByName("SERIE")->SetAsInteger(1);
    series.Post();
    series.Append();
    series.FieldByName("SERIE")->SetAsInteger(5);
    series.Post();
    series.Append();
    EXPECT_EQ(series.FieldByName("SERIE")->AsInteger(), 6) << "rows not yet saved count";
    EXPECT_EQ(series.FieldByName("PADRAO")->AsString(), "N");
    series.FieldByName("SERIE")->SetAsInteger(10);
    series.Post();
    series.Append();
    EXPECT_EQ(series.FieldByName("SERIE")->AsInteger(), 11) << "numbers compare as numbers";
    series.Cancel();

    TClientDataSet& pos = s.clntdtstPosVenda;
    pos.Append();
    EXPECT_EQ(pos.FieldByName("SEQUENCIA")->AsInteger(), 1);
    pos.Post();
    pos.Append();
    EXPECT_EQ(pos.FieldByName("SEQUENCIA")->AsInteger(), 2);
    pos.Cancel();
}

TEST_P(settings_Regras, SenhaDaFarmacia)
{
    exec("INSERT INTO EMPRESA_FARMACIA (COD_EMPRESA, DES_FARMAC_SENHA) VALUES (1, :S)",
         {{"S", Segredo::Cifrar("farma1")}});
    TdtmdlAjustes& s = store();
    focoEm(s.dtsrcFarmacia);
    TClientDataSet& ds = s.clntdtstFarmacia;
    EXPECT_EQ(ds.FieldByName("ConfirmaSenha")->AsString(), "farma1") << "filled when the row is read";
    // Filling the confirmation on read must not count as an edit, or merely opening the settings
    // would lead to a question about saving.
    EXPECT_FALSE(s.ContemAlteracoes());
    ds.Edit();
    ds.FieldByName("DES_FARMAC_SENHA")->SetAsString("nova");
    EXPECT_THROW(ds.Post(), ESilentAbort);
    EXPECT_EQ(m_foco, "DES_FARMAC_SENHA");
    EXPECT_EQ(m_dialogos->messages().back().texto,
              QString::fromUtf8("Os campos Senha e Confirma Senha tem que coincidir."));
    ds.FieldByName("ConfirmaSenha")->SetAsString("nova");
    ds.Post();
    // The posted field holds the encrypted form, so it has to be decrypted before comparing.
    EXPECT_EQ(Segredo::Decifrar(ds.FieldByName("DES_FARMAC_SENHA")->AsString()), "nova");
}

TEST_P(settings_Regras, DocumentosDoContador)
{
    struct Caso { const char* campo; const char* valor; const char* erro; };
    // The refused CNPJ differs from the accepted one only in its last check digit, 2 instead of 1.
    // The CPF of eleven ones satisfies the check-digit arithmetic, so it needs a rule of its own.
    // An empty document is allowed.
    const Caso casos[] = {
        {"DES_CNPJ", "11.222.333/0001-81", nullptr}, {"DES_CNPJ", "11222333000182", "CNPJ Inválido!"},
        {"DES_CNPJ", "", nullptr}, {"DES_CPF", "123.456.789-09", nullptr},
        {"DES_CPF", "11111111111", "CPF Inválido!"},
    };
    TClientDataSet& ds = store().clntdtstContador;
    ds.Append();
    for (const Caso& c : casos) {
        TField& f = *ds.FieldByName(c.campo);
        // All cases use the same row, so the earlier value is the last accepted one. The bad CPF
        // must leave "123.456.789-09" in the field.
        const QString antes = f.AsString();
        if (!c.erro) {
            f.SetAsString(c.valor);
            EXPECT_EQ(f.AsString(), c.valor);
            continue;
        }
        try {
            f.SetAsString(c.valor);
            ADD_FAILURE() << c.valor << " accepted";
        } catch (const EVistroError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.erro));
            EXPECT_EQ(f.AsString(), antes) << "the value is refused";
        }
    }
    // Name and CRC are still missing.
    EXPECT_THROW(ds.Post(), EVistroError);
    ds.Cancel();
}

TEST_P(settings_Regras, EmpresaRecalculaODigestoAoGravar)
{
    TClientDataSet& ds = store().clntdtstEmpresa;
    ds.Edit();
    // Only the CNPJ is assigned; the digest has to follow it during Post.
    ds.FieldByName("DES_CNPJ")->SetAsString("44555666000181");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("MD5")->AsString(), TConfiguracao::GetMD5("44555666000181"));
    ds.Edit();
    ds.FieldByName("DES_RAZAO")->Clear();
    EXPECT_THROW(ds.Post(), EVistroError);
    ds.Cancel();
}

} // namespace

// TEST_P bodies run only for the parameters a suite is instantiated with, so the tests above
// depend on this line.
VISTRO_BANCOS(settings_Regras);
