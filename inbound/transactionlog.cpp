#include "inbound/transactionlog.h"
#include "host/db/session.h"
#include "host/log/guard.h"
#include "host/log/log.h"
#include "host/settings/settings.h"
#include "host/db/queries.h"
#include <QRegularExpression>

std::optional<int> TransactionLog::userNumber(const QString& text) {
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!wholeNumber.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;  // beyond 32 bits
    return value;
}

void TransactionLog::LogTransactie(int ritstaat, int rit, int wagen, int chauffeur, int code,
                                   const QString& opmerking) {
    guarded(log_, [&] { append(ritstaat, rit, wagen, chauffeur, code, opmerking); });
}

void TransactionLog::append(int ritstaat, int rit, int wagen, int chauffeur, int code, const QString& opmerking) {
    const QString setting = settings_.text(QStringLiteral("Gebruikersnummer.Text"));
    const std::optional<int> user = userNumber(setting);
    if (!user)
        throw KorvelError(QStringLiteral("Transactie niet geschreven: gebruikersnummer '") + setting +
                          QStringLiteral("' is geen geheel getal"));
    session_.db.exec(QString(queries::TransactieInvoegen), {{QStringLiteral(":gebruiker"), *user},
                                                        {QStringLiteral(":ritstaat"), ritstaat},
                                                        {QStringLiteral(":rit"), rit},
                                                        {QStringLiteral(":wagen"), wagen},
                                                        {QStringLiteral(":chauffeur"), chauffeur},
                                                        {QStringLiteral(":code"), code},
                                                        {QStringLiteral(":opmerking"), opmerking}});
}
