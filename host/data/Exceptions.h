#pragma once
#include <QString>
#include <stdexcept>

// An error whose message is the Portuguese text shown to the user.
class EVistroError : public std::runtime_error {
public:
    explicit EVistroError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A failed statement; carries the database's own message.
class EDatabaseError : public EVistroError {
public:
    using EVistroError::EVistroError;
};

// The silent abort: unwinds the operation and is never shown to the user.
class ESilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operação abortada"; }
};

[[noreturn]] inline void Abort() { throw ESilentAbort(); }

// The text to show for any exception: ours carry Portuguese text, others their what().
inline QString MensagemDe(const std::exception& e)
{
    if (auto* v = dynamic_cast<const EVistroError*>(&e))
        return v->message();
    return QString::fromUtf8(e.what());
}
