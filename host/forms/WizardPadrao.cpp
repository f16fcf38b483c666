/*
 * Runs a wizard dialog: a stack of pages under a bold title, with a row of buttons whose state
 * follows the current page. Moving forward asks PodeAvancar first, which stops the move by
 * raising; moving back asks nothing. Page changes made here go through IrPara, which keeps title,
 * buttons and the PaginaMostrada hook in step, so derived code should use it rather than change
 * the stack directly.
 */
#include "host/forms/WizardPadrao.h"
#include "host/forms/Guard.h"
#include "host/util/Dialogs.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TfrmWizardPadrao::TfrmWizardPadrao(QWidget* parent) : QDialog(parent)
{
    auto* l = new QVBoxLayout(this);
    lblTituloPagina = new QLabel(this);
    lblTituloPagina->setObjectName("lblTituloPagina");
    QFont f = lblTituloPagina->font();
    f.setBold(true);
    lblTituloPagina->setFont(f);
    l->addWidget(lblTituloPagina);
    pgcntrlWizard = new QStackedWidget(this);
    pgcntrlWizard->setObjectName("pgcntrlWizard");
    l->addWidget(pgcntrlWizard, 1);
    auto* b = new QHBoxLayout();
    b->addStretch();
    auto botao = [&](const char* nome, const char* texto) {
        auto* p = new QPushButton(texto, this);
        p->setObjectName(nome);
        b->addWidget(p);
        return p;
    };
    cxbtnVoltar = botao("cxbtnVoltar", "< &Voltar");
    cxbtnAvancar = botao("cxbtnAvancar", "&Avançar >");
    cxbtnFinalizar = botao("cxbtnFinalizar", "&Finalizar");
    cxbtnCancelar = botao("cxbtnCancelar", "Cancelar");
    l->addLayout(b);
    connect(cxbtnVoltar, &QPushButton::clicked, this, GuardedSlot([this] { Voltar(); }));
    connect(cxbtnAvancar, &QPushButton::clicked, this, GuardedSlot([this] { Avancar(); }));
    connect(cxbtnFinalizar, &QPushButton::clicked, this, GuardedSlot([this] {
        // Avancar never leaves the last page, so that page is checked here. If this or Finalizar
        // raises, done is not reached and the wizard stays open.
        PodeAvancar(PaginaAtual());
        Finalizar();
        done(Util::mrOk);
    }));
    connect(cxbtnCancelar, &QPushButton::clicked, this, [this] { done(Util::mrCancel); });
    atualizarBotoes();
}

int TfrmWizardPadrao::AdicionarPagina(QWidget* pagina, const QString& titulo)
{
    // The title travels with the page itself, so IrPara needs no separate list that could fall out
    // of step.
    pagina->setProperty("tituloPagina", titulo);
    const int i = pgcntrlWizard->addWidget(pagina);
    // The first page is shown at once, so PaginaMostrada(0) runs before later pages are added and
    // must not count on them.
    if (i == 0)
        IrPara(0);
    // Adding a page moves the end of the wizard: a page that was last gets Avançar back and loses
    // Finalizar.
    atualizarBotoes();
    return i;
}

int TfrmWizardPadrao::PaginaAtual() const { return pgcntrlWizard->currentIndex(); }

void TfrmWizardPadrao::IrPara(int pagina)
{
    pgcntrlWizard->setCurrentIndex(pagina);
    lblTituloPagina->setText(pgcntrlWizard->currentWidget()
                                 ? pgcntrlWizard->currentWidget()->property("tituloPagina").toString()
                                 : QString());
    atualizarBotoes();
    // Called last, so an override finds title and buttons already updated and may adjust them.
    PaginaMostrada(pagina);
}

void TfrmWizardPadrao::Voltar()
{
    if (PaginaAtual() > 0)
        IrPara(PaginaAtual() - 1);
}

void TfrmWizardPadrao::Avancar()
{
    if (PaginaAtual() + 1 >= pgcntrlWizard->count())
        return;
    PodeAvancar(PaginaAtual());
    IrPara(PaginaAtual() + 1);
}

void TfrmWizardPadrao::atualizarBotoes()
{
    // With 3 pages, index 2 enables Voltar and Finalizar but not Avançar. With no page the index
    // is -1 and the three stay disabled.
    const int n = pgcntrlWizard->count(), i = PaginaAtual();
    cxbtnVoltar->setEnabled(i > 0);
    cxbtnAvancar->setEnabled(i >= 0 && i + 1 < n);
    cxbtnFinalizar->setEnabled(n > 0 && i == n - 1);
}
