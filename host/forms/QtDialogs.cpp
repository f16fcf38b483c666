/*
 * Answers the application's requests for messages, input, files and progress with Qt widgets. The
 * input dialogs write to the caller's variable only after the user accepts, so a cancel leaves the
 * old value in place, and the file dialogs return an empty result instead. The progress window
 * works differently: it is shown without blocking, and the caller's own loop drives it, since each
 * update also processes pending events to get it repainted.
 */
#include "host/forms/QtDialogs.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Util;

// Null when no window of the application is active; the dialog then opens without a parent.
static QWidget* pai() { return QApplication::activeWindow(); }

static QMessageBox::StandardButton botaoQt(TMsgDlgBtn b)
{
    switch (b) {
    case mbYes: return QMessageBox::Yes;
    case mbNo: return QMessageBox::No;
    case mbOK: return QMessageBox::Ok;
    case mbCancel: return QMessageBox::Cancel;
    case mbAbort: return QMessageBox::Abort;
    case mbRetry: return QMessageBox::Retry;
    case mbIgnore: return QMessageBox::Ignore;
    case mbAll: return QMessageBox::YesToAll;  // Qt has no plain "All"
    case mbNoToAll: return QMessageBox::NoToAll;
    case mbYesToAll: return QMessageBox::YesToAll;
    case mbHelp: return QMessageBox::Help;
    case mbClose: return QMessageBox::Close;
    }
    return QMessageBox::NoButton;
}

static QString textoBotao(TMsgDlgBtn b)
{
    switch (b) {
    case mbYes: return "&Sim";
    case mbNo: return "&Não";
    case mbOK: return "OK";
    case mbCancel: return "Cancelar";
    case mbAbort: return "&Abortar";
    case mbRetry: return "&Repetir";
    case mbIgnore: return "&Ignorar";
    case mbAll: return "&Todos";
    case mbNoToAll: return "Nã&o para todos";
    case mbYesToAll: return "Sim para &todos";
    case mbHelp: return "Aj&uda";
    case mbClose: return "&Fechar";
    }
    return {};
}

int TQtDialogs::MensagemDlg(const QString& texto, TMsgDlgType tipo, TMsgDlgButtons botoes,
                            std::optional<TMsgDlgBtn> botaoPadrao)
{
    QMessageBox box(pai());
    // Both tables are indexed by tipo, so their order must follow TMsgDlgType: a value of 1 gives
    // "Erro" with the critical icon.
    static const char* titulos[] = {"Atenção", "Erro", "Informação", "Confirmação", "Vistro"};
    static const QMessageBox::Icon icones[] = {QMessageBox::Warning, QMessageBox::Critical,
                                               QMessageBox::Information, QMessageBox::Question,
                                               QMessageBox::NoIcon};
    box.setWindowTitle(titulos[tipo]);
    box.setIcon(icones[tipo]);
    // The system writes line breaks as a lone "\r"; Qt needs "\n".
    QString t = texto;
    // The pair must be replaced first; otherwise "a\r\nb" would turn into "a\n\nb", with a blank
    // line added.
    t.replace("\r\n", "\n").replace('\r', '\n');
    box.setText(t);
    if (botoes.isEmpty())
        botoes = {mbOK};
    // Clicks are matched by button pointer, not by Qt's code, because mbAll and mbYesToAll share
    // YesToAll and must still return their own results.
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> mapa;
    for (TMsgDlgBtn b : botoes.toList()) {
        QAbstractButton* qb = box.addButton(botaoQt(b));
        qb->setText(textoBotao(b));
        mapa.emplace_back(qb, b);
        if (botaoPadrao && *botaoPadrao == b)
            box.setDefaultButton(qobject_cast<QPushButton*>(qb));
    }
    box.exec();
    QAbstractButton* clicado = box.clickedButton();
    for (const auto& [qb, b] : mapa)
        if (qb == clicado)
            return ModalResultOf(b);
    // Closed with Esc or the title bar: the cancel-like answer.
    if (botoes.contains(mbCancel))
        return mrCancel;
    if (botoes.contains(mbNo))
        return mrNo;
    // An OK-only message counts as acknowledged, while a set with none of Cancel, No and OK
    // reports mrCancel although it showed no such button.
    return botoes.contains(mbOK) ? mrOk : mrCancel;
}

