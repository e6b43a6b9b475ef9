#pragma once
#include <QString>
#include <QStringList>

// The fields of the inbound message being processed, all texts, shown on the
// tab "Pakket"; rebuilt from empty for every message.
struct OntvangenBericht {
    QString Pakket;
    QString Wagen;
    QString Code;
    QString Identifier;    // Wagen + "/" + sub-address
    QString Status;        // starts as Code, then its description
    QString VeldA;
    QString VeldB;
    QString Breedtegraad;
    QString Lengtegraad;
    QString Ritnummer;
    QString Nummer;
    QString Kaart;
    QString Extra;
    QStringList items;     // the item view, shown in OntvangenPakket
    QString imei;
};