namespace {
// A small dialog with a prompt, editors in a form and OK / Cancelar.
struct DialogoEntrada : QDialog {
    // Left open to the callers, which add their own rows before running the dialog.
    QFormLayout* form;
    DialogoEntrada(const QString& titulo, const QString& prompt) : QDialog(pai())
    {
        setWindowTitle(titulo.isEmpty() ? QStringLiteral("Vistro") : titulo);
        auto* l = new QVBoxLayout(this);
        if (!prompt.isEmpty())
            l->addWidget(new QLabel(prompt, this));
        form = new QFormLayout();
        l->addLayout(form);
        auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        bb->button(QDialogButtonBox::Cancel)->setText("Cancelar");
        connect(bb, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(bb, &QDialogButtonBox::rejected, this, &QDialog::reject);
        l->addWidget(bb);
    }
};

// An invalid date starts the editor at today, so callers may pass an empty QDate.
QDateEdit* editorData(QWidget* p, QDate d)
{
    auto* e = new QDateEdit(d.isValid() ? d : QDate::currentDate(), p);
    e->setCalendarPopup(true);
    e->setDisplayFormat("dd/MM/yyyy");
    return e;
}
} // namespace

bool TQtDialogs::GetPeriodo(const QString& prompt, QDate& inicio, QDate& fim)
{
    DialogoEntrada dlg("Período", prompt);
    QDateEdit* de = editorData(&dlg, inicio);
    QDateEdit* ate = editorData(&dlg, fim);
    dlg.form->addRow("Data inicial:", de);
    dlg.form->addRow("Data final:", ate);
    // The same dialog runs again after the warning, so the typed dates are kept for correction.
    // Equal dates pass as a one-day period, and the two results are written together only after
    // the check.
    while (dlg.exec() == QDialog::Accepted) {
        if (de->date() > ate->date()) {
            QMessageBox::warning(&dlg, "Atenção", "A data inicial não pode ser maior que a data final.");
            continue;
        }
        inicio = de->date();
        fim = ate->date();
        return true;
    }
    return false;
}

bool TQtDialogs::GetData(const QString& prompt, QDate& data)
{
    DialogoEntrada dlg("Data", prompt);
    QDateEdit* e = editorData(&dlg, data);
    dlg.form->addRow("Data:", e);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    data = e->date();
    return true;
}

bool TQtDialogs::GetCurrency(const QString& titulo, const QString& prompt, Currency& valor)
{
    DialogoEntrada dlg(titulo, prompt);
    auto* e = new QDoubleSpinBox(&dlg);
    e->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Decimals and range must be set before the value: with the spin box defaults of 2 decimals
    // and a maximum of 99.99, 1250.1234 would be cut to 99.99.
    e->setDecimals(4);
    e->setRange(-1e12, 1e12);
    e->setValue(valor.toDouble());
    dlg.form->addRow("Valor:", e);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Through the text, so the typed decimals arrive without binary drift.
    valor = Currency::fromString(QString::number(e->value(), 'f', 4));
    return true;
}

bool TQtDialogs::GetInt(const QString& titulo, const QString& prompt, int& valor)
{
    bool ok = false;
    // A cancel is told by ok and not by the number, since any int is a valid answer here.
    const int v = QInputDialog::getInt(pai(), titulo.isEmpty() ? QStringLiteral("Vistro") : titulo,
                                       prompt, valor, INT_MIN, INT_MAX, 1, &ok);
    if (ok)
        valor = v;
    return ok;
}

bool TQtDialogs::InputQuery(const QString& titulo, const QString& prompt, QString& valor)
{
    bool ok = false;
    // An empty text confirmed with OK is stored; only ok tells it from a cancel.
    const QString v = QInputDialog::getText(pai(), titulo, prompt, QLineEdit::Normal, valor, &ok);
    if (ok)
        valor = v;
    return ok;
}

std::optional<int> TQtDialogs::SelecionarOpcao(const QString& titulo,
                                               const std::vector<TOpcao>& opcoes, int valorPadrao)
{
    DialogoEntrada dlg(titulo, {});
    dlg.setObjectName("frmPreOptions");
    auto* lista = new QListWidget(&dlg);
    for (const TOpcao& o : opcoes) {
        auto* it = new QListWidgetItem(o.texto, lista);
        // The option's value travels with its item, so the result does not depend on the row's
        // position.
        it->setData(Qt::UserRole, o.valor);
        if (o.valor == valorPadrao)
            lista->setCurrentItem(it);
    }
    QObject::connect(lista, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    dlg.form->addRow(lista);
    // Accepting with no current item, as with an empty list, gives the same answer as a cancel.
    if (dlg.exec() != QDialog::Accepted || !lista->currentItem())
        return std::nullopt;
    return lista->currentItem()->data(Qt::UserRole).toInt();
}

QString TQtDialogs::AbrirArquivo(const TArquivoDialogo& d)
{
    return QFileDialog::getOpenFileName(pai(), d.titulo, d.pasta, FiltroQt(d.filtro));
}

QStringList TQtDialogs::AbrirArquivos(const TArquivoDialogo& d)
{
    return QFileDialog::getOpenFileNames(pai(), d.titulo, d.pasta, FiltroQt(d.filtro));
}

QString TQtDialogs::SalvarArquivo(const TArquivoDialogo& d)
{
    // Uses a dialog object because the static helper takes no default suffix: with "pdf" set, a
    // typed "lista" comes back as "lista.pdf".
    QFileDialog dlg(pai(), d.titulo, d.pasta, FiltroQt(d.filtro));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(d.extensaoPadrao);
    if (!d.nomeInicial.isEmpty())
        dlg.selectFile(d.nomeInicial);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

QString TQtDialogs::SelecionarPasta(const QString& titulo, const QString& pastaInicial)
{
    return QFileDialog::getExistingDirectory(pai(), titulo, pastaInicial);
}

void TQtDialogs::ExibirSite(const QString& url)
{
    // The free function has already refused anything but http and https.
    QDesktopServices::openUrl(QUrl(url));
}

std::unique_ptr<TfrmProgresso> TQtDialogs::CriarProgresso()
{
    return std::make_unique<TfrmProgressoQt>();
}

// Runs the dialog for real and passes its result on; the object is not needed for that.
int TQtDialogs::ExecutarModal(QObject*, const DialogExec& exec) { return exec(); }

// --- progress window -------------------------------------------------------------------

struct TfrmProgressoQt::Impl {
    QDialog janela;  // first: the labels and the bar, its children, are destroyed before it
    QLabel operacao, tempo;
    QProgressBar barra;
    Impl() : janela(pai())
    {
        janela.setObjectName("frmProgresso");
        janela.setWindowTitle("Aguarde...");
        // Takes away the title bar's close button, so the window is not closed there while the
        // work goes on.
        janela.setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto* l = new QVBoxLayout(&janela);
        l->addWidget(&operacao);
        l->addWidget(&tempo);
        l->addWidget(&barra);
        janela.setMinimumWidth(380);
    }
};

TfrmProgressoQt::TfrmProgressoQt() : d(new Impl) {}
TfrmProgressoQt::~TfrmProgressoQt() { delete d; }

void TfrmProgressoQt::Iniciar()
{
    // A range of 0 to 0 makes the bar show plain activity until Atualizar brings a total.
    d->barra.setRange(0, 0);
    d->janela.show();
    // The caller's work holds up the event loop, so painting needs this push. User input is left
    // queued, or a click could start something in the middle of the running operation.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmProgressoQt::SetOperacao(const QString& texto)
{
    d->operacao.setText(texto);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmProgressoQt::SetTempo(const QString& texto)
{
    d->tempo.setText(texto);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmProgressoQt::Atualizar(int posicao, int total)
{
    // With a total of 200, position 50 shows 25% and position 250 is held at 200. A zero or
    // negative total brings back the activity display.
    d->barra.setRange(0, qMax(total, 0));
    d->barra.setValue(qBound(0, posicao, qMax(total, 0)));
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Only hides the window, so Iniciar can show it again; the labels keep their last texts.
void TfrmProgressoQt::Finalizar() { d->janela.hide(); }

QWidget* TfrmProgressoQt::janela() const { return &d->janela; }
